// Costs of the manual tray on real settings and session databases in a temporary work directory,
// with the log at the configuration's default threshold: opening the largest tray (corners, build,
// calc, rehash), and the cell lookup of every pick, which must not grow with the tray.
#include "bench_machine.h"
#include "media/zio_manual_tray.h"
#include "options/labeled_keys.h"
#include "options/options.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void set_option(const char* name, const std::string& text) { option_set_text(*option_find(name), text); }

void teach_tray(int rows, int columns) {
  set_option("io_tray_rows", std::to_string(rows));
  set_option("io_tray_cols", std::to_string(columns));
  set_labeled_string("Tray_UpperLeftCell.ord", "0 0 5");
  set_labeled_string("Tray_UpperRightCell.ord", "500 0 5");
  set_labeled_string("Tray_LowerRightCell.ord", "500 600 6");
}

void tray_open(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  teach_tray(side, side);
  for (auto _ : state) {
    auto tray = std::make_shared<CManualTray>("MT", "Tray");
    tray->Open();
    benchmark::DoNotOptimize(tray->CellCount());
    state.PauseTiming();
    tray.reset();  // letting the cells go is not part of opening
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(tray_open)->ArgName("side")->Arg(10)->Arg(120)->Unit(benchmark::kMillisecond);

void tray_pick_current(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  teach_tray(side, side);
  auto tray = std::make_shared<CManualTray>("MT", "Tray");
  tray->Open();
  tray->Reset();
  tray->Set_Pick_Next(side * side - 1);  // the last cell of the sequence
  for (auto _ : state) benchmark::DoNotOptimize(tray->Pick_Current());
}
BENCHMARK(tray_pick_current)->ArgName("side")->Arg(2)->Arg(120);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks_on_databases(argc, argv); }
