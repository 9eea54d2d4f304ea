// The clauses of window code: for each set and each kind of exception, the caption and the text of
// the box, whether the guarded code goes on, and what else happens (the step before the box, the
// machine-safe flag, the end of the process).
#include "base/botex.h"
#include "motion/zu_motion.h"
#include "ui/window/ui_catch.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <stdexcept>

namespace {

Json::Value info_of(const char* text) {
  Json::Value info;
  info["info"] = text;
  return info;
}

// Gives an equal exception on each call: the test formats one with botex_message for the expected
// text while throw_one throws another, so the texts agree only as long as the code, info, file
// name and line here are fixed.
botex machine_error() { return botex(BE_MOVE, info_of("the head did not move"), "motion.cpp", 12); }

enum class thrown { nothing, machine, standard, other };

// Serves as the guarded body. The int is not derived from std::exception, so a handler for
// standard exceptions passes it by.
void throw_one(thrown kind) {
  switch (kind) {
    case thrown::nothing: return;
    case thrown::machine: throw machine_error();
    case thrown::standard: throw std::runtime_error("invalid stoi argument");
    case thrown::other: throw 42;
  }
}

struct kept_case {
  const char* name;
  const catch_clauses* clauses;
  thrown what;
  bool returned;
  const char* caption;  // null: no box
  std::string text;
  // The flag as ui_catch leaves it, having been true before the call; false therefore means that
  // the clauses cleared it.
  bool machine_safe_after;
};

TEST(ui_catch_test, the_clauses_that_let_the_program_go_on_show_their_box_and_say_the_body_did_not_return) {
  const std::string machine_text = botex_message(machine_error());
  const kept_case cases[] = {
      {"command, returns", &command_clauses, thrown::nothing, true, nullptr, "", true},
      {"command, botex", &command_clauses, thrown::machine, false, "Machine exception found.", machine_text, true},
      {"auto height, botex", &auto_height_clauses, thrown::machine, false, "Machine exception found.", machine_text, true},
      {"pin check, botex", &pin_check_clauses, thrown::machine, false, "Machine exception found.", machine_text, true},
      {"wait work, botex", &wait_work_clauses, thrown::machine, false, "Bot Exception caught.", machine_text, true},
      {"wait work, std", &wait_work_clauses, thrown::standard, false, "C++ Exception caught.", "invalid stoi argument",
       false},
      {"wait work, other", &wait_work_clauses, thrown::other, false, "C++ Exception caught.", "Unknown", false},
  };
  // A new window system, presenter and prompter for each row keep the boxes of one row out of the
  // count of the next.
  for (const kept_case& c : cases) {
    window_system windows;
    scripted_presenter presenter;
    // One presenter fills both roles, so the box is recorded whichever of the two the prompter
    // picks.
    prompter boxes(windows, presenter, presenter);
    std::vector<std::string> steps;
    // This runs while the presenter holds its mutex, which is not recursive: calling boxes() or
    // texts() from here would lock it a second time.
    presenter.on_present = [&](const prompt&) { steps.push_back("box"); };
    // Set again for every row because the flag outlives the row's objects: the wait work row for
    // std leaves it false.
    set_machine_safe(true);
    const bool returned = ui_catch(boxes, *c.clauses, [&] { throw_one(c.what); }, [&] { steps.push_back("before"); });
    EXPECT_EQ(returned, c.returned) << c.name;
    EXPECT_EQ(is_machine_safe(), c.machine_safe_after) << c.name;
    if (!c.caption) {
      EXPECT_TRUE(presenter.boxes().empty()) << c.name;
      EXPECT_TRUE(steps.empty()) << c.name;
      // A row without a box has a null caption and no first box, and the checks below read both.
      continue;
    }
    // An ASSERT, since the next line indexes the first box and an empty list must stop the test
    // before that.
    ASSERT_EQ(presenter.boxes().size(), 1u) << c.name;
    // Copied out because boxes() returns a temporary vector, which is gone after this statement.
    const prompt shown = presenter.boxes()[0].box;
    EXPECT_EQ(shown.caption, c.caption) << c.name;
    EXPECT_EQ(shown.text, c.text) << c.name;
    EXPECT_EQ(shown.icon, box_icon::error) << c.name;
    EXPECT_EQ(shown.buttons, box_buttons::ok) << c.name;
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "box"})) << c.name;
  }
  // The flag is shared with the other tests of the process, so it is put back whatever the last
  // row left.
  set_machine_safe(false);
}

TEST(ui_catch_test, what_a_set_does_not_catch_leaves_unchanged_and_shows_nothing) {
  window_system windows;
  scripted_presenter presenter;
  prompter boxes(windows, presenter, presenter);
  // The exception must arrive with its own type: a runtime_error or an int wrapped in something
  // else would fail these two checks.
  EXPECT_THROW(ui_catch(boxes, pin_check_clauses, [] { throw_one(thrown::standard); }), std::runtime_error);
  EXPECT_THROW(ui_catch(boxes, auto_height_clauses, [] { throw_one(thrown::other); }), int);
  EXPECT_TRUE(presenter.boxes().empty());
}

// The box on stderr, where the death test reads it.
class stderr_presenter : public prompt_presenter {
public:
  box_answer present(const prompt& box) override {
    std::cerr << "[" << box.caption << "] [" << box.text << "]" << std::endl;
    return box_answer::ok;
  }
};

// Runs in the child process of the death test. The initialisation captions are expected to name
// this function and this source file, so renaming either breaks those rows. The last line is
// reached only if the clauses let the program go on, and then EXPECT_EXIT fails because its
// statement returned.
void guard_and_fail(const catch_clauses& clauses, thrown what) {
  window_system windows;
  stderr_presenter presenter;
  prompter boxes(windows, presenter, presenter);
  ui_catch(boxes, clauses, [&] { throw_one(what); });
  std::cerr << "the guarded code went on" << std::endl;
}

struct fatal_case {
  const char* name;
  const catch_clauses* clauses;
  thrown what;
  std::string box;  // a regular expression of the box on stderr
};

TEST(ui_catch_death_test, the_clauses_that_end_the_process_show_their_box_and_exit_with_255) {
  // In this style the child starts the test program anew and runs this test from its beginning up
  // to the EXPECT_EXIT, instead of going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The line number is matched as any digits, so that edits higher up do not break the rows; the
  // wildcards round the function name leave room for a fuller signature.
  const std::string where = R"(line: [0-9]+, function: .*guard_and_fail.*, inside: ui_catch_test\.cpp)";
  const fatal_case cases[] = {
      {"command, std", &command_clauses, thrown::standard, R"(\[std exception found\.\] \[invalid stoi argument\])"},
      {"command, other", &command_clauses, thrown::other, R"(\[Unknwon exception found\.\] \[Unknown\])"},
      {"auto height, std", &auto_height_clauses, thrown::standard,
       R"(\[Unknwon machine exception found\.\] \[invalid stoi argument\])"},
      {"initialisation, botex", &machine_init_clauses, thrown::machine,
       R"(\[Bot exception caught, )" + where + R"(\] \[.*the head did not move.*\])"},
      {"initialisation, std", &machine_init_clauses, thrown::standard,
       R"(\[C\+\+ Exception caught, )" + where + R"(\] \[invalid stoi argument\])"},
      {"initialisation, other", &machine_init_clauses, thrown::other,
       R"(\[C\+\+ Exception caught, )" + where + R"(\] \[Unknown\])"},
  };
  // Each row ends a child and not the test itself, so the loop reaches the rows after it. Both the
  // exit code and the box on stderr must match.
  for (const fatal_case& c : cases)
    EXPECT_EXIT(guard_and_fail(*c.clauses, c.what), ::testing::ExitedWithCode(255), c.box) << c.name;
}

}  // namespace
