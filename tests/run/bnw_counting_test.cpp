// Result counting: each result into the current records and the six period counters, the in-memory
// reject codes with their new-results count, the dynamic reject-ratio check, the quantities left
// and the valid serial numbers of the programmer-device server.
#include "run_fixture.h"

#include "base/json_utils.h"
#include "device_server.h"
#include "records/bnw_counter.h"
#include "sites/idevice.h"

namespace {

// The quantity is an object holding the amount and the control mode. Pass and fail are given as
// well, so that a case can start from counts already reached.
Json::Value record_json(const std::string& name, int qty, int ctrl, int pass, int fail) {
  Json::Value js;
  js["name"] = name;
  js["info"] = Json::objectValue;
  js["qty"]["qty"] = qty;
  js["qty"]["ctrl"] = ctrl;
  js["pass"] = pass;
  js["fail"] = fail;
  return js;
}

// Feeds results straight into the counting functions, with no run under way. For the ratio tests
// the order matters: ratio_check() sets the limits, fill_codes() opens a new table and fills it,
// and only then is the check called.
class counting_test : public run_test {
protected:
  // The ratio check's threshold and window, through the environment.
  void ratio_check(const char* threshold, const char* window) {
    set_env("automatic_dynamic_ng_ratio_check", threshold);
    set_env("automatic_dynamic_ng_ratio_valid", window);
    // The environment takes effect when the configuration is loaded, so this has to follow both
    // keys.
    conf_init();
  }
  // A fresh table holding the codes in insertion order.
  static void fill_codes(const std::vector<int>& codes) {
    // Opening discards the rows of the case before. The order of the codes matters, because the
    // check looks at the newest rows only.
    bnw::codes_open();
    for (const int code : codes) bnw::codes_insert("A1_x_SKT1", code);
  }
  static std::vector<int> repeated(int code, int times) { return std::vector<int>(times, code); }
  static std::vector<int> joined(std::vector<int> first, const std::vector<int>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }
};

TEST_F(counting_test, a_result_counts_as_pass_for_code_0_and_as_fail_for_any_other_everywhere) {
  job_new(record_json("job", 10, 0, 0, 0));
  project_new(record_json("project", 10, 0, 0, 0));
  session_new(record_json("session", 10, 0, 0, 0));
  struct count_case {
    int code;
    std::int64_t pass;
    std::int64_t fail;
  };
  // The cases add up in the same records and counters, so each is judged by the difference it
  // makes and not by totals.
  for (const auto& c : std::vector<count_case>{{0, 1, 0}, {7, 0, 1}, {-1, 0, 1}}) {
    SCOPED_TRACE(c.code);
    // The dereference copies the record; a kept pointer would follow the count and show no
    // difference.
    const auto job = *this_job_info();
    const auto project = *this_project_info();
    const auto session = *this_session_info();
    std::vector<counter_values> periods;
    for (const bnw_counter* counter : period_counters()) periods.push_back(counter->values());
    bnw::count_result(c.code);
    EXPECT_EQ(this_job_info()->pass - job.pass, c.pass);
    EXPECT_EQ(this_job_info()->fail - job.fail, c.fail);
    EXPECT_EQ(this_project_info()->pass - project.pass, c.pass);
    EXPECT_EQ(this_project_info()->fail - project.fail, c.fail);
    EXPECT_EQ(this_session_info()->pass - session.pass, c.pass);
    EXPECT_EQ(this_session_info()->fail - session.fail, c.fail);
    for (std::size_t n = 0; n < periods.size(); ++n) {
      EXPECT_EQ(period_counters()[n]->values().pass - periods[n].pass, c.pass) << "period " << n;
      EXPECT_EQ(period_counters()[n]->values().fail - periods[n].fail, c.fail) << "period " << n;
    }
  }
  // Without current records only the period counters count.
  job_reset();
  project_reset();
  session_reset();
  // Read after the records are reset, so the increase below comes from a result that had no record
  // to go to.
  const std::int64_t hourly = period_counters().back()->values().pass;
  bnw::count_result(0);
  EXPECT_EQ(period_counters().back()->values().pass, hourly + 1);
}

TEST_F(counting_test, only_nonzero_codes_are_new_results_and_a_new_table_starts_empty) {
  bnw::codes_open();
  bnw::codes_insert("A1_x_SKT1", 0);
  EXPECT_EQ(bnw::take_new_results(), 0);
  bnw::codes_insert("A1_x_SKT1", 3);
  bnw::codes_insert("A1_x_SKT2", -1);
  bnw::codes_insert("A1_x_SKT3", 0);
  // 3 and -1 count and the 0 does not, which makes 2. Taking the count also clears it, so the next
  // call answers 0.
  EXPECT_EQ(bnw::take_new_results(), 2);
  EXPECT_EQ(bnw::take_new_results(), 0);
  bnw::codes_insert("A1_x_SKT1", 5);
  // Opening the open table closes it first: no row and no count survive.
  EXPECT_EQ(bnw::codes_open(), 0);
  EXPECT_EQ(bnw::take_new_results(), 0);
  ratio_check("0.05", "50");
  bnw::dynamic_ng_ratio_check();
  // The total of 0 rows shows that the reopened table is empty, which the cleared count alone
  // would not.
  EXPECT_EQ(bnw::dynamic_ng_ratio_text(), "0 = 0 / 0");
  bnw::codes_close();
  // Only the error code at the front is compared, so the wording of the message stays free. The
  // refused insert must not raise the count of new results either.
  EXPECT_EQ(raised_by([] { bnw::codes_insert("A1_x_SKT1", 3); }).substr(0, 2), "2 ");
  EXPECT_EQ(bnw::take_new_results(), 0);
}

TEST_F(counting_test, the_ratio_over_the_newest_rows_of_a_full_window_ends_the_run_above_the_threshold) {
  struct ratio_case {
    const char* name;
    const char* threshold;
    const char* window;
    std::vector<int> codes;
    std::string text;
    std::string raised;  // "accepted" or "<code> <info>"
  };
  // The message names the threshold, 0.05 as 5%, whereas the text of the check gives the measured
  // ratio, such as 6 % = 3 / 50.
  const std::string ends = "1 Dynamic NG Ratio counted to 5% in last 50 chips.";
  // The ratio has to exceed the threshold: 3 / 50 is 0.06, which ends the run at 0.05 but not at
  // 0.06. With 49 rows the window is not full, so the nine fails are not even reported. Of 60 rows
  // only the newest 50 count, which leaves ten older fails out. A threshold of 0, or a window of 0
  // or less, switches the check off, and the text is a bare "0".
  const std::vector<ratio_case> cases = {
      {"3 fails in 50", "0.05", "50", joined(repeated(0, 47), {3, 0, 7, 3}), "6 % = 3 / 50", ends},
      {"2 fails in 50", "0.05", "50", joined(repeated(0, 48), {3, 7}), "4 % = 2 / 50", "accepted"},
      {"49 rows", "0.05", "50", joined(repeated(0, 40), repeated(3, 9)), "0 = 0 / 49", "accepted"},
      {"no result counts as a fail", "0.05", "50", joined(repeated(0, 47), repeated(-1, 3)), "6 % = 3 / 50", ends},
      {"older fails outside the window", "0.05", "50", joined(repeated(3, 10), repeated(0, 50)), "0 % = 0 / 50",
       "accepted"},
      {"a fraction equal to the threshold", "0.06", "50", joined(repeated(0, 47), repeated(3, 3)), "6 % = 3 / 50",
       "accepted"},
      {"threshold 0", "0", "50", repeated(3, 60), "0", "accepted"},
      {"window 0", "0.05", "0", repeated(3, 60), "0", "accepted"},
      {"negative window", "0.05", "-1", repeated(3, 60), "0", "accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ratio_check(c.threshold, c.window);
    fill_codes(c.codes);
    // The check comes first because it produces the text that the next line reads.
    EXPECT_EQ(raised_by(bnw::dynamic_ng_ratio_check), c.raised);
    EXPECT_EQ(bnw::dynamic_ng_ratio_text(), c.text);
  }
  // A check that is off runs no query: with no table at all it still answers "0".
  bnw::codes_close();
  ratio_check("0", "50");
  EXPECT_EQ(raised_by(bnw::dynamic_ng_ratio_check), "accepted");
  ratio_check("0.05", "50");
  // Switched on again with no table open, the check raises the error of its query, and the text
  // stays at the "0" of the check before.
  EXPECT_EQ(raised_by(bnw::dynamic_ng_ratio_check).substr(0, 2), "2 ");
  EXPECT_EQ(bnw::dynamic_ng_ratio_text(), "0");
}

TEST_F(counting_test, the_quantity_left_follows_the_control_mode) {
  struct quantity_case {
    int qty, ctrl, pass, fail;
    std::string left;  // the answer, or what is raised
    std::string done;
    std::string will_full;
  };
  // Mode 1 subtracts the fails, 10 - 3 = 7, and ignores the 50 passes; mode 2 subtracts both, 10 -
  // 6 - 4 = 0; mode 0 subtracts the passes, 10 - 12 = -2, so the quantity left can fall below
  // zero. Done holds from zero downwards. An unknown mode raises an error from all three
  // questions.
  const std::vector<quantity_case> cases = {
      {10, 1, 50, 3, "7", "0", "0"},
      {10, 2, 6, 4, "0", "1", "1"},
      {10, 0, 12, 0, "-2", "1", "1"},
      {10, 0, 3, 9, "7", "0", "0"},
      {10, 3, 0, 0, "1 QTY LOGIC FAILURE.", "1 QTY LOGIC FAILURE.", "1 QTY LOGIC FAILURE."},
  };
  // Turns a number, a truth value or an error into one text, so that a single column can hold any
  // of them; std::to_string() writes true as "1".
  const auto answer = [](const auto& question) {
    std::string text;
    const std::string raised = raised_by([&] { text = std::to_string(question()); });
    return raised == "accepted" ? text : raised;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ctrl) + " " + std::to_string(c.pass) + "/" + std::to_string(c.fail));
    job_new(record_json("job", c.qty, c.ctrl, c.pass, c.fail));
    project_new(record_json("project", c.qty, c.ctrl, c.pass, c.fail));
    session_new(record_json("session", c.qty, c.ctrl, c.pass, c.fail));
    // The list needs tuples of one type, so the job, project and session functions have to keep
    // the same signatures.
    for (const auto& questions : {std::make_tuple(job_left, job_done_p, f_job_will_full),
                                  std::make_tuple(project_left, project_done_p, f_project_will_full),
                                  std::make_tuple(session_left, session_done_p, f_session_will_full)}) {
      EXPECT_EQ(answer(std::get<0>(questions)), c.left);
      EXPECT_EQ(answer(std::get<1>(questions)), c.done);
      EXPECT_EQ(answer(std::get<2>(questions)), c.will_full);
    }
  }
}

TEST_F(counting_test, without_a_current_record_every_quantity_question_names_what_is_missing) {
  // The error code is the same 1 that an unknown control mode raises, so the text alone tells the
  // two apart.
  EXPECT_EQ(raised_by([] { job_left(); }), "1 No job.");
  EXPECT_EQ(raised_by([] { job_done_p(); }), "1 No job.");
  EXPECT_EQ(raised_by([] { f_job_will_full(); }), "1 No job.");
  EXPECT_EQ(raised_by([] { project_left(); }), "1 No project.");
  EXPECT_EQ(raised_by([] { project_done_p(); }), "1 No project.");
  EXPECT_EQ(raised_by([] { f_project_will_full(); }), "1 No project.");
  EXPECT_EQ(raised_by([] { session_left(); }), "1 No session.");
  EXPECT_EQ(raised_by([] { session_done_p(); }), "1 No session.");
  EXPECT_EQ(raised_by([] { f_session_will_full(); }), "1 No session.");
}

TEST_F(counting_test, the_valid_serial_numbers_come_from_the_server_and_a_bad_answer_is_a_network_error) {
  device_server_run server;
  set_env("pgng_uri", server.uri().c_str());
  conf_init();
  server.control("valid?count=10");
  EXPECT_EQ(valid_sn_total(), 10);
  EXPECT_EQ(valid_sn_left(), 10);
  EXPECT_FALSE(f_valid_qty_will_reach());
  // Off, the check does not ask the server at all.
  const std::size_t asked = server.requests_with("device/valid").size();
  EXPECT_FALSE(no_enough_valid_sn_p());
  EXPECT_EQ(server.requests_with("device/valid").size(), asked);

  const std::string refusal = "6 Please check connection with device application; ngd.valid().";
  // Three ways to miss the number: "valid" holds a string, the answer is an array, or the object
  // has no such member. The bodies are percent-encoded because they travel inside a query.
  for (const char* answer : {"answer?to=valid&body=%7B%22valid%22%3A%22ten%22%7D", "answer?to=valid&body=%5B%5D",
                             "answer?to=valid&body=%7B%7D"}) {
    SCOPED_TRACE(answer);
    server.control(answer);
    EXPECT_EQ(raised_by([] { valid_sn_total(); }), refusal);
  }
}

TEST_F(counting_test, with_the_server_down_the_serial_numbers_raise_a_network_error_with_the_peer) {
  std::string uri;
  {
    // The server ends with this block, while the copied address outlives it and then leads to
    // nobody.
    const device_server_run server;
    uri = server.uri();
  }
  set_env("pgng_uri", uri.c_str());
  // With the check off, no_enough_valid_sn_p() would answer without asking, and no error would
  // come.
  set_env("automatic_use_valid_sn_check", "true");
  conf_init();
  // Bounds the time each question may spend on a server that does not answer.
  idevice_transfer_limit_set(std::chrono::seconds(5));
  for (const auto& question : std::vector<std::function<void()>>{[] { valid_sn_total(); }, [] { valid_sn_left(); },
                                                                  [] { no_enough_valid_sn_p(); },
                                                                  [] { f_valid_qty_will_reach(); }}) {
    // Caught here rather than through raised_by(), because the error's info has to be searched for
    // "peer".
    try {
      question();
      ADD_FAILURE() << "no error";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_NETWORK);
      EXPECT_TRUE(botex_info_of(e).isMember("peer"));
    }
  }
  // The limit is not tied to this test's objects, so it is set back for the tests that follow in
  // the same process.
  idevice_transfer_limit_set(std::chrono::seconds(100));
}

}  // namespace
