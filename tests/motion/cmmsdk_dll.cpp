// The card library "cmmsdk.dll" that the tests of the real-card paths load by name: every operation
// of comizoa_entries.h exported under the library's own name and acting on the simulated card inside
// this library, and cmmsim_controls, that card's test controls. A linker version script makes the
// variant that lacks one operation.
//
// The card starts with every input off. A program that a test starts on this library finds the
// inputs listed in the environment variable cmmsim_inputs_on ("12,13") on, as the sensors of a
// machine at rest would be (the nozzle cylinders up). While the file that the environment variable
// cmmsim_homing_held names exists, every axis goes on homing (cmmHomeIsBusy answers busy), so that
// a test looks at what the program shows during its homing for as long as it needs.
#include "dll_exports.h"
#include "motion/comizoa_sim.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// On the first operation, when the card of comizoa_sim exists: not while the library's globals are
// still being made.
void inputs_on_at_first_call() {
  static const bool done = [] {
    const char* listed = std::getenv("cmmsim_inputs_on");
    std::istringstream channels(listed ? listed : "");
    for (std::string channel; std::getline(channels, channel, ',');)
      if (!channel.empty()) comizoa_sim::control().set_input(std::stol(channel), 1);
    return true;
  }();
  (void)done;
}

// Checked at every operation; the card is told only when the file came or went.
void hold_homing_while_the_file_exists() {
  static const char* const held = std::getenv("cmmsim_homing_held");
  if (!held || !*held) return;
  static std::atomic<int> holding{-1};
  const int now = ::access(held, F_OK) == 0 ? 1 : 0;
  if (holding.exchange(now) == now) return;
  for (cmm_long axis = 0; axis < comizoa_sim::axes; ++axis) comizoa_sim::control().keep_homing(axis, now == 1);
}

}  // namespace

#define CMM_EXPORT(name, result, parameters)                                                   \
  DLL_EXPORTED result name(DLL_PARAMS parameters) {                                          \
    inputs_on_at_first_call();                                                               \
    hold_homing_while_the_file_exists();                                                     \
    return comizoa_sim::entry<comizoa_entry::name, result parameters>::call(DLL_ARGS parameters); \
  }
COMIZOA_ENTRIES(CMM_EXPORT)
#undef CMM_EXPORT

DLL_EXPORTED const comizoa_sim::controls* cmmsim_controls() { return &comizoa_sim::control(); }
