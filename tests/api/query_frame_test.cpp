// The frame of the 62 queries over HTTP on the simulated machine: the routes of the list, how the
// parameters are taken from the query string, the timed answer record under the query's line, no
// busy guard, the routes that share one answer, and the list of every route of the four families.
#include "actions_fixture.h"

#include "api/json_api.h"
#include "base/json_utils.h"
#include "store/settings.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct query_row {
  const char* name;
  std::vector<const char*> parameters;
};

// Every query in the order of the list; the line of a query is its place in it.
const std::vector<query_row>& all_queries() {
  static const std::vector<query_row> rows{
      {"bnw_stop", {}},
      {"bnw_info", {}},
      {"smith_info", {}},
      {"cali_info", {}},
      {"ever_info", {}},
      {"smoking_info", {}},
      {"brave_info", {}},
      {"bnw_busyp", {}},
      {"machine_stop", {}},
      {"machine_config", {}},
      {"machine_stop_and_cleanup", {}},
      {"machine_info", {}},
      {"machine_status", {}},
      {"machine_last_error", {}},
      {"machine_errors", {"start", "stop"}},
      {"machine_usage", {}},
      {"machine_busyp", {}},
      {"path_info", {}},
      {"help_about", {}},
      {"statistics_years", {"start", "stop"}},
      {"statistics_months", {"start", "stop"}},
      {"statistics_weeks", {"start", "stop"}},
      {"statistics_days", {"start", "stop"}},
      {"statistics_shifts", {"start", "stop"}},
      {"statistics_hours", {"start", "stop"}},
      {"statistics_jobs", {"start", "stop"}},
      {"statistics_sessions", {"start", "stop"}},
      {"statistics_projects", {"start", "stop"}},
      {"statistics_year", {"when"}},
      {"statistics_month", {"when"}},
      {"statistics_week", {"when"}},
      {"statistics_day", {"when"}},
      {"statistics_shift", {"when"}},
      {"statistics_hour", {"when"}},
      {"statistics_info", {}},
      {"statistics_job_info", {"id"}},
      {"statistics_session_info", {"id"}},
      {"statistics_project_info", {"id"}},
      {"conf_info", {}},
      {"nozzle_offset", {"nozzle"}},
      {"cell_pos", {"cell"}},
      {"machine_semaphore", {}},
      {"option", {"name"}},
      {"device_status", {"name"}},
      {"device_opinfo", {"name"}},
      {"device_conf", {"name"}},
      {"device_hwinfo", {"name"}},
      {"device_used", {"name"}},
      {"device_info", {"name"}},
      {"nozzle_use", {"nozzle", "use"}},
      {"nozzle_used", {"nozzle"}},
      {"slot_use", {"io", "slot", "use"}},
      {"slot_used", {"io", "slot"}},
      {"io_use", {"io", "use"}},
      {"io_used", {"io"}},
      {"profiler_info", {}},
      {"options", {}},
      {"machine_about", {}},
      {"software_about", {}},
      {"io_label", {}},
      {"slot_mark_bad", {"io", "slot", "bad"}},
      {"slot_is_bad", {"io", "slot"}},
  };
  return rows;
}

using query_frame_test = api_actions_test;

TEST_F(query_frame_test, the_query_family_holds_the_62_queries_of_the_list_in_its_order_get_only) {
  const std::vector<api_route_t> routes = api_query_routes();
  ASSERT_EQ(routes.size(), all_queries().size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].path, std::string("/") + all_queries()[i].name);
    EXPECT_TRUE(routes[i].get) << routes[i].path;
    EXPECT_FALSE(routes[i].post) << routes[i].path;
  }
}

TEST_F(query_frame_test, list_all_apis_names_every_route_of_the_four_families_and_nothing_else) {
  start();
  const Json::Value listed = string_to_json(
      http_exchange(machine->api_port(), http_get_request("/api/v3/json/other/list/all/apis")).body);
  std::set<std::string> urls;
  for (const Json::Value& entry : listed) urls.insert(entry["url"].asString());
  std::size_t expected = 0;
  for (const api_route_family& family : api_route_families()) {
    for (const api_route_t& route : family.table()) {
      const std::string url = std::string(family.base) + route.path;
      // The embedded pages are served under the empty base, outside the four tables.
      EXPECT_EQ(urls.contains(url), !family.base.empty()) << url;
      if (!family.base.empty()) ++expected;
    }
  }
  EXPECT_EQ(api_route_families().size(), 5u) << "the four families and the embedded pages";
  EXPECT_FALSE(urls.contains("/"));
  EXPECT_EQ(urls.size(), expected);
  EXPECT_TRUE(urls.contains("/api/v3/json/query/slot_is_bad"));
}

// The parameter is the first value of its key, decoded as a form decodes it; a malformed escape
// stays as sent, an empty value is no value, and keys the query does not declare change nothing.
TEST_F(query_frame_test, a_parameter_is_the_decoded_first_value_of_its_key_an_empty_one_is_absent) {
  start();
  settings_set_string("a&b c", "decoded");
  settings_set_string("%zz", "kept");
  settings_set_string("first", "the first");
  const std::string missing = refusal("need name.");
  struct row {
    const char* query;
    std::string answer;
    bool refused;
  } rows[] = {
      {"", missing, true},
      {"name=", missing, true},
      {"name", missing, true},
      {"other=first", missing, true},
      {"name=a%26b+c", payload_answer(R"({"value":"decoded"})"), false},
      {"name=%zz", payload_answer(R"({"value":"kept"})"), false},
      {"name=first&name=a%26b+c", payload_answer(R"({"value":"the first"})"), false},
      {"x=1&name=first&y=2", payload_answer(R"({"value":"the first"})"), false},
      {"name=unknown", null_answer, false},
  };
  for (const row& r : rows) {
    const http_answer answer = get_query("option", r.query);
    EXPECT_EQ(answer.body, r.answer) << r.query;
    EXPECT_EQ(answer.status_line, r.refused ? "HTTP/1.1 501 Internal error." : "HTTP/1.1 200 OK") << r.query;
  }
  EXPECT_EQ(query("machine_semaphore", "x=1"), query("machine_semaphore"));
}

TEST_F(query_frame_test, an_answered_query_logs_the_exchange_and_the_time_used_under_its_line_a_failed_one_nothing) {
  sim_machine& sim = start();
  const http_answer answer = get_query("machine_semaphore", "x=1");
  EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.header("Content-Type"), "application/json");
  EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "*");
  const std::string log = sim.log();
  const std::regex record(
      "\"def_query_api.h\":42 - \nMethod: get\nQS: x=1\nUrl: /api/v3/json/query/machine_semaphore\nhost: 127.0.0.1\n\n" +
      std::regex_replace(answer.body, std::regex(R"([{}\[\]])"), R"(\$&)") + "\n\nused: [0-9]+\\[1/10000000\\]s\n");
  EXPECT_TRUE(std::regex_search(log, record)) << log.substr(log.find("\"def_query_api.h\":42"), 300);

  EXPECT_EQ(get_query("option").status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(sim.log_count("\"def_query_api.h\":43 - \n"), 0u) << "a failed query leaves no answer record";
}

// Queries take no busy guard: each is answered while a job runs, the stop requests among them.
TEST_F(query_frame_test, queries_are_answered_while_a_job_runs) {
  start();
  const held_job job;
  EXPECT_EQ(query("bnw_busyp"), true_answer);
  EXPECT_EQ(query("machine_about"), null_answer);
  EXPECT_EQ(string_to_json(query("machine_status"))["payload"]["status"].asString(), "busy");
}

TEST_F(query_frame_test, the_paired_routes_answer_alike_and_the_about_queries_null) {
  start();
  EXPECT_EQ(query("bnw_busyp"), query("machine_busyp"));
  EXPECT_EQ(query("bnw_busyp"), false_answer);
  EXPECT_EQ(query("brave_info"), null_answer);
  EXPECT_EQ(query("smoking_info"), null_answer);
  EXPECT_EQ(query("machine_about"), null_answer);
  EXPECT_EQ(query("software_about"), null_answer);
  EXPECT_EQ(query("bnw_stop"), query("machine_stop"));
  for (const char* name : {"bnw_info", "cali_info", "ever_info", "smith_info"})
    EXPECT_EQ(query(name), answer(name)) << name;
}

}  // namespace
