// The program log as it lands in the file: name and place, record format, thresholds, the trace
// scopes, the record of a raise and the records of the JSON helpers. Logging is process-wide, so
// every test starts its own log in a fresh temporary installation and shuts it down again.
#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/model.h"
#include "base/paths.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

class log_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    machine_set_executable((home / "bin" / "tx50a").string());
    machine_code_init();
    paths_setup();
    log_init(path_output() / "logs");
  }
  void TearDown() override {
    log_shutdown();
    temp_env_test::TearDown();
  }

  // The whole log written so far; the file is named once the first record reaches it.
  std::string log_text() {
    const std::string file = log_file_path();
    EXPECT_FALSE(file.empty()) << "no log file open";
    return read_file(file);
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The log file names of the coming minute, in the form the sink gives them.
  std::vector<fs::path> names_of_the_next_minute() const {
    std::vector<fs::path> names;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 60; ++t) {
      std::tm local{};
      localtime_r(&t, &local);
      char name[64];
      std::strftime(name, sizeof name, "file_%Y%m%d_%H%M%S.log", &local);
      names.push_back(path_output() / "logs" / name);
    }
    return names;
  }
};

const char* const time_stamp = R"(\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?)";

TEST_F(log_test, records_have_the_time_stamp_severity_and_source_head) {
  const int line = __LINE__; BOT_LOG(info) << "one " << 1;
  BOT_LOG(warning) << "two";
  const std::string file = log_file_path();
  EXPECT_EQ(fs::path(file).parent_path(), path_output() / "logs");
  EXPECT_TRUE(std::regex_match(fs::path(file).filename().string(), std::regex(R"(file_\d{8}_\d{6}\.log)"))) << file;

  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 2u);
  const std::string head = std::string(time_stamp) + R"(: <(\w+)> - "log_test\.cpp":(\d+) - (.*))";
  const std::regex record(head);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[0], parts, record)) << lines[0];
  // The time stamp holds two groups of its own.
  EXPECT_EQ(parts[3], "info");
  EXPECT_EQ(parts[4], std::to_string(line));
  EXPECT_EQ(parts[5], "one 1");
  ASSERT_TRUE(std::regex_match(lines[1], parts, record)) << lines[1];
  EXPECT_EQ(parts[3], "warning");
  EXPECT_EQ(parts[5], "two");
}

TEST_F(log_test, every_severity_passes_until_a_threshold_is_set) {
  BOT_LOG(trace) << "t";
  BOT_LOG(debug) << "d";
  BOT_LOG(info) << "i";
  BOT_LOG(warning) << "w";
  BOT_LOG(error) << "e";
  BOT_LOG(fatal) << "f";
  BOOST_LOG_SEV(bot_logger::get(), static_cast<bot_severity>(7)) << "seven";
  std::vector<std::string> severities;
  for (const auto& line : lines_of(log_text())) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(line, parts, std::regex(": <(\\w+)> - "))) << line;
    severities.push_back(parts[1]);
  }
  EXPECT_EQ(severities, (std::vector<std::string>{"trace", "debug", "info", "warning", "error", "fatal", "7"}));
}

TEST_F(log_test, threshold_drops_lower_records_without_evaluating_them) {
  log_set_severity(3);
  int evaluated = 0;
  const auto count = [&evaluated] { return ++evaluated; };
  BOT_LOG(debug) << "hidden " << count();
  BOT_LOG(warning) << "shown " << count();
  EXPECT_THROW(BOT_THROW(BE_NONERROR, "run done"), botex);
  EXPECT_EQ(evaluated, 1);

  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], MatchesRegex(".*<warning> - \"log_test\\.cpp\":[0-9]+ - shown 1"));
  EXPECT_THAT(lines[1], MatchesRegex(".*<error> - \"log_test\\.cpp\":[0-9]+ - BRAVE \\[BOT_ERROR::BE_NONERROR\\] \\{"));
  EXPECT_EQ(lines[2], "\t\"info\" : \"run done\"");
  EXPECT_EQ(lines[3], "}");

  // A new sink passes every record again.
  log_init(path_output() / "logs");
  BOT_LOG(trace) << "after init " << count();
  EXPECT_EQ(evaluated, 2);
  EXPECT_THAT(log_text(), HasSubstr("after init 2"));
}

TEST_F(log_test, a_raise_leaves_its_record_at_the_raise_site) {
  const int line = __LINE__ + 2;
  try {
    BOT_THROW(BE_GENERIC, "");
  } catch (const botex& e) {
    EXPECT_EQ(botex_message(e), "Found an error with message:\n");
  }
  const std::string text = log_text();
  EXPECT_THAT(text, HasSubstr(": <error> - \"log_test.cpp\":" + std::to_string(line) +
                                  " - BRAVE [BOT_ERROR::BE_GENERIC] {\n\t\"info\" : \"\"\n}\n"));
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(log_test, a_message_ending_in_a_line_feed_gets_no_second_one) {
  BOT_LOG(info) << "ends\n";
  BOT_LOG(info) << "next";
  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("next"));
}

TEST_F(log_test, trace_scopes_write_their_entry_and_exit_records) {
  log_set_severity(0);
  try {
    scope_tracer tracer("BNW_EXCEPTION_LAST");
    scope_timer timer(std::string("site_program"));
    BOT_THROW(BE_GENERIC, "leaving");
  } catch (const botex&) {
  }
  std::vector<std::string> messages;
  for (const auto& line : lines_of(log_text())) {
    std::smatch parts;
    if (std::regex_match(line, parts, std::regex(std::string(time_stamp) + ": <trace> - \"debug\\.h\":\\d+ - (.*)")))
      messages.push_back(parts[3]);
  }
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "Entered into:BNW_EXCEPTION_LAST");
  EXPECT_EQ(messages[1], "Entered into: site_program");
  EXPECT_THAT(messages[2], MatchesRegex("Exited from: site_program cost: [0-9]+\\[ms\\]"));
  EXPECT_EQ(messages[3], "Exited from:BNW_EXCEPTION_LAST");
}

TEST_F(log_test, trace_scopes_are_silent_above_trace) {
  log_set_severity(1);
  {
    scope_tracer tracer("quiet");
    scope_timer timer("quiet too");
  }
  BOT_LOG(debug) << "only this";
  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("only this"));
}

TEST_F(log_test, a_file_whose_name_is_taken_takes_the_next_suffix_and_leaves_the_other_as_it_was) {
  // Whatever second the sink opens its file in, an earlier run's file has that name.
  log_shutdown();
  const auto earlier = names_of_the_next_minute();
  for (const auto& name : earlier) std::ofstream(name.string()) << "earlier run\n";
  log_init(path_output() / "logs");
  BOT_LOG(info) << "first start";
  const std::string first = log_file_path();
  log_init(path_output() / "logs");
  BOT_LOG(info) << "second start";
  const std::string second = log_file_path();

  const std::regex suffixed(R"(file_(\d{8}_\d{6})_(\d+)\.log)");
  std::smatch first_parts;
  std::smatch second_parts;
  const std::string first_name = fs::path(first).filename().string();
  const std::string second_name = fs::path(second).filename().string();
  ASSERT_TRUE(std::regex_match(first_name, first_parts, suffixed)) << first;
  ASSERT_TRUE(std::regex_match(second_name, second_parts, suffixed)) << second;
  EXPECT_EQ(first_parts[2], "1");
  // A second start in the same second finds the first start's file too.
  EXPECT_EQ(second_parts[2], first_parts[1] == second_parts[1] ? "2" : "1");
  EXPECT_THAT(lines_of(read_file(first)), ::testing::ElementsAre(HasSubstr("first start")));
  EXPECT_THAT(lines_of(read_file(second)), ::testing::ElementsAre(HasSubstr("second start")));
  for (const auto& name : earlier) EXPECT_EQ(read_file(name.string()), "earlier run\n") << name;
}

TEST_F(log_test, shutdown_closes_the_file_and_keeps_it) {
  BOT_LOG(info) << "before";
  const std::string file = log_file_path();
  log_shutdown();
  EXPECT_EQ(log_file_path(), "");
  int evaluated = 0;
  BOT_LOG(info) << "after" << ++evaluated;
  EXPECT_EQ(evaluated, 0);
  const std::string text = read_file(file);
  EXPECT_THAT(text, HasSubstr("before"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("after")));
  log_init(path_output() / "logs");
}

TEST_F(log_test, records_from_many_threads_stay_whole) {
  constexpr int threads = 8;
  constexpr int records = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([t] {
      for (int r = 0; r < records; ++r) BOT_LOG(info) << "thread " << t << " record " << r << " end";
    });
  for (auto& writer : writers) writer.join();

  const std::regex record(std::string(time_stamp) + R"(: <info> - "log_test\.cpp":\d+ - thread (\d) record (\d+) end)");
  std::vector<int> next(threads, 0);
  const auto lines = lines_of(log_text());
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(threads * records));
  for (const auto& line : lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, record)) << line;
    const int t = std::stoi(parts[3]);
    EXPECT_EQ(std::stoi(parts[4]), next[static_cast<std::size_t>(t)]++) << "thread " << t << " out of order";
  }
}

TEST_F(log_test, json_helpers_report_strings_and_bad_texts) {
  EXPECT_EQ(json_to_string(Json::Value("a \"b\"")), "\"a \\\"b\\\"\"");
  EXPECT_THROW(string_to_json("{oops"), std::runtime_error);
  const auto lines = lines_of(log_text());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[0], MatchesRegex(".*<warning> - \"json_utils\\.cpp\":[0-9]+ - Trying to convert a string to json: a \"b\""));
  EXPECT_THAT(lines[1], MatchesRegex(".*<fatal> - \"json_utils\\.cpp\":[0-9]+ - bad json: \\{oops \\[ .*"));
}

}  // namespace
