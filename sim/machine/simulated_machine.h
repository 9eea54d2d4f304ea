// The simulated machine's own facts, beside its peers' programs: the socket layout the simulated
// device server gives a model's sites, and the positions the machine comes taught with. scripts/run
// and the tests' whole-program machine take both from here (scripts/run through the device
// server's --model and the program teach_positions), so that a job on a fresh data directory runs
// to its end on every model.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The socket layout of the model's sites (a model key such as "tx50a"): the model's built-in one
// (option machine_io_model) where its sites take it, else the first of their own family (M8 or S4).
// std::out_of_range for a key that is no model's.
std::string simulated_site_layout(const std::string& model);

// A taught position: the node name of a cell and its "x y z" in millimetres.
struct taught_position {
  std::string node;
  std::string position;
};

// What a job on the default flow needs taught beyond the rows the settings file is made with (the
// pin-check gate), inside every model's travel limits.
const std::vector<taught_position>& simulated_taught_positions();

// Runs the work on the settings store of the model's settings file in the work directory the
// environment names (PROGRAMDATA), as the program opens it, and closes it again. Not while the
// program runs on the same file.
void with_settings_of(const std::string& model, const std::function<void()>& work);

// In the open settings store: each simulated taught position whose key for every configuration
// label ("<node>.ord&*") holds nothing yet, stored under that key; the ones stored. A position
// taught before stays as it is.
std::vector<taught_position> teach_untaught_positions();
