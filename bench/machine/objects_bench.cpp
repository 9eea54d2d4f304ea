// Costs of the machine object model's hot paths on a real sessions8.db in a temporary work
// directory: one pass of the parcel writer over the records of the parts in the machine, and a
// registry read as every window timer and site worker makes it.
#include "bench_machine.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "store/db_s.h"

#include <benchmark/benchmark.h>

namespace {

// range(0) parts in the machine, none finished, so every pass writes all of them again.
void parcels_persist_pass(benchmark::State& state) {
  static std::int64_t made = 0;
  for (; made < state.range(0); ++made) {
    CParcel parcel;
    parcel.set_in_cell("Tray_Cell1");
    parcel.set_dest_socket("A1_S4_S1");
  }
  for (auto _ : state) parcels_persist();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parcels_persist_pass)->ArgName("parcels")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void registry_read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zu_devices());
}
BENCHMARK(registry_read)->Threads(1)->Threads(8);

}  // namespace

int main(int argc, char** argv) {
  const bench_temp_machine machine(2);
  db_s_init();
  parcel_id_init();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  db_s_close();
  return 0;
}
