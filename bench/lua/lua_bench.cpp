// The Lua hooks the production calls: parcel_triage from one thread, also beside a plain C host
// that calls the same Lua function through lua_pcall in alternating rounds (millions of calls per
// second of CPU time, and the ratio), and rework_code from eight site threads at once while a
// script loops on sleep(1) (its per-call latency, p50 and p99 in microseconds, as counters); and a
// script polling the API as job scripts do, query_bnw_busyp in a loop (calls per second as items).
#include "bench_machine.h"
#include "lua/lua_bind.h"
#include "lua/scriptify.h"
#include "peer_rounds.h"
#include "script/lua_bindings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> script_stop{false};

void run_chunk(const std::string& text) { lua_run_chunk(text, "=bench"); }

constexpr const char* triage_chunk =
    "function parcel_triage(code) if code == 0 then return 0 end return 1 + code % 3 end";

void triage_with_hook(benchmark::State& state) {
  run_chunk(triage_chunk);
  int code = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lua_parcel_triage(code++ & 7));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(triage_with_hook);

// The peer: a program embedding Lua the plain way, with a state of its own and neither lock nor
// runner, that looks its global up and calls it through lua_pcall.
class plain_host {
public:
  plain_host() : m_L(luaL_newstate()) {
    luaL_openlibs(m_L);
    luaL_dostring(m_L, triage_chunk);
  }
  ~plain_host() { lua_close(m_L); }
  plain_host(const plain_host&) = delete;
  plain_host& operator=(const plain_host&) = delete;

  int triage(int code) {
    lua_getglobal(m_L, "parcel_triage");
    lua_pushinteger(m_L, code);
    const int sink = lua_pcall(m_L, 1, 1, 0) == LUA_OK ? static_cast<int>(lua_tointeger(m_L, -1)) : -1;
    lua_pop(m_L, 1);
    return sink;
  }

private:
  lua_State* m_L;
};

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Millions of calls per second of this thread's CPU time, which a busy machine's other programs
// do not take.
template <class Call>
double million_calls_per_cpu_second(Call call) {
  constexpr int calls = 100'000;
  const double start = thread_cpu_seconds();
  for (int code = 0; code < calls; ++code) benchmark::DoNotOptimize(call(code & 7));
  return calls / (thread_cpu_seconds() - start) / 1e6;
}

void triage_beside_a_plain_host(benchmark::State& state) {
  constexpr int rounds = 101;
  run_chunk(triage_chunk);
  plain_host host;
  for (auto _ : state) {
    std::vector<double> ours;
    std::vector<double> peer;
    // Each goes first in every other round, so that neither gains from its place.
    for (int round = 0; round < rounds; ++round) {
      const auto run_ours = [&] {
        ours.push_back(million_calls_per_cpu_second([](int code) { return lua_parcel_triage(code); }));
      };
      const auto run_peer = [&] {
        peer.push_back(million_calls_per_cpu_second([&host](int code) { return host.triage(code); }));
      };
      if (round % 2 == 0) {
        run_ours();
        run_peer();
      } else {
        run_peer();
        run_ours();
      }
    }
    report_beside_peer(state, "M_calls_per_cpu_s", std::move(ours), std::move(peer));
  }
}
BENCHMARK(triage_beside_a_plain_host)->Iterations(1)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double>& values, double fraction) {
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

void rework_from_8_threads_while_a_script_sleeps(benchmark::State& state) {
  constexpr int threads = 8;
  constexpr int calls = 2000;
  run_chunk("function rework_code(device, socket, code) if code == 3 then return 0 end return code end");
  script_stop = false;
  auto script = std::async(std::launch::async, [] { run_chunk("while not stopped() do sleep(1) end"); });
  std::vector<double> latencies;
  for (auto _ : state) {
    std::vector<std::vector<double>> per_thread(threads);
    std::vector<std::thread> sites;
    for (int t = 0; t < threads; ++t) {
      sites.emplace_back([&per_thread, t] {
        per_thread[t].reserve(calls);
        for (int i = 0; i < calls; ++i) {
          const auto start = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(lua_rework_code("A1", "M1", i & 3));
          per_thread[t].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
      });
    }
    for (auto& site : sites) site.join();
    for (const auto& values : per_thread) latencies.insert(latencies.end(), values.begin(), values.end());
  }
  script_stop = true;
  script.get();
  state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
  state.counters["p50_us"] = percentile(latencies, 0.50);
  state.counters["p99_us"] = percentile(latencies, 0.99);
}
BENCHMARK(rework_from_8_threads_while_a_script_sleeps)->UseRealTime()->Unit(benchmark::kMillisecond);

void script_polls_query_bnw_busyp(benchmark::State& state) {
  constexpr int calls = 10000;
  for (auto _ : state) run_chunk("for poll = 1, 10000 do query_bnw_busyp() end");
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(script_polls_query_bnw_busyp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const bench_temp_machine machine(3);
  lua_init();
  lua_register_api();
  lua_with_state([](lua_State* L) { luab::set_function(L, "stopped", [] { return script_stop.load(); }); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  lua_release();
  return 0;
}
