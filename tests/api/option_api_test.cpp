// The option API and the option routes of the "other" family, over HTTP against a real settings
// file: every route of def_option_api.h reads and writes its own option.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "log_capture.h"
#include "settings_fixture.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"

#include "api/json_api.h"
#include "base/botex.h"
#include "base/json_utils.h"
#include "machine/zu_registry.h"
#include "net/am.h"
#include "options/axis_ratio.h"
#include "options/labeled_keys.h"
#include "options/option_views.h"
#include "options/options.h"
#include "options/zio_flow.h"
#include "store/settings_db.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class option_api_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings("tx50a");
    server = std::make_unique<api_server_run>();
    port = server->port;
  }
  void TearDown() override {
    server.reset();
    settings_file_test::TearDown();
  }

  http_answer get(const std::string& path) { return http_exchange(port, http_get_request(path)); }
  http_answer post_value(const std::string& name, const std::string& value) {
    return http_exchange(port, http_post_form("/api/v3/json/option/" + name, {{"value", value}}));
  }
  http_answer post_json(const std::string& path, const std::string& body, const std::string& type = "application/json") {
    return http_exchange(port, http_post_request("/api/v3/json/other" + path, type, body));
  }
  std::string stored(const std::string& key) {
    settings_db_flush();
    return sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = '" + key + "';");
  }

  std::unique_ptr<api_server_run> server;
  std::uint16_t port = 0;
};

std::string value_answer(const std::string& text) {
  Json::Value answer;
  answer["value"] = text;
  return json_to_string(answer);
}

// A value of the option's type, other than its current one and inside its range.
std::string another_value(const option_descriptor& option) {
  const std::string current = option_get_text(option);
  switch (option.type) {
    case option_type::boolean:
      return current == "1" ? "0" : "1";
    case option_type::integer: {
      const long long now = std::stoll(current);
      if (!option.range.bounded) return std::to_string(now + 1);
      const auto low = static_cast<long long>(option.range.low);
      const auto high = static_cast<long long>(option.range.high);
      return std::to_string(now != low ? low : std::min(low + 1, high));
    }
    case option_type::real: {
      const double now = std::stod(current);
      if (!option.range.bounded) return fmt::format("{:.2f}", now + 1.25);
      return fmt::format("{:.2f}", now == option.range.low ? option.range.high : option.range.low);
    }
    case option_type::triple:
      return "0.250 0.500 0.750";
    case option_type::flow:
      return current == "TubeIn-to-TapeOut" ? "Tray-to-Tray" : "TubeIn-to-TapeOut";
    case option_type::text:
      return "api " + std::string(option.name);
  }
  return {};
}

// The settings row an option's value lands in.
std::string stored_key(const option_descriptor& option) {
  if (option.type == option_type::flow) return join_with_dot({"io", option_machine_io_label_get(), "io"});
  return option.scope == option_scope::per_label ? labeled_key(option.name, "*") : option.name;
}

// The doors of the API that set an option, each with the request that sets io_tray_cols to a
// value and what its answer holds once the value is set. POST "/options" sets as "/options_s" does
// and then reloads the machine, which these tests have not built: the whole-program tests take it.
struct setting_door {
  const char* name;
  std::string (*request)(const std::string& value);
  bool (*acknowledges)(const std::string& body, const std::string& value);
};

std::string json_setting(const std::string& value) { return R"({"io_tray_cols":")" + value + R"("})"; }

// The statement that reads io_tray_cols from the settings file, as another program reads it.
std::string tray_cols_in_the_file() {
  return "SELECT value FROM settings WHERE name = '" + stored_key(*option_find("io_tray_cols")) + "';";
}

const setting_door setting_doors[] = {
    {"the option's route",
     [](const std::string& value) {
       return http_post_form("/api/v3/json/option/io_tray_cols", {{"value", value}});
     },
     [](const std::string& body, const std::string&) { return body == R"({"ack":true})"; }},
    {"/options_s",
     [](const std::string& value) {
       return http_post_request("/api/v3/json/other/options_s", "application/json", json_setting(value));
     },
     [](const std::string& body, const std::string& value) {
       return string_to_json(body)["io_tray_cols"].asString() == value;
     }},
};

}  // namespace

TEST_F(option_api_test, every_option_route_reads_and_writes_its_own_option) {
  const auto rows = option_api_rows();
  ASSERT_EQ(rows.size(), 128u);
  for (const option_descriptor* option : rows) {
    const std::string route = option_route(*option);
    const http_answer before = get(route);
    EXPECT_EQ(before.status_line, "HTTP/1.1 200 OK") << option->name;
    EXPECT_EQ(before.body, value_answer(option_get_text(*option))) << option->name;

    const std::string value = another_value(*option);
    const http_answer written = post_value(option->name, value);
    EXPECT_EQ(written.body, R"({"ack":true})") << option->name;
    const std::string written_value_answer = value_answer(value);
    EXPECT_EQ(get(route).body, written_value_answer) << option->name;

    // An option whose range holds one value only is written unchanged, which stores nothing.
    if (before.body == written_value_answer) continue;
    const std::string in_file = stored(stored_key(*option));
    ASSERT_FALSE(in_file.empty()) << option->name;
    switch (option->type) {
      case option_type::boolean:
      case option_type::integer:
      case option_type::real:
        EXPECT_EQ(std::stod(in_file), std::stod(value)) << option->name;
        break;
      case option_type::triple:
        EXPECT_EQ(axis_ratio_to_text(axis_ratio_from_text(in_file)), value) << option->name;
        break;
      default:
        EXPECT_EQ(in_file, value) << option->name;
    }
  }
}

TEST_F(option_api_test, records_name_the_list_file_and_the_options_line) {
  log_capture log;
  get("/api/v3/json/option/motion_pp_pick_stable_time_at_socket");
  post_value("auto_fetch_usage_info", "1");
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("\"def_option_api.h\":74 - \nMethod: get\nQS: \n"));
  EXPECT_THAT(text, HasSubstr("\"def_option_api.h\":2 - \nMethod: post\n"));
  EXPECT_THAT(text, HasSubstr("\n{\"ack\":true}\n\n"));
  EXPECT_THAT(text, Not(HasSubstr("\"def_option_api.h\":71 ")));
}

// The record of a set is made after its body is in, from the request head: whole, in the order of a
// read's, whether the body came in one piece or in chunks.
TEST_F(option_api_test, a_set_records_its_whole_request) {
  const std::string path = "/api/v3/json/option/auto_fetch_usage_info";
  const std::string body = multipart_body({{"value", "1"}});
  const std::string half = body.substr(0, body.size() / 2);
  const std::string rest = body.substr(half.size());
  struct record_case {
    const char* name;
    std::string request;
    std::string length_header;
  };
  const std::vector<record_case> cases{
      {"one piece", http_post_form(path, {{"value", "1"}}),
       "content-length: " + std::to_string(body.size()) + "\n"},
      {"chunks",
       "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + multipart_type +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}\r\n{}\r\n{:x}\r\n{}\r\n0\r\n\r\n",
                                                                       half.size(), half, rest.size(), rest),
       ""},
  };
  for (const auto& c : cases) {
    log_capture log;
    EXPECT_EQ(http_exchange(port, c.request).body, R"({"ack":true})") << c.name;
    const std::string transfer = c.length_header.empty() ? "transfer-encoding: chunked\n" : "";
    EXPECT_THAT(log.text(), HasSubstr("\"def_option_api.h\":2 - \nMethod: post\nQS: \nUrl: " + path + "\n" +
                                      c.length_header + "content-type: " + multipart_type +
                                      "\nhost: 127.0.0.1\n" + transfer + "\n{\"ack\":true}\n\n"))
        << c.name;
  }
}

TEST_F(option_api_test, write_answers_and_refusals) {
  ws_client watcher(port);
  struct row {
    const char* what;
    std::string request;
    std::string status;
    std::string body;
    bool published;
  };
  const std::string route = "/api/v3/json/option/";
  const std::vector<row> rows{
      {"missing field", http_post_form(route + "automatic_warm_up", {{"Value", "3"}}), "HTTP/1.1 200 OK",
       R"({"ack":false,"info":"value is not present."})", false},
      {"empty body", http_post_request(route + "automatic_warm_up", "", ""), "HTTP/1.1 200 OK",
       R"({"ack":false,"info":"value is not present."})", false},
      {"not a number", http_post_form(route + "automatic_warm_up", {{"value", "abc"}}), "HTTP/1.1 501 Internal error.",
       R"({"error":"error","info":"invalid stol argument"})", true},
      {"out of range", http_post_form(route + "automatic_device_max_fail_in_row", {{"value", "0"}}),
       "HTTP/1.1 501 Internal error.", R"({"code":1,"error":{"info":"bad arguments."}})", true},
      {"not a form", http_post_request(route + "automatic_warm_up", "application/x-www-form-urlencoded", "value=1"),
       "HTTP/1.1 501 Internal error.", "multipart/form-data; only", false},
  };
  const std::string before = option_automatic_warm_up_get();
  for (const auto& r : rows) {
    const http_answer answer = http_exchange(port, r.request);
    EXPECT_EQ(answer.status_line, r.status) << r.what;
    EXPECT_EQ(answer.body, r.body) << r.what;
    if (r.published) {
      const auto message = watcher.receive();
      ASSERT_TRUE(message) << r.what;
      EXPECT_EQ(message->text, r.body) << r.what;
    }
  }
  EXPECT_EQ(option_automatic_warm_up_get(), before);
  // The first of two fields wins; an empty field changes nothing and is acknowledged.
  EXPECT_EQ(http_exchange(port, http_post_form(route + "automatic_warm_up", {{"value", "-5"}, {"value", "7"}})).body,
            R"({"ack":true})");
  EXPECT_EQ(get(route + "automatic_warm_up").body, R"({"value":"-5"})");
  EXPECT_EQ(post_value("automatic_warm_up", "").body, R"({"ack":true})");
  EXPECT_EQ(get(route + "automatic_warm_up").body, R"({"value":"-5"})");
}

TEST_F(option_api_test, options_routes_of_the_other_family) {
  EXPECT_EQ(get("/api/v3/json/other/options").body, json_to_string(options_to_json()));

  const http_answer set = post_json("/options_s", R"({"io_tray_rows":"5","no_such_option":"1","io_tray_cols":null})");
  EXPECT_EQ(set.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(string_to_json(set.body)["io_tray_rows"].asString(), "5");
  EXPECT_EQ(option_io_tray_rows_get(), "5");

  const http_answer refused = post_json("/options_s", R"({"io_tray_rows":"500"})");
  EXPECT_EQ(refused.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(refused.body, R"({"code":1,"error":{"info":"bad arguments."}})");

  const http_answer with = post_json("/options_with", R"(["io_tray_rows","nothing","machine_info"])");
  const Json::Value answer = string_to_json(with.body);
  EXPECT_EQ(answer.getMemberNames(), (std::vector<std::string>{"io_tray_rows", "machine_info"}));
  EXPECT_EQ(string_to_json(post_json("/options_with", "[]").body).getMemberNames(),
            std::vector<std::string>{"machine_info"});
}

// A refused content type is answered with the 501 of a failure, and only the client is told: the
// WebSocket's first message is the bad JSON's error that comes after the refusals.
TEST_F(option_api_test, json_body_routes_refuse_other_content_types_and_bad_json) {
  ws_client watcher(port);
  for (const std::string path : {"/options", "/options_s", "/options_with"}) {
    for (const std::string type : {"", "text/plain", "Application/json"}) {
      const http_answer answer = post_json(path, R"({"io_tray_rows":"6"})", type);
      EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.") << path << " " << type;
      EXPECT_EQ(answer.body, R"("I only accept: Content-Type: application/json")") << path << " " << type;
    }
  }
  EXPECT_NE(option_io_tray_rows_get(), "6");
  const http_answer bad = post_json("/options_s", "{not json", "application/json; charset=utf-8");
  EXPECT_EQ(bad.status_line, "HTTP/1.1 501 Internal error.");
  const Json::Value error = string_to_json(bad.body);
  EXPECT_EQ(error["error"].asString(), "error");
  EXPECT_THAT(error["info"].asString(), HasSubstr("bad json: {not json [ "));
  const auto published = watcher.receive();
  ASSERT_TRUE(published);
  EXPECT_EQ(published->text, bad.body);
  const http_answer empty = http_exchange(port, http_get_request("/api/v3/json/other/options_with",
                                                                 "Content-Type: application/json\r\n"));
  EXPECT_EQ(empty.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_THAT(empty.body, HasSubstr("bad json: "));
}

TEST_F(option_api_test, route_listing_shows_every_route_built) {
  const Json::Value routes = string_to_json(get("/api/v3/json/other/list/all/apis").body);
  // Every route of the map but the embedded pages' under "/", which sorts first.
  ASSERT_EQ(am_route_map().begin()->first, "/");
  ASSERT_EQ(routes.size(), am_route_map().size() - 1);
  std::size_t options = 0;
  for (const auto& route : routes) {
    const std::string url = route["url"].asString();
    if (url.starts_with("/api/v3/json/option/")) {
      ++options;
      EXPECT_EQ(route["method"].asString(), "GET") << url;
    }
    if (url == "/api/v3/json/other/options_s") {
      EXPECT_FALSE(route.isMember("method"));
    }
  }
  EXPECT_EQ(options, 128u);
  EXPECT_EQ(routes[0]["url"].asString(), std::next(am_route_map().begin())->first);
  for (const char* missing : {"automatic_clean_cut", "automatic_global_device_max_fail_in_row", "motion_move_cfg_axis_r"})
    EXPECT_EQ(get(std::string("/api/v3/json/option/") + missing).status_line, "HTTP/1.1 404 Not Found") << missing;
}

TEST_F(option_api_test, source_and_sink_answer_null) {
  for (const std::string path : {"/source", "/sink"}) {
    EXPECT_EQ(get("/api/v3/json/other" + path).body, "null");
    EXPECT_EQ(post_json(path, "", "text/plain").body, "null");
  }
}

TEST_F(option_api_test, only_post_options_refuses_while_the_machine_is_busy) {
  ws_client watcher(port);
  const std::string before = option_io_tray_rows_get();
  zubal_busy_lock();
  const http_answer busy = post_json("/options", R"({"io_tray_rows":"7"})");
  const http_answer wrong_type = post_json("/options", R"({"io_tray_rows":"7"})", "text/plain");
  const http_answer option_write = post_value("io_tray_cols", "3");
  const http_answer bulk_write = post_json("/options_s", R"({"io_tray_rows":"8"})");
  zubal_busy_unlock();
  EXPECT_EQ(busy.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(busy.body, R"({"code":1,"error":{"info":"Machine is busy."}})");
  const auto published = watcher.receive();
  ASSERT_TRUE(published);
  EXPECT_EQ(published->text, busy.body);
  EXPECT_EQ(wrong_type.body, R"("I only accept: Content-Type: application/json")");
  EXPECT_EQ(option_write.body, R"({"ack":true})");
  EXPECT_EQ(bulk_write.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(option_io_tray_rows_get(), "8");
  EXPECT_NE(before, "8");
}

TEST_F(option_api_test, a_stored_value_out_of_range_fails_the_read_without_a_record_of_the_handler) {
  ws_client watcher(port);
  set_labeled_int64("machine_speed", 5);
  log_capture log;
  const http_answer answer = get("/api/v3/json/option/machine_speed");
  EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(answer.body, R"({"code":1,"error":{"info":"bad arguments."}})");
  const auto published = watcher.receive();
  ASSERT_TRUE(published);
  EXPECT_EQ(published->text, answer.body);
  EXPECT_THAT(log.text(), Not(HasSubstr("\"def_option_api.h\":70 ")));
  EXPECT_EQ(post_value("machine_speed", "2").body, R"({"ack":true})");
  EXPECT_EQ(get("/api/v3/json/option/machine_speed").body, R"({"value":"2"})");
}

// A set is acknowledged only once its value is committed to the settings file: while another
// connection holds the file's write lock the answer is withheld, and the server serves other
// requests meanwhile; once the lock goes the answer comes, and the value is in the file when it
// does, without any flush by the test.
TEST_F(option_api_test, each_setting_door_answers_once_the_value_is_in_the_settings_file) {
  const std::string in_the_file = tray_cols_in_the_file();
  // The drain waits for the lock rather than fail. It holds the connection while it waits, so the
  // keys that the doors read are cached first, as a running program has them.
  sqlite3_busy_timeout(settings_db(), 60000);
  options_to_json();
  int value = 20;
  for (const auto& door : setting_doors) {
    SCOPED_TRACE(door.name);
    const std::string set = std::to_string(++value);
    auto lock = std::make_unique<write_lock_holder>(settings_file());
    ASSERT_TRUE(lock->holds());
    http_connection_client client(port);
    client.send(door.request(set));
    EXPECT_THROW(client.receive(std::chrono::milliseconds(300)), std::runtime_error) << "answered before the commit";
    EXPECT_EQ(get("/api/v3/json/option/io_tray_cols").body, value_answer(set)) << "the server serves on";
    EXPECT_NE(lock->query(in_the_file), sqlite_rows{{set}});
    lock.reset();
    const http_answer answer = client.receive(std::chrono::seconds(30));
    EXPECT_EQ(sqlite_scalar(settings_file(), in_the_file), set);
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
    EXPECT_TRUE(door.acknowledges(answer.body, set)) << answer.body;
  }
  // A set that changes nothing has nothing to wait for.
  EXPECT_EQ(post_value("io_tray_cols", std::to_string(value)).body, R"({"ack":true})");
}

// A commit that fails is answered as a failure with the file's error, not acknowledged; the value
// stays set, and reaches the file once the file can be written again.
TEST_F(option_api_test, each_setting_door_answers_a_failed_commit_as_a_failure) {
  ws_client watcher(port);
  const std::string in_the_file = tray_cols_in_the_file();
  sqlite3_busy_timeout(settings_db(), 50);
  const std::pair<const setting_door*, std::string> sets[] = {{&setting_doors[0], "41"}, {&setting_doors[1], "42"}};
  for (const auto& [door, set] : sets) {
    SCOPED_TRACE(door->name);
    write_lock_holder lock(settings_file());
    ASSERT_TRUE(lock.holds());
    const http_answer answer = http_exchange(port, door->request(set));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
    const Json::Value error = string_to_json(answer.body);
    EXPECT_EQ(error["code"].asInt(), BE_SQLITE) << answer.body;
    EXPECT_EQ(error["error"]["info"].asString(), "database is locked [5]/[5]") << answer.body;
    const auto published = watcher.receive();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->text, answer.body);
    EXPECT_EQ(get("/api/v3/json/option/io_tray_cols").body, value_answer(set));
    EXPECT_NE(lock.query(in_the_file), sqlite_rows{{set}});
    lock.release();
    ASSERT_EQ(settings_db_flush().unwritten, 0u);
    EXPECT_EQ(sqlite_scalar(settings_file(), in_the_file), set);
  }
}
