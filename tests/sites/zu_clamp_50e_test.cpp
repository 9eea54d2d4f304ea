/*
 * Tests clamps that are driven by outputs of the motion card, with the simulated card in its
 * place. A clamp keeps no state of its own that could differ from the card: IsOn reads the output,
 * and Switch writes it only when it differs. The simulator records the card calls, which lets the
 * tests count writes as well as read states.
 */
#include "machine_env.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "options/options.h"
#include "sites/zu_clamp_50e.h"
#include "sites_fixture.h"

#include <string>
#include <vector>

class clamp_50e_test : public sites_test {
protected:
  void SetUp() override {
    sites_test::SetUp();
    // The configuration must say "fake" before comizoa_init runs, or the simulated card would not
    // be the one in use.
    start("tx50e", {{"comizoa_mounted", "fake"}});
    comizoa_init();
    comizoa_sim::control().record_calls(true);
  }
  void TearDown() override {
    comizoa_sim::control().reset();
    comizoa_uninit();
    sites_test::TearDown();
  }

  // Taking the calls empties the record, so each use returns the writes since the one before.
  static std::vector<std::string> output_writes() {
    return calls_starting(comizoa_sim::control().take_calls(), "cmmDoPutOne");
  }
  // Reads the card directly, so that a clamp's answer is checked against something other than the
  // clamp.
  static cmm_long output(int channel) {
    cmm_long state = 0;
    api_comizoa._cmmDoGetOne(channel, &state);
    return state;
  }
};

TEST_F(clamp_50e_test, each_clamp_drives_its_configured_output) {
  option_clamp_on_wait_set("0");
  option_clamp_off_wait_set("0");
  const struct {
    const char* name;
    int output;
  } clamps[] = {{"Clamp_A1", conf_clamp_a1_clamp_o()},
                {"Clamp_A2", conf_clamp_a2_clamp_o()},
                {"Clamp_B1", conf_clamp_b1_clamp_o()},
                {"Clamp_B2", conf_clamp_b2_clamp_o()}};
  for (const auto& each : clamps) {
    SCOPED_TRACE(each.name);
    CZuClamp_50e clamp(each.name);
    clamp.Switch(true);
    EXPECT_EQ(output(each.output), 1);
    EXPECT_TRUE(clamp.IsOn());
    clamp.Switch(false);
    EXPECT_EQ(output(each.output), 0);
    EXPECT_FALSE(clamp.IsOn());
  }
  EXPECT_EQ(refusal_of([] { CZuClamp_50e clamp("Clamp_C1"); }), "1 No card output for the clamp: Clamp_C1");
}

TEST_F(clamp_50e_test, the_state_is_the_output_as_it_reads_and_a_switch_to_it_writes_nothing) {
  CZuClamp_50e clamp("Clamp_B2");
  const int channel = conf_clamp_b2_clamp_o();
  // Switched by hand: the clamp reads it so, and switching on writes nothing and starts no wait.
  api_comizoa._cmmDoPutOne(channel, 1);
  // Discards the write made by hand just above; otherwise it would count as the clamp's.
  output_writes();
  clamp.Switch(true);
  EXPECT_TRUE(output_writes().empty());
  EXPECT_TRUE(clamp.IsOn());
  api_comizoa._cmmDoPutOne(channel, 0);
  EXPECT_FALSE(clamp.IsOn());
}

TEST_F(clamp_50e_test, after_a_switch_the_state_is_read_once_the_option_time_has_passed) {
  option_clamp_on_wait_set("300");
  CZuClamp_50e clamp("Clamp_A2");
  clamp.Switch(true);
  const auto switched = std::chrono::steady_clock::now();
  EXPECT_TRUE(clamp.IsOn());
  // The clock starts after Switch has returned, when part of the 300 ms may be gone, so 250 ms is
  // asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - switched, std::chrono::milliseconds(250));
  EXPECT_EQ(output_writes().size(), 1u);
}

TEST_F(clamp_50e_test, wait_sleeps_out_the_option_time_of_the_last_switch) {
  CZuClamp_50e clamp("Clamp_B1");
  expect_wait_to_sleep_out_the_last_switchs_time(clamp);
}
