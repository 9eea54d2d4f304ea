#include "test_env.h"

#include "base/model.h"
#include "base/paths.h"
#include "simulated_machine.h"
#include "store/config.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = boost::filesystem;

temp_dir::temp_dir() {
  const fs::path base = fs::temp_directory_path();
  m_path = base / fs::unique_path("zubal-test-%%%%-%%%%-%%%%");
  fs::create_directories(m_path);
}

temp_dir::~temp_dir() {
  boost::system::error_code ignored;
  fs::remove_all(m_path, ignored);
}

void temp_env_test::SetUp() {
  root = fs::temp_directory_path() / fs::unique_path("zubal-test-%%%%-%%%%-%%%%");
  home = root / "home";
  programdata = root / "programdata";
  tmpdir = root / "tmp";
  for (const auto& dir : {home, programdata, tmpdir}) fs::create_directories(dir);
  set_env("ZUBAL_HOME_PATH", home.c_str());
  set_env("PROGRAMDATA", programdata.c_str());
  set_env("TMPDIR", tmpdir.c_str());
}

void temp_env_test::TearDown() {
  if (m_saved_cwd) fs::current_path(*m_saved_cwd);
  m_saved_cwd.reset();
  for (const auto& [name, value] : m_saved) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  m_saved.clear();
  boost::system::error_code ignored;
  fs::remove_all(root, ignored);
}

void temp_env_test::enter_directory(const fs::path& directory) {
  fs::create_directories(directory);
  if (!m_saved_cwd) m_saved_cwd = fs::current_path();
  fs::current_path(directory);
}

void temp_env_test::set_env(const std::string& name, const char* value) {
  if (!m_saved.count(name)) {
    const char* old = std::getenv(name.c_str());
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) setenv(name.c_str(), value, 1);
  else unsetenv(name.c_str());
}

void temp_env_test::set_envs(const std::vector<std::pair<std::string, std::string>>& variables) {
  for (const auto& [name, value] : variables) set_env(name, value.c_str());
}

void temp_env_test::select_model(const std::string& executable) {
  machine_set_executable("/opt/zubal/bin/" + executable);
  machine_code_init();
  paths_setup();
}

void temp_env_test::write_configuration(const std::string& text) {
  fs::create_directories(conf_file_path().parent_path());
  std::ofstream(conf_file_path().string(), std::ios::binary | std::ios::trunc) << text;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_directory(const fs::path& directory) {
  std::vector<fs::path> files;
  if (fs::is_directory(directory))
    for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& file : files) all += read_file(file);
  return all;
}

void link_embedded_pages(const fs::path& home) {
  const fs::path link = home / "resources";
  fs::remove(link);
  fs::create_directory_symlink(ZUBAL_RESOURCES_DIR, link);
}

namespace {

void drain(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

fs::path program_build_dir() {
  const char* chosen = std::getenv("ZUBAL_PROGRAM_BUILD");
  return chosen && *chosen ? fs::path(chosen) : fs::path(ZUBAL_BUILD_DIR);
}

bool program_is_this_builds() { return fs::equivalent(program_build_dir(), fs::path(ZUBAL_BUILD_DIR)); }

program_child::program_child(const fs::path& bin_dir, const std::string& name,
                             const std::vector<std::string>& arguments, std::optional<descriptor_limits> limits,
                             const std::string& display) {
  fs::create_directories(bin_dir);
  const fs::path link = bin_dir / name;
  if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(program_build_dir() / ZUBAL_PROGRAM_IN_BUILD, link);
  spawn(link.string(), arguments, true, limits, display);
}

program_child::program_child(const other_program& program, const std::vector<std::string>& arguments) {
  spawn(program.path.string(), arguments, false, std::nullopt, "");
}

namespace {

// The environment the child gets: ours, with the controller's test defaults where we set none, and
// the display (none when empty).
std::vector<std::string> child_environment(bool controller, const std::string& display) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (controller && text.rfind("DISPLAY=", 0) == 0) continue;
    entries.push_back(text);
  }
  if (!controller) return entries;
  if (!display.empty()) entries.push_back("DISPLAY=" + display);
  std::vector<std::pair<std::string, std::string>> defaults = {
      // Test programs run in parallel: the API server and its fixed port only where a test asks.
      {"am_enable", "false"},
      // No test machine has a PLC on a serial port: a test that wants one starts the simulated PLC
      // and points fp0r_mounted and fp0r_port at it.
      {"fp0r_mounted", "fake"},
  };
  // Nor the motion card's and the cameras' libraries: the simulated machine's stand in for them.
  defaults.insert(defaults.end(), simulated_hardware().begin(), simulated_hardware().end());
  for (const auto& [name, value] : defaults)
    if (!std::getenv(name.c_str())) entries.push_back(name + "=" + value);
  return entries;
}

// A program started from a shell gets no blocked signal and every signal at its default action. A
// child of this process would inherit instead the mask of the thread that forks and what the test
// process ignores, either of which could keep a fault of the program's signal handling out of sight.
// Only async-signal-safe calls: it runs between fork and exec.
void start_signals_as_a_shell_does() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &by_default, nullptr);
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void program_child::spawn(const std::string& path, const std::vector<std::string>& arguments, bool controller,
                          std::optional<descriptor_limits> limits, const std::string& display) {
  // Everything the child needs is made before the fork: the test process has threads, and one of
  // them may hold the allocator's lock at the fork, so the child may call nothing that allocates.
  std::vector<std::string> args{path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = child_environment(controller, display);
  std::vector<char*> argv = pointers_to(args);
  std::vector<char*> envp = pointers_to(environment);
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // A test or benchmark killed (at ctest's time limit, by the operator) takes its programs with
    // it instead of leaving them on the machine's ports and cores. The signal follows the thread
    // that forks, which owns the child for its whole life here.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
    if (limits) {
      const rlimit wanted{limits->soft, limits->hard};
      if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) _exit(126);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    start_signals_as_a_shell_does();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  m_out = out_pipe[0];
  m_err = err_pipe[0];
  m_pid = child;
}

program_child::~program_child() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) close(m_out);
  if (m_err >= 0) close(m_err);
}

bool program_child::pump(int poll_ms) {
  if (m_out < 0) return false;
  pollfd fds[2] = {{m_out_open ? m_out : -1, POLLIN, 0}, {m_err_open ? m_err : -1, POLLIN, 0}};
  if (poll(fds, 2, poll_ms) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      std::string& into = i == 0 ? m_result.out : m_result.err;
      const std::size_t before = into.size();
      drain(fds[i].fd, into);
      if (into.size() == before) (i == 0 ? m_out_open : m_err_open) = false;
    }
  }
  return m_out_open || m_err_open;
}

bool program_child::wait_for_output(const std::string& text, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (m_result.out.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !pump(100)) return m_result.out.find(text) != std::string::npos;
  }
  return true;
}

void program_child::send_signal(int signal) {
  if (m_pid > 0) kill(m_pid, signal);
}

process_result program_child::wait(int timeout_seconds) {
  if (m_pid <= 0) return m_result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline && pump(100)) {
  }
  if (m_out_open || m_err_open) kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  m_result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_result;
}

process_result run_program(const fs::path& bin_dir, const std::string& name, const std::vector<std::string>& arguments,
                           int timeout_seconds) {
  return program_child(bin_dir, name, arguments).wait(timeout_seconds);
}

const char* const program_ready_text = "is ready; SIGINT or SIGTERM stops it.\n";

process_result run_program_and_close(const fs::path& bin_dir, const std::string& name, int signal) {
  program_child child(bin_dir, name);
  if (child.wait_for_output(program_ready_text)) child.send_signal(signal ? signal : SIGTERM);
  return child.wait();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
