/*
 * Builds a shell command for wrk, runs it and picks the figures out of its printed text with
 * regular expressions. A run of fixed length goes through popen and is read to its end; a
 * background load is a forked child whose output comes through a pipe. For the latter, the
 * constructor starts the process and stop interrupts it, reads its text and reaps it, with m_pid
 * telling whether there is one to stop.
 */
#include "wrk_run.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>

namespace {

double latency_ms(const std::string& number, const std::string& unit) {
  const double value = std::stod(number);
  if (unit == "us") return value / 1000;
  if (unit == "s") return value * 1000;
  return value;
}

// Returns at end of file, which a pipe reports only once all copies of its write end are closed.
std::string read_all(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

}  // namespace

// A figure whose line is not found keeps its default, 0 for the requests and empty for the others.
// The matches point into figures.output, so the text is moved there before the searches.
wrk_figures read_wrk_output(std::string output) {
  wrk_figures figures;
  figures.output = std::move(output);
  const std::string& text = figures.output;
  std::smatch match;
  if (std::regex_search(text, match, std::regex(R"((\d+) requests in)"))) figures.requests = std::stod(match[1]);
  if (std::regex_search(text, match, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
    figures.requests_per_s = std::stod(match[1]);
  // Latencies are brought to milliseconds: "250.00us" becomes 0.25 and "1.50s" becomes 1500.
  if (std::regex_search(text, match, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
    figures.p99_ms = latency_ms(match[1], match[2]);
  // "Latency  <avg> <stdev> <max> <+/- stdev>"
  if (std::regex_search(text, match,
                        std::regex(R"(Latency\s+[0-9.]+(?:us|ms|s)\s+[0-9.]+(?:us|ms|s)\s+([0-9.]+)(us|ms|s))")))
    figures.max_ms = latency_ms(match[1], match[2]);
  if (std::regex_search(text, match, std::regex(R"(Non-2xx or 3xx responses: (\d+))")))
    figures.non_2xx = std::stod(match[1]);
  return figures;
}

std::string wrk_command(const std::string& head, std::uint16_t port, const std::string& path, int connections,
                        const boost::filesystem::path& script, int seconds) {
  return head + "wrk --latency -t" + std::to_string(std::min(connections, 4)) + " -c" +
         std::to_string(connections) + " -d" + std::to_string(seconds) + "s -s " + script.string() +
         " http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
}

wrk_figures run_wrk_once(const std::string& head, std::uint16_t port, const std::string& path, int connections,
                         const boost::filesystem::path& script, int seconds) {
  std::string output;
  if (FILE* pipe = popen(wrk_command(head, port, path, connections, script, seconds).c_str(), "r")) {
    output = read_all(fileno(pipe));
    pclose(pipe);
  }
  return read_wrk_output(std::move(output));
}

wrk_in_background::wrk_in_background(std::uint16_t port, const std::string& path, int connections,
                                     const boost::filesystem::path& script) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return;
  // With exec the shell is replaced by wrk, so m_pid is wrk itself and the signal from stop
  // reaches it.
  const std::string command = "exec " + wrk_command("", port, path, connections, script, 3600);
  m_pid = fork();
  if (m_pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started; _exit leaves alone the exit handlers and
    // output buffers copied from the parent.
    _exit(127);
  }
  // If the parent kept its write end, read_all in stop would wait for an end of file that never
  // comes.
  close(pipe_ends[1]);
  m_output = pipe_ends[0];
}

wrk_in_background::~wrk_in_background() { stop(); }

wrk_figures wrk_in_background::stop() {
  if (m_pid <= 0) return {};
  kill(m_pid, SIGINT);
  // Read before waiting: a child blocked on a full pipe could not exit, and waitpid would hang.
  std::string output = read_all(m_output);
  waitpid(m_pid, nullptr, 0);
  close(m_output);
  // Makes a second stop, such as the destructor's after an explicit one, return empty figures
  // without signalling.
  m_pid = -1;
  return read_wrk_output(std::move(output));
}
