// The pieces the teaching pages' automatic operations share: the nozzle z offsets text, and the
// clamp wait on the simulated tx30, whose clamps answer through the PLC.
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "sim_machine.h"
#include "ui/positioning/spot_operations.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Checks two helpers used by the teaching pages. parse_z_offsets turns an option text into four
// doubles or raises an error; switch_clamp_and_wait switches a clamp, waits for its answer through
// the PLC and returns whether it came, showing a box when it did not. The second needs a booted
// machine and a prompter, which clamp_wait_test sets up.
TEST(spot_operations, z_offsets_are_four_finite_numbers_between_single_separators) {
  EXPECT_EQ(parse_z_offsets("0.0 0.0 0.5 0.0"), (std::array<double, 4>{0, 0, 0.5, 0}));
  // A tab separates as well as a space, and 3e-1 reads as 0.3.
  EXPECT_EQ(parse_z_offsets("1\t-2 3e-1 4"), (std::array<double, 4>{1, -2, 0.3, 4}));
  for (const char* text : {"0.0 0.0 0.5", "0 0 0 0 0", "0  0 0 0", "0 0 0 x", "0 0 0 1.5mm", "0 0 0 inf", ""})
    EXPECT_EQ(raised_by([text] { parse_z_offsets(text); }), "1 abnormal position conf") << '"' << text << '"';
}

class clamp_wait_test : public sim_machine_test {
protected:
  void SetUp() override {
    sim_machine_test::SetUp();
    boot({"tx30", "Tray-to-Tray", {}, {}});
    boxes.gui_loop_started();
    ASSERT_FALSE(zu_clamps().empty());
    clamp = zu_clamps().begin()->second;
  }

  window_system windows;
  scripted_presenter presenter;
  prompter boxes{windows, presenter, presenter};
  std::shared_ptr<CZuClamp> clamp;
};

TEST_F(clamp_wait_test, a_clamp_that_answers_is_waited_for_and_a_silent_plc_gives_up_after_two_seconds) {
  EXPECT_TRUE(switch_clamp_and_wait(*clamp, true, boxes));
  EXPECT_TRUE(clamp->IsOn());
  EXPECT_TRUE(switch_clamp_and_wait(*clamp, false, boxes));
  EXPECT_TRUE(presenter.boxes().empty());

  machine->plc()->set_fault(plc_simulator::fault::silence);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(switch_clamp_and_wait(*clamp, true, boxes));
  // Only a lower bound is checked on the real clock, so a slow test run cannot fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | plc is not responding."});
  EXPECT_EQ(presenter.boxes().back().box.icon, box_icon::error);
}

}  // namespace
