// The feeder, tray and job-fill actions over HTTP on the simulated machine: the capacities they
// store for the current job, the steps they hand to the feeders, the tray exchange, and what they
// refuse before the job or a medium changes.
#include "actions_fixture.h"

#include "base/json_utils.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_tubein.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_head.h"
#include "records/job.h"
#include "store/config.h"
#include "store/running.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What a medium holds for a job, read from the running store.
struct fill_state {
  // The two stored fields are 64 bits wide and signed, so that -1 can stand for "never stored"
  // beside the real values. For in_use those are 0 and 1.
  std::int64_t capacity;
  std::int64_t in_use;
  std::uint32_t count;
  bool operator==(const fill_state&) const = default;
};

// GoogleTest finds this operator through the namespace of fill_state and prints the three numbers
// when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const fill_state& state) {
  return out << "capacity " << state.capacity << ", in use " << state.in_use << ", count " << state.count;
}

class media_actions_test : public api_actions_test {
protected:
  // The flow decides which feeders and outputs the machine has, so a test picks the one that fits
  // the media it asks for.
  sim_machine& start_flow(const std::string& flow, config_texts options = {}) {
    sim_machine_setup setup = configured({}, std::move(options));
    setup.flow = flow;
    return start(setup);
  }

  static void make_job_current(const std::string& name) {
    // The name goes into the JSON text unescaped, so it must hold no quote or backslash. The job
    // gets an empty info and therefore no fill of its own.
    job_new(string_to_json(R"({"name": ")" + name + R"(", "qty": 100, "info": {}})"));
  }

  // The medium's capacity and switch stored for the job (-1 when never stored) and its count.
  static fill_state state_of(CZio& medium, const std::string& job) {
    // For the job J1 the keys are the medium's tag followed by ".J1.iocap" and ".J1.use_iocap".
    // The count is asked of the medium itself and does not depend on the job name given.
    const std::string prefix = medium.ZioTag() + "." + job + ".";
    return {running_get_int64(prefix + "iocap", -1), running_get_int64(prefix + "use_iocap", -1), medium.Get_Count()};
  }

  // A medium with a capacity of 7 switched off and 3 parts counted, for the current job J1.
  static void prepare(CZio& medium) {
    // A job must be current before this runs, since the values are stored under it. All three
    // differ from what a plain fill of 40 leaves, which is 40, 1, 0, so a change to any one of
    // them shows, and a count that falls from 3 to 0 reveals a reset.
    medium.iocap_set(7);
    medium.use_iocap_set(false);
    medium.Set_Count(3);
  }
};

// The expected state wherever an action must leave the medium alone.
constexpr fill_state prepared{7, 0, 3};

// ---- fill capacity and fill info --------------------------------------------------------------------

TEST_F(media_actions_test, a_fill_text_on_the_tube_input_sets_the_capacity_for_the_current_job_and_resets) {
  start_flow("TubeIn-to-TubeOut");
  make_job_current("J1");
  const std::shared_ptr<CTubeIn> tube = zu_tubein();
  // Acknowledged does not mean applied. A capacity counts only as a whole number that fits an int:
  // 40.0 is taken, while "40", 40.5 and 3000000000 (above 2147483647) are passed over with a true
  // answer and no reset. The tube input also passes over reels. Only a text of the wrong JSON kind
  // or a negative capacity is refused.
  const struct {
    const char* js;
    std::string answer;
    fill_state after;
  } cases[] = {
      {R"({"capacity": 40})", true_answer, {40, 1, 0}},
      {R"({"capacity": 40, "use_capacity": false})", true_answer, {40, 0, 0}},
      {R"({"capacity": 40.0})", true_answer, {40, 1, 0}},
      {R"({"capacity": "40"})", true_answer, prepared},
      {R"({"capacity": 40.5})", true_answer, prepared},
      {R"({"capacity": 3000000000})", true_answer, prepared},
      {R"({"reels": [{"qty": 40}]})", true_answer, prepared},
      {"{}", true_answer, prepared},
      {"null", true_answer, prepared},
      {"[1]", refusal("js is neither a JSON object nor null."), prepared},
      {"5", refusal("js is neither a JSON object nor null."), prepared},
      {R"({"capacity": -1})", refusal("TubeIn1: a capacity cannot be negative (-1)."), prepared},
  };
  for (const auto& c : cases) {
    // Runs before each case, because a case that succeeds leaves 40 and a zero count behind for
    // the next one.
    prepare(*tube);
    EXPECT_EQ(answer("tubein_fill_info", {{"js", c.js}}), c.answer) << c.js;
    EXPECT_EQ(state_of(*tube, "J1"), c.after) << c.js;
  }
  make_job_current("J2");
  EXPECT_EQ(state_of(*tube, "J2").capacity, -1) << "stored for J1 only";
  const Json::Value bad = string_to_json(answer("tubein_fill_info", {{"js", "{"}}));
  // rfind with position 0 tests only how the message begins, so the parser's own wording after the
  // prefix is not fixed here.
  EXPECT_EQ(bad["info"].asString().rfind("bad json: { [ ", 0), 0u) << json_to_string(bad);
  EXPECT_EQ(answer("tubein_fill_info"), refusal("need js."));
}

TEST_F(media_actions_test, the_reels_of_a_tape_add_up_to_its_capacity) {
  start_flow("TapeIn-to-TapeOut");
  make_job_current("J1");
  const std::shared_ptr<CTapeIn> feeder = zu_reelin1();
  const std::shared_ptr<CTapeOut> output = zu_reelout();
  prepare(*feeder);
  // 2000 + 3000 gives 5000; the third reel has no qty and adds nothing. The sum then acts like a
  // given capacity: it is switched on and the count is reset.
  EXPECT_EQ(answer("reelin1_fill_info", {{"js", R"({"reels": [{"qty": 2000}, {"qty": 3000}, {"id": 7}]})"}}),
            true_answer);
  EXPECT_EQ(state_of(*feeder, "J1"), (fill_state{5000, 1, 0}));
  prepare(*output);
  // Without a capacity or reels only the switch changes, and the number 1 is accepted as true. The
  // capacity stays 7 and the count stays 3.
  EXPECT_EQ(answer("reelout_fill_info", {{"js", R"({"use_capacity": 1})"}}), true_answer);
  EXPECT_EQ(state_of(*output, "J1"), (fill_state{7, 1, 3})) << "switched on without a reset";
  EXPECT_EQ(answer("reelout_fill_info", {{"js", "[]"}}), refusal("js is neither a JSON object nor null."));
  // The state to keep is the one the previous fill left, with the switch at 1, not the prepared
  // one.
  EXPECT_EQ(state_of(*output, "J1"), (fill_state{7, 1, 3}));
}

// The capacity's step comes first and stays; the reels' lookup of "qty" in an element that is
// neither an object nor null then fails the text as the JSON library fails it.
TEST_F(media_actions_test, a_reel_that_is_no_object_fails_the_fill_text_after_the_capacity_is_set_and_reset) {
  start_flow("TapeIn-to-TapeOut");
  make_job_current("J1");
  const struct {
    const char* action;
    std::shared_ptr<CZio> medium;
  } media[] = {{"reelin1_fill_info", zu_reelin1()}, {"reelout_fill_info", zu_reelout()}};
  // In the second case the first reel is readable, yet the capacity stays 10 and does not become
  // 4: a sum that fails part way is never stored. The third case has no capacity step, so nothing
  // at all has changed when its array element fails.
  const struct {
    const char* js;
    fill_state after;
  } cases[] = {
      {R"({"capacity": 10, "reels": [5]})", {10, 1, 0}},
      {R"({"capacity": 10, "use_capacity": false, "reels": [{"qty": 4}, "5"]})", {10, 0, 0}},
      {R"({"reels": [[]]})", prepared},
  };
  for (const auto& m : media) {
    for (const auto& c : cases) {
      prepare(*m.medium);
      const http_answer failed = post(m.action, {{"js", c.js}});
      EXPECT_EQ(failed.status_line, "HTTP/1.1 501 Internal error.") << m.action << " " << c.js;
      EXPECT_EQ(failed.body, standard_error("in Json::Value::find(begin, end): requires objectValue or nullValue"))
          << m.action << " " << c.js;
      EXPECT_EQ(state_of(*m.medium, "J1"), c.after) << m.action << " " << c.js;
    }
  }
  // The same bad reel as above, now inside a job fill. Here the capacity of 10 must not take
  // effect first, and J2 must not replace J1 as the current job.
  const char* job = R"({"name": "J2", "qty": 1, "info": {"TapeIn": {"A": {"capacity": 10, "reels": [5]}}}})";
  EXPECT_EQ(answer("job_fill_info", {{"js", job}}),
            standard_error("in Json::Value::find(begin, end): requires objectValue or nullValue"))
      << "a job fill judges every text before it applies one";
  EXPECT_EQ(this_job_info()->name, "J1");
}

TEST_F(media_actions_test, a_fill_capacity_is_set_as_a_fill_text_with_that_capacity_sets_it) {
  start_flow("TubeIn-to-TapeOut");
  make_job_current("J1");
  const struct {
    const char* action;
    std::shared_ptr<CZio> medium;
  } media[] = {{"tubein_fill_capacity", zu_tubein()}, {"reelout_fill_capacity", zu_reelout()}};
  for (const auto& m : media) {
    // The field is converted as std::stoi does it: leading blanks are skipped and reading stops at
    // the first character that is no digit, so " 12 parts" gives 12. Text without a number and
    // 3000000000, which exceeds an int, fail with the library's message, whereas the same large
    // number in a fill text is silently passed over.
    const struct {
      form_fields fields;
      std::string answer;
      fill_state after;
    } cases[] = {
        {{{"capacity", "40"}}, true_answer, {40, 1, 0}},
        {{{"capacity", " 12 parts"}}, true_answer, {12, 1, 0}},
        {{{"capacity", "abc"}}, standard_error("invalid stoi argument"), prepared},
        {{{"capacity", ""}}, standard_error("invalid stoi argument"), prepared},
        {{{"capacity", "3000000000"}}, standard_error("stoi argument out of range"), prepared},
        {{}, refusal("need cap."), prepared},
    };
    for (const auto& c : cases) {
      prepare(*m.medium);
      EXPECT_EQ(answer(m.action, c.fields), c.answer) << m.action;
      EXPECT_EQ(state_of(*m.medium, "J1"), c.after) << m.action << " " << c.answer;
    }
    prepare(*m.medium);
    // Only the code and the word "negative" are checked, which leaves the rest of the message free
    // to differ between the two media.
    const Json::Value negative = string_to_json(answer(m.action, {{"capacity", "-5"}}));
    EXPECT_EQ(negative["code"].asInt(), 1) << json_to_string(negative);
    EXPECT_THAT(negative["error"]["info"].asString(), ::testing::HasSubstr("negative"));
    EXPECT_EQ(state_of(*m.medium, "J1"), prepared) << m.action;
  }
}

TEST_F(media_actions_test, a_medium_the_machine_lacks_is_na_after_the_field_and_the_tray_takes_any_text) {
  start();
  // The rows fix the order of the checks. A missing field is reported before a missing medium
  // (tubeout_fill_capacity without fields), but a missing medium comes before any conversion or
  // parsing: "abc" and "{" both give n/a. The step actions have no required field and so go
  // straight to n/a. The tray does not parse its text, yet still needs the field.
  const action_exchange cases[] = {
      {"reelin1_fill_capacity", {{"capacity", "abc"}}, refusal("n/a")},
      {"reelin2_fill_capacity", {{"capacity", "1"}}, refusal("n/a")},
      {"reelout_fill_capacity", {{"capacity", "1"}}, refusal("n/a")},
      {"tubein_fill_capacity", {{"capacity", "1"}}, refusal("n/a")},
      {"tubeout_fill_capacity", {}, refusal("need cap.")},
      {"reelin1_fill_info", {{"js", "{"}}, refusal("n/a")},
      {"reelin2_fill_info", {{"js", "{}"}}, refusal("n/a")},
      {"reelout_fill_info", {{"js", "{}"}}, refusal("n/a")},
      {"tubein_fill_info", {}, refusal("need js.")},
      {"tubeout_fill_info", {{"js", "{}"}}, refusal("n/a")},
      {"reelin1_step", {{"step", "x"}}, refusal("n/a")},
      {"reelin2_step", {}, refusal("n/a")},
      {"reelout_step", {{"step", "x"}}, refusal("n/a")},
      {"tray_fill_info", {{"js", "{capacity"}}, true_answer},
      {"tray_fill_info", {{"js", "[1]"}}, true_answer},
      {"tray_fill_info", {}, refusal("need js.")},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.action, c.fields), c.answer) << c.action;
}

// ---- steps ------------------------------------------------------------------------------------------

TEST_F(media_actions_test, a_tape_step_count_is_one_without_the_field_converted_strictly_and_at_most_1000) {
  start_flow("TapeIn-to-Tray");
  const std::shared_ptr<CTapeIn> feeder = zu_reelin1();
  // A negative count is accepted and means no steps. The limit includes 1000, and a larger count
  // is refused whole: 5000 runs 0 steps, not the first 1000.
  const struct {
    form_fields fields;
    std::string answer;
    long steps;
  } cases[] = {
      {{}, true_answer, 1},
      {{{"step", " 3abc"}}, true_answer, 3},
      {{{"step", "0"}}, true_answer, 0},
      {{{"step", "-2"}}, true_answer, 0},
      {{{"step", "1000"}}, true_answer, 1000},
      {{{"step", "abc"}}, standard_error("invalid stoi argument"), 0},
      {{{"step", ""}}, standard_error("invalid stoi argument"), 0},
      {{{"step", "99999999999"}}, standard_error("stoi argument out of range"), 0},
      {{{"step", "5000"}}, refusal("At most 1000 steps at once, not 5000."), 0},
  };
  for (const auto& c : cases) {
    // A new recorder for each case keeps the steps of earlier cases out of the count.
    signal_recorder<ZIO_SIG> signals(*feeder);
    EXPECT_EQ(answer("reelin1_step", c.fields), c.answer) << c.answer;
    // The codes are read only after the feeder has finished, so steps still running when the
    // answer arrives are counted too.
    feeder->Wait();
    const std::vector<int> codes = signals.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ZIO_SIG_STEP_BEGIN), c.steps) << c.answer;
  }
}

// ---- trays ------------------------------------------------------------------------------------------

TEST_F(media_actions_test, a_manual_tray_is_ready_and_its_exchange_asks_the_operator_with_the_camera_at_zero) {
  start_homed(configured({}, {{"tray_inf_io", "0"}}));
  EXPECT_EQ(answer("tray_is_ready"), true_answer);
  // Moves the head away from zero first; otherwise the position check at the end would pass even
  // if the exchange moved nothing.
  EXPECT_EQ(answer("head_xyto", {{"x", "50"}, {"y", "60"}}), null_answer);
  // The request to the operator travels as a refusal, so the client sees status 501 although the
  // head has done its part.
  const http_answer exchanged = post("tray_xchg");
  EXPECT_EQ(exchanged.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(exchanged.body, refusal("Please replace the Tray with a new one."));
  const std::shared_ptr<zu_point_t> zero = zu_head()->GetZeroPosition();
  EXPECT_NEAR(zu_head_point().x, zero->x, 0.01);
  EXPECT_NEAR(zu_head_point().y, zero->y, 0.01);
}

TEST_F(media_actions_test, a_stacker_answers_its_ready_input_and_an_exchange_it_never_ends_fails) {
  start_homed(configured({}, {{"tray_inf_io", "1"}}));
  // The input is driven both ways to show that the answer follows its level and is not a fixed
  // value.
  comizoa_sim::set_input(conf_automatictray_ready_i(), 1);
  EXPECT_EQ(answer("tray_is_ready"), true_answer);
  comizoa_sim::set_input(conf_automatictray_ready_i(), 0);
  EXPECT_EQ(answer("tray_is_ready"), false_answer);
  // Nothing in the simulation plays the stacker's side of the exchange, so it cannot complete and
  // the action has to report failure.
  EXPECT_EQ(answer("tray_xchg"), refusal("AutoTray eXchng failed."));
}

TEST_F(media_actions_test, the_tray_actions_on_a_machine_without_a_tray_answer_na_and_move_nothing) {
  sim_machine_setup setup = configured({}, {{"tray_as_trash", "0"}});
  setup.flow = "TapeIn-to-TapeOut";
  start_homed(setup);
  // Guards the premise: with a tray still fitted, the n/a answers below would be testing something
  // else.
  ASSERT_FALSE(zu_tray());
  const zu_point_t before = zu_head_point();
  for (const char* action : {"tray_is_ready", "tray_xchg"}) EXPECT_EQ(answer(action), refusal("n/a")) << action;
  EXPECT_EQ(answer("tray_fill_info", {{"js", "{}"}}), refusal("n/a"));
  EXPECT_NEAR(zu_head_point().x, before.x, 0.01);
  EXPECT_NEAR(zu_head_point().y, before.y, 0.01);
}

// ---- job fill ---------------------------------------------------------------------------------------

TEST_F(media_actions_test, a_job_fill_makes_the_job_current_then_fills_any_then_each_feeders_own_member) {
  start_flow("TapeIn-to-Tray");
  const std::shared_ptr<CTapeIn> first = zu_reelin1();
  const std::shared_ptr<CTapeIn> second = zu_reelin2();
  ASSERT_TRUE(first && second);
  // Attached before the fill, so that it sees the reset of each of the two fills the second feeder
  // gets.
  signal_recorder<ZIO_SIG> resets(*second);
  // No job is current yet; the fill itself creates J1. "any" gives both feeders 500, then "B"
  // replaces it with 300 on the second. "A" is a number, not an object, and is passed over, so the
  // first feeder keeps 500. The TubeIn and Tray members do not disturb the answer.
  EXPECT_EQ(answer("job_fill_info",
                   {{"js", R"({"name": "J1", "qty": 100, "info": {"TapeIn": {"any": {"capacity": 500},
                                 "B": {"capacity": 300}, "A": 5}, "TubeIn": {"any": {"capacity": 50}},
                                 "Tray": {"any": {"capacity": 9}}}})"}}),
            true_answer);
  ASSERT_TRUE(this_job_info());
  EXPECT_EQ(this_job_info()->name, "J1");
  EXPECT_EQ(state_of(*first, "J1"), (fill_state{500, 1, 0}));
  EXPECT_EQ(state_of(*second, "J1"), (fill_state{300, 1, 0}));
  const std::vector<int> codes = resets.codes();
  // Two resets show that "any" was really applied to the second feeder before its own member,
  // which the final capacity of 300 alone could not tell.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), ZIO_SIG_RESET), 2) << "any, then B";
  EXPECT_EQ(answer("job_fill_info", {{"js", R"({"name": "J1", "qty": 5, "info": {}})"}}), true_answer);
  EXPECT_EQ(this_job_info()->qty.qty, 5) << "the job of that name is updated";
}

TEST_F(media_actions_test, a_job_fill_text_refused_anywhere_leaves_the_job_and_the_media_as_they_were) {
  start_flow("TapeIn-to-Tray");
  make_job_current("J1");
  const std::shared_ptr<CTapeIn> first = zu_reelin1();
  const std::shared_ptr<CTapeIn> second = zu_reelin2();
  // A null name counts as missing, while a name of the wrong type gets a message of its own. In
  // the row with "any" 5 and "B" -3, the valid 5 must not reach either feeder. In the last row
  // 2147483647 + 1 is reported as 2147483648, so the sum has to be kept in a type wider than 32
  // bits.
  const struct {
    const char* js;
    std::string answer;
  } refused[] = {
      {"{}", refusal("missing key: name.")},
      {"null", refusal("missing key: name.")},
      {R"({"name": null, "qty": 1, "info": {}})", refusal("missing key: name.")},
      {"[1]", refusal("js is neither a JSON object nor null.")},
      {R"({"name": 5, "qty": 1, "info": {}})", refusal("Need name to create job!")},
      {R"({"name": "J2", "qty": 1})", refusal("Need info to create job!")},
      {R"({"name": "J2", "qty": "1", "info": {}})", refusal("Need quantity to create job!")},
      {R"({"name": "J2", "qty": 1, "info": {"TapeIn": 7}})", refusal("info.TapeIn is neither a JSON object nor null.")},
      {R"({"name": "J2", "qty": 1, "info": 7})", refusal("info is neither a JSON object nor null.")},
      {R"({"name": "J2", "qty": 1, "info": {"TapeIn": {"any": {"capacity": 5}, "B": {"capacity": -3}}}})",
       refusal("TapeIn2 / a capacity of -3 is negative.")},
      {R"({"name": "J2", "qty": 1, "info": {"TapeIn": {"A": {"reels": [{"qty": 2147483647}, {"qty": 1}]}}}})",
       refusal("TapeIn1 / the reels hold 2147483648 parts, more than 2147483647.")},
  };
  for (const auto& r : refused) {
    // Both feeders are set again for each row, so a row that wrongly changed one cannot spoil the
    // rows after it.
    prepare(*first);
    prepare(*second);
    EXPECT_EQ(answer("job_fill_info", {{"js", r.js}}), r.answer) << r.js;
    EXPECT_EQ(this_job_info()->name, "J1") << r.js;
    // Looks in the job records as well: a J2 that was created but not made current would pass the
    // check of the current name.
    EXPECT_FALSE(job_rowid_by_name("J2")) << r.js;
    EXPECT_EQ(state_of(*first, "J1"), prepared) << r.js;
    EXPECT_EQ(state_of(*second, "J1"), prepared) << r.js;
  }
  EXPECT_EQ(answer("job_fill_info"), refusal("need js."));
}

// Without a fitted medium of the kind its member is not read at all.
TEST_F(media_actions_test, a_job_fill_reads_no_member_of_a_kind_the_machine_lacks) {
  start();
  // These members are of kinds that get a text refused when the feeder is fitted, as "TapeIn": 7
  // is on the TapeIn-to-Tray machine. Here they pass, and the job still becomes current.
  EXPECT_EQ(answer("job_fill_info", {{"js", R"({"name": "J1", "qty": 1, "info": {"TubeIn": 7, "TapeIn": "x"}})"}}),
            true_answer);
  EXPECT_EQ(this_job_info()->name, "J1");
  // Even an info that is no object goes through, because it is looked into only for the members of
  // fitted kinds.
  EXPECT_EQ(answer("job_fill_info", {{"js", R"({"name": "J2", "qty": 1, "info": 7})"}}), true_answer);
  EXPECT_EQ(this_job_info()->name, "J2");
}

}  // namespace
