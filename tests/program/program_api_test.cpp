// The program with its API server: it binds the fixed ports, so this suite runs alone.
#include "test_env.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/filesystem/operations.hpp>

#include <string>

namespace fs = boost::filesystem;

namespace {

class program_api_test : public temp_env_test {};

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

}  // namespace
