// The API server of the simulated tx50a (the tests' machine, booted in this process) under load on
// a loopback port: wrk (a separate program) drives GET "/hello", GET of an option, POST of an
// option and the queries bnw_info and machine_status with 1, 8 and 64 keep-alive connections; the
// counters carry wrk's requests per second and 99th percentile latency. Every POST sends another
// value than the one before, so that each one is a write that reaches the settings file. The
// changing POST is also measured beside nginx answering {"ack":true}: both servers on the same one
// core, in alternating rounds, wrk on the other cores, with the settings journal at its bound; the
// counters carry the medians, spreads and ratios of requests per second and of server CPU time per
// request. Query targets: 5,000 answers a second with a p99 under 5 ms; one default
// statistics_days is timed on a kept connection (target 20 ms); the answer of bnw_info is also
// timed alone, without the server. A further benchmark times one broadcast until 100 WebSocket
// clients have it; another drives GET "/hello" while 200 WebSocket clients each receive 10
// broadcasts a second, with and without permessage-deflate.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api/json_api.h"
#include "base/sqlite_utils.h"
#include "bench_machine.h"
#include "broadcast_listeners.h"
#include "net/am.h"
#include "peer_rounds.h"
#include "sim_machine.h"
#include "store/settings_db.h"
#include "wrk_run.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/filesystem.hpp>

#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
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

// The CPU time this process (the server, in the wrk cases) has used so far, in microseconds.
double process_cpu_us() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// The journal rows in the file so far (the newest row's id), once every queued write is in: what
// the POSTs wrote.
double journal_rows() {
  settings_db_flush();
  settings_db_lease lease;
  sqlite_statement newest(lease.get(), "SELECT coalesce(max(rowid), 0) FROM history;");
  newest.step();
  return static_cast<double>(newest.column_int64(0));
}

fs::path write_wrk_script(const std::string& script_text) {
  const fs::path script = machine().temp.root() / "wrk.lua";
  std::ofstream(script.string()) << script_text;
  return script;
}

// Our server under wrk for five seconds (shorter runs mostly measure the warm-up); its CPU time per
// request is counted too (on a shared machine it varies far less than the rate), and the journal
// rows written per request.
void run_wrk(benchmark::State& state, const std::string& path, const std::string& script_text) {
  const fs::path script = write_wrk_script(script_text);
  for (auto _ : state) {
    const double rows_before = journal_rows();
    const double cpu_before = process_cpu_us();
    const wrk_figures figures = run_wrk_once("", machine().port, path, static_cast<int>(state.range(0)), script, 5);
    if (figures.requests > 0) {
      state.counters["server_cpu_us_per_request"] = (process_cpu_us() - cpu_before) / figures.requests;
      state.counters["journal_rows_per_request"] = (journal_rows() - rows_before) / figures.requests;
    }
    if (figures.requests_per_s) state.counters["requests_per_s"] = *figures.requests_per_s;
    if (figures.p99_ms) state.counters["p99_ms"] = *figures.p99_ms;
    if (figures.max_ms) state.counters["max_ms"] = *figures.max_ms;
    if (figures.non_2xx) state.counters["non_2xx"] = *figures.non_2xx;
    if (!figures.requests_per_s) state.SkipWithError(("wrk failed: " + figures.output).c_str());
  }
}

// POSTs of the value as a form; each request sends the next of the option's values 1 to 120, so
// that no two in a row on a connection are the same and every set is a write.
const std::string changing_post_script = R"lua(
local n = 0
local headers = {["Content-Type"] = "multipart/form-data; boundary=b"}
request = function()
  n = n + 1
  local body = "--b\r\nContent-Disposition: form-data; name=\"value\"\r\n\r\n" .. (n % 120 + 1) .. "\r\n--b--\r\n"
  return wrk.format("POST", nil, headers, body)
end
)lua";
const std::string post_path = "/api/v3/json/option/io_tray_rows";

void get_hello(benchmark::State& state) { run_wrk(state, "/hello", ""); }
void get_option(benchmark::State& state) { run_wrk(state, post_path, ""); }
void post_option(benchmark::State& state) { run_wrk(state, post_path, changing_post_script); }

void get_bnw_info(benchmark::State& state) { run_wrk(state, "/api/v3/json/query/bnw_info", ""); }
void get_machine_status(benchmark::State& state) { run_wrk(state, "/api/v3/json/query/machine_status", ""); }

BENCHMARK(get_hello)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(get_option)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(post_option)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(get_bnw_info)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(get_machine_status)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// The answer of bnw_info alone, made on this thread as the server makes it: the part of a GET that
// is the report's, apart from the server's and the kernel's, and steadier to compare than a rate.
void bnw_info_answer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(invoke_action_bnw_info());
}
BENCHMARK(bnw_info_answer)->Unit(benchmark::kMicrosecond);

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

// ---- beside nginx ------------------------------------------------------------------------------------

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// Puts every thread of this process (the server's loop, the I/O service) on the given cpus, and
// back on all of them when it goes; threads made meanwhile inherit it from their makers.
class process_pinned {
public:
  explicit process_pinned(const std::vector<int>& cpus) { pin(cpus); }
  ~process_pinned() { pin(allowed_cpus_at_start()); }
  process_pinned(const process_pinned&) = delete;
  process_pinned& operator=(const process_pinned&) = delete;

  static const std::vector<int>& allowed_cpus_at_start() {
    static const std::vector<int> cpus = allowed_cpus();
    return cpus;
  }

private:
  static void pin(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) CPU_SET(cpu, &set);
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
      sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof set, &set);
  }
};

std::string cpu_list(const std::vector<int>& cpus) {
  std::string list;
  for (const int cpu : cpus) list += (list.empty() ? "" : ",") + std::to_string(cpu);
  return list;
}

// A loopback port no one listens on now.
std::uint16_t free_port() {
  asio::io_context loop;
  asio::ip::tcp::acceptor acceptor(loop, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

bool listening(std::uint16_t port) {
  asio::io_context loop;
  asio::ip::tcp::socket socket(loop);
  boost::system::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), port}, error);
  return !error;
}

// nginx as the peer: one process that is its one worker, on the cpu given, answering every request
// with {"ack":true} as our server answers a set, over keep-alive connections that it keeps as long
// as ours.
class nginx_peer {
public:
  nginx_peer(const fs::path& root, int cpu) : m_port(free_port()) {
    fs::create_directories(root);
    const fs::path conf = root / "nginx.conf";
    std::ofstream(conf.string()) << configuration(root);
    m_pid = fork();
    if (m_pid == 0) {
      const std::string cpus = std::to_string(cpu);
      execlp("taskset", "taskset", "-c", cpus.c_str(), "nginx", "-q", "-p", root.c_str(), "-c", conf.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !listening(m_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~nginx_peer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  nginx_peer(const nginx_peer&) = delete;
  nginx_peer& operator=(const nginx_peer&) = delete;

  bool running() const { return m_pid > 0 && listening(m_port); }
  std::uint16_t port() const { return m_port; }

  // Its CPU time so far, in microseconds, from the process table (utime and stime, in ticks).
  double cpu_us() const {
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stod(field);
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

private:
  std::string configuration(const fs::path& root) const {
    const std::string r = root.string();
    std::string text = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    text += "error_log " + r + "/error.log warn;\npid " + r + "/nginx.pid;\n";
    text += "events { worker_connections 1024; }\n";
    text += "http {\n  access_log off;\n  keepalive_requests 100000000;\n  keepalive_timeout 75s;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      text += std::string("  ") + temp + "_temp_path " + r + "/" + temp + ";\n";
    text += "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + ";\n";
    text += "    default_type application/json;\n    location / { return 200 '{\"ack\":true}'; }\n  }\n}\n";
    return text;
  }

  std::uint16_t m_port;
  pid_t m_pid = -1;
};

// Rounds of the changing POST, ours and nginx's in turn, each first in every other round. The rounds
// are short, so that the two of a round meet the same load of the machine; the first round of each
// is a warm-up and is not counted.
void post_option_beside_nginx(benchmark::State& state) {
  constexpr int rounds = 9;
  constexpr int round_seconds = 2;
  const int connections = static_cast<int>(state.range(0));
  const std::vector<int>& cpus = process_pinned::allowed_cpus_at_start();
  if (cpus.size() < 3) return state.SkipWithError("needs three cpus: one for the servers, two for wrk");
  const std::vector<int> server_cpu{cpus.back()};
  const std::string wrk_head = "taskset -c " + cpu_list({cpus.begin(), cpus.end() - 1}) + " ";
  const fs::path script = write_wrk_script(changing_post_script);
  const nginx_peer nginx(machine().temp.root() / "nginx", server_cpu.front());
  if (!nginx.running()) return state.SkipWithError("nginx did not start (is it installed?)");
  for (auto _ : state) {
    const process_pinned pinned(server_cpu);
    // The rounds measure the steady state of a running machine, whose journal is at its bound and
    // pruned as the sets come.
    while (settings_journal_text() + settings_history_margin < settings_history_limit)
      run_wrk_once(wrk_head, machine().port, post_path, connections, script, round_seconds);
    std::vector<double> our_rates, peer_rates, our_cpu, peer_cpu;
    double our_non_2xx = 0;
    double our_requests = 0;
    double rows_before = 0;
    const auto ours = [&] {
      const double before = process_cpu_us();
      const wrk_figures figures = run_wrk_once(wrk_head, machine().port, post_path, connections, script, round_seconds);
      our_rates.push_back(figures.requests_per_s.value_or(0));
      our_cpu.push_back(figures.requests > 0 ? (process_cpu_us() - before) / figures.requests : 0);
      our_non_2xx += figures.non_2xx.value_or(0);
      our_requests += figures.requests;
    };
    const auto peer = [&] {
      const double before = nginx.cpu_us();
      const wrk_figures figures = run_wrk_once(wrk_head, nginx.port(), post_path, connections, script, round_seconds);
      peer_rates.push_back(figures.requests_per_s.value_or(0));
      peer_cpu.push_back(figures.requests > 0 ? (nginx.cpu_us() - before) / figures.requests : 0);
    };
    for (int round = 0; round <= rounds; ++round) {
      if (round % 2 == 0) {
        ours();
        peer();
      } else {
        peer();
        ours();
      }
      if (round == 0) {
        for (auto* figures : {&our_rates, &peer_rates, &our_cpu, &peer_cpu}) figures->clear();
        our_non_2xx = 0;
        our_requests = 0;
        rows_before = journal_rows();
      }
    }
    report_beside_peer(state, "requests_per_s", our_rates, peer_rates);
    report_beside_peer(state, "cpu_us_per_request", our_cpu, peer_cpu);
    state.counters["non_2xx"] = our_non_2xx;
    if (our_requests > 0) state.counters["journal_rows_per_request"] = (journal_rows() - rows_before) / our_requests;
  }
}
BENCHMARK(post_option_beside_nginx)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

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

// GET "/hello" at 64 connections while 200 clients receive 10 broadcasts a second each: the
// broadcasts must not hold up the answers. Arguments: connections, deflate offered by the clients.
void get_hello_during_broadcasts(benchmark::State& state) {
  constexpr int client_count = 200;
  constexpr auto broadcast_interval = std::chrono::milliseconds(100);
  const broadcast_listeners listeners(machine().port, client_count, state.range(1) != 0);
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
