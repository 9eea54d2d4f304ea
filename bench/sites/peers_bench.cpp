// The controller's CPU per exchange with two of its outside peers, against their simulators on
// 127.0.0.1, beside the floor the system's own calls set for the same exchange:
// - one pin check (a new connection, "3D" and the station's answer, the close), and the same
//   exchange on a plain blocking socket;
// - one device-server request (the status of a site, over the connection kept open from the last
//   one).
// The CPU column is the benchmark thread's, system time included; the simulators' is not in it.
// Every exchange is the caller's own work: the pin check runs on the job thread, a request on a
// site's worker.
//
//   build/release/bench/peers_bench [--benchmark_repetitions=N]
#include "automatic/pin_check.h"
#include "bench_machine.h"
#include "device_server.h"
#include "pin_check_station.h"
#include "simulated_machine.h"
#include "sites/idevice.h"
#include "store/config.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::unique_ptr<pin_check_station_run> station;
std::unique_ptr<device_server_run> server;

void pin_check(benchmark::State& state) {
  for (auto _ : state)
    if (brave::f_pin_check_3d() != brave::pin_check_good) state.SkipWithError("the station did not answer #OK");
}
BENCHMARK(pin_check)->Unit(benchmark::kMicrosecond);

// The same exchange with nothing but the system's calls: the floor of a new connection per check.
void pin_check_plain_socket(benchmark::State& state) {
  sockaddr_in station_address{};
  station_address.sin_family = AF_INET;
  station_address.sin_port = htons(station->port);
  station_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::array<char, 1024> answer{};
  for (auto _ : state) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answered = socket >= 0 &&
                    ::connect(socket, reinterpret_cast<const sockaddr*>(&station_address), sizeof station_address) == 0 &&
                    ::send(socket, "3D", 2, MSG_NOSIGNAL) == 2 && ::recv(socket, answer.data(), answer.size(), 0) > 0;
    if (socket >= 0) ::close(socket);
    if (!answered) state.SkipWithError("the station did not answer");
  }
}
BENCHMARK(pin_check_plain_socket)->Unit(benchmark::kMicrosecond);

void device_status_request(benchmark::State& state) {
  for (auto _ : state) {
    IDevice_ng client;
    benchmark::DoNotOptimize(client.site_status("A1"));
  }
}
BENCHMARK(device_status_request)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const bench_temp_machine temp(3);
  station = std::make_unique<pin_check_station_run>();
  server = std::make_unique<device_server_run>("S4", 0);
  setenv("gateguard_uri", station->uri().c_str(), 1);
  setenv("pgng_uri", server->uri().c_str(), 1);
  for (const auto& [key, value] : simulated_hardware()) setenv(key.c_str(), value.c_str(), 1);
  conf_init();
  if (!brave::f_pin_check_init()) throw std::runtime_error("no pin-check handle");

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  brave::f_pin_check_uninit();
  server.reset();
  station.reset();
  return 0;
}
