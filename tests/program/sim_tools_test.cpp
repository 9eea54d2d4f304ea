// The programs under sim/ as scripts/run and a user run them, on what goes wrong around them: a
// file they cannot write or open, a directory they cannot make, a port taken, a model the simulated
// machine is not offered as. Each ends
// with a message that names the file, the port or the models offered and a status of its own (1
// for a failure, 2 for what it was asked), never with an abort.
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A listener on a free port of 127.0.0.1 while the object lives.
class taken_port {
public:
  taken_port() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 1) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no port to take");
    m_port = ntohs(address.sin_port);
  }
  ~taken_port() { ::close(m_fd); }
  taken_port(const taken_port&) = delete;
  taken_port& operator=(const taken_port&) = delete;
  std::string port() const { return std::to_string(m_port); }

private:
  int m_fd;
  unsigned short m_port = 0;
};

struct tool_case {
  const char* name;
  const char* program;  // below the build directory
  // The arguments, given a directory that stands where a file should be and a port that is taken.
  std::function<std::vector<std::string>(const std::string& directory, const std::string& port)> arguments;
  int status;
  // What stderr says, given the same.
  std::function<std::string(const std::string& directory, const std::string& port)> message;
};

using texts = std::vector<std::string>;

const tool_case tool_cases[] = {
    {"device_server_log_file", "sim/device_server/device_server",
     [](const std::string& d, const std::string&) { return texts{"--port", "0", "--log-file", d}; }, 1,
     [](const std::string& d, const std::string&) { return "device server cannot write its log file " + d; }},
    {"pin_check_station_log_file", "sim/pin_check_station/pin_check_station",
     [](const std::string& d, const std::string&) { return texts{"--port", "0", "--control-port", "0", "--log-file", d}; },
     1, [](const std::string& d, const std::string&) { return "pin check station cannot write its log file " + d; }},
    {"tape_step_server_log_file", "sim/tape_step_server/tape_step_server",
     [](const std::string& d, const std::string&) { return texts{"--port", "0", "--log-file", d}; }, 1,
     [](const std::string& d, const std::string&) { return "tape step server cannot write its log file " + d; }},
    {"plc_sim_log_file", "sim/plc/plc_sim", [](const std::string& d, const std::string&) { return texts{"--log-file", d}; },
     1, [](const std::string& d, const std::string&) { return "plc simulator: cannot write its log file " + d; }},
    {"device_server_port", "sim/device_server/device_server",
     [](const std::string&, const std::string& p) { return texts{"--port", p}; }, 1,
     [](const std::string&, const std::string& p) { return "device server cannot listen on 127.0.0.1:" + p; }},
    {"vision_service_port", "sim/vision_service/vision_service",
     [](const std::string&, const std::string& p) { return texts{"--port", p}; }, 1,
     [](const std::string&, const std::string& p) { return "vision service cannot listen on 127.0.0.1:" + p; }},
    {"pin_check_station_control_port", "sim/pin_check_station/pin_check_station",
     [](const std::string&, const std::string& p) { return texts{"--port", "0", "--control-port", p}; }, 1,
     [](const std::string&, const std::string& p) { return "pin check control cannot listen on 127.0.0.1:" + p; }},
    {"device_server_model", "sim/device_server/device_server",
     [](const std::string&, const std::string&) { return texts{"--port", "0", "--model", "tx10"}; }, 2,
     [](const std::string&, const std::string&) { return "device server: no model tx10 here; the models offered: tx20,"; }},
    {"simulated_environment_model", "sim/machine/simulated_environment",
     [](const std::string&, const std::string&) { return texts{"tx10"}; }, 2,
     [](const std::string&, const std::string&) { return "simulated_environment: no model tx10 here; the models offered: tx20,"; }},
    {"teach_positions_model", "sim/machine/teach_positions",
     [](const std::string&, const std::string&) { return texts{"tx10"}; }, 2,
     [](const std::string&, const std::string&) { return "teach_positions: no model tx10 here; the models offered: tx20,"; }},
};

class sim_tools_test : public temp_env_test {};

TEST_F(sim_tools_test, each_failure_ends_with_a_message_naming_its_file_port_or_models_and_a_status_of_its_own) {
  const fs::path directory = root / "a directory";
  fs::create_directories(directory);
  const taken_port taken;
  for (const tool_case& c : tool_cases) {
    SCOPED_TRACE(c.name);
    program_child tool(program_child::other_program{program_build_dir() / c.program},
                       c.arguments(directory.string(), taken.port()));
    const process_result result = tool.wait(30);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message(directory.string(), taken.port())));
    EXPECT_THAT(result.err, Not(HasSubstr("terminate called")));
  }
}

TEST_F(sim_tools_test, teach_positions_on_a_settings_file_that_cannot_be_opened_names_it) {
  // A folder in the file's place: SQLite cannot open it, whoever runs the tool.
  const fs::path file = programdata / "progent-tx50a" / "settings50a.db";
  fs::create_directories(file);
  program_child tool(program_child::other_program{program_build_dir() / "sim/machine/teach_positions"}, {"tx50a"});
  const process_result result = tool.wait(30);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr("teach_positions: the settings file " + file.string() + " cannot be opened: "));
  EXPECT_THAT(result.err, HasSubstr("unable to open database file [14]/[14]"));
  EXPECT_THAT(result.err, Not(HasSubstr("terminate called")));
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(sim_tools_test, teach_positions_on_a_work_directory_that_cannot_be_made_names_it) {
  // A file in the way of the work directory.
  const fs::path in_the_way = root / "a file";
  std::ofstream(in_the_way.string()) << "not a directory\n";
  set_env("PROGRAMDATA", in_the_way.c_str());
  program_child tool(program_child::other_program{program_build_dir() / "sim/machine/teach_positions"}, {"tx50a"});
  const process_result result = tool.wait(30);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr("teach_positions: the work and temporary directories below " + in_the_way.string() +
                                    " and " + tmpdir.string() + " cannot be made: I cannot create this basic path."));
}

}  // namespace
