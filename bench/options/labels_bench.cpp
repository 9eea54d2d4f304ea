// Memory of the settings store while the configuration label keeps changing, on a real settings
// file in a temporary work directory: each label is a new 64-character text set through the
// option's text setter, and every option is then read under it (the all-options view the API
// answers), as a client cycling through labels would. The runs follow each other in one process;
// the counters give the resident set size and the number of keys the store holds in memory after
// the labels of the runs so far. Memory is flat when neither grows with the labels.
#include "bench_machine.h"
#include "options/option_views.h"
#include "options/options.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <fstream>

namespace {

double resident_mib() {
  long pages_total = 0;
  long pages_resident = 0;
  std::ifstream("/proc/self/statm") >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int labels_so_far = 0;

void distinct_labels(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < state.range(0); ++i) {
      option_machine_io_label_set(fmt::format("{:064d}", ++labels_so_far));
      benchmark::DoNotOptimize(options_to_json());
    }
    settings_db_flush();
  }
  state.counters["labels_so_far"] = labels_so_far;
  state.counters["rss_mib"] = resident_mib();
  state.counters["cached_keys"] = static_cast<double>(settings_to_json().size());
}
BENCHMARK(distinct_labels)
    ->ArgName("labels")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks_on_settings(argc, argv); }
