// The clamp, programmer-site and device-server actions over HTTP on the simulated machine: what
// each switches, starts or asks the simulated PLC and programmer-device server, and what it
// refuses before anything is done.
#include "actions_fixture.h"

#include "base/json_utils.h"
#include "machine/zu_registry.h"
#include "sites/zu_clamp.h"
#include "sites/zu_device.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class site_actions_test : public api_actions_test {
protected:
  // The model with the clamps settling at once, so that clamp_info and clamp_wait return soon.
  sim_machine& start_model(const std::string& model, config_texts config = {}) {
    sim_machine_setup setup = configured(std::move(config), {{"clamp_on_wait", "50"}, {"clamp_off_wait", "50"}});
    setup.model = model;
    return start(setup);
  }

  // The PLC frames received after the first `skip`.
  std::vector<std::string> frames_after(std::size_t skip) {
    const std::vector<std::string> all = machine->plc()->frame_texts();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end()};
  }

  std::vector<std::string> server_requests() { return machine->device_server().requests(); }
  std::vector<std::string> server_requests_with(const std::string& text) {
    return machine->device_server().requests_with(text);
  }

  static std::string first_site() { return zu_devices().begin()->first; }
  static int status_of(const std::string& site) { return zu_devices().at(site)->GetStatus(); }
};

// ---- clamps -----------------------------------------------------------------------------------------

TEST_F(site_actions_test, the_clamp_actions_refuse_a_missing_or_unknown_clamp_before_the_plc_hears_anything) {
  sim_machine& sim = start_model("tx50");
  const std::size_t before = sim.plc()->frame_texts().size();
  const struct {
    form_fields fields;
    std::string answer;
  } refused[] = {
      {{}, refusal("need clamp.")},
      {{{"other", "Clamp_C2"}}, refusal("need clamp.")},
      {{{"clamp", "clamp_a1"}}, refusal("wrong clamp.")},
      {{{"clamp", ""}}, refusal("wrong clamp.")},
      {{{"clamp", "C2"}}, refusal("wrong clamp.")},
      {{{"clamp", "Clamp_C2 "}}, refusal("wrong clamp.")},
  };
  for (const char* action : {"clamp_on", "clamp_off", "clamp_info", "clamp_wait"})
    for (const auto& r : refused) {
      const http_answer got = post(action, r.fields);
      EXPECT_EQ(got.status_line, "HTTP/1.1 501 Internal error.") << action;
      EXPECT_EQ(got.body, r.answer) << action;
    }
  EXPECT_THAT(frames_after(before), IsEmpty());
}

TEST_F(site_actions_test, a_tx50_clamp_switches_through_the_plc_and_a_silent_plc_fails_the_switch) {
  sim_machine& sim = start_model("tx50");
  const std::size_t before = sim.plc()->frame_texts().size();
  EXPECT_EQ(answer("clamp_on", {{"clamp", "Clamp_C2"}}), true_answer);
  EXPECT_THAT(frames_after(before), ElementsAre("%01#WCSY00051**\r"));
  EXPECT_EQ(answer("clamp_info", {{"clamp", "Clamp_C2"}}), true_answer);
  EXPECT_EQ(answer("clamp_wait", {{"clamp", "Clamp_C2"}}), true_answer);
  EXPECT_EQ(answer("clamp_on", {{"clamp", "Clamp_C2"}}), true_answer);
  EXPECT_EQ(frames_after(before).size(), 1u) << "a clamp already on is not switched again";

  sim.plc()->set_fault(plc_simulator::fault::silence);
  const http_answer silent = post("clamp_off", {{"clamp", "Clamp_C2"}});
  EXPECT_EQ(silent.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(silent.body, refusal("Failed to switch clamp: Clamp_C2"));
  EXPECT_EQ(answer("clamp_info", {{"clamp", "Clamp_C2"}}), true_answer) << "the clamp stays as it was";
}

TEST_F(site_actions_test, a_tx30_clamp_writes_its_index_on_and_the_index_plus_10_off) {
  sim_machine& sim = start_model("tx30");
  const std::size_t before = sim.plc()->frame_texts().size();
  EXPECT_EQ(answer("clamp_on", {{"clamp", "Clamp_C2"}}), true_answer);
  EXPECT_TRUE(eventually([&] { return answer("clamp_info", {{"clamp", "Clamp_C2"}}) == true_answer; }));
  EXPECT_EQ(answer("clamp_off", {{"clamp", "Clamp_A1"}}), true_answer);
  EXPECT_EQ(answer("clamp_off", {{"clamp", "Clamp_C2"}}), true_answer);
  EXPECT_TRUE(eventually([&] { return answer("clamp_info", {{"clamp", "Clamp_C2"}}) == false_answer; }));
  EXPECT_THAT(frames_after(before), ElementsAre("\x07", "\x0b", "\x11"));
}

// ---- programmer sites -------------------------------------------------------------------------------

TEST_F(site_actions_test, the_site_actions_refuse_a_missing_or_unknown_site_before_anything_starts) {
  sim_machine& sim = start();
  const std::size_t before = server_requests().size();
  for (const char* action : {"device_ready", "device_run", "device_wait", "device_status", "device_term"}) {
    EXPECT_EQ(answer(action), refusal("need device.")) << action;
    for (const char* name : {"", "a1", "Z9", "A1/"})
      EXPECT_EQ(answer(action, {{"name", name}}), refusal("wrong device.")) << action << " " << name;
  }
  EXPECT_EQ(answer("device_hwinfo", {{"name", ""}}), refusal("wrong device."));
  EXPECT_EQ(server_requests().size(), before);
  for (const auto& [name, site] : zu_devices()) EXPECT_EQ(site->GetStatus(), READY) << name;
  EXPECT_EQ(sim.log_count(", *locked* "), 0u) << "no worker ran";
}

TEST_F(site_actions_test, a_fresh_site_is_ready_a_run_answers_at_once_then_runs_and_ends_done) {
  start();
  const std::string site = first_site();
  EXPECT_EQ(answer("device_status", {{"name", site}}), payload_answer("2"));
  EXPECT_EQ(answer("device_term", {{"name", site}}), true_answer);
  EXPECT_EQ(answer("device_run", {{"name", site}}), true_answer);
  EXPECT_EQ(answer("device_status", {{"name", site}}), payload_answer("1")) << "running once answered";
  EXPECT_TRUE(eventually([&] { return status_of(site) == DONE; }, std::chrono::seconds(20)));
  EXPECT_EQ(answer("device_status", {{"name", site}}), payload_answer("3"));
  EXPECT_THAT(server_requests_with("/run/"), Contains(::testing::HasSubstr("device/" + site + "/run/")));
  EXPECT_EQ(answer("device_ready", {{"name", site}}), true_answer);
  EXPECT_TRUE(eventually([&] { return !server_requests_with("device/" + site + "/ready?").empty(); }));
}

TEST_F(site_actions_test, a_run_with_the_server_down_answers_true_and_the_site_goes_bad) {
  start(configured({{"pgng_uri", "http://127.0.0.1:1"}}));
  const std::string site = first_site();
  EXPECT_EQ(answer("device_run", {{"name", site}}), true_answer);
  EXPECT_TRUE(eventually([&] { return status_of(site) == BAD; }, std::chrono::seconds(20)));
  EXPECT_EQ(answer("device_status", {{"name", site}}), payload_answer("0"));
}

TEST_F(site_actions_test, device_wait_waits_only_for_a_running_site) {
  sim_machine& sim = start();
  const std::string site = first_site();
  const std::size_t before = server_requests().size();
  EXPECT_EQ(answer("device_wait", {{"name", site}}), true_answer);
  EXPECT_EQ(answer("device_status", {{"name", site}}), payload_answer("2"));
  EXPECT_EQ(server_requests().size(), before);
  EXPECT_EQ(sim.log_count(site + ", *locked* wait_"), 0u);

  zu_devices().at(site)->SetStatus(RUNNING);
  EXPECT_EQ(answer("device_wait", {{"name", site}}), true_answer);
  EXPECT_TRUE(eventually([&] { return status_of(site) != RUNNING; }, std::chrono::seconds(20)));
  EXPECT_EQ(sim.log_count(site + ", *locked* wait_"), 1u);
  EXPECT_FALSE(server_requests_with("device/" + site + "/status/").empty());
}

TEST_F(site_actions_test, device_hwinfo_fetches_every_sites_usage_without_a_name_and_one_sites_with_it) {
  start();
  const zu_device_map sites = zu_devices();
  ASSERT_GE(sites.size(), 2u);
  EXPECT_EQ(answer("device_hwinfo"), true_answer);
  for (const auto& [name, site] : sites) {
    EXPECT_EQ(server_requests_with("/device/" + name + "/hwinfo").size(), 1u) << name;
    EXPECT_FALSE(site->UsageInfo().isNull()) << name;
  }
  const std::string last = sites.rbegin()->first;
  EXPECT_EQ(answer("device_hwinfo", {{"name", last}}), true_answer);
  EXPECT_EQ(server_requests_with("/device/" + last + "/hwinfo").size(), 2u);
  EXPECT_EQ(server_requests_with("/device/" + first_site() + "/hwinfo").size(), 1u);

  machine->device_server().control("answer?to=hwinfo&status=500");
  EXPECT_EQ(answer("device_hwinfo", {{"name", last}}), true_answer) << "the site logs a failed fetch";
  EXPECT_FALSE(sites.at(last)->UsageInfo().isNull()) << "and keeps its usage";
}

// ---- the programmer-device server -------------------------------------------------------------------

TEST_F(site_actions_test, the_device_server_actions_require_their_fields_in_order_and_ask_nothing_without_them) {
  start();
  const std::size_t before = server_requests().size();
  const action_exchange refused[] = {
      {"ngd_run", {}, refusal("need device.")},
      {"ngd_run", {{"name", "P1"}}, refusal("need op.")},
      {"ngd_run", {{"mask", "1"}, {"op", "2"}}, refusal("need device.")},
      {"ngd_run", {{"name", "P1"}, {"op", "2"}}, refusal("need mask.")},
      {"ngd_ready", {{"mask", "1"}}, refusal("need device.")},
      {"ngd_ready", {{"name", "P1"}}, refusal("need mask.")},
      {"ngd_conf", {}, refusal("need device.")},
      {"ngd_info", {}, refusal("need device.")},
      {"ngd_valid", {}, refusal("need device.")},
      {"ngd_opinfo", {}, refusal("need device.")},
      {"ngd_status", {}, refusal("need device.")},
      {"ngd_term", {}, refusal("need device.")},
  };
  for (const auto& r : refused) EXPECT_EQ(answer(r.action, r.fields), r.answer) << r.action;
  const Json::Value bad_option =
      string_to_json(answer("ngd_run", {{"name", "P1"}, {"op", "2"}, {"mask", "15"}, {"option", "{"}}));
  EXPECT_EQ(bad_option["error"].asString(), "error");
  EXPECT_EQ(bad_option["info"].asString().rfind("bad json: { [ ", 0), 0u) << json_to_string(bad_option);
  EXPECT_EQ(server_requests().size(), before);
}

TEST_F(site_actions_test, ngd_run_sends_the_operation_and_the_lenient_mask_and_none_of_the_option) {
  start();
  EXPECT_EQ(answer("ngd_run", {{"name", "P1"}, {"op", "2"}, {"mask", "15"}}), payload_answer(R"({"ack":"pass"})"));
  EXPECT_EQ(answer("ngd_run", {{"name", "P1"}, {"op", " 7x"}, {"mask", "3"}, {"option", R"({"serial": 5})"}}),
            payload_answer(R"({"ack":"pass"})"));
  const struct {
    const char* mask;
    const char* sent;
  } masks[] = {{"12abc", "12"}, {"abc", "0"}, {"", "0"}, {"-1", "-1"}, {"99999999999", "2147483647"}};
  for (const auto& m : masks) answer("ngd_ready", {{"name", "P1"}, {"mask", m.mask}});
  std::vector<std::string> expected{"/api/v1/json/device/P1/run/2?mask=15&embed=0",
                                    "/api/v1/json/device/P1/run/7?mask=3&embed=0"};
  for (const auto& m : masks) expected.push_back(std::string("/api/v1/json/device/P1/ready?mask=") + m.sent);
  EXPECT_EQ(server_requests(), expected);
}

TEST_F(site_actions_test, the_device_server_answers_reach_the_payload_as_each_action_reads_them) {
  sim_machine& sim = start();
  const auto answering = [&](const std::string& to, const std::string& body) {
    sim.device_server().control("answer?to=" + to + "&body=" + percent_encoded(body));
  };
  const struct {
    const char* to;
    const char* body;
    const char* action;
    form_fields fields;
    const char* payload;
  } cases[] = {
      {"conf", R"({"mode":"GANG-4","sid":7})", "ngd_conf", {{"name", "x"}},
       R"({"mode":"M4","mode_raw":"GANG-4","sid":"7"})"},
      {"conf", R"({"name":"ADP","on":true,"none":null})", "ngd_info", {{"name", ""}},
       R"({"mode":"","mode_raw":"","name":"ADP","none":"","on":"true"})"},
      {"ready", R"({"SKT1":true,"SKT2":0})", "ngd_ready", {{"name", "P1"}, {"mask", "3"}}, R"({"M1":true,"M2":false})"},
      {"opinfo", R"({"SKT1":0,"SKT3":4,"x":1})", "ngd_opinfo", {{"name", "P1"}}, R"({"M1":0,"M3":4,"x":1})"},
      {"status", R"({"status":3})", "ngd_status", {{"name", "P1"}}, "3"},
      {"status", R"({})", "ngd_status", {{"name", "P1"}}, "0"},
      {"term", R"({"ack":"pass"})", "ngd_term", {{"name", "P1"}}, "0"},
      {"term", R"({"ack":"fail"})", "ngd_term", {{"name", "P1"}}, "-1"},
      {"term", R"({})", "ngd_term", {{"name", "P1"}}, "-1"},
      {"valid", R"({"valid":12})", "ngd_valid", {{"name", "P1"}}, R"({"valid":12})"},
      {"hwinfo", R"({"A1":{"x":1}})", "ngd_hwinfo", {}, R"({"A1":{"x":1}})"},
  };
  for (const auto& c : cases) {
    answering(c.to, c.body);
    EXPECT_EQ(answer(c.action, c.fields), payload_answer(c.payload)) << c.action << " " << c.body;
  }
}

TEST_F(site_actions_test, the_device_name_goes_as_one_segment_and_hwinfo_asks_all_devices_without_one) {
  start();
  answer("ngd_opinfo", {{"name", "a/b"}});
  answer("ngd_hwinfo");
  answer("ngd_hwinfo", {{"name", "P1"}});
  answer("ngd_hwinfo", {{"name", ""}});
  answer("ngd_conf", {{"name", "P1"}});
  EXPECT_THAT(server_requests(),
              ElementsAre("/api/v1/json/device/a%2Fb/opinfo/", "/api/v1/json/device/hwinfo",
                          "/api/v1/json/device/P1/hwinfo", "/api/v1/json/device//hwinfo", "/api/v1/json/device/conf"));
}

TEST_F(site_actions_test, a_refused_or_unreadable_server_answer_is_a_network_error_naming_the_peer) {
  sim_machine& sim = start();
  const struct {
    const char* to;
    const char* answer;
    const char* action;
    form_fields fields;
  } cases[] = {
      {"run", "status=500", "ngd_run", {{"name", "P1"}, {"op", "1"}, {"mask", "1"}}},
      {"conf", "status=500", "ngd_conf", {{"name", "P1"}}},
      {"ready", "body=%7B%22SKT1%22%3A%22yes%22%7D", "ngd_ready", {{"name", "P1"}, {"mask", "1"}}},
      {"status", "body=nojson", "ngd_status", {{"name", "P1"}}},
  };
  for (const auto& c : cases) {
    sim.device_server().control(std::string("answer?to=") + c.to + "&" + c.answer);
    const http_answer got = post(c.action, c.fields);
    EXPECT_EQ(got.status_line, "HTTP/1.1 501 Internal error.") << c.action;
    const Json::Value error = string_to_json(got.body);
    EXPECT_EQ(error["code"].asInt(), 6) << got.body;
    EXPECT_EQ(error["error"]["peer"].asString(), sim.device_server().uri() + "/api/v1/json/") << got.body;
    sim.device_server().control("reset");
  }
}

}  // namespace
