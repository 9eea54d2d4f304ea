// The run start, reset and release actions and the run reports over HTTP on the simulated
// machine: the view each start selects first, the job it starts, what the reset leaves, and the
// report of every site, socket, nozzle and medium.
#include "actions_fixture.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "motion/zu_nozzle.h"
#include "records/job.h"
#include "run/bnw.h"
#include "sites/zu_device.h"

#include <gmock/gmock.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class run_actions_test : public api_actions_test {
protected:
  void SetUp() override {
    api_actions_test::SetUp();
    m_connections.emplace_back(sig_view_select.connect([this](int view) {
      const std::lock_guard lock(m_mutex);
      m_views.push_back(view);
    }));
    m_connections.emplace_back(sig_bnw_error.connect([this](const botex& e) {
      const std::lock_guard lock(m_mutex);
      m_endings.push_back(botex_info_of(e)["info"].asString());
    }));
  }

  std::vector<int> views() {
    const std::lock_guard lock(m_mutex);
    return m_views;
  }
  // The texts of the jobs that ended by an exception, in order.
  std::vector<std::string> endings() {
    const std::lock_guard lock(m_mutex);
    return m_endings;
  }
  void forget() {
    const std::lock_guard lock(m_mutex);
    m_views.clear();
    m_endings.clear();
  }

  // The job has ended and its thread is joined.
  void wait_for_the_job() {
    ASSERT_TRUE(eventually([] { return !zubal_busy_p(); }, std::chrono::seconds(60)));
    EXPECT_EQ(answer("bnw_release"), true_answer);
  }

  Json::Value report() { return string_to_json(answer("bnw_info"))["payload"]; }

private:
  std::mutex m_mutex;
  std::vector<int> m_views;
  std::vector<std::string> m_endings;
  std::vector<boost::signals2::scoped_connection> m_connections;
};

// ---- starts, reset and release ----------------------------------------------------------------------

TEST_F(run_actions_test, each_start_selects_its_view_first_and_starts_its_job_with_the_word_at_run) {
  start_homed();
  const struct {
    const char* action;
    int view;
    const char* job;
  } starts[] = {
      {"smoking_start", 4, "smoking"},
      {"cali_start", 2, "cali"},
      {"ever_start", 2, "ever"},
      {"smith_start", 2, "smith"},
  };
  for (const auto& s : starts) {
    forget();
    bnw::bnw_semaphore = bnw::BNW_STOP;
    EXPECT_EQ(answer(s.action), true_answer) << s.action;
    EXPECT_THAT(views(), ElementsAre(s.view)) << s.action;
    EXPECT_EQ(bnw::current_job_name(), s.job);
    wait_for_the_job();
    EXPECT_EQ(bnw::bnw_semaphore.load(), bnw::BNW_RUN) << s.action;
  }
}

TEST_F(run_actions_test, the_automatic_run_without_a_job_is_started_in_its_view_and_ends_at_once) {
  start();
  EXPECT_EQ(answer("brave_start"), true_answer);
  EXPECT_THAT(views(), ElementsAre(3));
  EXPECT_EQ(bnw::current_job_name(), "automatic");
  wait_for_the_job();
  EXPECT_THAT(endings(), ElementsAre("No job."));
  EXPECT_EQ(answer("brave_info"), null_answer);
}

TEST_F(run_actions_test, the_cleanup_run_starts_with_the_word_at_stop_and_selects_no_view) {
  start();
  bnw::bnw_semaphore = bnw::BNW_RUN;
  EXPECT_EQ(answer("brave_cleanup"), true_answer);
  EXPECT_EQ(bnw::bnw_semaphore.load(), bnw::BNW_STOP);
  EXPECT_EQ(bnw::current_job_name(), "automatic");
  wait_for_the_job();
  EXPECT_THAT(views(), IsEmpty());
}

TEST_F(run_actions_test, the_package_conversion_without_a_job_starts_and_ends_at_once_with_no_pc_job) {
  start();
  EXPECT_EQ(answer("smoking_start"), true_answer);
  wait_for_the_job();
  EXPECT_THAT(endings(), ElementsAre("No pc job."));
  EXPECT_EQ(answer("smoking_info"), null_answer);
}

TEST_F(run_actions_test, a_calibration_run_records_its_begin_and_end_which_smith_info_shows_under_xy) {
  start_homed();
  EXPECT_EQ(answer("cali_info"), null_answer);
  EXPECT_EQ(answer("ever_info"), null_answer);
  EXPECT_EQ(answer("smith_info"), payload_answer(R"({"xy":null,"z":null})"));
  EXPECT_EQ(answer("cali_start"), true_answer);
  wait_for_the_job();
  const Json::Value calibration = string_to_json(answer("cali_info"))["payload"];
  EXPECT_TRUE(calibration["begin"].isInt64()) << json_to_string(calibration);
  EXPECT_TRUE(calibration["end"].isInt64()) << json_to_string(calibration);
  EXPECT_LE(calibration["begin"].asInt64(), calibration["end"].asInt64());
  const Json::Value smith = string_to_json(answer("smith_info"))["payload"];
  EXPECT_EQ(smith["xy"], calibration);
  EXPECT_TRUE(smith["z"].isNull());
}

TEST_F(run_actions_test, a_reset_empties_every_site_and_nozzle_and_leaves_the_word_at_stop) {
  start();
  const zu_device_map sites = zu_devices();
  sites.begin()->second->SetStatus(BAD);
  sites.rbegin()->second->SetStatus(DONE);
  zu_nozzles().at(0)->Load(1234);
  const std::string dirty = json_to_string(report());
  EXPECT_THAT(dirty, HasSubstr(R"("active":true)"));
  EXPECT_THAT(dirty, HasSubstr(R"("status":"Bad")"));
  bnw::bnw_semaphore = bnw::BNW_RUN;
  EXPECT_EQ(answer("bnw_reset"), true_answer);
  EXPECT_EQ(bnw::bnw_semaphore.load(), bnw::BNW_STOP);
  const Json::Value clean = report();
  for (const auto& [name, site] : sites) EXPECT_EQ(clean[name]["status"].asString(), "Ready") << name;
  EXPECT_THAT(json_to_string(clean), Not(HasSubstr(R"("active":true)")));
  EXPECT_EQ(answer("bnw_reset"), true_answer) << "again";
}

TEST_F(run_actions_test, a_release_with_no_job_ever_started_answers_true) {
  start();
  EXPECT_EQ(answer("bnw_release"), true_answer);
  EXPECT_EQ(answer("bnw_release"), true_answer);
}

// ---- the run report ---------------------------------------------------------------------------------

TEST_F(run_actions_test, the_run_report_of_a_fresh_tray_machine) {
  start();
  const Json::Value got = report();
  const zu_device_map sites = zu_devices();
  ASSERT_FALSE(sites.empty());
  for (const auto& [name, site] : sites) {
    const Json::Value& entry = got[name];
    EXPECT_EQ(entry["status"].asString(), "Ready") << name;
    EXPECT_TRUE(entry["used"].asBool()) << name;
    EXPECT_EQ(entry.size(), site->GetSlotMap().size() + 2) << name;
    for (const auto& [socket, slot] : site->GetSlotMap())
      EXPECT_EQ(json_to_string(entry[socket]),
                R"({"active":false,"fail":0,"fail_in_row":0,"last_result":-1,"pass":0,"used":true})")
          << name << " " << socket;
  }
  for (const auto& nozzle : zu_nozzles())
    EXPECT_EQ(json_to_string(got[nozzle->GetSlotName()]), R"({"active":false,"used":true})") << nozzle->GetSlotName();
  for (const char* grid : {"NG1", "Tray"})
    for (const char* key : {"used", "remnant", "unoccupied", "iocap", "use_iocap", "row", "col"})
      EXPECT_TRUE(got[grid].isMember(key)) << grid << " " << key;
  EXPECT_FALSE(got["Tray"]["use_iocap"].asBool());
  for (const char* absent : {"TapeIn1", "TapeIn2", "TapeOut1", "TubeIn1", "TubeOut1", "job", "project", "session"})
    EXPECT_FALSE(got.isMember(absent)) << absent;
  EXPECT_EQ(got["status"], Json::Value(false));
}

TEST_F(run_actions_test, the_report_shows_a_held_part_by_its_64_bit_id_an_unknown_status_and_the_current_job) {
  start();
  const std::string site = zu_devices().begin()->first;
  zu_devices().at(site)->SetStatus(7);
  zu_nozzles().at(1)->Load(5000000000);
  job_new(string_to_json(R"({"name": "J1", "qty": 100, "info": {"lot": 3}})"));
  const Json::Value got = report();
  EXPECT_EQ(got[site]["status"].asString(), "N/A");
  EXPECT_EQ(json_to_string(got["Nozzle2"]), R"({"active":true,"payload":{"code":-1,"id":5000000000},"used":true})");
  EXPECT_EQ(json_to_string(got["job"]),
            fmt::format(R"({{"fail":0,"info":{{"lot":3}},"pass":0,"qty":{{"ctrl":0,"qty":100}},"rowid":{},"used":0}})",
                        *job_rowid_by_name("J1")));
}

// The whole answer, byte for byte, of a machine in the middle of a run: parts in sockets and on a
// nozzle, counted results, a socket, a nozzle and a site out of use, a site's status changed.
TEST_F(run_actions_test, the_answer_text_of_a_machine_with_parts_and_results) {
  start();
  const zu_device_map sites = zu_devices();
  const auto socket = [&sites](const char* site, const char* name) {
    return std::dynamic_pointer_cast<CSocket>(sites.at(site)->GetSlotMap().at(name));
  };
  const struct {
    const char* site;
    const char* socket;
    std::vector<int> results;
    bool holds;
  } runs[] = {
      {"A1", "S1", {0, 0, 3}, false}, {"A1", "S2", {}, true},         {"B2", "S4", {2, 2}, true},
      {"C1", "S3", {0}, true},        {"D2", "S1", {5, 0, 1}, false},
  };
  std::int64_t id = 100;
  for (const auto& run : runs) {
    const std::shared_ptr<CSocket> held = socket(run.site, run.socket);
    for (std::size_t i = 0; i < run.results.size(); ++i) {
      held->Load(++id);
      held->parcel_inside(run.results[i]);
      if (i + 1 < run.results.size() || !run.holds) held->Unload();
    }
    if (run.results.empty()) held->Load(++id);
  }
  socket("C2", "S2")->Use(false);
  sites.at("D1")->Use(false);
  sites.at("B1")->SetStatus(BAD);
  zu_nozzles().at(2)->Load(7000000000);
  zu_nozzles().at(3)->Use(false);
  const std::string fresh = R"({"active":false,"fail":0,"fail_in_row":0,"last_result":-1,"pass":0,"used":true})";
  const std::string fresh_site =
      fmt::format(R"({{"S1":{0},"S2":{0},"S3":{0},"S4":{0},"status":"Ready","used":true}})", fresh);
  const std::string expected = fmt::format(
      R"({{"ack":0,"payload":{{)"
      R"("A1":{{"S1":{{"active":false,"fail":1,"fail_in_row":1,"last_result":-1,"pass":2,"used":true}},)"
      R"("S2":{{"active":true,"fail":0,"fail_in_row":0,"last_result":-1,"pass":0,"payload":{{"code":-1,"id":104}},"used":true}},)"
      R"("S3":{0},"S4":{0},"status":"Ready","used":true}},"A2":{1},)"
      R"("B1":{{"S1":{0},"S2":{0},"S3":{0},"S4":{0},"status":"Bad","used":true}},)"
      R"("B2":{{"S1":{0},"S2":{0},"S3":{0},"S4":{{"active":true,"fail":2,"fail_in_row":2,"last_result":-1,"pass":0,"payload":{{"code":-1,"id":106}},"used":true}},"status":"Ready","used":true}},)"
      R"("C1":{{"S1":{0},"S2":{0},"S3":{{"active":true,"fail":0,"fail_in_row":0,"last_result":-1,"pass":1,"payload":{{"code":-1,"id":107}},"used":true}},"S4":{0},"status":"Ready","used":true}},)"
      R"("C2":{{"S1":{0},"S2":{{"active":false,"fail":0,"fail_in_row":0,"last_result":-1,"pass":0,"used":false}},"S3":{0},"S4":{0},"status":"Ready","used":true}},)"
      R"("D1":{{"S1":{0},"S2":{0},"S3":{0},"S4":{0},"status":"Ready","used":false}},)"
      R"("D2":{{"S1":{{"active":false,"fail":2,"fail_in_row":1,"last_result":-1,"pass":1,"used":true}},"S2":{0},"S3":{0},"S4":{0},"status":"Ready","used":true}},)"
      R"("NG1":{{"col":5,"iocap":0,"remnant":75,"row":15,"unoccupied":75,"use_iocap":false,"used":true}},)"
      R"("Nozzle1":{{"active":false,"used":true}},"Nozzle2":{{"active":false,"used":true}},)"
      R"("Nozzle3":{{"active":true,"payload":{{"code":-1,"id":7000000000}},"used":true}},"Nozzle4":{{"active":false,"used":false}},)"
      R"("Tray":{{"col":10,"iocap":0,"remnant":200,"row":20,"unoccupied":200,"use_iocap":false,"used":true}},)"
      R"("status":false}}}})",
      fresh, fresh_site);
  EXPECT_EQ(answer("bnw_info"), expected);
}

TEST_F(run_actions_test, the_report_of_a_tube_machine_lists_its_cells_and_marks_those_of_the_output) {
  sim_machine_setup setup;
  setup.flow = "TubeIn-to-TubeOut";
  start(setup);
  const Json::Value got = report();
  for (const char* tube : {"TubeIn1", "TubeOut1"})
    for (const char* key : {"used", "remnant", "unoccupied", "iocap", "use_iocap"})
      EXPECT_TRUE(got[tube].isMember(key)) << tube << " " << key;
  EXPECT_EQ(json_to_string(got["TubeIn1"]["Cell1"]), R"({"active":false,"used":true})");
  EXPECT_EQ(json_to_string(got["TubeOut1"]["Cell1"]), R"({"active":false,"out":0,"used":true})");
}

}  // namespace
