// The README's examples as a new user tries them: every command line of its example blocks that
// needs no hand (the controls of the simulators, the API's routes and the job from a shell, with the
// variable settings they use), read from the README itself, run as written by a shell against
// scripts/run on a fresh data directory, in the README's order, each answer checked against its
// comment. A comment that begins with a JSON object or a quoted text names what the line answers
// ("..." in it standing for any text), "curl: (N)" in it is curl's status N, and a line whose
// comment names neither has an answer below status 400. The line that writes the settings file runs once the program has
// stopped, as its paragraph says. The blocks of the tape step server need the step server, which
// scripts/run starts as the README says: with reelin_if "remote".
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

using ::testing::HasSubstr;

namespace {

// A command line of an example block, its comment, and where it stands in the README.
struct example_line {
  std::string command;
  std::string comment;
  int line = 0;
};

// The lines of one indented block; a line ending in "\" goes on on the next.
using example_block = std::vector<example_line>;

const fs::path readme_file = fs::path(ZUBAL_RUN_SCRIPT).parent_path().parent_path() / "README.md";

std::vector<example_block> example_blocks() {
  std::ifstream readme(readme_file.string());
  std::vector<example_block> blocks;
  bool in_block = false;
  std::string pending;
  int number = 0;
  for (std::string text; std::getline(readme, text);) {
    ++number;
    if (text.rfind("    ", 0) != 0) {
      in_block = false;
      continue;
    }
    if (!in_block) blocks.emplace_back();
    in_block = true;
    const std::string line = pending + text.substr(4);
    if (!line.empty() && line.back() == '\\') {
      pending = line.substr(0, line.size() - 1);
      continue;
    }
    pending.clear();
    // A comment stands two blanks or more after its command.
    const std::size_t mark = line.find("  # ");
    const std::size_t end = line.find_last_not_of(' ', mark);
    if (mark == std::string::npos) blocks.back().push_back({line, "", number});
    else blocks.back().push_back({line.substr(0, end + 1), line.substr(mark + 4), number});
  }
  return blocks;
}

bool is_setting(const std::string& command) {
  const std::size_t equals = command.find('=');
  return equals != std::string::npos && equals > 0 && command.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == equals &&
         command.find(' ') == std::string::npos;
}
bool is_request(const std::string& command) { return command.rfind("curl ", 0) == 0; }

// Whether every line of the block is a request or a setting: what runs while the program serves.
bool needs_no_hand(const example_block& block) {
  for (const example_line& line : block)
    if (!is_request(line.command) && !is_setting(line.command)) return false;
  return true;
}

// The answer a comment names: the JSON object or the quoted text (with what follows a colon after
// it) it begins with, cut at each "...", which stands for any text; none when it begins otherwise.
// A quoted text stands for itself in a JSON answer and for its content in a plain one.
std::optional<std::vector<std::string>> named_answer(const std::string& comment) {
  std::string text;
  if (comment.rfind('{', 0) == 0) {
    int depth = 0;
    for (const char c : comment) {
      text += c;
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      if (depth == 0) break;
    }
  } else if (comment.rfind('"', 0) == 0) {
    const std::size_t close = comment.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    const std::size_t end = comment.find_first_of(" ,", close);
    const bool valued = close + 1 < comment.size() && comment[close + 1] == ':' && end != close + 2;
    text = valued ? comment.substr(0, end) : comment.substr(1, close - 1);
  } else {
    return std::nullopt;
  }
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t cut = text.find("...", at);
    pieces.push_back(text.substr(at, cut - at));
    if (cut == std::string::npos) return pieces;
    at = cut + 3;
  }
}

// Whether the pieces stand in the text in their order.
bool holds_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

// curl's status a comment names ("curl: (52)"), 0 when it names none.
int named_curl_status(const std::string& comment) {
  const std::size_t at = comment.find("curl: (");
  return at == std::string::npos ? 0 : std::stoi(comment.substr(at + 7));
}

// The line run as written by bash after the settings of its block, curl made quiet but for its
// errors and made to end its answer with a line holding the HTTP status.
process_result run_line(const std::vector<std::string>& settings, const std::string& command, const fs::path& directory) {
  std::string script = "cd '" + directory.string() + "'\n";
  script += "curl() { command curl -sS --max-time 100 -w '\\n%{http_code}' \"$@\"; }\n";
  for (const std::string& setting : settings) script += setting + "\n";
  script += command + "\n";
  program_child shell(program_child::other_program{"/bin/bash"}, {"-c", script});
  return shell.wait(110);
}

void check_answer(const example_line& line, const process_result& result) {
  SCOPED_TRACE("README.md:" + std::to_string(line.line) + ": " + line.command + "  # " + line.comment);
  const int curl_status = named_curl_status(line.comment);
  EXPECT_EQ(result.status, curl_status) << result.err;
  if (curl_status != 0) return;
  const std::size_t cut = result.out.rfind('\n');
  ASSERT_NE(cut, std::string::npos) << result.out;
  const std::string body = result.out.substr(0, cut);
  EXPECT_LT(std::stoi(result.out.substr(cut + 1)), 400) << body;
  if (const auto answer = named_answer(line.comment)) {
    EXPECT_TRUE(holds_in_order(body, *answer)) << "the answer: " << body;
  }
}

class readme_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    // A fresh data directory as a user's checkout has it, the directories the script's own.
    for (const char* name : {"PROGRAMDATA", "TMPDIR", "ZUBAL_HOME_PATH", "TXANY", "am_enable"}) set_env(name, nullptr);
    set_env("ZUBAL_BUILD_DIR", program_build_dir().c_str());
    set_env("ZUBAL_DATA_DIR", (root / "var").c_str());
    set_env("reelin_if", "remote");
    enter_directory(root / "started_in");
  }
};

TEST_F(readme_test, every_example_line_that_needs_no_hand_answers_what_its_comment_says) {
  const std::vector<example_block> blocks = example_blocks();
  ASSERT_FALSE(blocks.empty()) << readme_file;
  program_child script(program_child::other_program{ZUBAL_RUN_SCRIPT}, {"--ui=headless"});
  ASSERT_TRUE(script.wait_for_output(program_ready_text, 100)) << script.output().out << script.output().err;
  int requests = 0;
  for (const example_block& block : blocks) {
    if (!needs_no_hand(block)) continue;
    std::vector<std::string> settings;
    for (const example_line& line : block) {
      if (is_setting(line.command)) {
        settings.push_back(line.command);
        continue;
      }
      check_answer(line, run_line(settings, line.command, root));
      ++requests;
    }
  }
  EXPECT_GT(requests, 30);
  script.send_signal(SIGTERM);
  const process_result stopped = script.wait(100);
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_THAT(stopped.out, HasSubstr("Machine halted.\n"));

  // With the program stopped, the settings file written directly: the path is the checkout's
  // data directory, here the fresh one below the root.
  int writes = 0;
  for (const example_block& block : blocks)
    for (const example_line& line : block)
      if (line.command.rfind("sqlite3 var/", 0) == 0) {
        const process_result written = run_line({}, line.command, root);
        EXPECT_EQ(written.status, 0) << "README.md:" << line.line << ": " << written.err;
        ++writes;
      }
  EXPECT_EQ(writes, 1);
}

}  // namespace
