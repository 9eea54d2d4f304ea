// The option API against values too large or odd for the settings store, over HTTP against a real
// settings file: a configuration label too long or holding a control character, a text value past
// the limit; each answered 501 with its text, nothing stored, nothing journaled.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "settings_fixture.h"
#include "sqlite_file.h"

#include "options/options.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace {

// Sends option writes to a running API server by both roads, a form post to one option's route and
// a JSON body to options_s, and compares the whole answers. The settings file is opened before the
// server starts, and the server goes before the base fixture takes the file down. One test stays
// past the limits and looks for traces in the option, the settings rows and the journal; the other
// stands exactly on the limits and reads the stored rows back from the file.
class option_limits_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings("tx50a");
    settings_rollback(0);  // the caches outlive the files of earlier tests
    server = std::make_unique<api_server_run>();
  }
  void TearDown() override {
    server.reset();
    settings_file_test::TearDown();
  }

  std::unique_ptr<api_server_run> server;
};

const std::string label_refused =
    R"({"code":1,"error":{"info":"machine_io_label: a label has at most 64 characters and no control characters."}})";

std::string text_refused(const char* option) {
  return std::string(R"({"code":1,"error":{"info":")") + option + R"(: a value has at most 65536 bytes."}})";
}

std::string options_s_body(const char* option, const std::string& value) {
  Json::Value body;
  body[option] = value;
  return body.toStyledString();
}

struct limit_case {
  const char* what;
  std::string request;
  std::string answer;  // the body; 200 for an acknowledgement, 501 otherwise
};

TEST_F(option_limits_test, values_past_the_limits_are_refused_and_leave_nothing_behind) {
  const std::string route = "/api/v3/json/option/";
  // 1 << 20 is 1,048,576 bytes, sixteen times the 65536 that the refusal text names.
  const std::string megabyte(1 << 20, 'v');
  const std::vector<limit_case> cases{
      {"label of 65 characters", http_post_form(route + "machine_io_label", {{"value", std::string(65, 'L')}}),
       label_refused},
      {"label with a line feed", http_post_form(route + "machine_io_label", {{"value", "S\n1"}}), label_refused},
      {"label of a megabyte", http_post_form(route + "machine_io_label", {{"value", megabyte}}), label_refused},
      {"label of a megabyte in a JSON body",
       http_post_request("/api/v3/json/other/options_s", "application/json",
                         options_s_body("machine_io_label", megabyte)),
       label_refused},
      {"text of a megabyte", http_post_form(route + "machine_io_model", {{"value", megabyte}}),
       text_refused("machine_io_model")},
      {"text one byte past 64 KiB",
       http_post_form(route + "nozzle_z_offsets", {{"value", std::string(option_text_limit + 1, 'v')}}),
       text_refused("nozzle_z_offsets")},
      {"text of a megabyte in a JSON body",
       http_post_request("/api/v3/json/other/options_s", "application/json",
                         options_s_body("machine_io_model", megabyte)),
       text_refused("machine_io_model")},
  };
  // Counted here rather than taken as zero, so rows journaled while the fixture was set up do not
  // matter; only a change during the loop fails the test.
  const long long journal_before = rows_in("history");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const http_answer answer = http_exchange(server->port, c.request);
    // The checks do not abort, so a failing case still lets the later ones run, and the trace
    // names the case.
    EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
    EXPECT_EQ(answer.body, c.answer);
  }
  EXPECT_EQ(option_machine_io_label_get(), "S1");
  EXPECT_EQ(rows_in("history"), journal_before);
  // Catches each refused value but "S\n1", which has only 3 characters; the label check above
  // covers that one. It needs the values already in the file to be at most 64 characters long.
  EXPECT_EQ(rows_in("settings", "length(value) > 64"), 0);
}

TEST_F(option_limits_test, values_at_the_limits_are_acknowledged_and_stored) {
  const std::string route = "/api/v3/json/option/";
  const std::string label(64, 'L');
  const std::string text(option_text_limit, 'v');
  EXPECT_EQ(http_exchange(server->port, http_post_form(route + "machine_io_label", {{"value", label}})).body,
            R"({"ack":true})");
  EXPECT_EQ(http_exchange(server->port, http_post_form(route + "nozzle_z_offsets", {{"value", text}})).body,
            R"({"ack":true})");
  // The checks below read the file and not the option getters, so the flush has to come first.
  settings_db_flush();
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = 'machine_io_label';"), label);
  // SQLite's length() counts characters of a text; it equals the byte count here because the value
  // is plain ASCII.
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT length(value) FROM settings WHERE name = 'nozzle_z_offsets';"),
            std::to_string(text.size()));
}

}  // namespace
