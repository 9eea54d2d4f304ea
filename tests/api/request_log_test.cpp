// What the log keeps of failing requests, on the real server and its routes: a flood of bad bodies
// leaves the log directory within its bound, and no credential of a request's body or target
// reaches the log, the answer or what every WebSocket client is sent.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "log_capture.h"

#include "base/debug.h"
#include "base/json_utils.h"
#include "base/log_files.h"
#include "base/paths.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <algorithm>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class request_log_test : public api_server_test {
protected:
  http_answer post_bad_body(http_connection_client& client, const std::string& body) {
    client.send(http_post_request("/api/v3/json/other/options_s", "application/json", body));
    return client.receive();
  }
};

struct log_file {
  std::string second;  // as the name writes it
  int suffix = 0;      // 0 for none
  fs::path path;
  std::uintmax_t size = 0;
};

// The files of the log directory in the order of their names (second, then suffix); a name of
// another form fails the test.
std::vector<log_file> log_files() {
  const std::regex pattern(R"(file_(\d{8}_\d{6})(?:_([1-9]\d*))?\.log)");
  std::vector<log_file> files;
  for (const auto& entry : fs::directory_iterator(path_output() / "logs")) {
    const std::string name = entry.path().filename().string();
    std::smatch parts;
    EXPECT_TRUE(std::regex_match(name, parts, pattern)) << name;
    if (parts.empty()) continue;
    files.push_back({parts[1], parts[2].matched ? std::stoi(parts[2]) : 0, entry.path(), fs::file_size(entry.path())});
  }
  std::sort(files.begin(), files.end(),
            [](const log_file& a, const log_file& b) { return std::tie(a.second, a.suffix) < std::tie(b.second, b.suffix); });
  return files;
}

// The numbers n of the records "bad json: {"n":<n>," in the text, in order.
std::vector<int> failure_numbers(const std::string& text) {
  static const std::regex failure(R"(bad json: \{"n":(\d+),)");
  std::vector<int> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), failure); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoi((*it)[1]));
  return numbers;
}

// Each failure writes one fatal record of about 140 bytes at the usual threshold; the flood
// writes forty times what the directory may hold, a file every fifteen failures, so that several
// files are opened within one second.
TEST_F(request_log_test, a_flood_of_failing_requests_leaves_the_log_directory_within_its_bound) {
  constexpr log_limits limits{2 * 1024, 8 * 1024, 0};
  constexpr std::uintmax_t longest_record = 1024;
  constexpr int failures = 3000;
  log_capture log(limits);
  log_set_severity(3);
  http_connection_client client(port);
  for (int n = 1; n <= failures; ++n)
    ASSERT_EQ(post_bad_body(client, "{\"n\":" + std::to_string(n) + ",").status_line, "HTTP/1.1 501 Internal error.") << n;

  const auto files = log_files();
  std::uintmax_t total = 0;
  for (const auto& file : files) {
    total += file.size;
    EXPECT_LT(file.size, limits.rotation_size + longest_record) << file.path << ": a file written on after it was full";
  }
  EXPECT_LE(total, limits.collected_size + limits.rotation_size) << files.size() << " files";
  // The kept files hold the latest failures without a gap, in the order of their names: no file
  // was opened again, truncated or overwritten.
  std::vector<int> kept;
  for (const auto& file : files) {
    const auto numbers = failure_numbers(read_file(file.path.string()));
    EXPECT_FALSE(numbers.empty()) << file.path;
    kept.insert(kept.end(), numbers.begin(), numbers.end());
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_GT(kept.front(), 1) << "the oldest files are deleted";
  EXPECT_EQ(kept.back(), failures);
  for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_EQ(kept[i], kept[i - 1] + 1) << "after failure " << kept[i - 1];
  EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const log_file& file) { return file.suffix > 0; }))
      << "the flood opened several files in one second";
}

struct body_case {
  std::string body;
  std::string shown;  // what "bad json: " is followed by
  std::vector<std::string> secrets;
};

struct target_case {
  std::string target;
  std::string headers;
  std::string shown;  // a line of the logged exchange
  std::vector<std::string> secrets;
};

// Every record at trace level; the bad bodies are answered and published, the targets answered
// 404 and logged.
TEST_F(request_log_test, credentials_of_bodies_and_targets_reach_neither_the_log_nor_the_clients) {
  const std::vector<body_case> bodies{
      {R"({"passwd":"S3CR1Tw","pwd":"S3CR1Tx")", R"({"passwd":"<hidden>","pwd":"<hidden>")", {"S3CR1Tw", "S3CR1Tx"}},
      {R"({"user": "ann", "Pass" : "S3CR1Ta", "n": })", R"({"user": "ann", "Pass" : "<hidden>", "n": })", {"S3CR1Ta"}},
      {R"({"User_Pass": 31415926, "x-pwd": true, "compass": "north", "passenger": "bob",)",
       R"({"User_Pass": "<hidden>", "x-pwd": "<hidden>", "compass": "north", "passenger": "bob",)", {"31415926"}},
      {R"({"account": {"passwd": "S3CR1Tb", "name": "ann"}, "open": ")",
       R"({"account": {"passwd": "<hidden>", "name": "ann"}, "open": ")", {"S3CR1Tb"}},
      {R"({"pass": {"old": "S3CR1Tc", "new": ["S3CR1Td"]}, "n": })", R"({"pass": "<hidden>", "n": })",
       {"S3CR1Tc", "S3CR1Td"}},
      {R"({"p\u0061sswd": "S3\"CR1Te" "n": 1})", R"({"p\u0061sswd": "<hidden>" "n": 1})", {"CR1Te"}},
      {R"({'pwd': 'S3CR1Tf', 'n': 1})", R"({'pwd': "<hidden>", 'n': 1})", {"S3CR1Tf"}},
      {R"({pass: S3CR1Tg, n: 1})", R"({pass: "<hidden>", n: 1})", {"S3CR1Tg"}},
      {"user=ann&passwd=S3CR1Th&n=1", R"(user=ann&passwd="<hidden>"&n=1)", {"S3CR1Th"}},
      {R"({"a": "b, "passwd": "S3CR1Ti"})", R"({"a": "b, "passwd": "<hidden>"})", {"S3CR1Ti"}},
      {R"({"peer": "http://ann:S3CR1Tj@10.0.0.1:8080/x", "n": })", R"({"peer": "http://ann:<hidden>@10.0.0.1:8080/x", "n": })",
       {"S3CR1Tj"}},
      {R"({"n": 1, "pwd": "S3CR1Tk)", R"({"n": 1, "pwd": "<hidden>")", {"S3CR1Tk"}},
  };
  const std::vector<target_case> targets{
      {"http://ann:S3CR1Tl@127.0.0.1/api/v3/json/other/nowhere", "",
       "Url: http://ann:<hidden>@127.0.0.1/api/v3/json/other/nowhere", {"S3CR1Tl"}},
      {"/api/v3/json/other/nowhere?peer=http://ann:S3CR1Tm@10.0.0.1/&PWD=S3CR1Tn", "",
       "QS: peer=http://ann:<hidden>@10.0.0.1/&PWD=<hidden>", {"S3CR1Tm", "S3CR1Tn"}},
      {"/api/v3/json/other/nowhere", "Referer: https://ann:S3CR1To@10.0.0.2/page\r\n",
       "referer: https://ann:<hidden>@10.0.0.2/page", {"S3CR1To"}},
  };

  log_capture log;
  ws_client watcher(port);
  http_connection_client client(port);
  std::vector<std::string> secrets;
  for (const auto& c : bodies) {
    secrets.insert(secrets.end(), c.secrets.begin(), c.secrets.end());
    const http_answer answer = post_bad_body(client, c.body);
    ASSERT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.") << c.body;
    EXPECT_THAT(string_to_json(answer.body)["info"].asString(), HasSubstr("bad json: " + c.shown + " [ ")) << c.body;
    const auto published = watcher.receive();
    ASSERT_TRUE(published) << c.body;
    EXPECT_EQ(published->text, answer.body) << c.body;
    EXPECT_THAT(log.text(), HasSubstr("<fatal> - \"json_utils.cpp\"")) << c.body;
    EXPECT_THAT(log.text(), HasSubstr("bad json: " + c.shown + " [ ")) << c.body;
    for (const auto& secret : c.secrets) EXPECT_THAT(answer.raw, Not(HasSubstr(secret))) << c.body;
  }
  for (const auto& c : targets) {
    secrets.insert(secrets.end(), c.secrets.begin(), c.secrets.end());
    client.send(http_get_request(c.target, c.headers));
    EXPECT_EQ(client.receive().status_line, "HTTP/1.1 404 Not Found") << c.target;
    EXPECT_THAT(log.text(), HasSubstr("\n" + c.shown + "\n")) << c.target;
  }
  while (const auto published = watcher.receive(std::chrono::milliseconds(300)))
    for (const auto& secret : secrets) EXPECT_THAT(published->text, Not(HasSubstr(secret)));
  const std::string text = log.text();
  for (const auto& secret : secrets) EXPECT_THAT(text, Not(HasSubstr(secret)));
}

}  // namespace
