// What the test builds of the vendor libraries (the motion card's, the two camera libraries') use to
// export an entry list of the program under the library's own names: a parameter list with names
// made from a parenthesised list of types, and the visibility of an exported C function.
#pragma once

// "t0 a0, t1 a1, ..." and "a0, a1, ..." of a parenthesised list of up to eight parameter types.
#define DLL_NARGS(...) DLL_NARGS_(__VA_OPT__(__VA_ARGS__, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define DLL_NARGS_(a1, a2, a3, a4, a5, a6, a7, a8, n, ...) n
#define DLL_CAT(a, b) DLL_CAT_(a, b)
#define DLL_CAT_(a, b) a##b
#define DLL_PARAMS(...) DLL_CAT(DLL_PARAMS_, DLL_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define DLL_PARAMS_0()
#define DLL_PARAMS_1(t0) t0 a0
#define DLL_PARAMS_2(t0, t1) DLL_PARAMS_1(t0), t1 a1
#define DLL_PARAMS_3(t0, t1, t2) DLL_PARAMS_2(t0, t1), t2 a2
#define DLL_PARAMS_4(t0, t1, t2, t3) DLL_PARAMS_3(t0, t1, t2), t3 a3
#define DLL_PARAMS_5(t0, t1, t2, t3, t4) DLL_PARAMS_4(t0, t1, t2, t3), t4 a4
#define DLL_PARAMS_6(t0, t1, t2, t3, t4, t5) DLL_PARAMS_5(t0, t1, t2, t3, t4), t5 a5
#define DLL_PARAMS_7(t0, t1, t2, t3, t4, t5, t6) DLL_PARAMS_6(t0, t1, t2, t3, t4, t5), t6 a6
#define DLL_PARAMS_8(t0, t1, t2, t3, t4, t5, t6, t7) DLL_PARAMS_7(t0, t1, t2, t3, t4, t5, t6), t7 a7
#define DLL_ARGS(...) DLL_CAT(DLL_ARGS_, DLL_NARGS(__VA_ARGS__))
#define DLL_ARGS_0
#define DLL_ARGS_1 a0
#define DLL_ARGS_2 DLL_ARGS_1, a1
#define DLL_ARGS_3 DLL_ARGS_2, a2
#define DLL_ARGS_4 DLL_ARGS_3, a3
#define DLL_ARGS_5 DLL_ARGS_4, a4
#define DLL_ARGS_6 DLL_ARGS_5, a5
#define DLL_ARGS_7 DLL_ARGS_6, a6
#define DLL_ARGS_8 DLL_ARGS_7, a7

#define DLL_EXPORTED extern "C" __attribute__((visibility("default")))
