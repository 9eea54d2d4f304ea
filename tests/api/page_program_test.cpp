// The embedded pages in chromium against the program's own API and document root on the simulated
// machine: each case of tests/pages/program_cases.mjs runs in node once the machine is set up as
// the case needs, and what the page stored is read back from the options.
#include "options/options.h"
#include "sim_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class page_program_test : public sim_machine_test {
protected:
  sim_machine& start() {
    sim_machine_setup setup;
    setup.serve_api = true;
    setup.pages = true;
    sim_machine& sim = boot(setup);
    set_env("ZUBAL_API_PORT", std::to_string(sim.api_port()).c_str());
    return sim;
  }

  // Runs the case in node; a failure shows what the case printed.
  void run_case(const std::string& name) {
    program_child node(program_child::other_program{ZUBAL_NODE}, {ZUBAL_PAGE_TESTS_DIR "/program_cases.mjs", name});
    const process_result result = node.wait(100);
    EXPECT_EQ(result.status, 0) << name << ":\n" << result.out << result.err;
  }

  static std::string option(const std::string& name) { return option_get_text(*option_find(name)); }
};

TEST_F(page_program_test, the_machine_page_saves_nothing_while_a_job_runs) {
  start();
  {
    const held_job job;
    run_case("machine_refused_while_busy");
  }
  EXPECT_EQ(option("machine_io"), "Tray-to-Tray");
}

TEST_F(page_program_test, the_machine_page_stores_the_flow_and_the_sizes_it_shows_and_refuses_a_size_that_is_no_number) {
  start();
  const std::string rows = option("io_tray_rows");
  run_case("machine_size_not_a_number");
  EXPECT_EQ(option("io_tray_rows"), rows);
  EXPECT_EQ(option("machine_io"), "Tray-to-Tray");

  run_case("machine_ancillary_rows");
  EXPECT_EQ(option("use_ancillary_tray"), "1");
  EXPECT_EQ(option("io_tray_cols"), "12");
  EXPECT_EQ(option("io_ancillary_tray_rows"), "12");

  run_case("machine_reel_as_input");
  EXPECT_EQ(option("machine_io"), "TapeIn-to-Tray");
}

TEST_F(page_program_test, the_settings_page_stores_what_comes_before_a_refused_value_and_nothing_after) {
  start();
  const std::string gap = option("motion_pp_pick_gap_at_slot");
  const std::string angle = option("io_pick_angle");
  run_case("settings_gap_out_of_range");
  EXPECT_EQ(option("machine_buzz"), "2");
  EXPECT_EQ(option("motion_pp_pick_gap_at_slot"), gap);
  EXPECT_EQ(option("io_pick_angle"), angle);

  run_case("settings_saved");
  EXPECT_EQ(option("clamp_on_wait"), "321");
  EXPECT_EQ(option("motion_pp_pick_gap_at_slot"), gap);
}

}  // namespace
