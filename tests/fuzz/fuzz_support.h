// What the fuzz targets share: how a target reports a fault, a quiet log, and the temporary home,
// work and temporary folders of a selected model for the targets that read files.
//
// Each target calls these from its LLVMFuzzerInitialize or its LLVMFuzzerTestOneInput, on the one
// thread that libFuzzer (or the replay program, replay_main.cpp) runs inputs on.
#pragma once

#include <string_view>

// Prints "fuzz fault: <what>" and the detail on stderr and aborts, which libFuzzer records as a
// crash with the input and which fails the corpus replay.
[[noreturn]] void fuzz_fault(std::string_view what, std::string_view detail = {});

// Drops every log record: the code under test logs every refused input, and a file sink would
// grow without end during a long run.
void fuzz_quiet_log();

// Points ZUBAL_HOME_PATH, PROGRAMDATA and TMPDIR at fresh folders below one temporary root, which
// is removed when the process exits, and selects the model as a program started under that name
// would.
void fuzz_select_model(const char* model_key = "tx50a");
