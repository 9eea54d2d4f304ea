/*
 * Runs a guarded body and turns what it throws into an error box, driven by a set of clauses.
 * ui_catch picks the clause by exception type and report carries it out; an empty clause sends the
 * exception on to the next guard outside.
 */
#include "ui/window/ui_catch.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "motion/zu_motion.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr const char* machine_error_caption = "Machine exception found.";
constexpr const char* caught_at_caption = "Bot exception caught, line: {1}, function: {2}, inside: {3}";
constexpr const char* std_caught_at_caption = "C++ Exception caught, line: {1}, function: {2}, inside: {3}";
constexpr const char* std_caught_caption = "C++ Exception caught.";

// The log record and the flag come before the box, which holds this thread until it is closed;
// before_box can take down a wait dialog first. Ending the process comes last, so the operator has
// seen the text.
void report(prompter& boxes, const catch_clause& clause, const std::string& text,
            const std::function<void()>& before_box, const std::source_location& where) {
  if (clause.logs) BOT_LOG_FROM(::boost::log::trivial::error, where.file_name(), static_cast<int>(where.line())) << text;
  if (clause.clears_machine_safe) set_machine_safe(false);
  if (before_box) before_box();
  const std::string caption = translate_format(
      clause.caption,
      {std::to_string(where.line()), where.function_name(), std::string(source_file_name(where.file_name()))});
  boxes.box(message_kind::error, caption, text);
  if (clause.ends_process) end_process_now();
}

}  // namespace

const catch_clauses command_clauses{
    catch_clause{machine_error_caption},
    catch_clause{"std exception found.", true},
    catch_clause{"Unknwon exception found.", true},
};

const catch_clauses panel_clauses{
    catch_clause{machine_error_caption},
    catch_clause{"std exception found."},
    catch_clause{"Unknwon exception found."},
};

const catch_clauses auto_height_clauses{
    catch_clause{machine_error_caption},
    catch_clause{"Unknwon machine exception found.", true},
    std::nullopt,
};

const catch_clauses pin_check_clauses{catch_clause{machine_error_caption}, std::nullopt, std::nullopt};

const catch_clauses machine_init_clauses{
    catch_clause{caught_at_caption, true, true},
    catch_clause{std_caught_at_caption, true, true},
    catch_clause{std_caught_at_caption, true, true},
};

// The flags are positional: ends_process, logs, clears_machine_safe. The last two clauses
// therefore only clear the flag, and the process goes on.
const catch_clauses wait_work_clauses{
    catch_clause{"Bot Exception caught."},
    catch_clause{std_caught_caption, false, false, true},
    catch_clause{std_caught_caption, false, false, true},
};

bool ui_catch(prompter& boxes, const catch_clauses& clauses, const std::function<void()>& body,
              const std::function<void()>& before_box, const std::source_location& where) {
  try {
    body();
    return true;
  } catch (const botex& e) {
    // Rethrowing leaves the whole try statement, so a botex without a machine clause does not fall
    // to the standard or other clause below.
    if (!clauses.machine) throw;
    report(boxes, *clauses.machine, botex_message(e), before_box, where);
  } catch (const std::exception& e) {
    if (!clauses.standard) throw;
    report(boxes, *clauses.standard, e.what(), before_box, where);
  } catch (...) {
    if (!clauses.other) throw;
    report(boxes, *clauses.other, "Unknown", before_box, where);
  }
  return false;
}

std::function<void()> guarded_command(prompter& boxes, std::function<void()> body) {
  // Holds the prompter by reference, so it must outlive the handler.
  return [&boxes, body = std::move(body)] { ui_catch(boxes, command_clauses, body); };
}

void end_process_now() {
  std::cout.flush();
  std::cerr.flush();
  // _Exit runs no destructors or exit handlers and need not flush streams, hence the two flushes
  // above.
  std::_Exit(255);
}
