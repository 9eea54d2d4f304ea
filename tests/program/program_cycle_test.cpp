// The automatic cycle end to end in the whole program on the simulated machine: configured from the
// environment as scripts/run configures it, everything else over HTTP and WebSocket as an operator's
// station does it (connect the machine, fill the job, the empty-socket check on, start), with sites
// failing sockets and the pin-check station failing every k-th check. At the end the books must tell
// one story: the job done, the counters of the session, the project, the job and the six periods
// agreeing, one parcel row per part with its whole trail, every part in the one output cell that
// holds it and in no other holder, the run-control word 0, the files sound.
//
// The same holds when the controller alone is killed right after the job's fill is answered or in
// the middle of the run (parts on the nozzles going in, sites programming, a site's run on its way
// to the server, parts on the nozzles coming out), once or at every moment in turn, and started
// again on its data, its peers running on: the job, project and session the API made are current
// again, the machine's start switches the nozzles' suction off and forgets the parts they held
// (each logged, journalled and told to the operator; their rows keep the trail so far, no holder
// has them), the run start resumes the sites left programming (and makes the run the server never
// got), and the job ends with every other part finished once. The API binds the fixed port, so
// this suite runs alone.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "program_machine.h"

#include "base/json_utils.h"
#include "base/sqlite_utils.h"
#include "simulated_machine.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The job: this many parts in all, passed and failed ("ctrl" 2 counts both).
constexpr int job_parts = 16;
// The sockets whose parts the device server fails with code 5.
const std::map<std::string, std::string> failing_sockets = {{"A1", "0,5,0,0"}, {"B1", "5,0,0,0"}};
const std::set<std::string> failing_socket_nodes = {"A1_S4_S2", "B1_S4_S1"};
// The pin-check station answers "#NG" to every k-th check.
constexpr int pin_ng_every = 3;
constexpr int pin_failed_code = 153;
constexpr auto run_limit = std::chrono::seconds(90);

void answer_pin_checks(program_machine& machine, const std::string& more = "") {
  machine.peers().pin_check_station().answer(fmt::format("ng_every={}{}", pin_ng_every, more));
}

class program_cycle_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    enter_directory(root / "started_in");
    machine.emplace(root, program_machine_setup{.config = {{"logger_severity", "0"}}, .taught = false},
                    [this](const std::string& name, const char* value) { set_env(name, value); });
    // The gate where the parts' pins are checked, taught as the operator teaches it, where the
    // simulated machine has it.
    for (const taught_position& position : simulated_taught_positions())
      machine->teach(position.node, position.position);
    for (const auto& [site, codes] : failing_sockets)
      machine->peers().device_server().control("site?name=" + site + "&codes=" + codes);
    answer_pin_checks(*machine);
    // Steady pictures: every socket looks empty after its part is out, every identity matches.
    machine->peers().vision_service().offsets("scenario=socket_cell&x=0&quality=0");
    machine->peers().vision_service().offsets("scenario=identity&x=0&quality=0.5");
  }

  void TearDown() override {
    machine.reset();
    temp_env_test::TearDown();
  }

  // The controller started, the machine connected and the job filled.
  void fill_the_job() {
    machine->start();
    machine->connect();
    machine->set_option("automatic_vision_empty_check", "1");
    machine->fill_job(string_to_json(fmt::format(R"({{"name":"E2E","qty":{{"qty":{},"ctrl":2}},"info":{{}}}})", job_parts)));
  }

  // And the run started.
  void start_the_job() {
    fill_the_job();
    ASSERT_TRUE(machine->start_run()) << machine->output().err;
  }

  // The rows of the current job, project and session as the API shows them ("-" for none).
  std::string current_records() {
    std::string rowids;
    for (const char* kind : {"job", "project", "session"}) {
      const Json::Value record = string_to_json(machine->other(fmt::format("/{}/conf", kind)));
      rowids += fmt::format("{} {}; ", kind, record.isObject() ? record["rowid"].asString() : "-");
    }
    return rowids;
  }

  // The same as the books show the rows made last: the job filled, the project of the connection,
  // the run's session.
  std::string records_made() const {
    std::string rowids;
    for (const char* kind : {"job", "project", "session"}) {
      const std::string rowid = stored(fmt::format("SELECT max(rowid) FROM {}9;", kind));
      rowids += fmt::format("{} {}; ", kind, rowid == "NULL" || rowid.empty() ? "-" : rowid);
    }
    return rowids;
  }

  // The run ended by itself, the job done.
  void expect_the_job_done() {
    const run_end end = machine->wait_for_run_end(run_limit);
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.status["payload"]["status"].asString(), "idle");
    const Json::Value& last = end.status["payload"]["last_error"];
    EXPECT_EQ(last["code"].asInt(), 0) << json_to_string(last);
    EXPECT_EQ(last["last_error"]["info"].asString(), "Job done.") << json_to_string(last);
  }

  std::string stored(const std::string& sql) const { return machine->book(sql); }
  int stored_number(const std::string& sql) const { return std::stoi(stored(sql)); }

  // The parcels the nozzles hold in the books: after a kill, the parts the next start forgets.
  std::set<std::string> parts_on_the_nozzles() const {
    std::set<std::string> ids;
    for (const auto& row : machine->books("SELECT value FROM running WHERE name GLOB 'Nozzle[1-4].payload' AND value <> '-1';"))
      ids.insert(row[0]);
    return ids;
  }

  // The parts the open forgot after the kills so far, each named once in the log (with its
  // nozzle, site, socket and code) and once in the event journal; the controller started last
  // told the operator of the `newly` it forgot.
  void expect_forgotten_accounted_for(const std::set<std::string>& forgotten, std::size_t newly) {
    const std::string log = machine->log();
    std::set<std::string> journalled;
    for (const auto& row : machine->books("SELECT json_extract(info, '$.id'), json_extract(info, '$.nozzle'), "
                                          "json_extract(info, '$.socket'), json_extract(info, '$.code'), \"from\" "
                                          "FROM event WHERE event = 'forgetting' AND type = 'parcel';")) {
      SCOPED_TRACE("forgotten part " + row[0]);
      EXPECT_TRUE(journalled.insert(row[0]).second) << "journalled twice";
      EXPECT_EQ(row[4], "Nozzle" + std::to_string(std::stoi(row[1]) + 1));
      const std::string logged = fmt::format("forgetting: {} from {} (site ", row[0], row[1]);
      const std::size_t at = log.find(logged);
      ASSERT_NE(at, std::string::npos) << "not in the log";
      EXPECT_EQ(log.find(logged, at + 1), std::string::npos) << "logged twice";
      EXPECT_NE(log.find(fmt::format("socket {}, code {})", row[2], row[3]), at), std::string::npos);
    }
    EXPECT_EQ(journalled, forgotten);
    if (newly == 0) {
      EXPECT_THAT(machine->output().out, Not(HasSubstr("Forgotten parts")));
    } else {
      EXPECT_THAT(machine->output().out,
                  HasSubstr(fmt::format("Forgotten parts\n{} part(s) that the nozzles held when the machine last stopped "
                                        "are forgotten: ",
                                        newly)));
    }
  }

  // Every end check of the books. `forgotten`: the parts a killed controller's nozzles held;
  // `checks_unanswered`: how many pin checks it may have asked without taking their answer.
  void expect_books_of_the_job(const std::set<std::string>& forgotten = {}, int checks_unanswered = 0) {
    expect_counters_agree();
    expect_parcel_trails(forgotten, checks_unanswered);
    expect_each_finished_part_in_its_output_cell_only();
    EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "0");
    for (const char* file : {"sessions8.db", "settings50a.db"})
      EXPECT_EQ(sqlite_scalar(machine->work_dir() / file, "PRAGMA integrity_check;"), "ok") << file;
  }

  static constexpr const char* job_rows = "FROM job9 WHERE name = 'E2E'";
  static constexpr const char* sums = "SELECT sum(pass) || '/' || sum(fail) ";

  // "pass/fail" of the job's row and of the rows of its sessions, as the file holds them.
  std::string job_counts() const { return stored(std::string(sums) + job_rows); }
  std::string session_counts() const {
    return stored(std::string(sums) + "FROM session9 WHERE jid = (SELECT rowid " + job_rows + ")");
  }

  void expect_counters_agree() {
    const std::string job = job_rows;
    const int pass = stored_number("SELECT pass " + job);
    const int fail = stored_number("SELECT fail " + job);
    EXPECT_EQ(pass + fail, job_parts);
    EXPECT_EQ(fail, stored_number("SELECT count(*) FROM parcel WHERE sink <> '' AND code <> 0"));
    const std::string expected = fmt::format("{}/{}", pass, fail);
    EXPECT_EQ(job_counts(), expected);
    EXPECT_EQ(session_counts(), expected) << "sessions";
    EXPECT_EQ(stored(sums + std::string("FROM project9")), expected) << "project";
    for (const char* period : {"hourly", "shiftly", "daily", "weekly", "monthly", "yearly"})
      EXPECT_EQ(stored(sums + std::string("FROM counter_") + period), expected) << period;
  }

  void expect_parcel_trails(const std::set<std::string>& forgotten, int checks_unanswered) {
    const sqlite_rows parcels = machine->books(
        "SELECT rowid, code, source, pick_at, dest_socket, socket, start_at, stop_at, place_at, in_nid, out_nid, sink "
        "FROM parcel ORDER BY rowid;");
    ASSERT_EQ(parcels.size(), job_parts + forgotten.size());
    int programmed = 0;
    int pin_failed = 0;
    for (const auto& row : parcels) {
      SCOPED_TRACE("parcel " + row[0]);
      const int code = std::stoi(row[1]);
      const std::string& socket = row[5];
      EXPECT_THAT(row[2], StartsWith("Tray_"));
      EXPECT_THAT(row[4], MatchesRegex("[A-D][12]_S4_S[1-4]"));
      EXPECT_THAT(row[9], AnyOf("0", "1", "2", "3"));
      if (forgotten.count(row[0])) {
        EXPECT_EQ(row[11], "");
        EXPECT_EQ(row[10], "-1");
        continue;
      }
      EXPECT_EQ(row[4], socket);
      EXPECT_EQ(code == 5, failing_socket_nodes.count(socket) > 0);
      EXPECT_THAT(code, AnyOf(0, 5, pin_failed_code));
      programmed += code == 5 ? 0 : 1;
      pin_failed += code == pin_failed_code ? 1 : 0;
      EXPECT_THAT(row[11], StartsWith(code == 0 ? "Tray_" : "NG1_"));
      EXPECT_THAT(row[10], AnyOf("0", "1", "2", "3"));
      // Pick, start and stop of the programming, place: text times of one format, so in order as texts.
      const std::vector<std::string> times = {row[3], row[6], row[7], row[8]};
      for (const auto& time : times) EXPECT_EQ(time.size(), 19u) << time;
      EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << row[3] << " " << row[6] << " " << row[7] << " " << row[8];
    }
    // Every finished part that passed its programming was checked at the gate, every k-th check
    // failing; a forgotten part may have been checked too.
    const int checks = static_cast<int>(machine->peers().pin_check_station().requests().size());
    const int slack = checks_unanswered + static_cast<int>(forgotten.size());
    EXPECT_GE(checks, programmed);
    EXPECT_LE(checks, programmed + slack);
    EXPECT_LE(pin_failed, checks / pin_ng_every);
    EXPECT_GE(pin_failed, checks / pin_ng_every - slack);
  }

  // The holders (nozzles, sockets, cells) as the books keep them: every finished part in the output
  // cell its row names, and nothing anywhere else.
  void expect_each_finished_part_in_its_output_cell_only() {
    std::multimap<std::string, std::string> held;
    for (const auto& row : machine->books("SELECT value, name FROM running WHERE name LIKE '%.payload' AND value <> '-1';"))
      held.emplace(row[0], row[1]);
    std::multimap<std::string, std::string> placed;
    for (const auto& row : machine->books("SELECT rowid, replace(sink, '_', '$') || '.payload' FROM parcel WHERE sink <> '';"))
      placed.emplace(row[0], row[1]);
    EXPECT_EQ(held, placed);
  }

  std::optional<program_machine> machine;
};

TEST_F(program_cycle_test, a_job_runs_from_the_api_to_its_end_and_its_books_agree) {
  start_the_job();
  expect_the_job_done();
  expect_books_of_the_job();
  const process_result halted = machine->stop();
  EXPECT_EQ(halted.status, 0) << halted.err;
  EXPECT_THAT(halted.out, HasSubstr("Machine halted."));
}

// ---- the controller killed in the middle of the run -----------------------------------------------------

struct kill_moment {
  const char* name;
  // What holds the run at the moment long enough to see it; none when nothing need be held.
  void (*hold)(program_machine&);
  // The moment, as the books and the peers show it; none: right after the job's fill is answered,
  // before the run starts.
  bool (*seen)(program_machine&);
  // What lets the run go on after the restart; none when nothing need be let go.
  void (*release)(program_machine&);
  // What the controller must do after the restart (its log holds it), and a step its recovery (from
  // finishing the pending transfer to readying the sites) must not take.
  const char* recovery_takes;
  const char* recovery_skips;
};

// Named in the test's listing by its name.
void PrintTo(const kill_moment& moment, std::ostream* out) { *out << moment.name; }

bool books_count(program_machine& machine, const std::string& sql) { return std::stoi(machine.book(sql)) > 0; }

bool nozzles_carry_going(program_machine& machine, const std::string& direction) {
  return books_count(machine, "SELECT count(*) FROM running WHERE name GLOB 'Nozzle[1-4].payload' AND value <> '-1' "
                              "AND (SELECT value FROM running WHERE name = 'head.direction') = '" + direction + "';");
}

bool a_site_running_in_the_books(program_machine& machine) {
  return books_count(machine, "SELECT count(*) FROM running WHERE name GLOB '[A-D][12].status' AND value = '1';");
}

// The sites' ready_to_run answered with every socket ready (an S4 site), after the delay.
void answer_ready_to_run(program_machine& machine, int delay_ms) {
  machine.peers().device_server().control(fmt::format(
      "answer?to=ready_to_run&delay_ms={}&body=%7B%22S1%22%3Atrue%2C%22S2%22%3Atrue%2C%22S3%22%3Atrue%2C%22S4%22%3Atrue%7D",
      delay_ms));
}

const kill_moment kill_moments[] = {
    {"right_after_the_job_is_filled", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"parts_on_the_nozzles_going_in",
     // The first picture of the run is that of the first parts on their nozzles.
     [](program_machine& machine) { machine.peers().vision_service().script_result(true, 0, 0, 0, 0, 4000); },
     [](program_machine& machine) { return nozzles_carry_going(machine, "IN"); }, nullptr, nullptr,
     "f_in_to_devices"},
    {"sites_programming",
     [](program_machine& machine) {
       machine.peers().device_server().control("site?name=A1&codes=" + failing_sockets.at("A1") + "&run_ms=4000");
     },
     [](program_machine& machine) {
       return books_count(machine, "SELECT count(*) FROM running WHERE name = 'A1.status' AND value = '1';") &&
              !machine.peers().device_server().requests_with("/device/A1/run/").empty();
     },
     nullptr, "A1:CZuDevice::Resume", nullptr},
    {"a_sites_run_on_its_way_to_the_server", [](program_machine& machine) { answer_ready_to_run(machine, 3000); },
     a_site_running_in_the_books, [](program_machine& machine) { answer_ready_to_run(machine, 0); },
     "the run left running never reached the server; it runs now.", nullptr},
    {"parts_on_the_nozzles_coming_out", [](program_machine& machine) { answer_pin_checks(machine, "&delay_ms=1500"); },
     [](program_machine& machine) { return nozzles_carry_going(machine, "OUT"); },
     [](program_machine& machine) { answer_pin_checks(machine); }, nullptr, "f_place_to_sinks"},
};

// The kills of one job and what each left behind.
class program_cycle_killed_test : public program_cycle_test {
protected:
  // The run (started here unless the moment is the fill's answer) killed at the moment, and the
  // controller started again on its data: the records the API made are current again, and the
  // parts its nozzles held are forgotten and accounted for.
  void kill_and_start_again(const kill_moment& moment) {
    if (moment.hold) moment.hold(*machine);
    if (moment.seen) {
      ASSERT_TRUE(machine->start_run()) << machine->output().err;
      ASSERT_TRUE(eventually([&] { return moment.seen(*machine); }, std::chrono::seconds(60)))
          << machine->output().out << machine->output().err;
    }
    machine->kill();
    ++kills;
    // Each part placed so far was counted in the session's row as in the job's, in one write.
    if (moment.seen) {
      EXPECT_EQ(session_counts(), job_counts()) << "as the killed controller left the file";
    }
    const std::set<std::string> on_the_nozzles = parts_on_the_nozzles();
    const std::string made = records_made();
    ASSERT_THAT(made, StartsWith("job 1; project 1; "));
    // The moments whose recovery must not place are those of parts on the nozzles.
    if (moment.recovery_skips) {
      ASSERT_FALSE(on_the_nozzles.empty()) << "the kill came after the parts had left the nozzles";
    }
    log_at_kill = machine->log().size();
    if (moment.release) moment.release(*machine);
    forgotten.insert(on_the_nozzles.begin(), on_the_nozzles.end());

    machine->start();
    EXPECT_EQ(current_records(), made);
    expect_forgotten_accounted_for(forgotten, on_the_nozzles.size());
    RecordProperty(fmt::format("kill_{}", kills), fmt::format("{}: {}", moment.name, journalled(on_the_nozzles)));
  }

  // The parts as the journal holds them: "<id> on <nozzle> for <socket>, code <code>; ...".
  std::string journalled(const std::set<std::string>& parts) const {
    std::string told;
    for (const std::string& part : parts)
      told += stored("SELECT json_extract(info, '$.id') || ' on ' || \"from\" || ' for ' || json_extract(info, '$.socket') "
                     "|| ', code ' || json_extract(info, '$.code') FROM event WHERE event = 'forgetting' AND "
                     "json_extract(info, '$.id') = " + part + ";") + "; ";
    return told;
  }

  std::set<std::string> forgotten;
  int kills = 0;
  std::size_t log_at_kill = 0;
};

class program_cycle_kill_test : public program_cycle_killed_test, public ::testing::WithParamInterface<kill_moment> {};

TEST_P(program_cycle_kill_test, the_job_started_again_after_the_kill_recovers_and_ends_with_every_part_once) {
  const kill_moment& moment = GetParam();
  fill_the_job();
  kill_and_start_again(moment);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(machine->start_run()) << machine->output().err;
  expect_the_job_done();
  const std::string log = machine->log().substr(log_at_kill);
  const std::size_t from = log.find("Entered into:brave::f_finish_pending_op");
  const std::size_t to = log.find("Exited from:brave::f_mrproper", from);
  ASSERT_NE(to, std::string::npos);
  const std::string recovery = log.substr(from, to - from);
  if (moment.recovery_takes) {
    EXPECT_NE(log.find(moment.recovery_takes), std::string::npos) << "the log after the restart lacks " << moment.recovery_takes;
  }
  if (moment.recovery_skips) {
    EXPECT_THAT(recovery, Not(HasSubstr(moment.recovery_skips)));
  }
  EXPECT_THAT(recovery, Not(HasSubstr("forgetting")));
  expect_books_of_the_job(forgotten, 1);
  EXPECT_EQ(machine->stop().status, 0);
}

// One job killed at every moment in turn, each time started again: the parts of all the kills
// are each forgotten once, and every other part finished once.
TEST_F(program_cycle_killed_test, a_job_killed_at_every_moment_in_turn_ends_with_every_part_accounted_for_once) {
  fill_the_job();
  for (const kill_moment& moment : kill_moments) {
    SCOPED_TRACE(moment.name);
    kill_and_start_again(moment);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(machine->start_run()) << machine->output().err;
  expect_the_job_done();
  expect_books_of_the_job(forgotten, kills);
  EXPECT_EQ(machine->stop().status, 0);
}

// A start whose running values cannot be written (a trigger of the books refuses the nozzles'
// payloads): the books of the parts its open forgets go back whole, neither their journal rows nor
// the emptied nozzles reach the file. Killed then and started on sound books, the open forgets each
// part once.
TEST_F(program_cycle_killed_test, an_open_whose_books_fail_leaves_its_parts_for_the_next_open_to_forget_once) {
  const kill_moment& moment = kill_moments[1];
  ASSERT_STREQ(moment.name, "parts_on_the_nozzles_going_in");
  fill_the_job();
  moment.hold(*machine);
  ASSERT_TRUE(machine->start_run()) << machine->output().err;
  ASSERT_TRUE(eventually([&] { return moment.seen(*machine); }, std::chrono::seconds(60))) << machine->output().err;
  machine->kill();
  const std::set<std::string> on_the_nozzles = parts_on_the_nozzles();
  ASSERT_FALSE(on_the_nozzles.empty());

  const auto books_change = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((machine->work_dir() / "sessions8.db").c_str(), &db), SQLITE_OK);
    const auto result = sqlite_exec(db, sql);
    sqlite3_close(db);
    ASSERT_TRUE(result) << result.error;
  };
  for (const char* change : {"INSERT", "UPDATE"})
    books_change(fmt::format("CREATE TRIGGER refuse_payload_{0} BEFORE {0} ON running WHEN NEW.name GLOB "
                             "'Nozzle[1-4].payload' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                             change));
  machine->start();
  EXPECT_THAT(machine->log(), HasSubstr("the books of the parts forgotten on the nozzles failed: "));
  EXPECT_EQ(stored("SELECT count(*) FROM event WHERE event = 'forgetting';"), "0");
  EXPECT_EQ(parts_on_the_nozzles(), on_the_nozzles);
  machine->kill();
  for (const char* change : {"INSERT", "UPDATE"}) books_change(fmt::format("DROP TRIGGER refuse_payload_{};", change));

  const std::size_t log_before = machine->log().size();
  machine->start();
  EXPECT_EQ(parts_on_the_nozzles(), std::set<std::string>{});
  std::set<std::string> journalled;
  for (const auto& row : machine->books("SELECT json_extract(info, '$.id'), count(*) FROM event WHERE event = "
                                        "'forgetting' GROUP BY 1;")) {
    EXPECT_EQ(row[1], "1") << "part " << row[0] << " journalled more than once";
    journalled.insert(row[0]);
  }
  EXPECT_EQ(journalled, on_the_nozzles);
  const std::string log = machine->log().substr(log_before);
  for (const std::string& part : on_the_nozzles) {
    const std::string logged = "forgetting: " + part + " from ";
    const std::size_t at = log.find(logged);
    ASSERT_NE(at, std::string::npos) << part;
    EXPECT_EQ(log.find(logged, at + 1), std::string::npos) << part << " forgotten twice";
  }
}

INSTANTIATE_TEST_SUITE_P(moments, program_cycle_kill_test, ::testing::ValuesIn(kill_moments),
                         [](const ::testing::TestParamInfo<kill_moment>& info) { return std::string(info.param.name); });

}  // namespace
