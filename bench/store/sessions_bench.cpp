// The start's opening of sessions8.db, whose parcel table grows by a row per part for the
// machine's whole life: db_s_init with its quick check and schema (then the close) on a file of
// 100,000 and 1,000,000 parcels, beside SQLite's full integrity check of the same file, which also
// compares both parcel indexes with the table: the reason the start runs the quick one. The target
// is the half second an operator waits for a start. The file only grows, so the sizes run in
// ascending order, each opening beside the full check of the same file.
#include "base/paths.h"
#include "bench_machine.h"
#include "store/config.h"
#include "store/db_s.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>

namespace {

// One part's row as the parcel writer leaves it.
constexpr const char* insert_parcel =
    "INSERT INTO parcel (code, embed, mark, source, dest_socket, pick_at, in_nid, socket, start_at, stop_at, "
    "place_at, out_nid, dest_slot, sink, sid) VALUES (0, 0, 'MARK0001', 'Tray_Cell12', 'A1_S4_S1', "
    "datetime('now', '-' || ?1 || ' seconds'), 1, 'A1_S4_S1', datetime('now'), datetime('now'), "
    "datetime('now', '-' || ?1 || ' seconds'), 2, 'Tray2_Cell33', 'out', 1);";

// Grows the parcel table to the given number of rows.
void grow_parcels_to(std::int64_t rows) {
  db_s_init();
  sqlite3* db = db_s_handle();
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM parcel;", -1, &count, nullptr);
  sqlite3_step(count);
  std::int64_t present = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, insert_parcel, -1, &insert, nullptr);
  for (; present < rows; ++present) {
    sqlite3_bind_int64(insert, 1, present);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  db_s_close();
}

void opening_with_the_quick_check(benchmark::State& state) {
  grow_parcels_to(state.range(0));
  for (auto _ : state) {
    db_s_init();
    db_s_close();
  }
}

void full_integrity_check(benchmark::State& state) {
  grow_parcels_to(state.range(0));
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((path_work() / "sessions8.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA integrity_check;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}
BENCHMARK(opening_with_the_quick_check)->ArgName("parcels")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(full_integrity_check)->ArgName("parcels")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(opening_with_the_quick_check)->ArgName("parcels")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(full_integrity_check)->ArgName("parcels")->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const bench_temp_machine machine(2);
  conf_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
