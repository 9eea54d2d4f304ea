// The card library "cmmsdk.dll" that the tests of the real-card paths load by name: every operation
// of comizoa_entries.h exported under the library's own name and acting on the simulated card inside
// this library, and cmmsim_controls, that card's test controls. A linker version script makes the
// variant that lacks one operation.
//
// The card starts with every input off. A program that a test starts on this library finds the
// inputs listed in the environment variable cmmsim_inputs_on ("12,13") on, as the sensors of a
// machine at rest would be (the nozzle cylinders up).
#include "dll_exports.h"
#include "motion/comizoa_sim.h"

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

}  // namespace

#define CMM_EXPORT(name, result, parameters)                                                   \
  DLL_EXPORTED result name(DLL_PARAMS parameters) {                                          \
    inputs_on_at_first_call();                                                               \
    return comizoa_sim::entry<comizoa_entry::name, result parameters>::call(DLL_ARGS parameters); \
  }
COMIZOA_ENTRIES(CMM_EXPORT)
#undef CMM_EXPORT

DLL_EXPORTED const comizoa_sim::controls* cmmsim_controls() { return &comizoa_sim::control(); }
