// scripts/run as a user starts it, here on the build of these tests with its simulators: a close
// sent to the script goes to the controller, which stops in order, the simulators stop after it,
// and the script's status is the program's.
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;

using ::testing::HasSubstr;

namespace {

// The command name and the parent of a process from /proc/<pid>/stat; an ended process (gone or a
// zombie) has none.
struct process_entry {
  std::string command;
  int parent = 0;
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
  rest >> state >> entry.parent;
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

  static program_child start_script() { return program_child(program_child::other_program{ZUBAL_RUN_SCRIPT}, {}); }

  static void expect_simulators_stopped() {
    for (const std::uint16_t port : simulator_ports) EXPECT_FALSE(accepts_on(port)) << "a simulator still serves " << port;
  }
};

TEST_F(run_script_test, a_close_sent_to_the_script_stops_the_controller_in_order_and_then_the_simulators) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    program_child script = start_script();
    ASSERT_TRUE(script.wait_for_output(program_ready_text, 120)) << script.output().out << script.output().err;
    const std::map<std::string, int> children = children_of(script.pid());
    // The system keeps 15 characters of a command's name.
    for (const char* command : {"txany", "plc_sim", "device_server", "vision_service", "pin_check_stati"})
      ASSERT_EQ(children.count(command), 1u) << command;
    script.send_signal(signal);
    const process_result result = script.wait(120);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Machine halted.\n"));
    for (const auto& [command, pid] : children)
      EXPECT_TRUE(eventually([pid = pid] { return !process_of(pid); }, std::chrono::seconds(10))) << command << " runs on";
    expect_simulators_stopped();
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
