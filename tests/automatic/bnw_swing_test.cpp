// The swing of the automatic run on a whole simulated machine: the site service and the
// keep-feeding decision, the busy wait and its wake-ups, the timing marks, the reject limits, the
// exchanges of media and the re-homing. Nothing feeds the sockets yet: the tests put the parts in.
#include "automatic/bnw_auto_probe.h"
#include "automatic/bnw_exchanges.h"
#include "automatic/bnw_reject_limits.h"
#include "automatic/bnw_site_service.h"
#include "automatic/bnw_swing.h"

#include "api_client.h"
#include "automatic_fixture.h"
#include "base/locale.h"
#include "base/utils.h"
#include "machine_env.h"
#include "log_capture.h"
#include "machine/Parcel.h"
#include "machine/busy_state.h"
#include "media/zio_manual_tray.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "records/session.h"
#include "run/bnw_timer.h"
#include "sqlite_faults.h"
#include "store/config.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The cases call functions of the brave namespace directly, or start a whole run, against global
// state: the sites, the nozzles, the tray registry and bnw::bnw_semaphore. So each case boots
// first, puts that state where it wants it, and then reads the effect from outside: log lines,
// requests that reached the simulated device server, rows of the event table, or the text and
// fields of the botex that ended the step.
class swing_test : public automatic_run_test {
protected:
  // Homed and reset, with the word of a run under way (the reset leaves BNW_STOP).
  void boot_run(const sim_machine_setup& setup = {}) {
    boot_homed(setup);
    // Must follow the boot: set earlier, the word would be lost to the reset, and the service
    // would then act as in a cleanup.
    bnw::bnw_semaphore = bnw::BNW_RUN;
  }
  // Marks the sockets as holding a part by giving each the id of a parcel of its own. The nozzles
  // play no part in it, so a case can choose exactly which sockets are filled.
  static void load(const std::string& site_name, const std::vector<std::string>& sockets) {
    for (const auto& name : sockets) socket_of(site_name, name)->Load(CParcel().id());
  }
  static void load_all(const std::string& site_name) {
    for (const auto& [name, slot] : site(site_name)->GetSlotMap()) slot->Load(CParcel().id());
  }
  // Matches by substring, so the caller picks how narrow it is: "/run/" finds the run requests of
  // any site, "A1/run/" those of one.
  std::vector<std::string> site_requests(const std::string& text) {
    return machine->device_server().requests_with(text);
  }
  // A manual main tray instead of the stacker.
  static sim_machine_setup manual_tray(const std::string& flow = "Tray-to-Tray") {
    sim_machine_setup setup;
    setup.flow = flow;
    setup.options = {{"tray_inf_io", "0"}};
    return setup;
  }
  // Counts over the whole store, so a case that boots more than once compares the count with one
  // taken before.
  static std::int64_t events(const std::string& name) {
    return std::stoll(stored("SELECT count(*) FROM event WHERE event = '" + name + "';"));
  }
};

// ---- the site service ----------------------------------------------------------------------------

TEST_F(swing_test, a_fully_loaded_site_starts_at_the_next_swing_with_every_socket) {
  boot_run();
  make_records(10);
  load_all("A1");
  brave::swing();
  EXPECT_EQ(machine->log_count("A1: device_served_p: "), 1u);
  EXPECT_EQ(machine->log_count("A1: executing device."), 1u);
  // The log lines are there when swing() returns, but the request may still be on its way to the
  // server, so it is waited for.
  ASSERT_TRUE(holds_within([this] { return !site_requests("A1/run/").empty(); }, 10s));
  // The mask has one bit for each loaded socket: S1 alone gives mask=1 in the cleanup case below,
  // and four loaded sockets give 1+2+4+8 = 15.
  EXPECT_FALSE(site_requests("A1/ready_to_run?mask=15").empty());
  EXPECT_NE(site_requests("A1/run/").front().find("mask=15"), std::string::npos);
}

TEST_F(swing_test, a_running_site_and_an_empty_one_are_left_alone) {
  boot_run();
  make_records(10);
  load_all("A1");
  // A1 is full and would start if its status did not say RUNNING, while A2 is free but holds
  // nothing. Each is thus held back by one condition alone, and the service passes over both
  // without logging a line for them.
  site("A1")->SetStatus(RUNNING);
  brave::f_run_if_available(site("A1"));
  brave::f_run_if_available(site("A2"));
  EXPECT_EQ(machine->log_count("A1: "), 0u);
  EXPECT_EQ(machine->log_count("A2: "), 0u);
  EXPECT_TRUE(site_requests("/run/").empty());
}

TEST_F(swing_test, in_cleanup_a_partly_loaded_site_starts_and_else_it_waits_for_its_parts) {
  boot_run();
  make_records(10);
  load("A1", {"S1"});
  // Under BNW_RUN one filled socket out of four is not enough for the site to count as served.
  EXPECT_FALSE(brave::device_served_p(site("A1")));
  // Parts on the nozzles still to come for the empty sockets keep the site waiting.
  zu_nozzles().front()->Load(CParcel().id());
  brave::f_run_if_available(site("A1"));
  EXPECT_EQ(machine->log_count("A1: bnw::f_count_valid_sockets(device) > 0 && f_count_active_nozzles() > 0: "), 1u);
  EXPECT_EQ(machine->log_count("A1: executing device."), 0u);
  // The nozzle has to be empty before the second half, or the part on it could still be meant for
  // the site's empty sockets and keep it waiting.
  zu_nozzles().front()->Unload();

  // The word alone changes the answer: the same single part that was not enough under BNW_RUN now
  // counts as served.
  bnw::bnw_semaphore = bnw::BNW_STOP;
  EXPECT_TRUE(brave::device_served_p(site("A1")));
  brave::f_run_if_available(site("A1"));
  EXPECT_EQ(machine->log_count("A1: executing device."), 1u);
  ASSERT_TRUE(holds_within([this] { return !site_requests("A1/run/").empty(); }, 10s));
  // The closing ampersand matters: a bare "mask=1" would also be found in "mask=15".
  EXPECT_NE(site_requests("A1/run/").front().find("mask=1&"), std::string::npos) << site_requests("A1/run/").front();
}

TEST_F(swing_test, a_pause_starts_what_the_sites_hold_and_ends_the_swing_before_its_busy_wait) {
  boot_run();
  make_records(10);
  // With A1 as the one site in use, the log counts below cannot be raised by the others.
  use_only("A1");
  load("A1", {"S1"});
  bnw::bnw_semaphore = bnw::BNW_PAUSE;
  brave::swing();
  EXPECT_EQ(machine->log_count("A1: BNW_PAUSE == bnw::bnw_semaphore: "), 1u);
  EXPECT_EQ(machine->log_count("A1: executing device."), 1u);
  // The newline at the end keeps this count to the swing's own line. The line the service writes
  // for A1 holds the same words but goes on with a colon.
  EXPECT_EQ(machine->log_count("BNW_PAUSE == bnw::bnw_semaphore\n"), 1u);
  EXPECT_EQ(machine->log_count("wait_if_all_devices_busy"), 0u);
}

TEST_F(swing_test, a_bad_site_met_by_the_service_ends_the_swing_with_its_tag) {
  boot_run();
  site("A2")->SetStatus(BAD);
  site("A2")->SetDescription("no programmer");
  // Caught by hand because the code and the fields of the error are checked, not just its text,
  // which is what botex_text_of gives.
  try {
    brave::f_run_if_available(site("A2"));
    ADD_FAILURE() << "no botex";
  } catch (const botex& e) {
    const Json::Value error = botex_to_json(e);
    EXPECT_EQ(error["code"].asInt(), BE_DEVICE);
    EXPECT_EQ(error["error"]["device"].asString(), site("A2")->ZioTag());
    EXPECT_EQ(error["error"]["info"].asString(), "no programmer");
  }
}

TEST_F(swing_test, the_feeding_goes_on_while_a_site_is_placeable_and_stops_in_cleanup_or_without_a_tray) {
  boot_run();
  make_records(10);
  EXPECT_TRUE(brave::f_keep_feeding_p());
  bnw::bnw_semaphore = bnw::BNW_STOP;
  EXPECT_FALSE(brave::f_keep_feeding_p());
  // The log line proves that the refusal came from the cleanup word and not from a lack of
  // placeable sites.
  EXPECT_EQ(machine->log_count("BNW_STOP == bnw::bnw_semaphore"), 1u);
  bnw::bnw_semaphore = bnw::BNW_RUN;
  // A Tray-to-Tray run whose main tray has left the machine while the run still holds it.
  const auto tray = zu_tray();
  zu_registry_update([](zu_registry_t& registry) { registry.zu_tray = nullptr; });
  EXPECT_EQ(botex_text_of([] { brave::f_keep_feeding_p(); }), "This is a logic error: tray == 0;");
}

// ---- the busy wait -------------------------------------------------------------------------------

// Every used site programming for a minute: the swing waits for a status change, and the stop
// request wakes it at once.
TEST_F(swing_test, a_stop_request_wakes_a_run_waiting_for_its_busy_sites) {
  sim_machine_setup setup;
  // The stop request arrives over HTTP, so the machine has to serve its API.
  setup.serve_api = true;
  boot_run(setup);
  make_records(10);
  use_only("A1");
  load_all("A1");
  // A minute of programming is far longer than the 20 s allowed below, so the run cannot end in
  // time merely because the site finished.
  machine->device_server().control("site?name=A1&run_ms=60000");
  std::atomic<bool> done{false};
  Json::Value ended;
  // The report may come from the run's thread. The error is stored before the atomic flag is
  // raised, so whoever sees done as true also sees the whole of ended. The connection is declared
  // after both variables and is therefore cut before they go.
  const boost::signals2::scoped_connection reported(sig_bnw_error.connect([&](const botex& e) {
    ended = botex_to_json(e);
    done = true;
  }));
  ASSERT_TRUE(brave::f_brave_start());
  ASSERT_TRUE(holds_within([] { return site("A1")->GetStatus() == RUNNING; }, 10s));
  // The stop is sent only once the log shows the busy wait. Sent earlier, it would end the run at
  // some other step and the wake-up would go untested.
  ASSERT_TRUE(holds_within([this] { return machine->log_count("wait_if_all_devices_busy\n") > 0; }, 10s));
  const auto asked = std::chrono::steady_clock::now();
  const http_answer answer =
      http_exchange(machine->api_port(), http_get_request("/api/v3/json/other/automatic/machine/stop"));
  EXPECT_NE(answer.body.find("true"), std::string::npos) << answer.raw;
  EXPECT_TRUE(holds_within([&done] { return done.load(); }, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
  bnw::bnw_release();
  EXPECT_EQ(ended["error"]["info"].asString(), "User requested a stop");
  // The programming at the server is cut short, so that the machine's stop need not wait for it.
  machine->device_server().control("answer?to=status&status=500");
}

// The run lends the head while it waits for its busy sites: a correction that takes it meanwhile
// may keep it for seconds, and no site's status write waits for it to give the head back.
TEST_F(swing_test, a_correction_holding_the_lent_head_holds_up_no_status_write) {
  boot_run();
  // With no site left free, wait_if_all_devices_busy has to block until a status changes.
  for (const auto& [name, each] : zu_devices()) each->SetStatus(RUNNING);
  // Takes the head on behalf of the run, as the busy wait expects to find it. The count of
  // run_token is 0 while the head is taken and 1 while it is free.
  run_token.wait();
  std::atomic<bool> returned{false};
  std::thread job([&returned] {
    EXPECT_TRUE(brave::wait_if_all_devices_busy());
    returned = true;
  });
  std::atomic<bool> holding{false};
  std::promise<void> give_back;
  // The hold blocks until the waiting run has lent the head, so holding turning true is itself the
  // proof of the loan. The correction then keeps the head until the promise is fulfilled.
  std::thread correction([&holding, done = give_back.get_future()] {
    const run_token_hold head;
    holding = true;
    done.wait();
  });
  ASSERT_TRUE(holds_within([&holding] { return holding.load(); }, 10s));
  EXPECT_TRUE(busy_state_flag);
  // This first change gives the run a reason to wake, and it now wants the head that the
  // correction still holds. A run that blocked the status writers at this point would hold up the
  // next write.
  site("A1")->SetStatus(DONE);
  // Written from a thread of its own, so that a blocked write shows as a timeout after 5 s instead
  // of hanging the case.
  auto second = std::async(std::launch::async, [] { site("A2")->SetStatus(DONE); });
  EXPECT_EQ(second.wait_for(5s), std::future_status::ready);
  // A site is free again, yet the wait may not return before the head is back, or the run would go
  // on without it.
  EXPECT_FALSE(returned) << "the run waits for the head";
  // The order counts: the correction must end before the job can be joined, because the job needs
  // the head to return.
  give_back.set_value();
  correction.join();
  job.join();
  second.wait();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(busy_state_flag);
  EXPECT_EQ(run_token.count(), 0) << "the run holds the head again";
  // The busy wait hands the head back to its caller, so the case gives up what it took at the
  // start.
  run_token.post();
}

// The tx20 family re-seats its sockets with the head, which the run lends it while it waits.
TEST_F(swing_test, a_tx20_site_corrects_its_sockets_with_the_head_the_waiting_run_lends_it) {
  sim_machine_setup setup;
  setup.model = "tx20";
  boot_run(setup);
  make_records(10);
  const std::string name = zu_devices().begin()->first;
  const std::string tag = site(name)->ZioTag();
  // The model teaches no socket positions of its own.
  double y = 60;
  // Gives each socket a place of its own: 10 apart in x within a site, 20 apart in y between
  // sites. The first site gets (60, 60), (70, 60) and so on, the second starts at (60, 80).
  for (const auto& [key, each] : zu_devices()) {
    double x = 60;
    for (const auto& [socket_name, socket] : each->GetSlotMap()) {
      socket->set_org(x, y, 0);
      x += 10;
    }
    y += 20;
  }
  use_only(name);
  load_all(name);
  comizoa_sim::set_input(conf_nozzle1_clamp_sensor_i(), 1);
  // The answers to ready_to_run come in turn: 0 at first, which sends the site into its
  // correction, then 1, which lets it start. That is why exactly two such requests are expected
  // below.
  machine->device_server().control("site?name=" + tag + "&ready_to_run=0;1&run_ms=300");
  std::atomic<bool> done{false};
  Json::Value ended;
  const boost::signals2::scoped_connection reported(sig_bnw_error.connect([&](const botex& e) {
    ended = botex_to_json(e);
    done = true;
  }));
  ASSERT_TRUE(brave::f_brave_start());
  EXPECT_TRUE(holds_within([&] { return machine->log_count(tag + ": relinquish to next waiter.") > 0; }, 30s));
  EXPECT_TRUE(holds_within([&] { return site(name)->GetStatus() == DONE; }, 30s));
  // The run must still be going here. An error raised by the correction would have ended it before
  // the stop below, and its content is printed in that case.
  EXPECT_FALSE(done) << json_to_string(ended);
  bnw::bnw_stop();
  bnw::bnw_release();
  EXPECT_EQ(ended["error"]["info"].asString(), "User requested a stop");
  EXPECT_EQ(machine->log_count(tag + ": trying to lock handler mutex, and do the work."), 1u);
  // Errors inside the correction do not end the run, so they would pass unnoticed without this
  // check on the log.
  EXPECT_EQ(machine->log_count(tag + ": all errors inside correction procedure are ignored."), 0u);
  EXPECT_EQ(machine->device_server().requests_with(tag + "/ready_to_run").size(), 2u);
  // The head is free again: the loan and the run's own hold have both been given back.
  EXPECT_EQ(run_token.count(), 1);
}

// The marks of one swing that unloads, in their order.
TEST_F(swing_test, a_swing_marks_its_steps_in_perform_csv_in_their_order) {
  boot_run(configured({{"automatic_use_checkpoint", "true"}}));
  make_records(10);
  use_only("A1");
  load("A1", {"S1"});
  machine->device_server().control("site?name=A1&run_ms=3000");
  boost::filesystem::remove(path_output() / "perform.csv");
  ASSERT_TRUE(brave::f_brave_start());
  // Three finished swings leave room for the site to be found busy, to finish and to be unloaded
  // before the run is stopped.
  EXPECT_TRUE(holds_within([] { return occurrences(read_file(path_output() / "perform.csv"), "swing-,") >= 3; },
                           20s));
  bnw::bnw_stop();
  bnw::bnw_release();
  const std::string marks = read_file(path_output() / "perform.csv");
  const std::vector<std::string> order{"swing+",
                                       "f_run_if_available+",
                                       "f_run_if_available-",
                                       "wait_if_all_devices_busy+",
                                       "wait_if_all_devices_busy-",
                                       "from_input_to_device+",
                                       "from_input_to_device-",
                                       "from_device_to_output+",
                                       "from_device_to_output-",
                                       "swing-"};
  // A blank line comes before the first mark of a swing, so the search starts at the beginning of
  // one and not in the middle.
  std::size_t at = marks.find("\n\nswing+,");
  ASSERT_NE(at, std::string::npos);
  for (const auto& label : order) {
    // Each label is looked for after the one before it. Other marks may lie between them, and a
    // step that an early swing skipped may be met in a later one. The newline and the comma make
    // the whole label match.
    const std::size_t next = marks.find("\n" + label + ",", at);
    ASSERT_NE(next, std::string::npos) << label;
    // Steps past the newline just matched, so the next search cannot find the same mark again.
    at = next + 1;
  }
}

// ---- the reject limits ---------------------------------------------------------------------------

TEST_F(swing_test, a_reject_limit_ends_the_run_only_once_it_is_passed) {
  // The session limit is a number of rejects, while the job and project limits are shares: 0.05 is
  // 5% and 0.125 is 12.5%.
  boot_run(configured({{"automatic_with_session_ng_check", "2"},
                         {"automatic_with_job_ng_ratio_check", "0.05"},
                         {"automatic_with_project_ng_ratio_check", "0.125"}}));
  make_records(100);
  Json::Value session;
  session["name"] = "limits";
  session["qty"]["qty"] = 0;
  session["qty"]["ctrl"] = 0;
  session["info"] = Json::objectValue;
  session_new(session);
  const auto counted = [](void (*incr)(), int times) {
    for (int i = 0; i < times; ++i) incr();
  };

  counted(session_fail_incr, 2);
  EXPECT_EQ(botex_text_of(brave::f_check_reject_limits), "") << "a count equal to the limit";
  // 2 rejects out of 19 are about 10.5%, well over the 5% limit, and still nothing is raised: the
  // ratio is not judged on so few parts.
  counted(job_fail_incr, 2);
  counted(job_pass_incr, 17);
  EXPECT_EQ(botex_text_of(brave::f_check_reject_limits), "") << "19 tested";
  // The 20th part makes the ratio count: 2 / 20 = 10% is over 5%. The message names the limit, not
  // the ratio reached.
  counted(job_pass_incr, 1);
  EXPECT_EQ(botex_text_of(brave::f_check_reject_limits), "Bad job, NG Ratio counted to 5%.");
  EXPECT_EQ(machine->log_count(R"({"fail":2,"pass":18,"qty":{"ctrl":0,"qty":100},"target":0,"uph":0.0,"used":0,)"
                               R"("valid":20})"),
            1u);

  // 3 / 20 = 15% is over the 12.5% limit. The project has counters and a check of its own, so the
  // job's figures do not enter here.
  counted(project_fail_incr, 3);
  counted(project_pass_incr, 17);
  EXPECT_EQ(botex_text_of(brave::f_check_project_ng_ratio), "Bad project, NG Ratio counted to 12.5%.");

  // The third reject passes the limit of 2. The job's ratio is still over its own limit, so the
  // text that comes back shows which of the two is checked first.
  counted(session_fail_incr, 1);
  EXPECT_EQ(botex_text_of(brave::f_check_reject_limits), "Bad session, NG counted to 3") << "the session first";
  EXPECT_EQ(machine->log_count(R"({"fail":3,"pass":0,"qty":{"ctrl":0,"qty":0},"uph":0.0,"used":0})"), 1u);
}

// ---- the exchanges -------------------------------------------------------------------------------

TEST_F(swing_test, a_used_up_input_tray_asks_for_its_replacement_and_is_reset_at_the_next_run) {
  boot_run(manual_tray("Tray-to-TubeOut"));
  make_records(10);
  const auto tray = zu_tray();
  // Moving the next pick to the cell count leaves no cell to pick from, as if the whole tray had
  // been fed.
  tray->Set_Pick_Next(static_cast<int>(tray->CellCount()));
  ASSERT_LE(tray->Remnant(), 0);
  EXPECT_EQ(botex_text_of(brave::f_exchange_empty_sources), "Please replace the Tray with a new one.");
  EXPECT_EQ(events("source exchange"), 1);
  EXPECT_TRUE(tray->Wait_Reset());
  // The second call stands for the next run. It finds the tray marked by the first one, takes it
  // as replaced and starts its picks over instead of asking again.
  brave::f_exchange_empty_sources();
  EXPECT_FALSE(tray->Wait_Reset());
  EXPECT_GT(tray->Remnant(), 0);
}

TEST_F(swing_test, in_tray_to_tray_the_tray_is_exchanged_only_once_the_sockets_are_empty) {
  boot_run(manual_tray());
  make_records(10);
  const auto tray = zu_tray();
  tray->Set_Pick_Next(static_cast<int>(tray->CellCount()));
  // The part in S1 has yet to go back to this same tray, so the tray may not be taken away
  // although nothing is left to pick.
  load("A1", {"S1"});
  EXPECT_EQ(botex_text_of(brave::f_exchange_empty_sources), "");
  socket_of("A1", "S1")->Unload();
  EXPECT_EQ(botex_text_of(brave::f_exchange_empty_sources), "Please replace the Tray with a new one.");
}

TEST_F(swing_test, a_clean_cut_at_the_end_of_a_cleanup_asks_for_the_manual_tray_to_be_replaced) {
  sim_machine_setup setup = manual_tray();
  setup.options.emplace_back("automatic_clean_cut", "1");
  boot_run(setup);
  make_records(10);
  const Json::Value ended = run_to_end(brave::f_brave_cleanup);
  EXPECT_EQ(ended["error"]["info"].asString(), "Please replace the Tray with a new one.");
  // A cleanup's exchange is recorded under a name of its own, apart from the "source exchange" of
  // a used-up input.
  EXPECT_EQ(events("tray exchange"), 1);
  EXPECT_FALSE(zu_tray()->Wait_Reset()) << "the clean cut marks nothing for a reset";
}

TEST_F(swing_test, more_parts_in_the_sites_than_free_cells_in_the_tray_is_a_logic_error) {
  boot_run();
  const auto tray = zu_tray();
  // Leaves exactly one free cell. One part in the sites still fits, as 1 > 1 is false, while the
  // second makes it 2 > 1 and raises the error.
  tray->Set_Place_Next(static_cast<int>(tray->CellCount()) - 1);
  load("A1", {"S1"});
  EXPECT_EQ(botex_text_of(brave::f_check_tray_to_tray), "");
  load("A1", {"S2"});
  EXPECT_EQ(botex_text_of(brave::f_check_tray_to_tray),
            "This is a logic error: f_devices_remnant() > zu_tray()->Unoccupied(); Please reset to continue ...");
}

TEST_F(swing_test, a_stacker_input_is_exchanged_by_the_machine_and_the_run_goes_on) {
  for (const char* instant : {"true", "false"}) {
    SCOPED_TRACE(instant);
    sim_machine_setup setup = configured({{"automatic_instant_refresh", instant}});
    setup.flow = "Tray-to-TubeOut";
    boot_run(setup);
    make_records(10);
    comizoa_sim::set_input(conf_automatictray_ready_i(), 1);
    const auto tray = zu_tray();
    // What the operator reads, and the tray's remnant as the stacker starts its exchange.
    std::vector<std::string> messages;
    // Filled together with messages, so both lists share an index: remnants[1] is what the tray
    // held when the second message was shown.
    std::vector<int> remnants;
    const boost::signals2::scoped_connection said(sig_machine_message.connect([&](const std::string& text) {
      messages.push_back(text);
      remnants.push_back(tray->Remnant());
    }));
    tray->Set_Pick_Next(static_cast<int>(tray->CellCount()));
    // Taken anew on each pass, so that rows left by the pass before do not count.
    const std::int64_t before = events("source exchange");
    brave::f_exchange_autotray();
    // An exchange done by the machine leaves two rows, where the one asked of the operator above
    // left a single row.
    EXPECT_EQ(events("source exchange") - before, 2);
    EXPECT_FALSE(tray->Wait_Reset());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Automatic tray replacing is in progress.");
    EXPECT_EQ(messages.back(), "Machine is running.");
    ASSERT_EQ(messages.size(), 4u);
    // By the second message the tray is already refilled with the instant refresh on, and still
    // used up with it off. Either way it ends with parts to pick. The size check above keeps the
    // index in range.
    EXPECT_EQ(remnants[1] > 0, std::string(instant) == "true") << "reset before the stacker's own exchange";
    EXPECT_GT(tray->Remnant(), 0);
  }
}

TEST_F(swing_test, a_full_reject_tray_asks_for_its_replacement) {
  boot_run(configured({{"ng_unattended", "false"}}));
  make_records(10);
  const auto ngs = io_ngs();
  ASSERT_FALSE(ngs.empty());
  const auto ng = ngs.front();
  // Advances the next place by all the free cells, which leaves none. With 5 cells used and 15
  // free, for example, it moves from 5 to 20.
  ng->Set_Place_Next(ng->Unoccupied() + static_cast<int>(ng->Get_Place_Next()));
  ASSERT_LE(ng->Unoccupied(), 0);
  EXPECT_EQ(botex_text_of(brave::f_exchange_full_ng_sinks), "Please replace the NG1 with a new one.");
  EXPECT_EQ(events("ng exchange"), 1);
}

TEST_F(swing_test, an_unattended_full_reject_tray_ends_the_run_when_the_option_says_so) {
  sim_machine_setup setup = configured({{"ng_unattended", "true"}});
  setup.options = {{"automatic_stop_at_ng_full", "1"}};
  boot_run(setup);
  const auto ng = io_ngs().front();
  ng->Set_Place_Next(ng->Unoccupied() + static_cast<int>(ng->Get_Place_Next()));
  EXPECT_EQ(botex_text_of(brave::f_exchange_full_ng_sinks), "Sink(NG1) is full.");
  // Ending the run unattended leaves two rows, against the single one written when the operator is
  // asked.
  EXPECT_EQ(events("ng exchange"), 2);
}

TEST_F(swing_test, feeders_in_without_their_capacity_counted_are_never_exchanged) {
  for (const char* flow : {"TubeIn-to-TubeOut", "TapeIn-to-TubeOut"}) {
    SCOPED_TRACE(flow);
    sim_machine_setup setup;
    setup.flow = flow;
    boot_run(setup);
    const auto inputs = io_sources();
    ASSERT_FALSE(inputs.empty());
    // A capacity of 0 would look like an empty feeder. As the count is switched off, the figure
    // must be ignored and no replacement asked for.
    for (const auto& input : inputs) {
      input->use_iocap_set(false);
      input->iocap_set(0);
    }
    EXPECT_EQ(botex_text_of(brave::f_exchange_empty_sources), "");
    EXPECT_EQ(events("source exchange"), 0);
  }
}

// ---- the re-homing -------------------------------------------------------------------------------

TEST_F(swing_test, the_head_homes_again_once_its_period_has_passed_with_empty_nozzles) {
  boot_run(configured({{"automatic_use_auto_probe", "true"}, {"automatic_probe_effective_time", "2"}}));
  const std::vector<std::string> steps{"Probe ?", "Start probing home ...", "Probing home ...", "Done probing home."};
  // Exactly the period is not enough: the time has to be greater than 2 s, so 3 s is the first
  // value here that counts.
  auto_probe_run_time = std::chrono::seconds(2);
  brave::f_auto_probe();
  EXPECT_EQ(machine->log_count("Probe ?"), 0u) << "the period is not passed";

  auto_probe_run_time = std::chrono::seconds(3);
  zu_nozzles().front()->Load(CParcel().id());
  brave::f_auto_probe();
  // The question is logged as soon as the period has passed, and the nozzles are looked at after
  // it. A loaded nozzle thus leaves "Probe ?" in the log with no homing behind it.
  EXPECT_EQ(machine->log_count("Probe ?"), 1u);
  EXPECT_EQ(machine->log_count("Start probing home ..."), 0u) << "a part on a nozzle";
  zu_nozzles().front()->Unload();

  // Recording is on for this one call, so a Home found among the calls cannot come from the boot's
  // own homing.
  machine->card().record_calls(true);
  brave::f_auto_probe();
  const auto calls = machine->card().take_calls();
  machine->card().record_calls(false);
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) { return call.find("Home") != std::string::npos; }));
  const auto at = log_positions(steps);
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << steps[i];
  // The homing sets the time back to zero, so the next one is due a full period later.
  EXPECT_EQ(auto_probe_run_time.load(), std::chrono::nanoseconds::zero());
}

TEST_F(swing_test, a_re_homing_switched_off_never_moves) {
  boot_run(configured({{"automatic_probe_effective_time", "2"}}));
  // Far beyond the 2 s period, so time is not what holds the homing back: automatic_use_auto_probe
  // is simply not set here.
  auto_probe_run_time = std::chrono::seconds(100);
  brave::f_auto_probe();
  EXPECT_EQ(machine->log_count("Probe ?"), 0u);
}

}  // namespace
