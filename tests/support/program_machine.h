// The whole program on the simulated machine, as scripts/run starts it: the controller (txany under
// the model's name) as a child process, configured from the environment as scripts/run sets it, the
// simulated peers on loopback, and the steps of a job over its API (127.0.0.1, the program's fixed
// port) and its WebSocket: connect the machine, fill the job, start the run, wait for its end, read
// the books in sessions8.db.
//
// The device server has the socket layout that scripts/run gives the model's sites, which the
// machine's connection takes over. The peers belong to this object, not to the controller: a controller killed and started again on
// the same data finds them as it left them, a site's programming still under way. Every wait has a
// deadline; what does not come in time, or an answer the steps cannot take, is std::runtime_error
// with what the program said. Used by the end-to-end program tests and the cycle's benchmarks, on
// the test's (or benchmark's) thread.
#pragma once

#include "api_client.h"
#include "simulated_peers.h"
#include "sqlite_file.h"
#include "test_env.h"

#include <boost/filesystem/path.hpp>
#include <json/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct program_machine_setup {
  // The name the program is started under: the model key.
  std::string model = "tx50a";
  // How long the simulated device server programs a part.
  int run_ms = 100;
  // Configuration keys as the environment gives them; they win over the driver's own.
  std::vector<std::pair<std::string, std::string>> config;
  // The program's arguments.
  std::vector<std::string> arguments = {"--ui=headless"};
  // The limits on open descriptors the controller starts with; the test's own when unset.
  std::optional<descriptor_limits> limits = std::nullopt;
  // The longest a start of the controller may take until it serves.
  std::chrono::seconds boot_limit{120};
  // The positions the simulated machine comes with taught before the first start, as scripts/run
  // teaches them (simulated_machine.h); false leaves them untaught.
  bool taught = true;
};

// What the WebSocket and the machine said of a run once it has ended.
struct run_end {
  bool started = false;    // {"action":"brave_start"} was broadcast
  bool stopped = false;    // {"action":"brave_stop"} was broadcast
  Json::Value status;      // the query machine_status after the end: "status", "last_error", ...
};

class program_machine {
public:
  // Sets or (null) unsets an environment variable for the rest of the test or benchmark.
  using env_setter = std::function<void(const std::string& name, const char* value)>;

  // Starts the peers, sets the environment and teaches the positions as scripts/run does, with the
  // home, work and temporary directories below root (which the caller owns); the controller is not
  // started yet.
  program_machine(const boost::filesystem::path& root, const program_machine_setup& setup, const env_setter& set_env);
  // Kills a controller still running.
  ~program_machine();
  program_machine(const program_machine&) = delete;
  program_machine& operator=(const program_machine&) = delete;

  // ---- what the operator teaches before the start
  // Stores the taught position "x y z" (millimetres) of a cell by its node name (such as
  // "Gateguard_checkpoint") in the model's settings file, for every configuration label, as the
  // teaching stores it; only while the controller does not run (std::logic_error).
  void teach(const std::string& node, const std::string& position);

  // ---- the controller
  // Starts it on the data as they are (in the current directory, whose start-up scripts it runs)
  // and waits until it serves.
  void start();
  // SIGKILL, and waits until it has gone.
  void kill();
  // SIGTERM, as a user's close; waits at most the limit for its end: its status and output.
  process_result stop(std::chrono::seconds limit = std::chrono::seconds(120));
  // Its process id while it runs, else -1.
  int pid() const;
  // What the controller started last wrote so far.
  const process_result& output() const;

  simulated_peers& peers() { return m_peers; }

  // ---- the API
  // POST /api/v3/json/action/<name> with the form fields: the answer's JSON ({"ack", "payload"} or
  // {"code", "error"}).
  Json::Value action(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields = {});
  // GET /api/v3/json/query/<name and query string>: the answer's JSON.
  Json::Value query(const std::string& target);
  // GET /api/v3/json/other<path>: the answer's body.
  std::string other(const std::string& path);
  // POST /api/v3/json/option/<name> with the value; std::runtime_error unless {"ack":true}.
  void set_option(const std::string& name, const std::string& value);

  // ---- the steps of a job
  // The action machine_connect (the sites' automatic configuration, the project); std::runtime_error
  // unless it is acknowledged.
  void connect();
  // The action job_fill_info with the job's JSON text; std::runtime_error unless acknowledged.
  void fill_job(const Json::Value& job);
  // GET /automatic/machine/start with a WebSocket listening for the run's broadcasts: whether the
  // start was acknowledged ({"ack":true}).
  bool start_run();
  // Waits at most the limit for the end of the run started last: its "brave_stop" broadcast, then
  // the machine idle. std::runtime_error when it does not end in time.
  run_end wait_for_run_end(std::chrono::seconds limit);

  // ---- the books
  // The work directory of the model (configuration, databases).
  boost::filesystem::path work_dir() const;
  // The rows of a query on sessions8.db, read as an outside tool reads the file.
  sqlite_rows books(const std::string& sql) const;
  // Its first column of the first row, "" when none.
  std::string book(const std::string& sql) const;
  // Everything the log holds, across its files and the controller's starts.
  std::string log() const;

private:
  http_answer exchange(const std::string& request) const;

  boost::filesystem::path m_root;
  program_machine_setup m_setup;
  simulated_peers m_peers;
  std::unique_ptr<program_child> m_controller;
  std::unique_ptr<ws_client> m_events;
};
