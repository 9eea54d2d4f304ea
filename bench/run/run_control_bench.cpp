// Run control's work per part and per pass on the simulated machine (tx50a booted in this process
// as the tests boot it: 8 sites of 8 sockets, 4 nozzles, a tray in and out), with the reject-code
// table of a long run (100,000 rows), beside plain SQLite doing the same statements on a table of
// the same shape and size:
// - one part taken out of its socket: its row in `codes`, its count into the records and the six
//   period counters, and the take of the new results;
// - the dynamic reject-ratio check over windows of 20 and 1000 rows;
// - one tick of the run timer;
// - the stop-check questions of one pass of the automatic loop, with half the sockets loaded.
// Targets: the part's work 20 us, the ratio check 50 us and 0.5 ms, a tick 10 us, a pass's stop
// checks 100 us.
#include "bench_machine.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "run/bnw_timer.h"
#include "sim_machine.h"
#include "sites/zu_device.h"
#include "store/config.h"

#include <benchmark/benchmark.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>
#include <json/reader.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int k_sites = 8;
constexpr int k_sockets = 8;
constexpr int k_rows = 100000;
// One part in a hundred fails: well below the threshold, so the check never ends the "run".
constexpr int k_fail_every = 100;

// The i-th part: every socket of every site in turn, and its result code.
std::string socket_of(int i) { return fmt::format("S{}$Socket{}", i / k_sockets % k_sites + 1, i % k_sockets + 1); }
int code_of(int i) { return i % k_fail_every == 0 ? 3 : 0; }

// ---- the reference: the same statements on a plain connection -----------------------------------

const char* const k_reference_schema =
    "CREATE TABLE `codes` (`socket` TEXT, `code` INTEGER, `ts` DATETIME DEFAULT (datetime('now')));";
const char* const k_reference_ratio =
    "\nSELECT\n\tcode, count(code)\nFROM\n\t(SELECT * from codes ORDER BY ROWID DESC LIMIT ?)\nGROUP BY code;\n";

void reference_insert(sqlite3* db, const std::string& socket, int code) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into codes(socket, code) values (?, ?);", -1, &insert, nullptr);
  sqlite3_bind_text(insert, 1, socket.c_str(), static_cast<int>(socket.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(insert, 2, code);
  sqlite3_step(insert);
  sqlite3_finalize(insert);
}

std::int64_t reference_ratio(sqlite3* db, std::int64_t window) {
  sqlite3_stmt* ratio = nullptr;
  sqlite3_prepare_v2(db, k_reference_ratio, -1, &ratio, nullptr);
  sqlite3_bind_int64(ratio, 1, window);
  std::int64_t failed = 0;
  while (sqlite3_step(ratio) == SQLITE_ROW)
    if (sqlite3_column_int64(ratio, 0) != 0) failed += sqlite3_column_int64(ratio, 1);
  sqlite3_finalize(ratio);
  return failed;
}

sqlite3* reference_db() {
  static sqlite3* const db = [] {
    sqlite3* opened = nullptr;
    sqlite3_open(":memory:", &opened);
    sqlite3_exec(opened, k_reference_schema, nullptr, nullptr, nullptr);
    sqlite3_exec(opened, "BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < k_rows; ++i) reference_insert(opened, socket_of(i), code_of(i));
    sqlite3_exec(opened, "COMMIT;", nullptr, nullptr, nullptr);
    return opened;
  }();
  return db;
}

// ---- the run's state: current records, loaded counters and a long run's codes ----------------------

// The machine's safety supervision reads the configuration on the I/O threads: a reload must not
// meet it.
void configure_ratio(int window) {
  stop_machine_safe_update();
  setenv("automatic_dynamic_ng_ratio_check", "0.5", 1);
  setenv("automatic_dynamic_ng_ratio_valid", std::to_string(window).c_str(), 1);
  conf_load();
  start_machine_safe_update();
}

// Every other socket of every site holds a part, so that the counts over the sockets count.
void load_half_the_sockets() {
  int i = 0;
  for (const auto& [tag, device] : zu_devices())
    for (const auto& [name, slot] : device->GetSlotMap())
      if (i++ % 2 == 0) slot->Load(CParcel().id());
}

void start_a_run() {
  configure_ratio(20);
  const Json::Value record = [] {
    Json::Value js;
    js["name"] = "bench";
    js["info"] = Json::Value(Json::objectValue);
    js["qty"] = 1000000;
    return js;
  }();
  job_new(record);
  project_new(record);
  session_new(record);
  const auto now = boost::posix_time::second_clock::universal_time();
  for (bnw_counter* counter : period_counters()) counter->load(now, true);
  bnw::codes_open();
  for (int i = 0; i < k_rows; ++i) bnw::codes_insert(socket_of(i), code_of(i));
  bnw::take_new_results();
  reference_db();
  load_half_the_sockets();
}

// ---- one part ---------------------------------------------------------------------------------------

void part_taken_out(benchmark::State& state) {
  int i = k_rows;
  for (auto _ : state) {
    bnw::codes_insert(socket_of(i), code_of(i));
    bnw::count_result(code_of(i));
    benchmark::DoNotOptimize(bnw::take_new_results());
    ++i;
  }
}
BENCHMARK(part_taken_out)->Unit(benchmark::kMicrosecond);

void reference_insert(benchmark::State& state) {
  int i = k_rows;
  for (auto _ : state) {
    reference_insert(reference_db(), socket_of(i), code_of(i));
    ++i;
  }
}
BENCHMARK(reference_insert)->Unit(benchmark::kMicrosecond);

// ---- the ratio check ------------------------------------------------------------------------------

void ratio_check(benchmark::State& state) {
  configure_ratio(static_cast<int>(state.range(0)));
  for (auto _ : state) bnw::dynamic_ng_ratio_check();
  state.SetLabel(bnw::dynamic_ng_ratio_text());
}
BENCHMARK(ratio_check)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

void reference_ratio_query(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference_ratio(reference_db(), state.range(0)));
}
BENCHMARK(reference_ratio_query)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

// ---- one tick -------------------------------------------------------------------------------------

void one_tick(benchmark::State& state) {
  for (auto _ : state) bnw_timer_update();
}
BENCHMARK(one_tick)->Unit(benchmark::kMicrosecond);

// ---- the stop checks of one pass -------------------------------------------------------------------

// The questions of the loop's stop conditions in their order, with the serial-number check off as
// it is built in (so no request goes to the device server).
bool stop_checks_of_one_pass() {
  bool any = bnw_pause_p();
  any |= job_done_p();
  any |= bnw_interrupted_p() && f_devices_remnant() == 0;
  any |= sink_will_full();
  for (const auto& device : io_devices()) any |= device->IsUsed();
  any |= f_count_valid_sockets_all() == 0;
  any |= project_done_p();
  any |= session_done_p();
  any |= no_enough_valid_sn_p();
  any |= f_count_used_inputs() == 0;
  any |= f_source_empty_all();
  any |= f_count_used_nozzles() == 0;
  any |= io_anctray() != nullptr;
  for (const auto& device : io_devices()) any |= device->GetStatus() == BAD;
  return any;
}

void stop_checks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(stop_checks_of_one_pass());
  state.SetLabel(fmt::format("{} sites, {} parts in sockets, {} nozzles", io_devices().size(), f_devices_remnant(),
                             zu_nozzles().size()));
}
BENCHMARK(stop_checks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const bench_temp_machine temp(2);
  const sim_machine_setup setup{"tx50a", "Tray-to-Tray", {{"logger_severity", "2"}}, {{"machine_io_model", "M8"}}};
  const sim_machine machine(setup, [](const std::string& name, const char* value) {
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  });
  start_a_run();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bnw::codes_close();
  return 0;
}
