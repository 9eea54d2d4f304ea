// The PLC link of the model as the whole program starts and stops it, with the simulated PLC at the
// far end of a pseudo-terminal pair.
#include "plc_sim.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <string>

namespace fs = boost::filesystem;

namespace {

class program_plc_test : public temp_env_test {
protected:
  fs::path bin() const { return root / "bin"; }

  std::string log_of(const std::string& model) const {
    std::string all;
    const fs::path logs = tmpdir / model / "logs";
    if (fs::is_directory(logs))
      for (const auto& entry : fs::directory_iterator(logs)) all += read_file(entry.path());
    return all;
  }
};

}  // namespace

TEST_F(program_plc_test, the_bootstrap_opens_the_plc_of_the_model_and_the_shutdown_closes_it) {
  const struct {
    const char* name;
    plc_simulator::protocol protocol;
    const char* opened;
    const char* closed;
  } cases[] = {
      {"tx30", plc_simulator::protocol::one_byte, "Creating fp0r", "Destroying fp0r"},
      {"tx50a", plc_simulator::protocol::mewtocol, "start fp0r plc!", "end fp0r plc!"},
  };
  set_env("logger_severity", "0");
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    plc_simulator plc(each.protocol);
    set_env("fp0r_mounted", "real");
    set_env("fp0r_port", plc.slave_path().c_str());
    const process_result run = run_program_and_close(bin(), each.name);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string log = log_of(std::string("progent-") + each.name);
    EXPECT_NE(log.find("open: " + plc.slave_path() + "@9600"), std::string::npos);
    EXPECT_NE(log.find(each.opened), std::string::npos);
    EXPECT_NE(log.find(each.closed), std::string::npos);
    EXPECT_EQ(run.err.find("fp0r"), std::string::npos) << run.err;
  }
}

TEST_F(program_plc_test, a_tx30_whose_plc_port_does_not_open_does_not_start) {
  set_env("fp0r_mounted", "real");
  const std::string port = (root / "no-such-tty").string();
  set_env("fp0r_port", port.c_str());
  const process_result run = run_program(bin(), "tx30");
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("Failed to open PLC/fp0r at port: " + port), std::string::npos) << run.err;
}
