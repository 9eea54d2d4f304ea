// The automatic run on a whole simulated machine: how it refuses and starts, its nine hook pairs
// and the session record they keep, the run-start recovery, the stop conditions of a pass, the
// limits after the swing, the settings backup and the checkpoint file.
#include "automatic/bnw_automatic.h"

#include "api_client.h"
#include "automatic_fixture.h"
#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/json_utils.h"
#include "base/paths.h"
#include "base/ptime_utils.h"
#include "base/signals.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "machine/Parcel.h"
#include "machine/busy_state.h"
#include "machine/zu_fixtures.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "machine_env.h"
#include "media/zio_manual_tray.h"
#include "log_capture.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "sim_machine.h"
#include "sites/zu_clamp.h"
#include "sites/zu_device.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "store/db_s.h"
#include "store/config.h"
#include "store/running.h"
#include "store/settings.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pt = boost::posix_time;

TEST_F(automatic_run_test, without_a_job_or_project_the_run_ends_before_any_hook) {
  boot_homed();
  // Atomic because the hook is raised on the job's thread while the test reads the counter on its
  // own.
  std::atomic<int> started{0};
  const boost::signals2::scoped_connection counting(sig_brave_start.connect([&started] { ++started; }));
  Json::Value ended = run_to_end(brave::f_brave_start);
  EXPECT_EQ(ended["code"].asInt(), BE_GENERIC);
  EXPECT_EQ(ended["error"]["info"].asString(), "No job.");
  EXPECT_EQ(machine->log_count("BRAVE [BOT_ERROR::BE_GENERIC]"), 1u);

  // With a job in place the run gets past the first refusal and meets the next one, which shows
  // that the job is checked before the project.
  Json::Value job;
  job["name"] = "alone";
  job["info"] = Json::objectValue;
  job["qty"] = 1;
  job_new(job);
  ended = run_to_end(brave::f_brave_start);
  EXPECT_EQ(ended["error"]["info"].asString(), "No project.");
  EXPECT_EQ(started, 0);
  EXPECT_EQ(stored("SELECT count(*) FROM session9;"), "0");
  // The token is back at 1 after both refusals; a token kept by a refused run would stand in the
  // way of the next start.
  EXPECT_EQ(run_token.count(), 1);
}

TEST_F(automatic_run_test, a_start_while_a_job_is_claimed_is_refused_and_leaves_the_word) {
  boot_homed();
  make_records(10);
  // Claims the machine until the end of the scope, as a running job would.
  const held_job busy;
  // A value that neither start would write, so the last check shows that a refused start keeps its
  // hands off the run-control word.
  bnw::bnw_semaphore = bnw::BNW_PAUSE;
  EXPECT_FALSE(brave::f_brave_start());
  EXPECT_FALSE(brave::f_brave_cleanup());
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_PAUSE);
}

TEST_F(automatic_run_test, a_cleanup_with_empty_sockets_ends_in_its_first_pass_with_its_session_recorded) {
  boot_homed();
  make_records(10);
  // A key set as a decimal and read as an integer is a decimal in the dump of the settings.
  settings_set_double("decimal taught", 2.75);
  // The integer read cuts 2.75 down to 2. It must not change the stored value or its type, which
  // the journal's dump is checked for below.
  ASSERT_EQ(settings_get_int64("decimal taught", 0), 2);
  // Filled on the job's thread without a lock. That works because run_to_end comes back only after
  // the job has ended.
  std::vector<std::string> signals;
  const boost::signals2::scoped_connection starts(sig_brave_start.connect([&] { signals.push_back("start"); }));
  const boost::signals2::scoped_connection stops(sig_brave_stop.connect([&] { signals.push_back("stop"); }));
  // The session is named by its start time in UTC. These two readings enclose it, and since the
  // format sorts as text, plain string comparison is enough.
  const std::string before = utc_now_string();
  const Json::Value ended = run_to_end(brave::f_brave_cleanup);
  const std::string after = utc_now_string();

  EXPECT_EQ(ended["code"].asInt(), BE_NONERROR);
  EXPECT_EQ(ended["error"]["info"].asString(), "User requested a cleanup, and no ic inside devices.");
  EXPECT_EQ(signals, (std::vector<std::string>{"start", "stop"}));
  const auto session = sqlite_query(path_work() / "sessions8.db", "SELECT name, jid, pid, stop_at FROM session9;");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_GE(session[0][0], before);
  EXPECT_LE(session[0][0], after);
  EXPECT_EQ(session[0][1], std::to_string(this_job_info()->rowid));
  EXPECT_EQ(session[0][2], std::to_string(this_project_info()->rowid));
  // The query helper gives a database null as the text "NULL", so this asks whether the stop time
  // has been written.
  EXPECT_NE(session[0][3], "NULL");

  const auto events = sqlite_query(path_work() / "sessions8.db",
                                   "SELECT event, type, \"from\", info, environment FROM event ORDER BY rowid;");
  ASSERT_EQ(events.size(), 2u);
  // The two rows differ in their event alone. Both carry the whole environment, settings and
  // configuration, so a session can later be read together with the values it began and ended
  // with.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i][0], i == 0 ? "session_start" : "session_stop");
    EXPECT_EQ(events[i][1], "session");
    EXPECT_EQ(events[i][2], "brave");
    EXPECT_EQ(events[i][3], "null");
    const Json::Value environment = string_to_json(events[i][4]);
    EXPECT_TRUE(environment["settings"].isObject());
    EXPECT_TRUE(environment["settings"]["decimal taught"].isDouble()) << events[i][4];
    EXPECT_EQ(environment["settings"]["decimal taught"].asDouble(), 2.75);
    EXPECT_EQ(environment["config"]["gateguard_uri"], conf_to_json()["gateguard_uri"]);
  }
  // The last word is kept as a number: "2" after this cleanup, "1" after a stop request and "0"
  // when a run ends without a request, as the next test shows.
  EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "2");
  EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'bnw_last_stop';"), ptime_to_text(bnw::last_stop()));
  EXPECT_EQ(run_token.count(), 1);

  // The exits ran from the ninth pair down to the first.
  const auto exits = log_positions({"run exit: nozzles", "run exit: pin check", "run exit: fixed camera light",
                                    "run exit: run times", "run exit: broadcast", "run exit: last word",
                                    "run exit: run token", "run exit: session", "run exit: media and sites", "BRAVE--"});
  // Compares neighbours, so the order of the whole list follows. A missing first text is noticed
  // as well, because npos is the largest size_t and cannot be less than the next position.
  for (std::size_t i = 1; i < exits.size(); ++i) {
    ASSERT_NE(exits[i], std::string::npos) << i;
    EXPECT_LT(exits[i - 1], exits[i]) << i;
  }
}

TEST_F(automatic_run_test, the_first_condition_that_holds_ends_the_first_pass) {
  struct stop_case {
    const char* what;
    int job_qty;
    std::optional<std::int32_t> word;
    bool nozzles_off;
    const char* text;
    const char* last_word;
  };
  // The second case decides the order: with a job quantity of 0 both the stop request and the
  // finished job would end the run, and the request has to win.
  const stop_case cases[] = {
      {"stop", 10, bnw::BNW_PAUSE, false, "User requested a stop", "1"},
      {"stop of a job done", 0, bnw::BNW_PAUSE, false, "User requested a stop", "1"},
      {"job done", 0, std::nullopt, false, "Job done.", "0"},
      {"nozzles off", 10, std::nullopt, true, "All nozzle(s) are disabled.", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Booted and reset for each case, so neither the switched-off nozzles nor the last word of one
    // case reaches the next.
    boot_homed();
    make_records(c.job_qty);
    for (const auto& nozzle : zu_nozzles()) nozzle->Use(!c.nozzles_off);
    const Json::Value ended = run_to_end(brave::f_brave_start, c.word);
    EXPECT_EQ(ended["code"].asInt(), BE_NONERROR);
    EXPECT_EQ(ended["error"]["info"].asString(), c.text);
    // The stored word tells how the run was ended: "1" for the two stop requests, "0" where a
    // condition of the run itself ended it.
    EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), c.last_word);
  }
}

// A quantity met while a socket still holds a programmed part: the run first takes the part out
// and sorts it, counting it, and ends as its check says only once every socket is empty.
TEST_F(automatic_run_test, a_quantity_met_with_a_part_still_in_a_socket_sorts_the_part_before_the_run_ends) {
  const struct {
    const char* check;
    const char* text;
  } cases[] = {
      {"automatic_use_job_check", "Job done."},
      {"automatic_use_project_check", "Project done."},
      {"automatic_use_session_check", "Session done."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    // Exactly one of the three quantity checks is switched on in each case, so the text at the end
    // can come only from the check under test.
    std::vector<std::pair<std::string, std::string>> checks;
    for (const char* key : {"automatic_use_job_check", "automatic_use_project_check", "automatic_use_session_check"})
      checks.emplace_back(key, key == std::string(c.check) ? "true" : "false");
    boot_homed(configured(checks));
    // Job and project both get a quantity of 0, which makes the quantity met before a single part
    // has been fed.
    make_records(0);
    use_only("A1");
    const auto socket = socket_of("A1", "S1");
    // Stands for a part that was programmed before this run: it has a socket as its destination
    // and a passing result, so what is left to do is to take it out and sort it.
    CParcel part;
    part.set_dest_socket(socket->node_name());
    part.set_status_code(k_parcel_passed);
    socket->Load(part.id());
    // Taken just before the run, so the comparison below sees this run's part alone.
    const std::int64_t passed_before = this_job_info()->pass;
    const Json::Value ended = run_to_end(brave::f_brave_start);
    EXPECT_EQ(ended["code"].asInt(), BE_NONERROR) << json_to_string(ended);
    EXPECT_EQ(ended["error"]["info"].asString(), c.text);
    // If the quantity check ended the run at once, the part would still be here. An empty socket
    // shows that the run finished the part first.
    EXPECT_FALSE(socket->GetPayload());
    EXPECT_NE(part.info().sink, "") << "the part was sorted";
    EXPECT_EQ(this_job_info()->pass, passed_before + 1) << "and counted";
  }
}

TEST_F(automatic_run_test, errors_a_run_left_collected_end_the_first_pass_of_the_next) {
  boot_homed();
  make_records(10);
  // The list lives outside any single run. Errors still in it when a run starts are reported by
  // that run's first pass, which also empties the list.
  brave::pass_errors = {"Abnormal vacuum at nozzle 2"};
  const Json::Value ended = run_to_end(brave::f_brave_start);
  EXPECT_EQ(ended["code"].asInt(), BE_GENERIC);
  EXPECT_EQ(ended["error"]["info"].asString(), "Found error(s) during last operation:\n\nAbnormal vacuum at nozzle 2");
  EXPECT_TRUE(brave::pass_errors.empty());
}

TEST_F(automatic_run_test, without_any_input_the_run_ends_as_having_none_pickable) {
  boot_homed();
  make_records(10);
  zu_registry_update([](zu_registry_t& registry) { registry.zu_tray = nullptr; });
  // Has to follow the removal of the tray: the sources are worked out from the registry, and the
  // next line makes sure that none is left.
  bnw::bnw_setup();
  ASSERT_TRUE(io_sources().empty());
  // Both checks are called directly, without starting a run. With no source at all, each of them
  // has to refuse and not pass for want of something to look at.
  EXPECT_EQ(botex_text_of(brave::f_check_inputs_pickable), "No input(s) is pickable.");
  EXPECT_EQ(botex_text_of(brave::f_check_inputs_used), "All inputs are disabled.");
}

TEST_F(automatic_run_test, a_used_site_gone_bad_ends_the_run_with_its_tag_and_description) {
  boot_homed();
  make_records(10);
  // With one site in use, the first part can be meant for no other, so the failure is sure to be
  // met.
  use_only("A1");
  // The site's readiness pass fails once the run has set every site ready; the first part meant
  // for it finds that out.
  machine->device_server().control("answer?to=ready&status=500&delay_ms=500");
  const Json::Value ended = run_to_end(brave::f_brave_start);
  EXPECT_EQ(ended["code"].asInt(), BE_DEVICE);
  EXPECT_EQ(ended["error"]["device"].asString(), site("A1")->ZioTag());
  EXPECT_EQ(ended["error"]["info"].asString(), "We failed to do empty socket check: " + site("A1")->GetDescription());
  // The description must have been replaced by one of the failure; with the default text the
  // comparison above would say nothing about the cause.
  EXPECT_NE(site("A1")->GetDescription(), "nothing special.");

  // The pass's own check of a site in status Bad.
  site("A1")->SetStatus(BAD);
  // Caught by hand because the code is checked as well as the text. Getting past the call is a
  // failure of its own.
  try {
    brave::f_check_device_bad(site("A1"));
    ADD_FAILURE() << "a bad site was let pass";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_DEVICE);
    EXPECT_EQ(botex_info_of(e)["info"].asString(), site("A1")->GetDescription());
  }
}

TEST_F(automatic_run_test, an_entry_that_fails_leaves_only_the_exits_of_the_pairs_before_it) {
  boot_homed();
  make_records(10);
  // The trigger lets the database refuse the session row, which makes the entry of the session
  // pair throw while the machine itself is in order.
  ASSERT_TRUE(sqlite_exec(db_s_handle(), "CREATE TRIGGER refuse BEFORE INSERT ON session9 "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  std::atomic<int> stops{0};
  const boost::signals2::scoped_connection counting(sig_brave_stop.connect([&stops] { ++stops; }));
  const Json::Value ended = run_to_end(brave::f_brave_start);
  EXPECT_EQ(ended["code"].asInt(), BE_SQLITE);
  // The line's end belongs to the search: without it "BRAVE-" would also match inside "BRAVE--".
  EXPECT_EQ(machine->log_count("BRAVE-\n"), 1u);
  EXPECT_EQ(machine->log_count("BRAVE--"), 1u);
  // The session is the second pair, as the order of the exits in the cleanup test shows. Its entry
  // failed, so it has no exit of its own, and just the pair before it is undone.
  EXPECT_EQ(machine->log_count("run exit: "), 1u);
  // The stop signal is raised even though the run never got through its entries, so listeners that
  // saw a start also see an end.
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(run_token.count(), 1);
  // The journal's start row is missing too: it is not written once the session row has been
  // refused.
  EXPECT_EQ(stored("SELECT count(*) FROM event;"), "0");
}

TEST_F(automatic_run_test, a_failing_journal_row_at_the_end_leaves_the_books_written) {
  boot_homed();
  make_records(10);
  // Refuses the closing row only. The opening row goes through, so the run starts normally and the
  // fault falls into its end.
  ASSERT_TRUE(sqlite_exec(db_s_handle(), "CREATE TRIGGER refuse BEFORE INSERT ON event WHEN NEW.event = 'session_stop' "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  // The stop times of the end are seconds later than those the records were made with.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string before_the_run = utc_now_string();
  const Json::Value ended = run_to_end(brave::f_brave_start, bnw::BNW_PAUSE);
  // The report still names the reason the run ended; the journal's failure is logged and does not
  // replace it.
  EXPECT_EQ(ended["error"]["info"].asString(), "User requested a stop");
  EXPECT_EQ(machine->log_count("the journal's session_stop failed: "), 1u);
  EXPECT_NE(stored("SELECT stop_at FROM session9;"), "NULL");
  // Both tables were given their times when the records were made, more than a second earlier. A
  // stop time no older than the start of the run can therefore come only from the run's end.
  for (const char* table : {"job9", "project9"})
    EXPECT_GE(stored(std::string("SELECT stop_at FROM ") + table + ";"), before_the_run) << table;
  EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "1");
  EXPECT_EQ(stored("SELECT group_concat(event) FROM event;"), "session_start");
}

TEST_F(automatic_run_test, sockets_at_the_origin_or_on_top_of_each_other_are_refused) {
  boot_homed();
  const auto first = socket_of("A1", "S1");
  const auto second = socket_of("A1", "S2");
  struct position_case {
    zu_point_t first;
    zu_point_t second;
    const char* refusal;
  };
  // The limit is a distance of 5 in the plane, and 5 itself is allowed. (3, 3.999) is about 4.999
  // from the origin and is refused, while (3, 4) is exactly 5 and passes. Between two sockets
  // 54.999 - 50 = 4.999 is too close and 5 is enough; the height of 7 does not help.
  const position_case cases[] = {
      {{3.0, 3.999, 0}, {50, 50, 0}, "I don't think socket S1 (S4) A1:S1 (3.000 3.999 0.000) is properly positioned."},
      {{3.0, 4.0, 0}, {50, 50, 0}, ""},
      {{50, 50, 0}, {54.999, 50, 7}, "Socket A1:S2 (54.999 50.000 7.000) <> Socket A1:S1 (50.000 50.000 0.000) overlapped."},
      {{50, 50, 0}, {55, 50, 7}, ""},
  };
  // Both sockets are placed anew in each round, since the check looks at each one alone and at the
  // pair.
  for (const auto& c : cases) {
    first->set_org(c.first);
    second->set_org(c.second);
    EXPECT_EQ(botex_text_of(brave::f_socket_position_check), c.refusal) << c.refusal;
  }
  // Before any hook: no session, nothing begun.
  first->set_org({0, 0, 0});
  // With a job and a project made, the run cannot end on a missing record and gets as far as the
  // position check.
  make_records(10);
  const Json::Value ended = run_to_end(brave::f_brave_start);
  EXPECT_EQ(ended["error"]["info"].asString(),
            "I don't think socket S1 (S4) A1:S1 (0.000 0.000 0.000) is properly positioned.");
  EXPECT_EQ(machine->log_count("BRAVE++"), 0u);
  EXPECT_EQ(stored("SELECT count(*) FROM session9;"), "0");
}

TEST_F(automatic_run_test, with_the_pin_check_on_a_gate_untaught_or_without_its_slot_is_refused) {
  const char* const at_the_origin =
      "I don't think the pin-check gate Gateguard_checkpoint (0.000 0.000 0.000) is properly positioned.";
  // Refused before any hook: no session, nothing begun.
  boot_homed(configured({{"gateguard_used", "true"}}));
  // The records are there and the gate was never taught, so the gate's position at the origin is
  // what stops the run.
  make_records(10);
  const Json::Value ended = run_to_end(brave::f_brave_start);
  EXPECT_EQ(ended["code"].asInt(), BE_GENERIC);
  EXPECT_EQ(ended["error"]["info"].asString(), at_the_origin);
  EXPECT_EQ(machine->log_count("BRAVE++"), 0u);
  EXPECT_EQ(stored("SELECT count(*) FROM session9;"), "0");

  // A position set is stored: the cases follow each other on the same settings.
  struct gate_case {
    const char* what;
    std::function<void()> set_gate;
    const char* refusal;
  };
  // Returns an action to be run later, when its case comes up. The point is captured by value,
  // because the parameter is gone by then.
  const auto gate_at = [](zu_point_t point) {
    return [point] { zu_gateguard()->GetSlotMap().begin()->second->set_org(point.x, point.y, point.z); };
  };
  // The same limit as for the sockets: 5 in the plane, with the height left out, so (3, 3.999, 9)
  // is refused despite its 9. The case without a slot has to come last, because it replaces the
  // gate guard whose slot the other two move.
  const gate_case cases[] = {
      {"inside 5 mm", gate_at({3.0, 3.999, 9}),
       "I don't think the pin-check gate Gateguard_checkpoint (3.000 3.999 9.000) is properly positioned."},
      {"5 mm off", gate_at({3.0, 4.0, 0}), ""},
      {"without its slot", [] { zu_gateguard_set(std::make_shared<CZuGateguard>()); },
       "The pin check is on (gateguard_used), but the gate guard has no slot Gateguard_checkpoint."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.set_gate();
    EXPECT_EQ(botex_text_of(brave::f_gate_position_check), c.refusal);
  }
  // With the pin check off the gate is not asked for.
  boot_homed(configured({{"gateguard_used", "false"}}));
  // A gate guard without any slot would be refused with the check on, so the empty text shows that
  // the setting is asked first.
  zu_gateguard_set(std::make_shared<CZuGateguard>());
  EXPECT_EQ(botex_text_of(brave::f_gate_position_check), "");
}

TEST_F(automatic_run_test, parts_left_on_the_nozzles_are_forgotten_when_nothing_holds_them) {
  // Where the part went: forgotten with the log text, into its socket ("IN") or by its result into
  // a sink ("OUT": no result yet, the first reject sink).
  struct pending_case {
    const char* sensor_max;  // fake_nozzle_issucked_max: 0 never senses a part, -1 always
    const char* direction;
    const char* logged;      // null: the part was put down
  };
  // Crosses what the sensor says with the way the part was going. Without suction the part is
  // forgotten in both directions; with suction it is put down, and the direction decides where.
  const pending_case cases[] = {
      {"0", "IN", "forgetting: "},
      {"-1", "IN", nullptr},
      {"0", "OUT", "forgetting: "},
      {"-1", "OUT", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sensor_max) + " " + c.direction);
    boot_homed(configured({{"fake_nozzle_issucked_max", c.sensor_max}}));
    make_records(10);
    const auto nozzle = zu_nozzles().front();
    CParcel part;
    part.set_dest_socket(socket_of("A1", "S1")->node_name());
    nozzle->Load(part.id());
    // The direction kept in the running store tells the recovery whether the part was on its way
    // into a socket or out to a sink.
    running_set_string("head.direction", c.direction);
    // The stop request ends the run in its first pass, so what happened to the part is the work of
    // the recovery at the start.
    run_to_end(brave::f_brave_start, bnw::BNW_PAUSE);
    if (c.logged) {
      EXPECT_EQ(machine->log_count(std::string(c.logged) + std::to_string(part.id()) + " from 0"), 1u);
    } else if (std::string(c.direction) == "IN") {
      ASSERT_TRUE(socket_of("A1", "S1")->GetPayload());
      EXPECT_EQ(socket_of("A1", "S1")->GetPayload()->id(), part.id());
    } else {
      // The part has no result yet and must not land among the good ones; it goes to the first of
      // the reject sinks.
      EXPECT_EQ(f_cell_tag_of(part.get_out_cell()), io_ngs().front()->ZioTag());
    }
    // Holds for all four cases: whether forgotten or put down, no part may stay booked on a
    // nozzle.
    EXPECT_EQ(f_count_active_nozzles(), 0);
  }
}

TEST_F(automatic_run_test, a_site_left_programming_is_resumed_and_a_done_one_with_parts_opened) {
  boot_homed();
  make_records(10);
  const auto running = site("A1");
  const auto done = site("A2");
  // Switched off so that the run does not feed it. The recovery has to open it all the same,
  // because a part is still inside.
  done->Use(false);
  done->Sync_Used();
  done->CloseTop();
  socket_of("A2", "S1")->Load(CParcel().id());
  // Programmed: the swing leaves the site alone until its part is taken out.
  socket_of("A2", "S1")->GetPayload()->set_status_code(0);
  // Set last, once the site is closed and its part has a result, which together make up what a
  // finished but unopened site looks like.
  done->SetStatus(DONE);
  // Programming under way at the server, as an interrupted run left it.
  running->SetStatus(RUNNING);
  const std::string mask = "?mask=15&embed=0";
  // Sent straight to the simulated server, past the program's own site object. The server is then
  // really programming, while the program has merely the status RUNNING to go by. The port is read
  // from the server's address, behind its first 17 characters.
  const http_answer started = http_exchange(
      static_cast<std::uint16_t>(std::stoi(machine->device_server().uri().substr(17))),
      http_get_request("/api/v1/json/device/" + running->ZioTag() + "/run/program" + mask, "Connection: close\r\n"));
  ASSERT_NE(started.status_line.find(" 200 "), std::string::npos) << started.raw;

  // Started directly and not through run_to_end, because the site must be watched while the run is
  // still going.
  ASSERT_TRUE(brave::f_brave_start());
  EXPECT_TRUE(holds_within([&] { return running->GetStatus() == DONE; }, std::chrono::seconds(20)));
  // The resumed programming asks for no run of its own; the parts fed afterwards start new ones.
  EXPECT_EQ(machine->device_server().requests_with("/" + running->ZioTag() + "/run/").size(), 1u);
  // Polled, since the opening happens on another thread at a time the test cannot know. Both the
  // status and the clamp must have changed.
  EXPECT_TRUE(holds_within([&] { return done->GetStatus() == READY && done->clamp_of()->IsOn(); },
                           std::chrono::seconds(10)));
  // The job asks for 10 parts, so the run would go on by itself; it is stopped before its thread
  // is waited for.
  bnw::bnw_stop();
  bnw::bnw_release();
  // The resumed site was followed by asking the server for its status.
  EXPECT_FALSE(machine->device_server().requests_with("/" + running->ZioTag() + "/status").empty());
}

TEST_F(automatic_run_test, the_settings_are_backed_up_only_when_the_last_backup_is_older_than_the_timing) {
  // A fixed time handed to the check keeps the limits exact to the second, whatever the clock
  // says.
  const pt::ptime now = ptime_from_text("2026-06-01 12:00:00");
  struct due_case {
    const char* timing;
    long seconds_ago;
    bool due;
  };
  // The age must exceed the period, not just reach it: 86400 seconds are not yet due for "daily",
  // 86401 are. A month counts as 30 days and a year as 365. Words are matched exactly, so "Daily"
  // and "never" are not due even after ten years.
  const due_case cases[] = {
      {"daily", 86400, false},         {"daily", 86401, true},        {"weekly", 7 * 86400, false},
      {"weekly", 7 * 86400 + 1, true}, {"monthly", 30 * 86400, false}, {"monthly", 30 * 86400 + 1, true},
      {"yearly", 365 * 86400, false},  {"yearly", 365 * 86400 + 1, true}, {"Daily", 10 * 365 * 86400, false},
      {"never", 10 * 365 * 86400, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brave::settings_backup_due_p(c.timing, now - pt::seconds(c.seconds_ago), now), c.due)
        << c.timing << " " << c.seconds_ago;

  boot_homed();
  const auto copy = path_work() / "settings50a.db.0";
  // Removes a copy that may already be there, so that its presence later proves a backup made
  // here.
  boost::filesystem::remove(copy);
  // Never stored: stored now, and no backup.
  const std::string before = utc_now_string();
  brave::settings_backup_if_due();
  EXPECT_GE(running_get_string("db_last_backup", ""), before);
  EXPECT_FALSE(boost::filesystem::exists(copy));
  // The time stored by the first call is only moments old, so the second call finds nothing due.
  brave::settings_backup_if_due();
  EXPECT_FALSE(boost::filesystem::exists(copy));
  // Long ago: the backup, and the time of it.
  running_set_string("db_last_backup", "2020-01-01 00:00:00");
  brave::settings_backup_if_due();
  EXPECT_TRUE(boost::filesystem::exists(copy));
  // The stored time has moved from 2020 to now; if it stayed, a backup would follow at each later
  // check.
  EXPECT_GE(running_get_string("db_last_backup", ""), before);
}

TEST_F(automatic_run_test, a_timing_in_another_case_never_backs_up) {
  boot_homed(configured({{"db_backup_timing", "Daily"}}));
  // Years old, so a recognised timing would be due. Neither the copy nor a new time may appear.
  running_set_string("db_last_backup", "2020-01-01 00:00:00");
  brave::settings_backup_if_due();
  EXPECT_FALSE(boost::filesystem::exists(path_work() / "settings50a.db.0"));
  EXPECT_EQ(running_get_string("db_last_backup", ""), "2020-01-01 00:00:00");
}

TEST_F(automatic_run_test, the_warm_up_check_runs_only_after_a_longer_idle_time) {
  boot_homed();
  // The booting may have logged this entry already, so the checks below count from here.
  const std::size_t before = machine->log_count("Entered into:bnw_validator_run");
  // With no last stop stored there is no idle time to measure, and the warm-up check is left out.
  running_set_string("bnw_last_stop", "");
  brave::on_run_start_record();
  EXPECT_EQ(machine->log_count("Entered into:bnw_validator_run"), before);
  // 1000 seconds of idle time are beyond the limit, so this start has to run the check once.
  bnw::set_last_stop_at(pt::second_clock::universal_time() - pt::seconds(1000));
  brave::on_run_start_record();
  EXPECT_EQ(machine->log_count("Entered into:bnw_validator_run"), before + 1);
}

TEST_F(automatic_run_test, the_marks_of_a_pass_are_appended_to_perform_csv) {
  boot_homed();
  const auto file = path_output() / "perform.csv";
  // Each mark is written divided by 1000, followed by its distance from the mark before: 5000000
  // gives 5000 with 0, as nothing comes before it, and 7500000 gives 7500 with 7500 - 5000 = 2500.
  brave::checkpoints = {{"swing+", 5000000}, {"swing-", 7500000}};
  brave::f_write_checkpoints();
  EXPECT_EQ(read_file(file), "\n\nswing+,5000,0\nswing-,7500,2500\n\n");
  // An empty list still writes its frame of two line ends before the rows and one after them. The
  // file therefore grows by three, and the earlier rows stay, since the writing appends.
  brave::checkpoints.clear();
  brave::f_write_checkpoints();
  EXPECT_EQ(read_file(file), "\n\nswing+,5000,0\nswing-,7500,2500\n\n\n\n\n");
}

TEST_F(automatic_run_test, with_checkpoints_on_every_pass_writes_the_marks_of_the_one_before) {
  boot_homed(configured({{"automatic_use_checkpoint", "true"}}));
  make_records(10);
  // Rows of an earlier run would be counted as passes of this one.
  boost::filesystem::remove(path_output() / "perform.csv");
  ASSERT_TRUE(brave::f_brave_start());
  // Read again at each call, because the run goes on appending while the test waits.
  const auto swings_written = [] { return occurrences(read_file(path_output() / "perform.csv"), "swing-,"); };
  // Passes feed sites now and take their time under load: the bound only keeps a broken run from
  // hanging the test.
  eventually([&swings_written] { return swings_written() >= 2; }, std::chrono::seconds(90));
  // The outcome of the wait is not used. Counting once more here makes a failure show how many
  // passes were really written.
  EXPECT_GE(swings_written(), 2u);
  bnw::bnw_stop();
  bnw::bnw_release();
}

TEST_F(automatic_run_test, the_global_limit_of_fails_in_a_row_ends_the_run) {
  boot_homed();
  global_fail_in_row = 3;
  // Three fails in a row are still let through; the fourth ends the run and is named in the text.
  EXPECT_EQ(botex_text_of(brave::f_check_global_fail_in_row), "");
  global_fail_in_row = 4;
  EXPECT_EQ(botex_text_of(brave::f_check_global_fail_in_row), "Found fail(s) in row globally reaches 4.");
}

TEST_F(automatic_run_test, a_socket_at_its_limit_is_switched_off_and_red_or_ends_the_run) {
  // Both settings of the option are tried. The socket is switched off either way, and the option
  // decides only whether the run ends as well.
  for (const char* stop : {"0", "1"}) {
    SCOPED_TRACE(stop);
    sim_machine_setup setup;
    setup.options = {{"automatic_stop_at_device_max_fail_in_row", stop}};
    boot_homed(setup);
    const auto socket = socket_of("A1", "S1");
    // Each round puts in a new part, gives it a failing result and takes it out again, which adds
    // one to the socket's count. Four rounds reach the limit.
    for (int fail = 0; fail < 4; ++fail) {
      socket->Load(CParcel().id());
      socket->parcel_inside(3);
      socket->Unload();
    }
    ASSERT_EQ(socket->GetFailInRow(), 4);
    // The check does more than judge: it also switches the socket off, colours it and clears its
    // count, so it is called once and its text kept for the comparison below.
    const std::string text = botex_text_of(brave::f_check_socket_fail_in_row);
    EXPECT_FALSE(socket->Used());
    EXPECT_EQ(socket->get_color(), SLOT_COLOR_RED);
    // Back at 0, so a socket that is switched on again starts a new count and is not refused at
    // once.
    EXPECT_EQ(socket->GetFailInRow(), 0);
    if (std::string(stop) == "1") {
      // "[4 >= 4]" gives the count and the limit; reaching the limit is enough.
      EXPECT_EQ(text, "Found fail(s) in row with socket (A1/S1) [4 >= 4].");
    } else {
      EXPECT_EQ(text, "");
      EXPECT_EQ(machine->log_count("A1 Disable S1"), 1u);
    }
  }
}

TEST_F(automatic_run_test, the_errors_of_a_swing_end_the_pass_all_together) {
  boot_homed();
  EXPECT_EQ(botex_text_of(brave::f_check_pass_errors), "");
  brave::pass_errors = {"first", "second"};
  EXPECT_EQ(botex_text_of(brave::f_check_pass_errors), "Found error(s) during last operation:\n\nfirst\nsecond");
  // Reporting empties the list; otherwise the next pass would end on the same errors again.
  EXPECT_TRUE(brave::pass_errors.empty());
}

TEST_F(automatic_run_test, a_socket_by_name_is_a_socket_or_nothing_and_an_unknown_name_a_logic_bug) {
  boot_homed();
  EXPECT_EQ(brave::socket_by_name(site("A1"), "S1"), socket_of("A1", "S1"));
  EXPECT_TRUE(socket_of("A1", "S1"));
  const auto tray = zu_tray();
  // Any cell will do: it is a slot of the tray, but not a socket.
  const std::string cell = tray->GetSlotMap().begin()->first;
  // A slot of another kind gives null, which a caller can test for. A name the site does not have
  // at all is raised as an error, as the next line shows.
  EXPECT_FALSE(brave::socket_by_name(tray, cell));
  EXPECT_EQ(botex_text_of([] { brave::socket_by_name(site("A1"), "S9"); }), "LOGIC BUG.1");
}

}  // namespace
