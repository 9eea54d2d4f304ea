// The frame of the 82 actions over HTTP on the simulated machine: the routes of the list, the busy
// guard before anything is read (and again once a form's body is in), which bodies are read, the
// records naming the list's lines and the shared null answer.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "log_capture.h"
#include "sim_machine.h"

#include "api/json_api.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One expected action: the name makes the route and the request path, the line is looked for in
// the log records, and the fields decide whether a form is sent. Moving an entry within the list's
// header means changing its line here.
struct action_row {
  const char* name;
  int line;  // in def_action_api.h
  std::vector<const char*> fields;
};

// Every action in the order of the list, with its line and its fields.
const std::vector<action_row>& all_actions() {
  // The position in this table is compared with the position in api_action_routes, so a new action
  // needs its row at the same place. The lines have gaps, for example from 34 to 38 and from 83 to
  // 90, and cannot be worked out from the index.
  static const std::vector<action_row> rows{
      {"machine_connect", 1, {}},
      {"machine_reload", 2, {}},
      {"brave_start", 3, {}},
      {"brave_cleanup", 4, {}},
      {"smoking_start", 5, {}},
      {"smith_start", 6, {}},
      {"cali_start", 7, {}},
      {"ever_start", 8, {}},
      {"smith_info", 9, {}},
      {"cali_info", 10, {}},
      {"ever_info", 11, {}},
      {"smoking_info", 12, {}},
      {"brave_info", 13, {}},
      {"bnw_release", 14, {}},
      {"bnw_reset", 15, {}},
      {"bnw_info", 16, {}},
      {"home_probe", 17, {}},
      {"home_dock", 18, {}},
      {"reelin1_step", 19, {"step"}},
      {"reelin2_step", 20, {"step"}},
      {"reelout_step", 21, {"step"}},
      {"tray_xchg", 22, {}},
      {"tray_is_ready", 23, {}},
      {"alarm_with", 24, {"red", "yellow", "green", "buzz"}},
      {"door_is_secured", 25, {}},
      {"air_is_ready", 26, {}},
      {"nozzle_suck", 27, {"nozzle"}},
      {"nozzle_puff", 28, {"nozzle"}},
      {"nozzle_shut", 29, {"nozzle"}},
      {"clamp_on", 30, {"clamp"}},
      {"clamp_off", 31, {"clamp"}},
      {"clamp_info", 32, {"clamp"}},
      {"clamp_wait", 33, {"clamp"}},
      {"thread_sleep", 34, {"duration"}},
      {"job_fill_info", 38, {"js"}},
      {"reelin1_fill_capacity", 41, {"capacity"}},
      {"reelin2_fill_capacity", 42, {"capacity"}},
      {"reelout_fill_capacity", 43, {"capacity"}},
      {"tubein_fill_capacity", 44, {"capacity"}},
      {"tubeout_fill_capacity", 45, {"capacity"}},
      {"tray_fill_info", 46, {"js"}},
      {"reelin1_fill_info", 47, {"js"}},
      {"reelin2_fill_info", 48, {"js"}},
      {"reelout_fill_info", 49, {"js"}},
      {"tubein_fill_info", 50, {"js"}},
      {"tubeout_fill_info", 51, {"js"}},
      {"switch_view", 52, {"view"}},
      {"config_validate", 53, {}},
      {"option_validate", 54, {}},
      {"head_xyto", 55, {"x", "y"}},
      {"head_nto", 56, {"x", "y", "n"}},
      {"head_zto", 57, {"z"}},
      {"head_auto_height", 58, {}},
      {"head_dock", 59, {}},
      {"head_maintenance", 60, {}},
      {"head_pick_from_socket", 61, {"z", "nozzles"}},
      {"head_pick_from_slot", 62, {"z", "nozzles"}},
      {"head_place_to_socket", 63, {"z", "nozzles"}},
      {"head_place_to_slot", 64, {"z", "nozzles"}},
      {"head_probe", 65, {}},
      {"vision_calc", 66, {"module", "id"}},
      {"vision_mute", 67, {}},
      {"device_ready", 68, {"name"}},
      {"device_run", 69, {"name"}},
      {"device_term", 70, {"name"}},
      {"device_wait", 71, {"name"}},
      {"device_status", 72, {"name"}},
      {"device_hwinfo", 73, {"name"}},
      {"ngd_run", 74, {"name", "op", "mask", "option"}},
      {"ngd_term", 75, {"name"}},
      {"ngd_ready", 76, {"name", "mask"}},
      {"ngd_status", 77, {"name"}},
      {"ngd_opinfo", 78, {"name"}},
      {"ngd_info", 79, {"name"}},
      {"ngd_conf", 80, {"name"}},
      {"ngd_valid", 81, {"name"}},
      {"ngd_hwinfo", 82, {"name"}},
      {"machine_display", 83, {"what"}},
      {"vision_use_scenario", 90, {"scenario"}},
      {"vision_use_size", 91, {"width", "height"}},
      {"vision_use_ratio", 92, {"x", "y"}},
      {"vision_train", 93, {}},
  };
  return rows;
}

// A request that would make the action act: every field sent, with a value its implementation
// takes.
std::string acting_request(const action_row& row) {
  const std::string path = std::string("/api/v3/json/action/") + row.name;
  // An action without fields is posted with no content type and no body, as it has nothing to
  // read.
  if (row.fields.empty()) return http_post_request(path, "", "");
  std::vector<std::pair<std::string, std::string>> fields;
  // Sending all the fields rules out a refusal for a missing one: head_xyto gets x=1 and y=1, so
  // "need x." cannot stand in for the answer under test.
  for (const char* field : row.fields) fields.emplace_back(field, "1");
  return http_post_form(path, fields);
}

// What an action could change that a test can see.
struct machine_effects {
  // The defaulted comparison covers every member and compares the positions exactly, so the
  // smallest movement between two snapshots makes them unequal.
  std::vector<double> positions;
  cmm_long outputs = 0;
  std::size_t device_requests = 0;
  std::size_t vision_jobs = 0;
  std::size_t plc_frames = 0;
  int signals = 0;
  bool operator==(const machine_effects&) const = default;
};

// GoogleTest prints both snapshots through this operator when a comparison fails; it must stay in
// the namespace of machine_effects to be found.
std::ostream& operator<<(std::ostream& out, const machine_effects& seen) {
  for (const double at : seen.positions) out << at << " ";
  return out << "outputs " << seen.outputs << ", device requests " << seen.device_requests << ", vision jobs "
             << seen.vision_jobs << ", PLC frames " << seen.plc_frames << ", signals " << seen.signals;
}

class action_frame_test : public sim_machine_test {
protected:
  // The slots are connected before a test boots its machine, so the counter may already have moved
  // during the start. Tests therefore compare two snapshots and do not expect a count of zero.
  void SetUp() override {
    sim_machine_test::SetUp();
    m_connections.emplace_back(sig_probe_home.connect([this] { ++m_signals; }));
    m_connections.emplace_back(sig_view_select.connect([this](int) { ++m_signals; }));
    m_connections.emplace_back(sig_machine_message.connect([this](const std::string&) { ++m_signals; }));
  }

  sim_machine& start(sim_machine_setup setup = {}) {
    // Forced on whatever setup the test passes, since exchange needs the API port.
    setup.serve_api = true;
    return boot(setup);
  }

  // Needs a booted machine, so start comes first in each test that uses it.
  http_answer exchange(const std::string& request) { return http_exchange(machine->api_port(), request); }

  machine_effects effects() {
    machine_effects seen;
    for (int axis = 0; axis < 8; ++axis) {
      double at = 0;
      api_comizoa._cmmStGetPosition(axis, 0, &at);
      seen.positions.push_back(at);
    }
    api_comizoa._cmmDoGetMulti(0, 32, &seen.outputs);
    seen.device_requests = machine->device_server().requests().size();
    seen.vision_jobs = machine->vision_service().jobs().size();
    // A machine without a PLC counts as zero frames in both snapshots, which leaves the comparison
    // to the other members.
    seen.plc_frames = machine->plc() ? machine->plc()->frame_texts().size() : 0;
    seen.signals = m_signals.load();
    return seen;
  }

private:
  // Atomic because a slot runs on the thread that raises the signal, which need not be the test's
  // thread that reads the counter.
  std::atomic<int> m_signals{0};
  // Declared after the counter and so destroyed before it: the slots are disconnected while the
  // counter they increment still exists.
  std::vector<boost::signals2::scoped_connection> m_connections;
};

// Compared character by character, so the order of the keys and the absence of spaces count. The
// HTTP body and the websocket broadcast must both match it.
constexpr const char* busy_answer = R"({"code":1,"error":{"info":"Machine is busy."}})";

TEST_F(action_frame_test, the_action_family_holds_the_82_actions_of_the_list_in_its_order_post_only) {
  const std::vector<api_route_t> routes = api_action_routes();
  // Has to end the test on a mismatch, because the loop indexes both lists with the same i and
  // would run past the shorter table.
  ASSERT_EQ(routes.size(), all_actions().size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].path, std::string("/") + all_actions()[i].name);
    EXPECT_FALSE(routes[i].get) << routes[i].path;
    EXPECT_TRUE(routes[i].post) << routes[i].path;
  }
}

TEST_F(action_frame_test, every_action_is_refused_while_a_job_runs_with_its_line_and_no_effect) {
  sim_machine& sim = start();
  // Connected before the first request so that no broadcast is missed; the loop then takes one
  // message per refusal, which keeps the two in step.
  ws_client listener(sim.api_port());
  {
    const held_job job;
    // Taken once the job is held, so whatever starting the job changes is already in the snapshot
    // and is not blamed on an action.
    const machine_effects before = effects();
    for (const action_row& row : all_actions()) {
      SCOPED_TRACE(row.name);
      const http_answer answer = exchange(acting_request(row));
      EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
      EXPECT_EQ(answer.body, busy_answer);
      const auto broadcast = listener.receive();
      // Ends the test when no broadcast came, since the next line dereferences it.
      ASSERT_TRUE(broadcast);
      EXPECT_EQ(broadcast->text, busy_answer);
    }
    // Compared while the job is still held, before its end can change anything that the snapshot
    // covers.
    EXPECT_EQ(effects(), before);
  }
  const std::string log = sim.log();
  for (const action_row& row : all_actions())
    EXPECT_EQ(occurrences(log, fmt::format("\"def_action_api.h\":{} - BRAVE [BOT_ERROR::BE_GENERIC]", row.line)), 1u)
        << row.name;
  // The counterpart of the refusals: without a success here, a server that refuses everything at
  // all times would pass this test.
  EXPECT_EQ(exchange(acting_request({"air_is_ready", 26, {}})).body, R"({"ack":0,"payload":true})")
      << "the same request once the job has ended";
}

// The handler tests the busy state when the head is in; a job that starts before the body is
// complete refuses the form all the same.
TEST_F(action_frame_test, a_form_whose_body_completes_after_a_job_started_is_refused_alike) {
  sim_machine& sim = start();
  const std::string request = http_post_form("/api/v3/json/action/switch_view", {{"view", "3"}});
  // Holds back the last ten bytes, so a request of 300 bytes would go out as 290 and leave the
  // form incomplete until the rest is sent.
  const std::size_t split = request.size() - 10;
  http_connection_client client(sim.api_port());
  client.send(request.substr(0, split));
  // The server serves one connection after the other on its one thread: once another request is
  // answered, the head before it has been read and passed the busy guard.
  ASSERT_EQ(exchange(http_get_request("/hello")).body, "Hello World!");
  const machine_effects before = effects();
  {
    // The job starts between the two halves of the request and is held until the answer has been
    // received, so only the second busy test can refuse this form.
    const held_job job;
    client.send(request.substr(split));
    const http_answer answer = client.receive();
    EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
    EXPECT_EQ(answer.body, busy_answer);
  }
  EXPECT_EQ(effects(), before);
  EXPECT_EQ(sim.log_count("\"def_action_api.h\":52 - BRAVE [BOT_ERROR::BE_GENERIC]"), 1u);
}

TEST_F(action_frame_test, an_action_without_fields_never_reads_its_body_a_form_action_takes_a_form_or_nothing) {
  start();
  const std::string json_body = R"({"x": 1, "y": 2})";
  // The JSON body would be refused by an action that reads a form; the normal answer shows that
  // vision_mute does not look at it.
  EXPECT_EQ(exchange(http_post_request("/api/v3/json/action/vision_mute", "application/json", json_body)).body,
            R"({"ack":0,"payload":null})");
  const http_answer refused =
      exchange(http_post_request("/api/v3/json/action/head_xyto", "application/json", json_body));
  EXPECT_EQ(refused.status_line, "HTTP/1.1 501 Internal error.");
  // This refusal is plain text, without the code and error object that a missing field gives.
  EXPECT_EQ(refused.body, "multipart/form-data; only");
  // With neither content type nor body the request gets past the form check and fails at the first
  // field instead, which is why x is named and not y.
  const http_answer empty = exchange(http_post_request("/api/v3/json/action/head_xyto", "", ""));
  EXPECT_EQ(empty.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(empty.body, R"({"code":1,"error":{"info":"need x."}})");
}

// Fields are found by name whatever the order of the parts, other parts are ignored, and a field
// sent empty is present.
TEST_F(action_frame_test, fields_reach_the_action_by_name_present_when_sent_even_empty) {
  start();
  // Declared before the connection so that it outlives it: the slot holds a reference to this
  // vector.
  std::vector<std::string> shown;
  const boost::signals2::scoped_connection listening =
      sig_machine_message.connect([&](const std::string& text) { shown.push_back(text); });
  const auto display = [&](const std::vector<std::pair<std::string, std::string>>& fields) {
    return exchange(http_post_form("/api/v3/json/action/machine_display", fields)).body;
  };
  EXPECT_EQ(display({{"other", "x"}, {"what", "hello"}, {"more", "y"}}), R"({"ack":0,"payload":true})");
  EXPECT_EQ(display({{"what", ""}}), R"({"ack":0,"payload":true})");
  EXPECT_EQ(display({{"other", "x"}}), R"({"ack":0,"payload":true})");
  // Three requests but two messages: the empty text is shown because the field was sent, while the
  // request without "what" also succeeds and shows nothing.
  EXPECT_EQ(shown, (std::vector<std::string>{"hello", ""}));
  // Sends only the second of the two fields. Were fields taken by position, 480 would pass as the
  // width and the complaint would be about height.
  const http_answer second_missing =
      exchange(http_post_form("/api/v3/json/action/vision_use_size", {{"height", "480"}}));
  EXPECT_EQ(second_missing.body, R"({"code":1,"error":{"info":"need width."}})");
}

TEST_F(action_frame_test, an_answered_action_logs_the_exchange_under_its_line_and_answers_json) {
  sim_machine& sim = start();
  const http_answer answer = exchange(acting_request({"air_is_ready", 26, {}}));
  EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.header("Content-Type"), "application/json");
  EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(answer.header("Cache-Control"), "no-cache, no-store, must-revalidate");
  const std::string log = sim.log();
  // The line break straight after the dash marks the record of an answer; a refusal continues on
  // the same line with its error text.
  const std::size_t record = log.find("\"def_action_api.h\":26 - \n");
  ASSERT_NE(record, std::string::npos);
  // Cuts the record from its start through the first closing brace followed by two line breaks,
  // three characters in all. With the record at 100 and the brace at 280 the length is 280 + 3 -
  // 100 = 183.
  EXPECT_EQ(log.substr(record, log.find("}\n\n", record) + 3 - record),
            "\"def_action_api.h\":26 - \nMethod: post\nQS: \nUrl: /api/v3/json/action/air_is_ready\n"
            "content-length: 0\nhost: 127.0.0.1\n\n{\"ack\":0,\"payload\":true}\n\n");

  // The y field is left out on purpose, so the action fails after its form was read and must not
  // leave a record of the answered kind.
  exchange(http_post_form("/api/v3/json/action/head_xyto", {{"x", "10"}}));
  EXPECT_EQ(sim.log_count("\"def_action_api.h\":55 - \n"), 0u) << "a failed action leaves no answer record";
}

TEST_F(action_frame_test, the_five_shared_null_answers) {
  start();
  // None of these five has fields in the table, so an empty post is a complete request. A null
  // payload with ack 0 is a success; failures carry code and error instead.
  for (const char* name : {"smoking_info", "brave_info", "config_validate", "option_validate", "head_auto_height"})
    EXPECT_EQ(exchange(http_post_request(std::string("/api/v3/json/action/") + name, "", "")).body,
              R"({"ack":0,"payload":null})")
        << name;
}

}  // namespace
