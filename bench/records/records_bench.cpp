// The production records on a real sessions8.db in a temporary work directory, each beside a
// reference made of plain SQLite and jsoncpp calls doing the same work without our helpers, locks
// and records:
// - one socket result counted into the current job, project and session and the six run counters;
// - the write-back at a run's end (three stops and syncs, six saves) with breakdowns of 8 sites,
//   8 sockets and 10 codes;
// - a statistics list of a year of hours (8,760 steps) with every row present, and inserting them.
#include "base/ios.h"
#include "base/json_utils.h"
#include "base/ptime_utils.h"
#include "bench_machine.h"
#include "records/bnw_counter.h"
#include "records/counter_statistics.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/settings_db.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sqlite3.h>

#include <array>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// The same year is given twice, as texts for counters_hours_json and as epoch seconds with an hour
// count for the reference, so a change to one needs the other: 1672531200 is 2023-01-01 00:00:00
// UTC, and 365 x 24 = 8760 hours reach the stop.
constexpr const char* k_year_start = "2023-01-01 00:00:00";
constexpr const char* k_year_stop = "2024-01-01 00:00:00";
constexpr std::int64_t k_year_start_t = 1672531200;
constexpr int k_year_hours = 8760;

// The i-th socket result: every site, socket and code of 8 x 8 x 10 in turn.
struct socket_result {
  std::string site;
  std::string socket;
  int code;
};
// Built once, at the first call, which start_a_run makes before any timing. The socket changes
// fastest and the code slowest, so index 75 = 1 x 64 + 1 x 8 + 3 is site S2, Socket4, code 1, and
// there are 640 entries in all.
const std::vector<socket_result>& socket_results() {
  static const std::vector<socket_result> results = [] {
    std::vector<socket_result> all;
    for (int code = 0; code < 10; ++code)
      for (int site = 0; site < 8; ++site)
        for (int socket = 0; socket < 8; ++socket)
          all.push_back({fmt::format("S{}", site + 1), fmt::format("Socket{}", socket + 1), code});
    return all;
  }();
  return results;
}

// Touches the breakdowns by site, socket and code only; passes are raised by calls of their own in
// one_socket_result.
void count_socket_result(const socket_result& result) {
  session_device_socket_code(result.site, result.socket, result.code);
  project_device_socket_code(result.site, result.socket, result.code);
  job_device_socket_code(result.site, result.socket, result.code);
  for (bnw_counter* counter : period_counters()) counter->add_socket_code(result.site, result.socket, result.code);
}

// ---- the reference: plain jsoncpp values and SQLite calls ---------------------------------------------

std::array<Json::Value, 9>& reference_counters() {
  // Entries 0 to 2 stand beside the session, project and job records, 3 to 8 beside the period
  // counters. They start as null values, which turn into objects at the first count, and are
  // shared by start_a_run and the reference benchmarks.
  static std::array<Json::Value, 9> counters;
  return counters;
}

// One result raises two numbers: S1, Socket1, code 3 adds one to counter["S1"]["Socket1"]["3"] and
// one to counter["any"]["3"]. A key seen for the first time is created as null, which asInt64
// reads as 0, so nothing has to be set up beforehand.
void reference_count(Json::Value& counter, const socket_result& result) {
  const std::string key = std::to_string(result.code);
  Json::Value& count = counter[result.site][result.socket][key];
  count = count.asInt64() + 1;
  Json::Value& any = counter["any"][key];
  any = any.asInt64() + 1;
}

std::string reference_json_text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes jsoncpp write the whole value on one line, without padding that
  // would enlarge the stored text.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The same columns as the records' and counters' own updates, bound by hand.
void reference_record_update(sqlite3* db, const std::string& table, const Json::Value& counter) {
  // SQLite binds values but not table names, so the name is joined into the text; callers pass
  // names from fixed lists.
  const std::string sql = "update " + table +
                          " set name = ?,info = ?,qty = ?,counter = ?,pass = ?,fail = ?,used = ?,start_at = ?,stop_at = "
                          "? where rowid=?;";
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &update, nullptr);
  const std::string text = reference_json_text(counter);
  sqlite3_bind_text(update, 1, "bench", -1, SQLITE_STATIC);
  sqlite3_bind_text(update, 2, "{}", -1, SQLITE_STATIC);
  sqlite3_bind_text(update, 3, "{\"ctrl\":0,\"qty\":1000}", -1, SQLITE_STATIC);
  // The breakdown is serialized anew in each call, so its cost is part of the measured update.
  // SQLite copies this text at the bind, while the literals outlive the statement and need no
  // copy.
  sqlite3_bind_text(update, 4, text.c_str(), -1, SQLITE_TRANSIENT);
  for (int column = 5; column <= 7; ++column) sqlite3_bind_int64(update, column, 640);
  sqlite3_bind_text(update, 8, "2023-06-01 12:00:00", -1, SQLITE_STATIC);
  sqlite3_bind_text(update, 9, "2023-06-01 13:00:00", -1, SQLITE_STATIC);
  // Row 1 has to exist for the update to write anything: a rowid that matches no row changes
  // nothing and is no error to SQLite.
  sqlite3_bind_int64(update, 10, 1);
  sqlite3_step(update);
  sqlite3_finalize(update);
}

// The counterpart of reference_record_update for the period tables, which are keyed by their clear
// time and have no name, info, quantity or start and stop.
void reference_counter_update(sqlite3* db, const std::string& table, const Json::Value& counter) {
  const std::string sql = "update " + table + " set clear = ?,counter = ?,pass = ?,fail = ?,used = ? where rowid=?;";
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &update, nullptr);
  const std::string text = reference_json_text(counter);
  sqlite3_bind_text(update, 1, "2023-06-01 00:00:00", -1, SQLITE_STATIC);
  sqlite3_bind_text(update, 2, text.c_str(), -1, SQLITE_TRANSIENT);
  for (int column = 3; column <= 5; ++column) sqlite3_bind_int64(update, column, 640);
  sqlite3_bind_int64(update, 6, 1);
  sqlite3_step(update);
  sqlite3_finalize(update);
}

// Rounds down to the full hour, so 1672534799 still gives "2023-01-01 00:00:00" and 1672534800
// gives "2023-01-01 01:00:00". The text is the key rows are found by, so inserting and looking up
// must both use this format.
std::string hour_key(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds - seconds % 3600);
  std::tm broken{};
  // In UTC no hour is skipped or repeated by a clock change, so the 8760 steps give 8760 different
  // keys.
  gmtime_r(&t, &broken);
  char text[32];
  std::strftime(text, sizeof text, "%F %T", &broken);
  return text;
}

// Empty when no row has this key, which is how reference_hour learns that it must insert one.
std::optional<std::int64_t> reference_rowid(sqlite3* db, const std::string& key) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM counter_hourly where clear = ?;", -1, &select, nullptr);
  sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  std::optional<std::int64_t> rowid;
  if (sqlite3_step(select) == SQLITE_ROW) rowid = sqlite3_column_int64(select, 0);
  sqlite3_finalize(select);
  return rowid;
}

// One hour of the list: find the row (inserting it when missing), read it, answer its JSON.
Json::Value reference_hour(sqlite3* db, std::int64_t seconds) {
  // A present hour costs two selects, one for the rowid and one for the row; a missing one costs
  // an insert and a second lookup besides.
  const std::string key = hour_key(seconds);
  auto rowid = reference_rowid(db, key);
  if (!rowid) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into counter_hourly(clear, counter, pass, fail, used) values (?, ?, ?,?, ?);", -1,
                       &insert, nullptr);
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    // The JSON text null, not an SQL NULL: the read below parses it like any other counter.
    sqlite3_bind_text(insert, 2, "null", -1, SQLITE_STATIC);
    for (int column = 3; column <= 5; ++column) sqlite3_bind_int64(insert, column, 0);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    rowid = reference_rowid(db, key);
  }
  sqlite3_stmt* select = nullptr;
  // The rowid comes first and the table's own columns follow, so the indexes below are 0 for
  // rowid, 1 for clear, 2 for counter, then pass, fail and used. They depend on the column order
  // of the table.
  sqlite3_prepare_v2(db, "SELECT rowid,* FROM counter_hourly where rowid=?;", -1, &select, nullptr);
  sqlite3_bind_int64(select, 1, *rowid);
  Json::Value row(Json::objectValue);
  if (sqlite3_step(select) == SQLITE_ROW) {
    Json::Value counter;
    // Copied because SQLite's pointer is good only until the statement is stepped again, reset or
    // finalized.
    const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
    Json::CharReaderBuilder reader;
    std::string errors;
    const std::unique_ptr<Json::CharReader> parse(reader.newCharReader());
    parse->parse(text.data(), text.data() + text.size(), &counter, &errors);
    row["rowid"] = static_cast<Json::Int>(sqlite3_column_int64(select, 0));
    row["clear"] = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
    row["counter"] = counter;
    row["pass"] = static_cast<Json::Int>(sqlite3_column_int64(select, 3));
    row["fail"] = static_cast<Json::Int>(sqlite3_column_int64(select, 4));
    row["used"] = static_cast<Json::Int>(sqlite3_column_int64(select, 5));
  }
  sqlite3_finalize(select);
  return row;
}

// The stop is excluded: the last step, hour 8759, is 2023-12-31 23:00:00.
Json::Value reference_year_of_hours(sqlite3* db) {
  Json::Value rows(Json::arrayValue);
  for (int hour = 0; hour < k_year_hours; ++hour) rows.append(reference_hour(db, k_year_start_t + hour * 3600LL));
  return rows;
}

// ---- one socket result ---------------------------------------------------------------------------------

void one_socket_result(benchmark::State& state) {
  std::size_t next = 0;
  for (auto _ : state) {
    // The index wraps after 640 results, so however many iterations the library chooses, the load
    // goes evenly round the sites, sockets and codes.
    const socket_result& result = socket_results()[next++ % socket_results().size()];
    count_socket_result(result);
    // Each result also counts as a pass, whatever its code, so that every iteration does the same
    // work.
    session_pass_incr();
    project_pass_incr();
    job_pass_incr();
    for (bnw_counter* counter : period_counters()) counter->pass_incr();
  }
}
BENCHMARK(one_socket_result)->Unit(benchmark::kMicrosecond);

void reference_one_socket_result(benchmark::State& state) {
  std::size_t next = 0;
  // Plain integers stand for the nine pass counts; DoNotOptimize below keeps the compiler from
  // dropping the increments.
  std::array<std::int64_t, 9> passes{};
  for (auto _ : state) {
    const socket_result& result = socket_results()[next++ % socket_results().size()];
    for (auto& counter : reference_counters()) reference_count(counter, result);
    for (auto& pass : passes) ++pass;
    benchmark::DoNotOptimize(passes);
  }
}
BENCHMARK(reference_one_socket_result)->Unit(benchmark::kMicrosecond);

// ---- the end of a run ------------------------------------------------------------------------------------

void end_of_run_write_back(benchmark::State& state) {
  for (auto _ : state) {
    session_stop();
    job_stop();
    project_stop();
    project_sync();
    job_sync();
    session_sync();
    for (bnw_counter* counter : period_counters()) counter->save();
  }
}
BENCHMARK(end_of_run_write_back)->Unit(benchmark::kMillisecond);

void reference_end_of_run_write_back(benchmark::State& state) {
  // The order matches reference_counters, with the records at 0 to 2 and the period tables from 3
  // on. All nine values receive the same results, so each update writes a breakdown of the same
  // size.
  const char* const records[] = {"session9", "project9", "job9"};
  const char* const counters[] = {"counter_yearly", "counter_monthly", "counter_weekly",
                                  "counter_daily",  "counter_shiftly", "counter_hourly"};
  for (auto _ : state) {
    for (std::size_t i = 0; i < 3; ++i) reference_record_update(db_s_handle(), records[i], reference_counters()[i]);
    for (std::size_t i = 0; i < 6; ++i)
      reference_counter_update(db_s_handle(), counters[i], reference_counters()[3 + i]);
  }
}
BENCHMARK(reference_end_of_run_write_back)->Unit(benchmark::kMillisecond);

// ---- a year of hours ---------------------------------------------------------------------------------------

Json::Value our_year_of_hours() { return counters_hours_json(k_year_start, k_year_stop); }
// Gives the reference the signature without arguments that year_of_hours takes for either list.
Json::Value plain_year_of_hours() { return reference_year_of_hours(db_s_handle()); }

// With the rows present (made by a first, untimed list), or inserting them all in every iteration.
void year_of_hours(benchmark::State& state, Json::Value (*list)(), bool inserting) {
  // Runs before the loop, so it is not timed; without it the first iteration of the present cases
  // would pay for inserting the rows.
  list();
  for (auto _ : state) {
    if (inserting) {
      state.PauseTiming();
      // Empties the whole table, also of hours outside the year, and the list then puts back only
      // the year's. The write-back benchmarks, which update this table too, are registered earlier
      // and by default run before it.
      sqlite3_exec(db_s_handle(), "DELETE FROM counter_hourly;", nullptr, nullptr, nullptr);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(list());
  }
}
// The flag chooses the case: false times reading rows that exist, true times a list that finds
// none. Each case is registered for both lists, so the pairs compare directly.
BENCHMARK_CAPTURE(year_of_hours, present, our_year_of_hours, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(year_of_hours, present_reference, plain_year_of_hours, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(year_of_hours, inserting, our_year_of_hours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(year_of_hours, inserting_reference, plain_year_of_hours, true)->Unit(benchmark::kMillisecond);

// Current records and run counters as a run with every site, socket and code counted leaves them.
void start_a_run() {
  const Json::Value zero = string_to_json(R"({"qty":0,"ctrl":0})");
  // Both functions take the same kind of record, so one loop serves them; the quantity is a plain
  // number here, while the session below gets an object with qty and ctrl.
  for (const auto create : {job_new, project_new}) {
    Json::Value js(Json::objectValue);
    js["name"] = "bench";
    js["info"] = Json::Value(Json::objectValue);
    js["qty"] = 1000;
    create(js);
  }
  Json::Value session(Json::objectValue);
  session["name"] = "2023-06-01 12:00:00";
  session["info"] = Json::Value(Json::objectValue);
  session["qty"] = zero;
  session_new(session);
  for (bnw_counter* counter : period_counters()) counter->load(ptime_from_text("2023-06-01 12:00:00"), true);
  // Both sides count the same 640 results, so the breakdowns start out alike: in the reference
  // each site, socket and code stands at 1 and each code under "any" at 8 x 8 = 64.
  for (const auto& result : socket_results()) {
    count_socket_result(result);
    for (auto& counter : reference_counters()) reference_count(counter, result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Declared first and so destroyed last, after the databases in its work directory have been
  // closed below.
  const bench_temp_machine machine(2);
  io_service_start();
  db_settings_init();
  conf_init();
  db_s_init();
  // Needs the open database, and runs before the benchmarks whichever of them a filter selects,
  // since they all rely on the current records, counters and reference values it leaves.
  start_a_run();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The databases are closed while the I/O service still runs; only then is it stopped and its
  // thread joined, the reverse of the start.
  db_s_close();
  db_settings_close();
  io_service_stop();
  io_service_thread_join();
  return 0;
}
