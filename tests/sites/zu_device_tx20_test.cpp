// The tx20 family's site re-seating its sockets with the head's clamp nozzle, on the simulated card.
#include "base/signals.h"
#include "machine/busy_state.h"
#include "machine/zu_socket.h"
#include "motion_fixture.h"
#include "sites/zu_device_tx20.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// 1000 pulses a millimetre; zero_z 0, the axes end at 500 500 50.
const std::string tx20_yaml =
    "head_axis_x_pitch: 10\nhead_axis_y_pitch: 10\nhead_axis_z_pitch: 10\n"
    "head_axis_x_ppt: 10000\nhead_axis_y_ppt: 10000\nhead_axis_z_ppt: 10000\nhead_axis_r_ppt: 10000\n"
    "physical_limit: 500 500 50\nsafe_z: 10\nnorm_z: 7\nzero_z: 0\n";

}  // namespace

class vardex_site_test : public motion_test {
protected:
  void SetUp() override {
    motion_test::SetUp();
    start_card("tx20", "fake", tx20_yaml);
    make_vardex_head();
    set_machine_safe(true);
    option_machine_io_model_set_value("H2");
    site = std::make_shared<CZuDevice_vardex>("A1");
    site->conf_load();
    socket("H1")->set_org(100, 50, 0);
    socket("H2")->set_org(120, 50, 0);
    // The clamp reports open whenever its output is off.
    comizoa_sim::set_input(conf_nozzle1_clamp_sensor_i(), 1);
    sim().record_calls(true);
  }
  void TearDown() override {
    site.reset();
    motion_test::TearDown();
  }

  std::shared_ptr<CSocket> socket(const std::string& name) const {
    return std::static_pointer_cast<CSocket>(site->GetSlotMap().at(name));
  }
  // The clamp output's writes since the last call: "engage" or "release" each.
  std::vector<std::string> clamp_steps() {
    std::vector<std::string> steps;
    const std::string output = fmt::format("cmmDoPutOne({}, ", conf_nozzle1_clamp_o());
    for (const auto& call : calls_starting(sim().take_calls(), output))
      steps.push_back(call == output + "1)" ? "engage" : "release");
    return steps;
  }

  std::shared_ptr<CZuDevice_vardex> site;
};

TEST_F(vardex_site_test, outside_a_pass_of_the_automatic_loop_nothing_moves) {
  site->__correct__({});
  EXPECT_TRUE(sim().take_calls().empty());
  EXPECT_EQ(log_count("A1: trying to lock handler mutex, and do the work."), 1u);
  EXPECT_EQ(log_count("A1: relinquish to next waiter."), 1u);
  EXPECT_EQ(run_token.count(), 1);
}

TEST_F(vardex_site_test, the_sockets_not_ready_are_reseated_in_name_order) {
  const BusyState pass;
  const struct {
    IDevice_ng::flag_map ready;
    std::vector<std::string> steps;
  } cases[] = {
      {{{"H1", true}, {"H2", true}}, {}},
      {{{"H1", true}}, {"engage", "release"}},
      {{}, {"engage", "release", "engage", "release"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.steps.size());
    site->__correct__(each.ready);
    EXPECT_EQ(clamp_steps(), each.steps);
    EXPECT_EQ(run_token.count(), 1);
  }
  // The last socket handled is H2: the nozzle stands over it (1000 pulses a millimetre).
  EXPECT_DOUBLE_EQ(position(0) / 1000.0, 120.0 - zu_nozzles().front()->GetOffset().x);
}

TEST_F(vardex_site_test, a_refused_move_ends_the_correction_and_the_token_comes_back) {
  const BusyState pass;
  socket("H1")->set_org(900, 50, 0);
  site->__correct__({});
  EXPECT_TRUE(clamp_steps().empty()) << "H2 is skipped as well";
  EXPECT_EQ(log_count("A1: all errors inside correction procedure are ignored."), 1u);
  EXPECT_EQ(log_count("A1: relinquish to next waiter."), 1u);
  EXPECT_EQ(run_token.count(), 1);
}

TEST_F(vardex_site_test, a_clamp_that_never_reports_open_only_logs_its_two_waits) {
  const BusyState pass;
  // The move itself needs the clamp open; once the head stands over H2 the sensor stays dark.
  sim().set_input_after(comizoa_entry::cmmIxLineTo, conf_nozzle1_clamp_sensor_i(), 0);
  site->__correct__({{"H1", true}});
  EXPECT_EQ(clamp_steps(), (std::vector<std::string>{"engage", "release"}));
  EXPECT_EQ(log_count("f_wait_for_bool() failed."), 2u);
  EXPECT_EQ(run_token.count(), 1);
}

TEST_F(vardex_site_test, a_failure_of_any_kind_ends_the_correction_without_leaving_it) {
  const BusyState pass;
  // Something the move reaches that fails with what is no standard exception at all.
  const boost::signals2::scoped_connection failing = sig_motion_update.connect([] { throw 7; });
  EXPECT_NO_THROW(site->__correct__({}));
  EXPECT_TRUE(clamp_steps().empty()) << "H2 is skipped as well";
  EXPECT_EQ(log_count("A1: all errors inside correction procedure are ignored."), 1u);
  EXPECT_EQ(log_count("A1: relinquish to next waiter."), 1u);
  EXPECT_EQ(run_token.count(), 1);
}
