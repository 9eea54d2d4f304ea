// The card library "cmmsdk.dll" that the tests of the real-card paths load by name: every operation
// of comizoa_entries.h exported under the library's own name and acting on the simulated card inside
// this library, and cmmsim_controls, that card's test controls. A linker version script makes the
// variant that lacks one operation.
#include "motion/comizoa_sim.h"

// "t0 a0, t1 a1, ..." and "a0, a1, ..." of a parenthesised list of up to eight parameter types.
#define CMM_NARGS(...) CMM_NARGS_(__VA_OPT__(__VA_ARGS__, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define CMM_NARGS_(a1, a2, a3, a4, a5, a6, a7, a8, n, ...) n
#define CMM_CAT(a, b) CMM_CAT_(a, b)
#define CMM_CAT_(a, b) a##b
#define CMM_PARAMS(...) CMM_CAT(CMM_PARAMS_, CMM_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define CMM_PARAMS_0()
#define CMM_PARAMS_1(t0) t0 a0
#define CMM_PARAMS_2(t0, t1) CMM_PARAMS_1(t0), t1 a1
#define CMM_PARAMS_3(t0, t1, t2) CMM_PARAMS_2(t0, t1), t2 a2
#define CMM_PARAMS_4(t0, t1, t2, t3) CMM_PARAMS_3(t0, t1, t2), t3 a3
#define CMM_PARAMS_5(t0, t1, t2, t3, t4) CMM_PARAMS_4(t0, t1, t2, t3), t4 a4
#define CMM_PARAMS_6(t0, t1, t2, t3, t4, t5) CMM_PARAMS_5(t0, t1, t2, t3, t4), t5 a5
#define CMM_PARAMS_7(t0, t1, t2, t3, t4, t5, t6) CMM_PARAMS_6(t0, t1, t2, t3, t4, t5), t6 a6
#define CMM_PARAMS_8(t0, t1, t2, t3, t4, t5, t6, t7) CMM_PARAMS_7(t0, t1, t2, t3, t4, t5, t6), t7 a7
#define CMM_ARGS(...) CMM_CAT(CMM_ARGS_, CMM_NARGS(__VA_ARGS__))
#define CMM_ARGS_0
#define CMM_ARGS_1 a0
#define CMM_ARGS_2 CMM_ARGS_1, a1
#define CMM_ARGS_3 CMM_ARGS_2, a2
#define CMM_ARGS_4 CMM_ARGS_3, a3
#define CMM_ARGS_5 CMM_ARGS_4, a4
#define CMM_ARGS_6 CMM_ARGS_5, a5
#define CMM_ARGS_7 CMM_ARGS_6, a6
#define CMM_ARGS_8 CMM_ARGS_7, a7

#define CMM_EXPORTED extern "C" __attribute__((visibility("default")))

#define CMM_EXPORT(name, result, parameters)                                                   \
  CMM_EXPORTED result name(CMM_PARAMS parameters) {                                          \
    return comizoa_sim::entry<comizoa_entry::name, result parameters>::call(CMM_ARGS parameters); \
  }
COMIZOA_ENTRIES(CMM_EXPORT)
#undef CMM_EXPORT

CMM_EXPORTED const comizoa_sim::controls* cmmsim_controls() { return &comizoa_sim::control(); }
