// The program with windows drawn by wxWidgets, as the entry point of the module that carries the
// toolkit (wxWidgets, GTK, WebKit): the program loads it only for windows, after its close-signal
// handlers are in place, so that a program without windows maps none of those libraries and runs
// none of their initialisers or threads. Everything else the module calls is the program's own.
// The program looks the entry up by this name; the module (ui/wx/windowed_program.cpp) defines it.
#pragma once

// The module's exported name of the entry point.
#define WINDOWED_PROGRAM_ENTRY "windowed_program_run"

// Starts the toolkit on the display and runs the application with its windows, on the calling
// thread, which becomes the GUI thread: the program's exit status.
extern "C" int windowed_program_run(int argc, char** argv);
using windowed_program_entry = int (*)(int argc, char** argv);
