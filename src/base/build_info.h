// What the program was built from, fixed when it is built: shown in the banner of the log, the
// About dialog, the window title and the API's help_about query. Plain functions without side
// effects; callable from any thread.
#pragma once

#include <string>

std::string build_date();          // "2026-12-19"
std::string build_time();          // "03:15:38"
std::string build_revision();      // "8.1.0.0"
std::string build_git_revision();  // "<reference>, <40-hex commit id>"
