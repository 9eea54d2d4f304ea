// wrk (a separate program) against one of our loopback ports, for the API server's benchmarks:
// a run of some seconds, or a load that goes on in the background until it is stopped, and the
// figures read off what wrk prints at its end. The caller's thread.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>
#include <string>

struct wrk_figures {
  double requests = 0;
  std::optional<double> requests_per_s;
  std::optional<double> p99_ms;
  std::optional<double> max_ms;
  std::optional<double> non_2xx;
  std::string output;
};

// The figures of wrk's output (--latency): requests, requests per second, 99th percentile and
// largest latency, the answers other than 2xx and 3xx.
wrk_figures read_wrk_output(std::string output);

// The command line of wrk with a thread per connection (at most 4), the script and the path.
// The head places wrk (taskset) or is empty.
std::string wrk_command(const std::string& head, std::uint16_t port, const std::string& path, int connections,
                        const boost::filesystem::path& script, int seconds);

// Runs wrk for some seconds on the port and reads its figures.
wrk_figures run_wrk_once(const std::string& head, std::uint16_t port, const std::string& path, int connections,
                         const boost::filesystem::path& script, int seconds);

// wrk started on the port and left running, for as long as an hour, until stop.
class wrk_in_background {
public:
  wrk_in_background(std::uint16_t port, const std::string& path, int connections, const boost::filesystem::path& script);
  // Stops wrk if it still runs.
  ~wrk_in_background();
  wrk_in_background(const wrk_in_background&) = delete;
  wrk_in_background& operator=(const wrk_in_background&) = delete;

  // Ends wrk as ^C does, which makes it print its figures, and reads them.
  wrk_figures stop();

private:
  int m_pid = -1;
  int m_output = -1;
};
