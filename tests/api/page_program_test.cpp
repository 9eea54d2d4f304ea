// The embedded pages in chromium against the program's own API and document root on the simulated
// machine: each case of tests/pages/program_cases.mjs runs in node once the machine is set up as
// the case needs, and what the page stored is read back from the options and the records.
#include "base/build_info.h"
#include "base/json_utils.h"
#include "base/model.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "sim_machine.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the real pages from a node child process and judges them by its exit status and by what
// the program holds afterwards. start() boots the machine with the API and the pages on and has to
// run before run_case(), because it puts the port into the environment the child gets. Cases run
// one after another in a test share one machine, so a later case meets what an earlier one stored.
// Where a page must be refused, the test compares the value with the one before the case.
class page_program_test : public sim_machine_test {
protected:
  sim_machine& start(const std::string& flow = "Tray-to-Tray") {
    sim_machine_setup setup;
    setup.flow = flow;
    setup.serve_api = true;
    setup.pages = true;
    sim_machine& sim = boot(setup);
    // Has to be set before node is launched: a child gets its environment when it starts.
    set_env("ZUBAL_API_PORT", std::to_string(sim.api_port()).c_str());
    return sim;
  }

  // Runs the case in node with the texts it expects; a failure shows what the case printed.
  void run_case(const std::string& name, const std::vector<std::string>& expected = {}) {
    std::vector<std::string> arguments{ZUBAL_PAGE_TESTS_DIR "/program_cases.mjs", name};
    // The case name comes first and the expected texts follow it in the given order, so the script
    // can tell them apart by position.
    arguments.insert(arguments.end(), expected.begin(), expected.end());
    program_child node(program_child::other_program{ZUBAL_NODE}, arguments);
    const process_result result = node.wait(100);
    EXPECT_EQ(result.status, 0) << name << ":\n" << result.out << result.err;
  }

  // Only for names that option_find knows, since its result is dereferenced at once.
  static std::string option(const std::string& name) { return option_get_text(*option_find(name)); }
};

TEST_F(page_program_test, the_machine_page_saves_nothing_while_a_job_runs) {
  start();
  {
    // The job lives for the whole case and ends at the closing brace, before the option is read.
    const held_job job;
    run_case("machine_refused_while_busy");
  }
  EXPECT_EQ(option("machine_io"), "Tray-to-Tray");
}

TEST_F(page_program_test, the_machine_page_stores_the_flow_and_the_sizes_it_shows_and_refuses_a_size_that_is_no_number) {
  start();
  // Read beforehand, so the check after the case does not depend on a default.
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
  // The buzz value was stored although the case as a whole met a refusal: the page's values are
  // not saved as one unit. The gap is the refused value and the pick angle comes after it, so both
  // keep their old text.
  EXPECT_EQ(option("machine_buzz"), "2");
  EXPECT_EQ(option("motion_pp_pick_gap_at_slot"), gap);
  EXPECT_EQ(option("io_pick_angle"), angle);

  run_case("settings_saved");
  EXPECT_EQ(option("clamp_on_wait"), "321");
  // A full save after the refused one leaves the gap at its first value, so the refused number did
  // not linger.
  EXPECT_EQ(option("motion_pp_pick_gap_at_slot"), gap);
}

TEST_F(page_program_test, the_job_page_without_a_job_reads_mi_and_0_and_saves_a_job_with_an_empty_info) {
  start();
  run_case("job_without_a_job");
  const Json::Value job = this_job_json();
  EXPECT_EQ(job["name"].asString(), "J2");
  // Compares the whole object, so an additional member would fail as well as a wrong number.
  EXPECT_EQ(job["qty"], string_to_json(R"({"ctrl": 0, "qty": 5})"));
  EXPECT_EQ(job["info"], Json::Value(Json::objectValue));
}

TEST_F(page_program_test, the_job_page_shows_and_saves_the_capacities_of_the_flows_tape_and_tube) {
  start("TapeIn-to-TubeOut");
  // The tape's capacity of 7 is given without use_capacity, and no tube entry is given at all.
  // After the save the tape has kept its 7 and gained the flag, and the tube has an entry of its
  // own.
  job_new(string_to_json(
      R"({"name": "J1", "qty": {"qty": 50, "ctrl": 0}, "info": {"TapeIn": {"any": {"capacity": 7}}}})"));
  run_case("job_reel_in_to_tube_out");
  const Json::Value job = this_job_json();
  EXPECT_EQ(job["name"].asString(), "J1");
  EXPECT_EQ(job["qty"]["ctrl"].asInt(), 2);
  EXPECT_EQ(job["info"], string_to_json(R"({"TapeIn": {"any": {"capacity": 7, "use_capacity": true}},
                                             "TubeOut": {"any": {"capacity": 9, "use_capacity": false}}})"));
}

TEST_F(page_program_test, the_job_page_saves_nothing_while_a_job_runs) {
  start();
  job_new(string_to_json(R"({"name": "J1", "qty": {"qty": 50, "ctrl": 0}, "info": {}})"));
  {
    const held_job running;
    run_case("job_refused_while_busy");
  }
  EXPECT_EQ(this_job_json()["name"].asString(), "J1");
}

TEST_F(page_program_test, the_information_and_about_pages_show_the_programs_own_answers) {
  start();
  // One argument, not two: the model in capitals, a comma and the revision.
  run_case("information", {boost::algorithm::to_upper_copy(machine_model()) + "," + build_revision()});
  run_case("about", {machine_model()});
}

TEST_F(page_program_test, the_reports_page_shows_the_sessions_job_and_project_of_the_last_seven_days) {
  start();
  // The name carries tags on purpose. The case gets the same characters as its expected text, tags
  // included.
  job_new(string_to_json(R"({"name": "Job <b>1</b>", "qty": {"qty": 10, "ctrl": 0}, "info": {"lot": "L1"}})"));
  project_new(string_to_json(R"({"name": "P1", "qty": 10, "info": {}})"));
  Json::Value session = string_to_json(R"({"name": "S1", "qty": 1, "info": {}})");
  // The session points to its job and project by rowid, so both have to be created first and be
  // the current ones here.
  session["jid"] = this_job_json()["rowid"];
  session["pid"] = this_project_json()["rowid"];
  session_new(session);
  run_case("reports", {"Job <b>1</b>", "P1"});
}

}  // namespace
