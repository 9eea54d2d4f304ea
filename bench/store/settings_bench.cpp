// Throughput and latency of settings sets on a real settings file in a temporary work directory:
// sets per second from 1 and 8 threads counted until they are all in the file, the time from one
// set until another connection reads the new value from the file, and the CPU time a drain spends
// on each set of a stream of changing sets with the journal at its bound, and the CPU time of one
// changing option set through the option's text setter, as the option route makes it.
#include "base/paths.h"
#include "bench_machine.h"
#include "options/options.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int sets_per_iteration = 10000;
constexpr int keys_per_thread = 1000;

std::atomic<std::int64_t> next_value{1};

// One iteration: range(0) threads share 10,000 changing sets, then the caller waits until all of
// them are in the file. items_per_second is the number of sets that reached the file per second.
void sets_until_flushed(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int sets = sets_per_iteration / threads;
  std::vector<std::vector<std::string>> keys(threads);
  for (int t = 0; t < threads; ++t) {
    for (int k = 0; k < keys_per_thread; ++k) keys[t].push_back(fmt::format("bench.{}.{}", t, k));
  }
  // The hot path is a set of a key already known; its first read from the file is not measured.
  for (const auto& thread_keys : keys) {
    for (const auto& key : thread_keys) settings_get_int64(key, 0);
  }
  for (auto _ : state) {
    std::vector<std::thread> setters;
    for (int t = 0; t < threads; ++t) {
      setters.emplace_back([&, t] {
        for (int i = 0; i < sets; ++i) settings_set_int64(keys[t][i % keys_per_thread], next_value++);
      });
    }
    for (auto& setter : setters) setter.join();
    settings_db_flush();
  }
  state.SetItemsProcessed(state.iterations() * sets * threads);
}
BENCHMARK(sets_until_flushed)->ArgName("threads")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void one_set_until_in_the_file(benchmark::State& state) {
  sqlite3* reader = nullptr;
  sqlite3_open_v2((path_work() / db_settings_file_name()).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(reader, "SELECT value FROM settings WHERE name = 'bench.latency';", -1, &select, nullptr);
  for (auto _ : state) {
    const std::int64_t value = next_value++;
    settings_set_int64("bench.latency", value);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
      const bool found = sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int64(select, 0) == value;
      sqlite3_reset(select);
      if (found) break;
      // A reader that never lets go of the file would delay the very commit it waits for.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      if (std::chrono::steady_clock::now() > give_up) {
        state.SkipWithError("the set did not reach the file within a second");
        break;
      }
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(reader);
}
BENCHMARK(one_set_until_in_the_file)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The CPU time this thread has used so far, in microseconds.
double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// One drain of range(0) changing sets, as a stream of changing POSTs of an option queues them (its
// all-labels key and its key of the label in force, in turn), with the journal at its bound, so that
// the drain is followed by its pruning step. The flush makes both on this thread: the time is their
// CPU time, and drain_cpu_us_per_set that per set.
void drain_at_the_bound(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  const std::string keys[] = {"bench_stream&*", "bench_stream&L1"};
  std::int64_t posts = 0;
  const auto set_batch = [&](int sets) {
    for (int i = 0; i < sets; ++i) {
      if (i % 2 == 0) ++posts;
      settings_set_int64(keys[i % 2], posts % 120 + 1);
    }
  };
  while (settings_journal_text() + settings_history_margin < settings_history_limit) set_batch(20000);
  double drain_us = 0;
  for (auto _ : state) {
    // Past the gathering wait of the last batch, so that no drain on the I/O service takes a part
    // of this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    set_batch(batch);
    const double before = thread_cpu_us();
    settings_db_flush();
    const double used = thread_cpu_us() - before;
    drain_us += used;
    state.SetIterationTime(used / 1e6);
  }
  state.counters["drain_cpu_us_per_set"] = drain_us / static_cast<double>(state.iterations() * batch);
}
BENCHMARK(drain_at_the_bound)
    ->ArgName("sets")
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Changing sets of one option through its text setter, batches of range(0) on this thread, the
// texts "1" to "120" in turn as the option route gets them: for a per-label option its all-labels
// key and its key of the label in force, for a global one its key. The time is this thread's CPU
// time of the sets; each batch is written to the file after its time is taken.
void option_set_changing(benchmark::State& state, const char* name) {
  const option_descriptor& option = *option_find(name);
  const int batch = static_cast<int>(state.range(0));
  std::vector<std::string> texts;
  for (int value = 1; value <= 120; ++value) texts.push_back(std::to_string(value));
  std::size_t next = 0;
  for (auto _ : state) {
    const double before = thread_cpu_us();
    for (int i = 0; i < batch; ++i) option_set_text(option, texts[next++ % texts.size()]);
    state.SetIterationTime((thread_cpu_us() - before) / 1e6);
    settings_db_flush();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
void in_batches_of_1000(benchmark::internal::Benchmark* bench) {
  bench->ArgName("sets")->Arg(1000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK_CAPTURE(option_set_changing, per_label, "io_tray_rows")->Apply(in_batches_of_1000);
BENCHMARK_CAPTURE(option_set_changing, global, "vision_scenario_cpk_mark_et")->Apply(in_batches_of_1000);
BENCHMARK_CAPTURE(option_set_changing, global_text, "nozzle_z_offsets")->Apply(in_batches_of_1000);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks_on_settings(argc, argv); }
