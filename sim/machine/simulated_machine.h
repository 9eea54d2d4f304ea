// The simulated machine's own facts, beside its peers' programs: the models it is offered as, the
// configuration keys that put the program on it, the socket layout the simulated device server
// gives a model's sites, and the positions the machine comes taught with. scripts/run and the
// tests' machines take them from here (scripts/run through the programs simulated_environment and
// teach_positions and the device server's --model), so that a job on a fresh data directory runs
// to its end on every model.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The model keys the program is built and linked as (tx20, tx30, tx50a, ...), which scripts/run
// offers in TXANY; each also takes the suffix "_cpk".
std::vector<std::string> simulated_models();
// Whether the key is one of those, with or without "_cpk".
bool simulated_model_offered(const std::string& key);
// The refusal of a key that is not: "no model <key> here; the models offered: tx20, tx20m, ...".
std::string simulated_model_refusal(const std::string& key);
// The model key that a tool of the simulated machine takes as its one argument; null, after its
// usage or the refusal on stderr, when the argument is missing or no offered model (the tool then
// ends with status 2).
const char* simulated_model_argument(const char* tool, int argc, char** argv);

// A configuration key and the value the environment gives it.
using simulated_key = std::pair<std::string, std::string>;

// What stands in for the hardware: the simulated motion card and the synthetic cameras.
const std::vector<simulated_key>& simulated_hardware();
// The simulated air sensors hold every part: their draws would otherwise miss one pick, or lose one
// part over its target, in a thousand, and end a run on it at random.
const std::vector<simulated_key>& simulated_air_sensors();
// The whole environment scripts/run and the tests' whole program run on: the hardware, the air
// sensors, and the parts' pins checked at the simulated pin-check station (gateguard_used).
std::vector<simulated_key> simulated_environment();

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
// program runs on the same file. Directories that cannot be made and a file that cannot be opened
// are std::runtime_error naming them.
void with_settings_of(const std::string& model, const std::function<void()>& work);

// In the open settings store: each simulated taught position whose key for every configuration
// label ("<node>.ord&*") holds nothing yet, stored under that key; the ones stored. A position
// taught before stays as it is.
std::vector<taught_position> teach_untaught_positions();
