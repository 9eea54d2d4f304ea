/*
 * Drives the controller from outside, as a child process. The constructor starts the peers and
 * fills the environment that start() hands on to the child; the steps of a job then go over HTTP,
 * one connection per request. start_run() opens the WebSocket that wait_for_run_end() reads, so
 * they are called in that order, and start(), kill() and stop() drop it. The books and the log are
 * read straight from the files below root.
 */
#include <utility>  // before asio: its headers use std::exchange without including it

#include "program_machine.h"

#include "base/json_utils.h"
#include "net/am.h"
#include "options/labeled_keys.h"
#include "simulated_machine.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

// The longest an API request may take to be answered: machine_connect asks every site's server.
constexpr auto answer_bound = std::chrono::seconds(60);

std::string said(const process_result& output) { return "\nstdout:\n" + output.out + "\nstderr:\n" + output.err; }

// A closed connection is reported under the name of the request, before its body could be mistaken
// for an answer. An answer that holds an error is returned like any other; the callers that need
// success check it with acknowledged().
Json::Value answer_json(const http_answer& answer, const std::string& what) {
  if (answer.closed) throw std::runtime_error(what + ": the connection closed without an answer");
  return string_to_json(answer.body);
}

// Takes true or the number 0 as success. jsoncpp compares the type as well as the value, so 1 or
// "true" is a refusal. The object check comes first because a key lookup on an array or a string
// throws.
bool acknowledged(const Json::Value& answer) {
  return answer.isObject() && (answer["ack"] == Json::Value(true) || answer["ack"] == Json::Value(0));
}

int seconds_in(std::chrono::seconds limit) { return static_cast<int>(limit.count()); }

}  // namespace

program_machine::program_machine(const fs::path& root, const program_machine_setup& setup, const env_setter& set_env)
    : m_root(root), m_setup(setup), m_peers(setup.model, simulated_site_layout(setup.model), setup.run_ms) {
  for (const char* directory : {"home", "programdata", "tmp"}) fs::create_directories(root / directory);
  const std::pair<std::string, std::string> environment[] = {
      {"ZUBAL_HOME_PATH", (root / "home").string()},
      {"PROGRAMDATA", (root / "programdata").string()},
      {"TMPDIR", (root / "tmp").string()},
      {"am_enable", "true"},
  };
  // A later set_env of the same key replaces an earlier one, so the order is the precedence:
  // directories, simulated machine, peers, and last the configuration of the setup, which
  // overrides them all. The peers are members and already exist here, so their environment can be
  // asked for.
  for (const auto& [key, value] : environment) set_env(key, value.c_str());
  for (const auto& [key, value] : simulated_environment()) set_env(key, value.c_str());
  for (const auto& [key, value] : m_peers.environment()) set_env(key, value.c_str());
  for (const auto& [key, value] : m_setup.config) set_env(key, value.c_str());
  if (m_setup.taught) with_settings_of(m_setup.model, [] { teach_untaught_positions(); });
}

// Members go in reverse order of declaration: the WebSocket, then the controller, then the peers,
// so the controller never outlives the peers it talks to.
program_machine::~program_machine() = default;

// ---- what the operator teaches -----------------------------------------------------------------------

void program_machine::teach(const std::string& node, const std::string& position) {
  if (pid() > 0) throw std::logic_error("the settings file is the controller's while it runs");
  with_settings_of(m_setup.model, [&] { set_labeled_string(join_with_dot({node, "ord"}), position); });
}

// ---- the controller ----------------------------------------------------------------------------------

void program_machine::start() {
  if (pid() > 0) throw std::logic_error("the controller runs already");
  m_events.reset();
  // The previous child object is kept until this point, which is why output() can still be read
  // after kill() or stop().
  m_controller = std::make_unique<program_child>(m_root / "bin", m_setup.model, m_setup.arguments, m_setup.limits);
  if (!m_controller->wait_for_output(program_ready_text, seconds_in(m_setup.boot_limit)))
    throw std::runtime_error("the controller did not become ready" + said(m_controller->output()));
}

void program_machine::kill() {
  if (!m_controller) return;
  m_events.reset();
  m_controller->send_signal(SIGKILL);
  m_controller->wait(60);
}

// Unlike kill(), this lets the program end by itself within the limit. Without a controller ever
// started the result is a default one, not an error.
process_result program_machine::stop(std::chrono::seconds limit) {
  if (!m_controller) return {};
  m_events.reset();
  m_controller->send_signal(SIGTERM);
  return m_controller->wait(seconds_in(limit));
}

int program_machine::pid() const { return m_controller ? m_controller->pid() : -1; }

const process_result& program_machine::output() const {
  // Static, because the function returns a reference and needs an object that outlives the call
  // when there is no controller.
  static const process_result none;
  return m_controller ? m_controller->output() : none;
}

// ---- the API ---------------------------------------------------------------------------------------------

http_answer program_machine::exchange(const std::string& request) const {
  http_connection_client client(am_default_port);
  client.send(request);
  return client.receive(answer_bound);
}

Json::Value program_machine::action(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields) {
  return answer_json(exchange(http_post_form("/api/v3/json/action/" + name, fields)), "action " + name);
}

Json::Value program_machine::query(const std::string& target) {
  return answer_json(exchange(http_get_request("/api/v3/json/query/" + target)), "query " + target);
}

std::string program_machine::other(const std::string& path) {
  const http_answer answer = exchange(http_get_request("/api/v3/json/other" + path));
  if (answer.closed) throw std::runtime_error(path + ": the connection closed without an answer");
  return answer.body;
}

void program_machine::set_option(const std::string& name, const std::string& value) {
  const Json::Value answer =
      answer_json(exchange(http_post_form("/api/v3/json/option/" + name, {{"value", value}})), "option " + name);
  if (!acknowledged(answer)) throw std::runtime_error("option " + name + " refused " + value + ": " + json_to_string(answer));
}

// ---- the steps of a job -----------------------------------------------------------------------------------

void program_machine::connect() {
  const Json::Value answer = action("machine_connect");
  if (!acknowledged(answer)) throw std::runtime_error("machine_connect: " + json_to_string(answer));
}

void program_machine::fill_job(const Json::Value& job) {
  const Json::Value answer = action("job_fill_info", {{"js", json_to_string(job)}});
  if (!acknowledged(answer)) throw std::runtime_error("job_fill_info: " + json_to_string(answer));
}

bool program_machine::start_run() {
  // Connected before the start request goes out, so that the "brave_start" broadcast cannot pass
  // unheard.
  m_events = std::make_unique<ws_client>(am_default_port);
  // Compared as exact text: a refusal, or the same JSON spaced differently, gives false. The
  // WebSocket stays open even then.
  return other("/automatic/machine/start") == R"({"ack":true})";
}

// Reads broadcasts until "brave_stop", then polls the machine until it is idle. The idle wait has
// its own 60 seconds on top of the limit, so the call can take longer than the limit.
run_end program_machine::wait_for_run_end(std::chrono::seconds limit) {
  if (!m_events) throw std::logic_error("no run was started");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  run_end end;
  // One read at a time for the rest of the limit: a read cut short ends the WebSocket, and only a
  // read under way answers the server's pings.
  while (!end.stopped) {
    // Each read gets only what is left of the one deadline: with a limit of 5 s and a message
    // after 3.2 s, the next read may take 1.8 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const auto message = m_events->receive(left);
    // No message means the read gave nothing more to wait for; the check after the loop turns that
    // into the exception with the program's output.
    if (!message) break;
    const Json::Value event = string_to_json(message->text);
    if (!event.isObject()) continue;
    // Started is sticky, since later broadcasts must not clear it. Stopped can simply be assigned,
    // as the loop ends the first time it is true.
    end.started = end.started || event["action"] == "brave_start";
    end.stopped = event["action"] == "brave_stop";
  }
  if (!end.stopped) throw std::runtime_error("the run did not end in time" + said(output()));
  // The broadcast goes out before the run's books are written and the machine is idle again.
  const bool idle = eventually([&] { return query("machine_status")["payload"]["status"] == "idle"; }, std::chrono::seconds(60));
  // Fetched before the idle check so that the exception can show what the machine was busy with.
  end.status = query("machine_status");
  if (!idle) throw std::runtime_error("the machine stayed busy after the run: " + json_to_string(end.status));
  return end;
}

// ---- the books -------------------------------------------------------------------------------------------

fs::path program_machine::work_dir() const { return m_root / "programdata" / ("progent-" + m_setup.model); }

sqlite_rows program_machine::books(const std::string& sql) const { return sqlite_query(work_dir() / "sessions8.db", sql); }

std::string program_machine::book(const std::string& sql) const { return sqlite_scalar(work_dir() / "sessions8.db", sql); }

std::string program_machine::log() const { return read_directory(m_root / "tmp" / ("progent-" + m_setup.model) / "logs"); }
