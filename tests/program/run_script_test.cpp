// scripts/run as a user starts it, here on the build of these tests with its simulators: a close
// sent to the script, or a Ctrl-C in its terminal, goes to the controller alone, which stops in
// order, the simulators stop after it, and the script's status is the program's. The controller
// starts with no signal ignored or blocked, in a process group of its own; a simulator slow to
// start is waited for; a model not offered and a second instance are refused before anything
// starts. Some cases run the script on a build of links to this one's programs, one of them
// replaced by a small script.
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The command name, the parent, the process group and the session of a process from
// /proc/<pid>/stat; an ended process (gone or a zombie) has none.
struct process_entry {
  std::string command;
  int parent = 0;
  int group = 0;
  int session = 0;
};

std::optional<process_entry> process_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (command) state parent ...": the command may hold spaces and parentheses.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  process_entry entry{line.substr(open + 1, close - open - 1)};
  rest >> state >> entry.parent >> entry.group >> entry.session;
  if (state == 'Z') return std::nullopt;
  return entry;
}

// The running children of the process, by command name.
std::map<std::string, int> children_of(int parent) {
  std::map<std::string, int> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (const auto process = process_of(pid); process && process->parent == parent) children[process->command] = pid;
  }
  return children;
}

bool accepts_on(std::uint16_t port) {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(socket_fd);
  return connected;
}

// The ports of the device server, the vision service and the pin-check station (with its control
// interface) that scripts/run starts by default.
constexpr std::uint16_t simulator_ports[] = {8080, 9001, 8000, 8001};

// The programs of a build that scripts/run runs, below the build directory. The system keeps 15
// characters of a command's name.
struct build_program {
  const char* path;
  const char* command;
  bool simulator;
};
const build_program build_programs[] = {
    {"ui/txany", "txany", false},
    {"sim/machine/simulated_environment", "simulated_envir", false},
    {"sim/machine/teach_positions", "teach_positions", false},
    {"sim/plc/plc_sim", "plc_sim", true},
    {"sim/device_server/device_server", "device_server", true},
    {"sim/vision_service/vision_service", "vision_service", true},
    {"sim/pin_check_station/pin_check_station", "pin_check_stati", true},
    {"sim/tape_step_server/tape_step_server", "tape_step_serve", false},
};

// The simulators scripts/run starts for tx30 (no tape step server by default).
std::vector<const char*> tx30_simulators() {
  std::vector<const char*> commands;
  for (const build_program& program : build_programs)
    if (program.simulator) commands.push_back(program.command);
  return commands;
}

// A bit of a /proc/<pid>/status signal mask ("SigIgn:\t0000000000000002").
bool mask_has(const std::string& status, const std::string& line, int signal) {
  const std::size_t at = status.find(line + ":\t");
  if (at == std::string::npos) return true;
  return (std::stoull(status.substr(at + line.size() + 2, 16), nullptr, 16) >> (signal - 1)) & 1;
}

class run_script_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    set_env("ZUBAL_BUILD_DIR", program_build_dir().c_str());
    set_env("ZUBAL_DATA_DIR", root.c_str());
    set_env("TXANY", "tx30");
    set_env("am_enable", "false");
    enter_directory(root / "started_in");
  }

  static program_child start_script(const std::vector<std::string>& arguments = {}) {
    return program_child(program_child::other_program{ZUBAL_RUN_SCRIPT}, arguments);
  }
  // In a session of its own, as a terminal's shell starts a command: the script's process group is
  // the terminal's foreground group, which a Ctrl-C there signals as a whole.
  static program_child start_script_in_a_terminal() {
    return program_child(program_child::other_program{"/usr/bin/setsid"}, {ZUBAL_RUN_SCRIPT});
  }

  // A build of links to this one's programs, the one at `path` replaced by a shell script with the
  // text, which names the real one as $real; scripts/run runs it through ZUBAL_BUILD_DIR.
  void use_build_with(const std::string& path, const std::string& script) {
    const fs::path build = root / "build";
    for (const build_program& program : build_programs) {
      const fs::path link = build / program.path;
      fs::create_directories(link.parent_path());
      const fs::path real = program_build_dir() / program.path;
      if (program.path != path) {
        fs::create_symlink(real, link);
        continue;
      }
      std::ofstream(link.string()) << "#!/bin/sh\nreal=" << real.string() << "\n" << script;
      fs::permissions(link, fs::owner_all);
    }
    set_env("ZUBAL_BUILD_DIR", build.c_str());
  }

  static void expect_simulators_stopped() {
    for (const std::uint16_t port : simulator_ports) EXPECT_FALSE(accepts_on(port)) << "a simulator still serves " << port;
  }

  // The script, once the controller has had its close, ends with the controller's ordered stop.
  static void expect_stopped_in_order(program_child& script) {
    const process_result result = script.wait(120);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Machine halted.\n"));
    expect_simulators_stopped();
  }

  // Nothing of the machine was started: no simulator, no settings file taught.
  void expect_nothing_started(const process_result& result) const {
    expect_simulators_stopped();
    EXPECT_THAT(result.out, Not(HasSubstr("Simulated clamp PLC")));
    EXPECT_FALSE(fs::exists(tmpdir / "device_server.log"));
    EXPECT_FALSE(fs::exists(programdata / "progent-tx30"));
  }
};

TEST_F(run_script_test, a_close_sent_to_the_script_stops_the_controller_in_order_and_then_the_simulators) {
  // The directories come from the environment here, not from a data directory.
  set_env("ZUBAL_DATA_DIR", nullptr);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    program_child script = start_script();
    ASSERT_TRUE(script.wait_for_output(program_ready_text, 120)) << script.output().out << script.output().err;
    EXPECT_THAT(script.output().out, HasSubstr("work below " + programdata.string() +
                                               ", temporary files and logs below " + tmpdir.string()));
    const std::map<std::string, int> children = children_of(script.pid());
    ASSERT_EQ(children.count("txany"), 1u);
    // The simulators in sessions of their own, out of reach of the terminal's signals.
    for (const char* command : tx30_simulators()) {
      ASSERT_EQ(children.count(command), 1u) << command;
      EXPECT_NE(process_of(children.at(command))->session, process_of(script.pid())->session) << command;
    }
    script.send_signal(signal);
    expect_stopped_in_order(script);
    for (const auto& [command, pid] : children)
      EXPECT_TRUE(eventually([pid = pid] { return !process_of(pid); }, std::chrono::seconds(10))) << command << " runs on";
  }
}

TEST_F(run_script_test, each_close_signal_reaches_a_controller_started_with_none_ignored_or_blocked_in_a_group_of_its_own) {
  use_build_with("ui/txany",
                 "grep -E '^Sig(Ign|Blk):' /proc/self/status\n"
                 "echo \"group $(cut -d' ' -f5 /proc/$$/stat), the script's $(cut -d' ' -f5 /proc/$PPID/stat)\"\n"
                 "for signal in INT TERM HUP; do trap \"echo got $signal; exit 0\" $signal; done\n"
                 "echo 'Machine probe is ready; SIGINT or SIGTERM stops it.'\n"
                 "while :; do sleep 0.1; done\n");
  const std::pair<int, const char*> signals[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    program_child script = start_script();
    ASSERT_TRUE(script.wait_for_output(program_ready_text, 120)) << script.output().out << script.output().err;
    const std::string& said = script.output().out;
    for (const int masked : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
      EXPECT_FALSE(mask_has(said, "SigIgn", masked)) << masked << "\n" << said;
      EXPECT_FALSE(mask_has(said, "SigBlk", masked)) << masked << "\n" << said;
    }
    std::smatch groups;
    ASSERT_TRUE(std::regex_search(said, groups, std::regex("group ([0-9]+), the script's ([0-9]+)"))) << said;
    EXPECT_NE(groups[1], groups[2]);
    script.send_signal(signal);
    const process_result result = script.wait(120);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string("got ") + name + "\n"));
    expect_simulators_stopped();
  }
}

TEST_F(run_script_test, a_ctrl_c_in_the_terminal_reaches_the_controller_alone_and_the_simulators_stop_after_it) {
  program_child script = start_script_in_a_terminal();
  ASSERT_TRUE(script.wait_for_output(program_ready_text, 120)) << script.output().out << script.output().err;
  const std::map<std::string, int> children = children_of(script.pid());
  ASSERT_EQ(children.count("txany"), 1u);
  for (const char* command : tx30_simulators()) ASSERT_EQ(children.count(command), 1u) << command;
  kill(-script.pid(), SIGINT);
  // Every simulator still serves when the controller has gone. A simulator counts as ended before
  // only when it was seen gone while the controller still ran: once that has gone, the script
  // stops them.
  std::set<std::string> ended_before;
  const bool gone = eventually(
      [&] {
        std::set<std::string> ended;
        for (const char* command : tx30_simulators())
          if (!process_of(children.at(command))) ended.insert(command);
        if (!process_of(children.at("txany"))) return true;
        ended_before.insert(ended.begin(), ended.end());
        return false;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(gone);
  EXPECT_THAT(ended_before, ::testing::IsEmpty());
  expect_stopped_in_order(script);
}

TEST_F(run_script_test, a_simulator_slow_to_start_is_waited_for) {
  // Longer than a loaded machine takes to start it, and than a wait of a few seconds would allow.
  use_build_with("sim/plc/plc_sim", "sleep 7\nexec \"$real\" \"$@\"\n");
  program_child script = start_script();
  ASSERT_TRUE(script.wait_for_output(program_ready_text, 120)) << script.output().out << script.output().err;
  EXPECT_THAT(script.output().out, HasSubstr("Simulated clamp PLC (one-byte) on /dev/pts/"));
  script.send_signal(SIGTERM);
  expect_stopped_in_order(script);
}

TEST_F(run_script_test, a_model_not_offered_is_refused_before_anything_starts) {
  set_env("TXANY", "tx10");
  const process_result result = start_script().wait(120);
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("no model tx10 here; the models offered: tx20, tx20m, tx30, tx50, tx50a, tx50e, "
                                    "tx50ex, tx50x, tx70 (each also with the suffix _cpk)"));
  expect_nothing_started(result);
}

TEST_F(run_script_test, a_second_instance_is_refused_before_anything_starts) {
  // The program's lock, held by an instance started by hand, and the script's own, held by a
  // script still starting its simulators.
  for (const char* lock : {"any.lock", "run.lock"}) {
    SCOPED_TRACE(lock);
    const int fd = ::open((tmpdir / lock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const process_result result = start_script().wait(120);
    ::close(fd);
    EXPECT_EQ(result.status, 255);
    EXPECT_THAT(result.err, HasSubstr("Allow only one instance of progent/txx0 application!"));
    expect_nothing_started(result);
  }
}

TEST_F(run_script_test, the_scripts_status_is_the_programs) {
  // No card library on this machine: the controller refuses to start.
  set_env("comizoa_mounted", "card");
  program_child script = start_script();
  const process_result result = script.wait(120);
  EXPECT_EQ(result.status, 255) << result.out << result.err;
  EXPECT_THAT(result.err, HasSubstr("CmmSDK.DLL is not found!"));
  expect_simulators_stopped();
}

}  // namespace
