// The program with its API server: it binds the fixed ports, so this suite runs alone.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "test_env.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class program_api_test : public temp_env_test {
protected:
  std::string log_text() const {
    std::string log;
    const fs::path logs = tmpdir / "progent-tx50a" / "logs";
    if (fs::is_directory(logs))
      for (const auto& entry : fs::directory_iterator(logs)) log += read_file(entry.path());
    return log;
  }
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST_F(program_api_test, the_boot_starts_the_api_and_the_halt_stops_it) {
  set_env("logger_severity", "0");
  set_env("am_enable", "true");
  const process_result result = run_program_and_close(root / "bin", "tx50a");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Machine halted."), std::string::npos);

  std::string log;
  for (const auto& entry : fs::directory_iterator(tmpdir / "progent-tx50a" / "logs")) log += read_file(entry.path());
  std::size_t at = 0;
  for (const char* record : {"AM is being started.", "AM is started.", "AM APIs are registered.",
                             "AM Lighthouse is started.", "Entered into:zubal_init", "Exited from:zubal_uninit"}) {
    const std::size_t found = log.find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
    at = found;
  }
}

TEST_F(program_api_test, without_am_enable_there_is_no_api_record) {
  set_env("logger_severity", "0");
  set_env("am_enable", "false");
  const process_result result = run_program_and_close(root / "bin", "tx50a");
  EXPECT_EQ(result.status, 0) << result.err;
  std::string log;
  for (const auto& entry : fs::directory_iterator(tmpdir / "progent-tx50a" / "logs")) log += read_file(entry.path());
  EXPECT_EQ(log.find("AM is"), std::string::npos);
}

TEST_F(program_api_test, a_taken_discovery_port_fails_the_start_after_the_api_server_has_started) {
  boost::asio::io_context io;
  using boost::asio::ip::udp;
  const udp::socket taken(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  set_env("am_enable", "true");
  set_env("discovery_port", std::to_string(taken.local_endpoint().port()).c_str());
  const process_result result = run_program(root / "bin", "tx50a");
  EXPECT_EQ(result.status, 255) << result.err;
  EXPECT_EQ(result.err.rfind("Std Exception: bind: Address already in use", 0), 0u) << result.err;
  EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(program_api_test, a_taken_api_port_is_a_warning_that_names_it_and_the_start_goes_on) {
  boost::asio::io_context io;
  const boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::any(), am_default_port});
  set_env("am_enable", "true");
  const process_result result = run_program_and_close(root / "bin", "tx50a");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(program_ready_text), std::string::npos) << result.out;
  const std::string log = log_text();
  EXPECT_NE(log.find("<warning>"), std::string::npos) << log;
  EXPECT_NE(log.find("API server cannot listen on 0.0.0.0 port 8081: "), std::string::npos) << log;
}

// Under a descriptor limit of 64, 100 idle connections would use up what the program may open.
// Once the connections take what the limit leaves to the API, the one that has waited longest for
// a request head is closed to make room before the next is accepted, once a second at most a
// record says so, and a fresh request still gets its answer. A soft limit below the hard one is raised at the start, so that the same
// connections take nothing away.
TEST_F(program_api_test, idle_connections_past_the_descriptor_limit_leave_the_api_answering_and_the_log_small) {
  struct limit_case {
    const char* what;
    descriptor_limits limits;
    bool exhausted;
  };
  const limit_case cases[] = {
      {"soft and hard limit 64", {64, 64}, true},
      {"soft limit 64 below a hard limit of 4096", {64, 4096}, false},
  };
  set_env("am_enable", "true");
  for (const auto& c : cases) {
    std::string log;
    {
      program_child program(root / "bin", "tx50a", {}, c.limits);
      ASSERT_TRUE(program.wait_for_output(program_ready_text)) << c.what << ": " << program.output().err;
      std::vector<std::unique_ptr<http_connection_client>> idle;
      for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<http_connection_client>(am_default_port));
      http_connection_client fresh(am_default_port);
      fresh.send(http_get_request("/hello"));
      // Behind the idle connections that wait in the backlog, each making room for the next.
      EXPECT_EQ(fresh.receive(std::chrono::seconds(90)).body, "Hello World!") << c.what;
      program.send_signal(SIGTERM);
      EXPECT_EQ(program.wait().status, 0) << c.what;
      log = log_text();
    }
    const std::size_t shortage_records = count_of(log, " - accept: ");
    if (c.exhausted) {
      EXPECT_GE(shortage_records, 1u) << c.what;
      // One record a second at most while the connections wait out their deadlines.
      EXPECT_LE(shortage_records, 100u) << c.what;
    } else {
      EXPECT_EQ(shortage_records, 0u) << c.what;
    }
    // The rest of the program kept descriptors enough for its own work.
    EXPECT_EQ(count_of(log, "Too many open files"), 0u) << c.what;
    EXPECT_LT(log.size(), 256u * 1024) << c.what;
    fs::remove_all(tmpdir / "progent-tx50a" / "logs");
  }
}

}  // namespace
