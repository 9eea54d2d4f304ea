// Motion start-up and shutdown, the axis set-up of the models, the speed profiles and the card's
// error texts, on the simulated card with its call journal.
#include "base/signals.h"
#include "lua/scriptify.h"
#include "motion_fixture.h"
#include "options/options.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The calls of the journal whose text starts with the prefix.
std::vector<std::string> calls_starting(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& call : calls)
    if (call.rfind(prefix, 0) == 0) found.push_back(call);
  return found;
}

std::vector<std::string> linear_axis_calls(int axis) {
  const std::string a = std::to_string(axis);
  std::vector<std::string> calls = {"cmmCfgSetOutMode(" + a + ", 4)", "cmmCfgSetUnitDist(" + a + ", 1)",
                                    "cmmCfgSetUnitSpeed(" + a + ", 1)", "cmmCfgSetInMode(" + a + ", 2, 0)"};
  for (int property = 0; property < 29; ++property)
    calls.push_back("cmmCfgSetMioProperty(" + a + ", " + std::to_string(property) + ", " + (property ? "0" : "1") + ")");
  for (const char* rest : {"cmmCfgSetSoftLimit(#, 0, -99999999, 99999999)", "cmmHomeSetConfig(#, 1, 0, 10000, 1000)",
                           "cmmHomeSetSpeedPattern(#, 2, 10000, 100000, 100000, 1000)", "cmmCfgSetSpeedRange(#, 655350)",
                           "cmmSxOptSetIniSpeed(#, 0)", "cmmCfgSetSpeedPattern(#, 2, 10000, 100000, 100000)",
                           "cmmIntSetMask(#, 0)"}) {
    std::string call = rest;
    call.replace(call.find('#'), 1, a);
    calls.push_back(call);
  }
  return calls;
}

TEST_F(motion_test, each_model_sets_up_its_gantry_and_its_rotation_axes) {
  struct layout_case {
    int model_id;
    std::vector<int> axes;
  };
  start("tx50");
  comizoa_init();
  sim().record_calls(true);
  for (const layout_case& c : std::vector<layout_case>{{110, {0, 1, 2}},
                                                       {111, {0, 1, 2}},
                                                       {8, {0, 1, 2, 3}},
                                                       {23, {0, 1, 2, 3}},
                                                       {22, {0, 1, 2, 4, 5, 6, 7}},
                                                       {31, {0, 1, 2, 4, 5, 6, 7}}}) {
    const std::size_t logged = log_count("setting up axis ");
    motion_setup_axes(c.model_id);
    EXPECT_EQ(log_count("setting up axis "), logged + c.axes.size()) << c.model_id;
    const auto calls = sim().take_calls();
    std::vector<int> set_up;
    for (const auto& call : calls_starting(calls, "cmmCfgSetOutMode(")) set_up.push_back(call[17] - '0');
    EXPECT_EQ(set_up, c.axes) << c.model_id;
    EXPECT_EQ(calls.size(), c.axes.size() * 40) << c.model_id;
  }
}

TEST_F(motion_test, a_linear_and_a_rotation_axis_get_their_twelve_steps) {
  start_card("tx50");
  sim().record_calls(true);
  setup_linear_axis(1);
  EXPECT_EQ(sim().take_calls(), linear_axis_calls(1));
  setup_rotation_axis(5);
  const auto rotation = sim().take_calls();
  ASSERT_EQ(rotation.size(), 40u);
  EXPECT_EQ(rotation[0], "cmmCfgSetOutMode(5, 0)");
  EXPECT_EQ(rotation[3], "cmmCfgSetInMode(5, 4, 0)");
  for (int property = 0; property < 29; ++property)
    EXPECT_EQ(rotation[4 + property], "cmmCfgSetMioProperty(5, " + std::to_string(property) + ", 0)");
  const std::vector<std::string> linear = linear_axis_calls(5);
  EXPECT_EQ(std::vector<std::string>(rotation.begin() + 33, rotation.end()),
            std::vector<std::string>(linear.begin() + 33, linear.end()));
}

TEST_F(motion_test, motion_init_brings_the_card_up_in_order) {
  start_card("tx50");
  sim().record_calls(true);
  motion_init();
  const auto calls = sim().take_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "cmmGnDeviceLoad(1, *)");
  const std::vector<std::string> tail(calls.end() - 12, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"cmmAdvGetNumAvailAxes(*)", "cmmAdvGetNumDefinedAxes(*)",
                                            "cmmIntSetMask(0, 1)", "cmmIntSetMask(1, 1)", "cmmIntSetMask(2, 1)",
                                            "cmmIntSetMask(3, 1)", "cmmIntSetMask(4, 1)", "cmmIntSetMask(5, 1)",
                                            "cmmIntSetMask(6, 1)", "cmmIntSetMask(7, 1)", "cmmIntHandlerEnable(1)",
                                            "cmmIntHandlerSetup(2, *, 0, *)"}));
  EXPECT_EQ(calls_starting(calls, "cmmGnSetServoOn").size(), 0u) << "the simulated card reports no axes";
  const std::string text = log->text();
  EXPECT_NE(text.find("_cmmAdvGetNumAvailAxes(0), _cmmAdvGetNumDefinedAxes(0)."), std::string::npos);
  EXPECT_EQ(text.find("Found and loading ems."), std::string::npos);
  EXPECT_EQ(text.find("Axis number is not matched."), std::string::npos);

  motion_uninit();
  EXPECT_EQ(sim().take_calls(), (std::vector<std::string>{"cmmIntHandlerEnable(0)", "cmmAdvGetNumAvailAxes(*)",
                                                          "cmmAdvGetNumDefinedAxes(*)", "cmmGnDeviceUnload()"}));
}

TEST_F(motion_test, the_extra_motion_script_of_the_current_directory_is_run_with_json_at_hand) {
  start_card("tx50");
  enter_directory(root / "started_in");
  std::ofstream("machine50_extra_motion_setup.lua") << "logi(JSON.encode({a=1}))\n"
                                                    << "logi('decoded: ' .. tostring(pcall(JSON.decode, '{')))\n";
  lua_init();
  motion_init();
  lua_release();
  EXPECT_EQ(log_count("Found and loading ems."), 1u);
  EXPECT_EQ(log_count(" - {\"a\":1}\n"), 1u);
  EXPECT_EQ(log_count("decoded: false"), 1u);
}

TEST_F(motion_test, differing_axis_counts_fail_unless_the_check_is_ignored) {
  for (const bool ignored : {false, true}) {
    set_env("motion_ignore_axis_check", ignored ? "true" : "false");
    start_card("tx50");
    sim().set_axis_counts(6, 8);
    sim().record_calls(true);
    const char* const warnings[] = {"Axis number is not matched.", "defined number: 8", "Available number: 6"};
    std::vector<std::size_t> before;
    for (const char* warning : warnings) before.push_back(log_count(warning));
    const std::string outcome = raised_by(motion_init);
    EXPECT_EQ(outcome, ignored ? "accepted" : "1 Motion / cmmGnInitFromFile(conf.c_str()) != cmERR_NONE");
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(log_count(warnings[i]), before[i] + 1) << warnings[i];
    const auto servos = calls_starting(sim().take_calls(), "cmmGnSetServoOn");
    if (ignored)
      EXPECT_EQ(servos, (std::vector<std::string>{"cmmGnSetServoOn(0, 1)", "cmmGnSetServoOn(1, 1)", "cmmGnSetServoOn(2, 1)",
                                                  "cmmGnSetServoOn(3, 1)", "cmmGnSetServoOn(4, 1)", "cmmGnSetServoOn(5, 1)"}));
    else
      EXPECT_TRUE(servos.empty());
    comizoa_sim::control().reset();
    comizoa_uninit();
    log.reset();
    db_settings_close();
  }
}

TEST_F(motion_test, a_failing_set_up_step_raises_the_cards_error) {
  start_card("tx50");
  sim().fail_entry(comizoa_entry::cmmHomeSetConfig, -1037);
  sim().record_calls(true);
  EXPECT_EQ(raised_by(motion_init), "3 simulated failure of cmmHomeSetConfig [-1037];");
  const auto calls = sim().take_calls();
  EXPECT_EQ(calls.back(), "cmmErrGetString(-1037, *, 1000)");
  EXPECT_TRUE(calls_starting(calls, "cmmCfgSetSpeedRange").empty()) << "no step after the failing one";

  sim().fail_entry(comizoa_entry::cmmHomeSetConfig, 0);
  sim().fail_entry(comizoa_entry::cmmGnDeviceLoad, 12);
  EXPECT_EQ(raised_by(motion_init), "3 simulated failure of cmmGnDeviceLoad [12];");
}

TEST_F(motion_test, motion_without_a_card_is_refused_at_start_and_quiet_at_shutdown) {
  start("tx50");
  EXPECT_EQ(raised_by(motion_init), "1 _cmmGnDeviceLoad == 0");
  motion_uninit();
  EXPECT_EQ(raised_by([] { motion_setup_axes(0); }), "1 Motion will not be initialized properly for machine::50");
}

TEST_F(motion_test, the_interrupt_handler_raises_the_motion_update) {
  start("tx50");
  int updates = 0;
  const boost::signals2::scoped_connection counting = sig_motion_update.connect([&] { ++updates; });
  motion_interrupt_handler(nullptr);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(log_count(" *motion error callback* "), 1u);
}

// ---- speed profiles ----

TEST_F(motion_test, profile_texts_are_read_field_by_field) {
  start("tx50");
  struct text_case {
    const char* text;
    std::string outcome;
    bool fatal_logged;
  };
  const auto outcome_of = [](const std::string& text) {
    try {
      const axis_speed_t speed = parse_axis_speed(text);
      return fmt::format("{} {} {} {}", speed.mode, speed.spd, speed.acc, speed.dec);
    } catch (const botex& e) {
      return "botex " + botex_info_of(e)["info"].asString();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  for (const text_case& c : std::vector<text_case>{
           {"-1 0.1 0.1 0.1", "-1 0.1 0.1 0.1", false},
           {"2\t0.5 0.25\t1", "2 0.5 0.25 1", false},
           {"+3 1 1 1", "3 1 1 1", false},
           {"-1  0.1 0.1 0.1", "invalid stod argument", true},
           {"-1 0.1 0.1 0.1 9", "-1 0.1 0.1 0.1", true},
           {"-1 0.1 0.1", "botex unexpected axis speed conf \"-1 0.1 0.1\"", true},
           {"", "botex unexpected axis speed conf \"\"", true},
           {"x 0.1 0.1 0.1", "invalid stoi argument", false},
           {"-1 0.1 fast 0.1", "invalid stod argument", false},
           {"99999999999 1 1 1", "stoi argument out of range", false},
       }) {
    const std::size_t fatal = log_count("check vs.size() == 4 failed. ");
    EXPECT_EQ(outcome_of(c.text), c.outcome) << '"' << c.text << '"';
    EXPECT_EQ(log_count("check vs.size() == 4 failed. "), fatal + (c.fatal_logged ? 1 : 0)) << '"' << c.text << '"';
  }
}

TEST_F(motion_test, the_speed_option_picks_the_profile_of_each_axis) {
  start("tx50", "fake",
        "speed_slow_axis_x_cfg : \"1 0.11 0.12 0.13\"\n"
        "speed_medium_axis_x_cfg : \"2 0.21 0.22 0.23\"\n"
        "speed_fast_axis_x_cfg : \"3 0.31 0.32 0.33\"\n"
        "speed_medium_axis_y_cfg : \"4 0.4 0.4 0.4\"\n"
        "speed_medium_axis_z_cfg : \"5 0.5 0.5 0.5\"\n"
        "speed_medium_axis_r_cfg : \"6 0.6 0.6 0.6\"\n");
  EXPECT_EQ(axis_speed_x(), axis_speed_t(1, 0.11, 0.12, 0.13));
  option_machine_speed_set("1");
  EXPECT_EQ(axis_speed_x(), axis_speed_t(2, 0.21, 0.22, 0.23));
  EXPECT_EQ(axis_speed_y(), axis_speed_t(4, 0.4));
  EXPECT_EQ(axis_speed_z(), axis_speed_t(5, 0.5));
  EXPECT_EQ(axis_speed_r(), axis_speed_t(6, 0.6));
  option_machine_speed_set("2");
  EXPECT_EQ(axis_speed_x(), axis_speed_t(3, 0.31, 0.32, 0.33));
  option_machine_speed_set("0");
  EXPECT_EQ(axis_speed_x(), axis_speed_t(1, 0.11, 0.12, 0.13));
  EXPECT_EQ(axis_speed_t(-1, 1.0, 2.0, 4.0) * axis_ratio_t(0.5, 0.25, 2.0), axis_speed_t(-1, 0.5, 0.5, 8.0));
}

TEST_F(motion_test, a_profile_of_another_field_count_logs_at_every_read) {
  start("tx50", "fake", "speed_slow_axis_x_cfg : \"-1 0.1 0.1 0.1 9\"\n");
  for (std::size_t read = 1; read <= 3; ++read) {
    EXPECT_EQ(axis_speed_x(), axis_speed_t(-1, 0.1));
    EXPECT_EQ(log_count("check vs.size() == 4 failed. "), read);
  }
}

TEST_F(motion_test, a_profile_scales_the_axis_limits_and_refuses_what_would_stall_it) {
  start_card("tx50", "fake",
             "AXIS_3 :\n  VELOC_LIMIT : 500000\n  ACCEL_LIMIT : 3000000\n  DECEL_LIMIT : 3000000\n"
             "AXIS_4 :\n  VELOC_LIMIT : 1000\n  ACCEL_LIMIT : 3000000\n  DECEL_LIMIT : 3000000\n");
  sim().record_calls(true);
  set_axis_speed(3, parse_axis_speed("-1 0.1 0.1 0.1"));
  EXPECT_EQ(sim().take_calls(), std::vector<std::string>{"cmmCfgSetSpeedPattern(3, -1, 50000, 300000, 300000)"});

  const std::string fatal = "1 This is a fatal error!\nspd <= 100.0 || acc <= 100.0 || dec <= 100.0";
  EXPECT_EQ(raised_by([] { set_axis_speed(4, axis_speed_t(-1, 0.1)); }), fatal);
  EXPECT_EQ(log_count("1000, 3000000, 3000000 x 0.1, 0.1, 0.1 => 100, 300000, 300000."), 1u);
  for (const double factor : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1.0})
    EXPECT_EQ(raised_by([&] { set_axis_speed(3, axis_speed_t(-1, 0.1, factor, 0.1)); }), fatal) << factor;
  EXPECT_TRUE(sim().take_calls().empty()) << "a refused profile never reaches the card";

  EXPECT_EQ(raised_by([] { set_axis_speed(8, axis_speed_t(-1, 1.0)); }), "1 no limits for axis 8");
  sim().fail_entry(comizoa_entry::cmmCfgSetSpeedPattern, 7);
  EXPECT_EQ(raised_by([] { set_axis_speed(3, axis_speed_t(-1, 0.1)); }), "3 simulated failure of cmmCfgSetSpeedPattern [7];");
}

TEST_F(motion_test, the_last_error_text_is_the_cards_message_and_code) {
  start_card("tx50");
  EXPECT_EQ(motion_last_error_info()["info"].asString(), " [0];");
  check_motion_result(0);
  sim().fail_entry(comizoa_entry::cmmSxStop, -3);
  EXPECT_EQ(api_comizoa._cmmSxStop(0, 0, 0), -3);
  EXPECT_EQ(raised_by([] { check_motion_result(-3); }), "3 simulated failure of cmmSxStop [-3];");
}

}  // namespace
