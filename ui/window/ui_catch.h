// The one way window code reports what its guarded work throws. A set of clauses says, for each
// kind of exception (the program's botex, a standard exception, anything else), whether it is
// caught here, the caption of its error box, and what goes with it: a log record, clearing the
// machine-safe flag, a step before the box (closing a wait dialog, releasing the pin check) and
// whether the process ends once the box is closed. The sets below are the program's only ones.
//
// Runs on the thread of the guarded work (the GUI thread for command handlers, a worker for the
// wait dialog's work); the box goes through the prompter, so it is shown on the GUI thread.
#pragma once

#include "ui/window/prompter.h"

#include <functional>
#include <optional>
#include <source_location>

struct catch_clause {
  // Translated; {1}, {2}, {3} are filled with the line, the function and the file of the guard.
  const char* caption;
  bool ends_process = false;
  bool logs = false;                  // an error record "<file>:<line> - <text>"
  bool clears_machine_safe = false;   // the machine must be homed again before it moves
};

struct catch_clauses {
  std::optional<catch_clause> machine;   // botex: the text is its user message
  std::optional<catch_clause> standard;  // std::exception: the text is what()
  std::optional<catch_clause> other;     // anything else: the text is "Unknown"
};

// A window command: a machine error is shown and the command goes on after the guarded block; any
// other exception is shown and ends the process.
extern const catch_clauses command_clauses;
// The commands of the status panels that call the machine with no guard of their own (a tray's Cfg
// and "No Ex.", a tube cell's check and release): every failure is shown and the program goes on.
extern const catch_clauses panel_clauses;
// The inner guard of the auto-height command: the machine error as a command's; a standard one ends
// the process under its own caption; anything else goes on to the command's guard.
extern const catch_clauses auto_height_clauses;
// The check command of the XY teaching: only the machine error, shown after the pin check is released.
extern const catch_clauses pin_check_clauses;
// The machine initialisation on its worker thread: logged, the wait dialog closed, the box captioned
// with where it was caught, and the process ends; anything else is reported so too, not left to
// end the worker thread.
extern const catch_clauses machine_init_clauses;
// The work of a wait dialog: the dialog closed, the box, and the program goes on; a standard
// exception (and anything else) leaves the machine unsafe.
extern const catch_clauses wait_work_clauses;

// Runs the body under the clauses. True when it returned, false when a clause caught what it threw;
// an exception that no clause catches leaves unchanged. `before_box` runs first in every clause.
bool ui_catch(prompter& boxes, const catch_clauses& clauses, const std::function<void()>& body,
              const std::function<void()>& before_box = {},
              const std::source_location& where = std::source_location::current());

// A window command's handler: the body under the command clauses.
std::function<void()> guarded_command(prompter& boxes, std::function<void()> body);

// Ends the process with status 255 (exit code -1) at once, the streams flushed: no stop step runs
// and no destructor, since other threads still use what they would destroy.
[[noreturn]] void end_process_now();
