// The card library "cmmsdk.dll" that the tests of the real-card paths load by name: every operation
// of comizoa_entries.h exported under the library's own name and acting on the simulated card inside
// this library, and cmmsim_controls, that card's test controls. A linker version script makes the
// variant that lacks one operation.
#include "dll_exports.h"
#include "motion/comizoa_sim.h"

#define CMM_EXPORT(name, result, parameters)                                                   \
  DLL_EXPORTED result name(DLL_PARAMS parameters) {                                          \
    return comizoa_sim::entry<comizoa_entry::name, result parameters>::call(DLL_ARGS parameters); \
  }
COMIZOA_ENTRIES(CMM_EXPORT)
#undef CMM_EXPORT

DLL_EXPORTED const comizoa_sim::controls* cmmsim_controls() { return &comizoa_sim::control(); }
