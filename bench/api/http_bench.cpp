// The API server of the simulated tx50a (the tests' machine, booted in this process) under load on
// a loopback port: wrk (a separate program) drives GET "/hello", GET of an option, POST of an
// option and the queries bnw_info and machine_status with 1, 8 and 64 keep-alive connections; the
// counters carry wrk's requests per second and 99th percentile latency. Targets: each query 5,000
// answers a second with a p99 under 5 ms. One default statistics_days is timed on a kept
// connection (target 20 ms). A further benchmark times one broadcast until 100 WebSocket clients
// have it; another drives GET "/hello" while 200 WebSocket clients each receive 10 broadcasts a
// second, with and without permessage-deflate.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "bench_machine.h"
#include "net/am.h"
#include "sim_machine.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// A temporary tx50a on the simulated card with its peers, serving its API, while main runs the
// benchmarks: it stops before the logger and the other statics of the process go.
// Records of every request would cost more than the requests: only warnings and worse are logged.
struct bench_machine {
  bench_temp_machine temp{3};
  sim_machine sim{sim_machine_setup{"tx50a", "Tray-to-Tray", {{"logger_severity", "3"}}, {}, true},
                  [](const std::string& name, const char* value) {
                    if (value) setenv(name.c_str(), value, 1);
                    else unsetenv(name.c_str());
                  }};
  std::uint16_t port = sim.api_port();
};

bench_machine* the_machine = nullptr;

bench_machine& machine() { return *the_machine; }

double latency_ms(const std::string& number, const std::string& unit) {
  const double value = std::stod(number);
  if (unit == "us") return value / 1000;
  if (unit == "s") return value * 1000;
  return value;
}

// The CPU time this process (the server, in the wrk cases) has used so far, in microseconds.
double process_cpu_us() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// Runs wrk for five seconds (shorter runs mostly measure the warm-up) and reads its requests per
// second, 99th percentile and largest latency. The server's CPU time per request is counted too:
// on a shared machine it varies far less than the rate.
void run_wrk(benchmark::State& state, const std::string& path, const std::string& script_text) {
  const int connections = static_cast<int>(state.range(0));
  const fs::path script = machine().temp.root() / "wrk.lua";
  std::ofstream(script.string()) << script_text;
  const std::string command = "wrk --latency -t" + std::to_string(std::min(connections, 4)) + " -c" +
                              std::to_string(connections) + " -d5s -s " + script.string() + " http://127.0.0.1:" +
                              std::to_string(machine().port) + path + " 2>&1";
  for (auto _ : state) {
    std::string output;
    const double cpu_before = process_cpu_us();
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
      pclose(pipe);
    }
    std::smatch match;
    const double cpu_used = process_cpu_us() - cpu_before;
    if (std::regex_search(output, match, std::regex(R"((\d+) requests in)")) && std::stod(match[1]) > 0)
      state.counters["server_cpu_us_per_request"] = cpu_used / std::stod(match[1]);
    if (std::regex_search(output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
      state.counters["requests_per_s"] = std::stod(match[1]);
    if (std::regex_search(output, match, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
      state.counters["p99_ms"] = latency_ms(match[1], match[2]);
    // "Latency  <avg> <stdev> <max> <+/- stdev>"
    if (std::regex_search(output, match,
                          std::regex(R"(Latency\s+[0-9.]+(?:us|ms|s)\s+[0-9.]+(?:us|ms|s)\s+([0-9.]+)(us|ms|s))")))
      state.counters["max_ms"] = latency_ms(match[1], match[2]);
    if (std::regex_search(output, match, std::regex(R"(Non-2xx or 3xx responses: (\d+))")))
      state.counters["non_2xx"] = std::stod(match[1]);
    if (!state.counters.count("requests_per_s")) state.SkipWithError(("wrk failed: " + output).c_str());
  }
}

void get_hello(benchmark::State& state) { run_wrk(state, "/hello", ""); }
void get_option(benchmark::State& state) { run_wrk(state, "/api/v3/json/option/io_tray_rows", ""); }
void post_option(benchmark::State& state) {
  const std::string body = "--b\\r\\nContent-Disposition: form-data; name=\\\"value\\\"\\r\\n\\r\\n7\\r\\n--b--\\r\\n";
  run_wrk(state, "/api/v3/json/option/io_tray_rows",
          "wrk.method = \"POST\"\nwrk.body = \"" + body +
              "\"\nwrk.headers[\"Content-Type\"] = \"multipart/form-data; boundary=b\"\n");
}

void get_bnw_info(benchmark::State& state) { run_wrk(state, "/api/v3/json/query/bnw_info", ""); }
void get_machine_status(benchmark::State& state) { run_wrk(state, "/api/v3/json/query/machine_status", ""); }

BENCHMARK(get_hello)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(get_option)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(post_option)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(get_bnw_info)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(get_machine_status)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// The default statistics_days, 12 days before now, one request after the other on one connection.
// Its rows exist after the first request, as they do on a machine in use.
void statistics_days(benchmark::State& state) {
  asio::io_context loop;
  beast::tcp_stream stream(loop);
  stream.connect({asio::ip::address_v4::loopback(), machine().port});
  beast::http::request<beast::http::empty_body> request{beast::http::verb::get, "/api/v3/json/query/statistics_days",
                                                        11};
  request.set(beast::http::field::host, "127.0.0.1");
  beast::flat_buffer buffer;
  for (auto _ : state) {
    beast::http::write(stream, request);
    beast::http::response<beast::http::string_body> response;
    beast::http::read(stream, buffer, response);
    if (response.result() != beast::http::status::ok) state.SkipWithError(response.body().c_str());
  }
}
BENCHMARK(statistics_days)->Unit(benchmark::kMillisecond);

// One broadcast until each of 100 clients has read it.
void broadcast_to_100_clients(benchmark::State& state) {
  constexpr int client_count = 100;
  asio::io_context loop;
  std::vector<std::unique_ptr<beast::websocket::stream<beast::tcp_stream>>> clients;
  for (int i = 0; i < client_count; ++i) {
    auto client = std::make_unique<beast::websocket::stream<beast::tcp_stream>>(loop);
    beast::get_lowest_layer(*client).connect({asio::ip::address_v4::loopback(), machine().port});
    client->handshake("127.0.0.1", "/");
    clients.push_back(std::move(client));
  }
  std::vector<beast::flat_buffer> buffers(client_count);
  for (auto _ : state) {
    int received = 0;
    for (int i = 0; i < client_count; ++i) {
      buffers[i].clear();
      clients[i]->async_read(buffers[i], [&](boost::system::error_code ec, std::size_t) {
        if (!ec) ++received;
      });
    }
    const auto start = std::chrono::steady_clock::now();
    am_broadcast("{\"event\":\"bench\"}");
    loop.restart();
    while (received < client_count && loop.run_for(std::chrono::seconds(5)) > 0) {
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (received < client_count) state.SkipWithError("not every client got the broadcast");
  }
}
BENCHMARK(broadcast_to_100_clients)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// WebSocket clients on a loop of their own, each reading whatever comes until they are closed.
class broadcast_listeners {
public:
  broadcast_listeners(int count, bool deflate) : m_buffers(static_cast<std::size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      auto client = std::make_unique<beast::websocket::stream<beast::tcp_stream>>(m_loop);
      beast::get_lowest_layer(*client).connect({asio::ip::address_v4::loopback(), machine().port});
      if (deflate) {
        beast::websocket::permessage_deflate offer;
        offer.client_enable = true;
        client->set_option(offer);
      }
      client->handshake("127.0.0.1", "/");
      m_clients.push_back(std::move(client));
    }
    for (std::size_t i = 0; i < m_clients.size(); ++i) read_next(i);
    m_thread = std::thread([this] { m_loop.run(); });
  }
  ~broadcast_listeners() {
    asio::post(m_loop, [this] {
      for (auto& client : m_clients) beast::get_lowest_layer(*client).close();
    });
    m_thread.join();
  }
  long received() const { return m_received; }

private:
  void read_next(std::size_t i) {
    m_buffers[i].clear();
    m_clients[i]->async_read(m_buffers[i], [this, i](boost::system::error_code ec, std::size_t) {
      if (ec) return;
      ++m_received;
      read_next(i);
    });
  }

  asio::io_context m_loop;
  std::vector<std::unique_ptr<beast::websocket::stream<beast::tcp_stream>>> m_clients;
  std::vector<beast::flat_buffer> m_buffers;
  std::atomic<long> m_received{0};
  std::thread m_thread;
};

// GET "/hello" at 64 connections while 200 clients receive 10 broadcasts a second each: the
// broadcasts must not hold up the answers. Arguments: connections, deflate offered by the clients.
void get_hello_during_broadcasts(benchmark::State& state) {
  constexpr int client_count = 200;
  constexpr auto broadcast_interval = std::chrono::milliseconds(100);
  const broadcast_listeners listeners(client_count, state.range(1) != 0);
  std::atomic<bool> broadcasting{true};
  long sent = 0;
  std::thread broadcaster([&] {
    const std::string event =
        R"({"action":"site_status","site":3,"status":{"busy":true,"socket":"ok","counter":12345,"info":"programming"}})";
    for (auto next = std::chrono::steady_clock::now(); broadcasting; next += broadcast_interval) {
      am_broadcast(event);
      ++sent;
      std::this_thread::sleep_until(next + broadcast_interval);
    }
  });
  run_wrk(state, "/hello", "");
  broadcasting = false;
  broadcaster.join();
  // Give the last broadcasts a moment to arrive before they are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  state.counters["broadcasts_sent"] = static_cast<double>(sent);
  state.counters["broadcasts_received_share"] =
      static_cast<double>(listeners.received()) / static_cast<double>(sent * client_count);
}
BENCHMARK(get_hello_during_broadcasts)->Args({64, 0})->Args({64, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_machine running;
  the_machine = &running;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  the_machine = nullptr;
  return 0;
}
