// The rotation axes and the nozzles on the simulated card: queued rotations in their order, the
// degree and pulse conversions, the counters, the cylinder and the valves, the simulated air
// sensor, the shared axis of the two-nozzle heads and the offset slot.
#include "base/ios.h"
#include "motion_fixture.h"
#include "store/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

const std::string ppt_10000 = "head_axis_r_ppt: 10000\n";

// The calls of a journal that ask whether the axis is done ("done?") and those that start a move of
// it, in their order.
std::vector<std::string> rotation_calls(const std::vector<std::string>& calls, int axis) {
  std::vector<std::string> moves;
  for (const auto& call : calls) {
    if (call.rfind(fmt::format("cmmSxIsDone({},", axis), 0) == 0) moves.push_back("done?");
    if (call.rfind(fmt::format("cmmSxMoveToStart({},", axis), 0) == 0) moves.push_back(call);
  }
  return moves;
}

// Polls, a bounded number of times, until the condition holds; false when it never did.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 10000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

TEST_F(motion_test, a_rotation_queues_the_pulses_of_its_angle_and_warns_beyond_180_degrees) {
  start_card("tx50", "fake", ppt_10000);
  CRotateAxis axis(4, 10000);
  sim().record_calls(true);
  EXPECT_EQ(axis.MoveTo(90), 0);
  axis.WaitDone();
  EXPECT_EQ(calls_starting(sim().take_calls(), "cmmSxMoveToStart"),
            std::vector<std::string>{"cmmSxMoveToStart(4, 2500)"});
  EXPECT_EQ(log_count("rotate degree is over 180 degree"), 0u);

  EXPECT_EQ(axis.MoveTo(-181), 0);
  axis.WaitDone();
  EXPECT_EQ(calls_starting(sim().take_calls(), "cmmSxMoveToStart"),
            std::vector<std::string>{fmt::format("cmmSxMoveToStart(4, {})", 10000 * -181.0 / 360)});
  EXPECT_EQ(log_count("rotate degree is over 180 degree: -181"), 1u);
  // The simulated card is where it was sent at once.
  EXPECT_DOUBLE_EQ(axis.Angle(), -181);
}

TEST_F(motion_test, the_angle_is_the_command_counter_in_degrees_without_wrapping) {
  start_card("tx50");
  const CRotateAxis axis(5, 10000);
  for (const auto& [counter, degrees] : {std::pair{5000, 180.0}, std::pair{15000, 540.0}, std::pair{-2500, -90.0}}) {
    api_comizoa._cmmStSetCount(5, 0, counter);
    EXPECT_DOUBLE_EQ(axis.Angle(), degrees) << counter;
  }
  sim().fail_entry(comizoa_entry::cmmStGetPosition, 7);
  EXPECT_EQ(raised_by([&] { axis.Angle(); }), "3 simulated failure of cmmStGetPosition [7];");
}

// Twenty moves queued at once start in their order, each after the one before it has been asked
// whether the axis is done: two moves never run side by side, on the model whose two nozzles share
// one axis (all twenty on axis 3) as on the one with an axis per nozzle (Nozzle1 gets the even ones).
class rotation_order_test : public motion_test, public testing::WithParamInterface<const char*> {};

TEST_P(rotation_order_test, queued_rotations_of_one_axis_run_in_order_one_at_a_time) {
  start_card(GetParam(), "fake", ppt_10000);
  make_head();
  const auto nozzles = zu_nozzles();
  const int axis = nozzles[0]->GetAxis()->axis();
  const bool shared = nozzles[1]->GetAxis() == nozzles[0]->GetAxis();
  sim().record_calls(true);
  for (int i = 1; i <= 20; ++i) nozzles[static_cast<std::size_t>(i % 2)]->RotateTo(i);
  nozzles[0]->RotateWait();
  nozzles[1]->RotateWait();
  const std::vector<std::string> moves = rotation_calls(sim().take_calls(), axis);
  std::vector<std::string> expected;
  for (int i = shared ? 1 : 2; i <= 20; i += shared ? 1 : 2) {
    expected.push_back("done?");
    expected.push_back(fmt::format("cmmSxMoveToStart({}, {})", axis, 10000 * i / 360.0));
  }
  EXPECT_EQ(moves, expected);
}

INSTANTIATE_TEST_SUITE_P(models, rotation_order_test, testing::Values("tx50", "tx50e"));

TEST_F(motion_test, a_failing_queued_rotation_is_only_logged) {
  start_card("tx50");
  CRotateAxis axis(6, 10000);
  sim().fail_entry(comizoa_entry::cmmSxMoveToStart, 4);
  EXPECT_EQ(axis.MoveTo(30), 0);
  axis.WaitDone();
  EXPECT_EQ(log_count("_cmmSxMoveToStart failed."), 1u);
}

// Two threads queue rounds of three moves, each on an axis of its own, and wait for them, while the
// jobs the moves were posted to run on the I/O service at the same time: every wait ends at the last
// angle of its round, and the moves of an axis start in their order, each after asking whether the
// axis is done (two runners of one axis never overlap).
TEST_F(motion_test, moves_queued_and_waited_for_in_a_row_end_at_the_last_angle_in_their_order) {
  start_card("tx50", "fake", ppt_10000);
  constexpr int rounds = 150;
  // Multiples of 9 degrees, whole pulses, each unlike the one before it.
  const auto degrees = [](int round, int step) { return ((round * 3 + step) % 40 - 20) * 9.0; };
  CRotateAxis first(4, 10000);
  CRotateAxis second(5, 10000);
  std::vector<double> first_ends;
  std::vector<double> second_ends;
  const auto turn = [&](CRotateAxis& axis, std::vector<double>& ends) {
    for (int round = 0; round < rounds; ++round) {
      for (int step = 1; step <= 3; ++step) axis.MoveTo(degrees(round, step));
      axis.WaitDone();
      ends.push_back(axis.Angle());
    }
  };
  sim().record_calls(true);
  std::thread other([&] { turn(second, second_ends); });
  turn(first, first_ends);
  other.join();
  const std::vector<std::string> calls = sim().take_calls();

  std::vector<double> last_angles;
  for (int round = 0; round < rounds; ++round) last_angles.push_back(degrees(round, 3));
  EXPECT_EQ(first_ends, last_angles);
  EXPECT_EQ(second_ends, last_angles);
  for (const int axis : {4, 5}) {
    const std::vector<std::string> moves = rotation_calls(calls, axis);
    std::vector<std::string> expected;
    for (int round = 0; round < rounds; ++round) {
      for (int step = 1; step <= 3; ++step) {
        expected.push_back("done?");
        expected.push_back(fmt::format("cmmSxMoveToStart({}, {})", axis, 10000 * degrees(round, step) / 360));
      }
    }
    EXPECT_EQ(moves, expected) << "axis " << axis;
  }
}

// The job on the I/O service has taken the move and waits for the axis to end a slow move first; a
// wait that comes now returns only once that job has started the move and the card has ended it.
TEST_F(motion_test, a_wait_while_a_move_runs_on_the_service_waits_for_that_move) {
  start_card("tx50", "fake", ppt_10000);
  sim().time_moves((tmpdir / "moves.log").string().c_str());
  // 10000 pulses a second, ramps of a millisecond: the first move takes 0.3 s.
  give_pattern(4, {10000, 1e7, 1e7});
  ASSERT_EQ(api_comizoa._cmmSxMoveToStart(4, 3000), 0);
  CRotateAxis axis(4, 10000);
  EXPECT_EQ(axis.MoveTo(90), 0);
  for (int i = 0; i < 10000 && log_count("_cmmSxWaitDone: 4") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(log_count("_cmmSxWaitDone: 4"), 1u) << "the job never took the move";

  axis.WaitDone();
  EXPECT_EQ(log_count("_cmmSxWaitDone/Done: 4"), 1u);
  EXPECT_EQ(done_of(4), 1);
  EXPECT_DOUBLE_EQ(axis.Angle(), 90);
  EXPECT_EQ(comizoa_sim::read_move_log((tmpdir / "moves.log").string()).size(), 2u);
}

// Four threads queue bursts over the four axes of tx50, as the cycle turns every nozzle at once,
// and now and then wait for one axis, while the burst job runs what they leave: on every axis each
// thread's moves start in the order it asked for them, every start right after the query whether
// the axis is done (two runners never overlap), and the axis ends where the last start sent it.
TEST_F(motion_test, bursts_over_every_axis_from_several_threads_start_each_axis_moves_in_order_one_at_a_time) {
  start_card("tx50", "fake", ppt_10000);
  constexpr int threads = 4;
  constexpr int bursts = 60;
  // A move's pulses tell whose it is: thread * 1000 + burst.
  const auto degrees_of = [](int pulses) { return pulses * 360.0 / 10000; };
  std::vector<std::unique_ptr<CRotateAxis>> axes;
  for (int axis = 4; axis <= 7; ++axis) axes.push_back(std::make_unique<CRotateAxis>(axis, 10000));
  sim().record_calls(true);
  std::vector<std::thread> runners;
  for (int thread = 0; thread < threads; ++thread) {
    runners.emplace_back([&, thread] {
      for (int burst = 0; burst < bursts; ++burst) {
        for (const auto& axis : axes) axis->MoveTo(degrees_of(thread * 1000 + burst));
        if (burst % threads == thread) axes[static_cast<std::size_t>(burst) % axes.size()]->WaitDone();
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
  for (const auto& axis : axes) axis->WaitDone();
  const std::vector<std::string> calls = sim().take_calls();

  for (const auto& axis : axes) {
    const std::vector<std::string> moves = rotation_calls(calls, axis->axis());
    std::vector<std::vector<int>> started(threads);
    std::string shape;
    double last = std::nan("");
    for (const std::string& move : moves) {
      shape += move == "done?" ? 'd' : 's';
      if (move == "done?") continue;
      last = std::stod(move.substr(move.find(", ") + 2));
      const int pulses = static_cast<int>(std::lround(last));
      started.at(static_cast<std::size_t>(pulses / 1000)).push_back(pulses % 1000);
    }
    std::string alternating;
    for (int move = 0; move < threads * bursts; ++move) alternating += "ds";
    EXPECT_EQ(shape, alternating) << "axis " << axis->axis();
    std::vector<int> in_order(bursts);
    std::iota(in_order.begin(), in_order.end(), 0);
    for (int thread = 0; thread < threads; ++thread)
      EXPECT_EQ(started[static_cast<std::size_t>(thread)], in_order) << "axis " << axis->axis() << " thread " << thread;
    EXPECT_EQ(position(axis->axis()), last) << "axis " << axis->axis();
  }
}

// With the I/O service stopped nothing runs the posted job: the thread that waits for the axis
// starts the move itself. Once the service runs again, the job left behind lets later moves run
// on the service as before, with nobody waiting for them.
TEST_F(motion_test, a_thread_that_waits_for_an_axis_starts_its_moves_without_the_io_service) {
  start_card("tx50", "fake", ppt_10000);
  CRotateAxis four(4, 10000);
  CRotateAxis five(5, 10000);
  io_service_stop();
  io_service_thread_join();
  four.MoveTo(90);
  five.MoveTo(45);
  four.WaitDone();
  EXPECT_EQ(position(4), 2500);
  five.ZeroCounters();
  EXPECT_EQ(position(5), 0) << "the queued move ran before the counters were zeroed";
  io_service_start();
  four.MoveTo(-90);
  five.MoveTo(180);
  EXPECT_TRUE(eventually([&] { return position(4) == -2500 && position(5) == 5000; }));
}

// The shutdown turns every nozzle back to zero and lets the card library go right after: on a busy
// machine the service takes the queued move only once the library is gone. Its unbound entries
// fail the move, which is logged; the failure must not leave the service's handler and end the
// process.
TEST_F(motion_test, a_rotation_queued_before_the_card_library_is_let_go_is_only_logged) {
  start_card("tx50", "fake", ppt_10000);
  CRotateAxis four(4, 10000);
  io_service_stop();
  io_service_thread_join();
  four.MoveTo(90);
  comizoa_uninit();
  io_service_start();
  const std::string logged = "rotation of axis 4 failed: Found an error with message:\n_cmmSxIsDone == 0";
  EXPECT_TRUE(eventually([&] { return log_count(logged) == 1; }));
}

// Axis 4 is in the middle of a slow move when a burst asks axis 4 and then axis 5 to turn: axis 5
// starts at once, whoever waits for axis 4 and whenever: the caller right after the burst (the move
// of axis 4 then waits in the caller for the end of the motion), nobody till axis 5 has turned (the
// service takes both moves), or another thread that has waited for axis 4 since before the burst
// (and holds the axis while the motion lasts).
TEST_F(motion_test, an_axis_still_in_motion_holds_up_no_other_axis_of_its_burst) {
  start_card("tx50", "fake", ppt_10000);
  enum class waiter { caller_after_the_burst, nobody_till_axis_5_turned, other_thread_before_the_burst };
  for (const waiter who : {waiter::caller_after_the_burst, waiter::nobody_till_axis_5_turned,
                           waiter::other_thread_before_the_burst}) {
    const std::string moves_log = (tmpdir / fmt::format("moves_{}.log", static_cast<int>(who))).string();
    sim().time_moves(moves_log.c_str());
    // 10000 pulses a second: a move of a second and a half.
    give_pattern(4, {10000, 1e7, 1e7});
    ASSERT_EQ(api_comizoa._cmmSxMoveToStart(4, position(4) + 15000), 0);
    for (const int axis : {4, 5}) give_pattern(axis, {1e6, 1e9, 1e9});
    CRotateAxis four(4, 10000);
    CRotateAxis five(5, 10000);
    std::thread other;
    if (who == waiter::other_thread_before_the_burst) {
      sim().record_calls(true);
      other = std::thread([&] { four.WaitDone(); });
      std::vector<std::string> calls;
      EXPECT_TRUE(eventually([&] {
        for (std::string& call : sim().take_calls()) calls.push_back(std::move(call));
        return !calls_starting(calls, "cmmSxWaitDone(4, 1)").empty();
      }));
      sim().record_calls(false);
    }
    const double degrees = 9 * (static_cast<int>(who) + 1);
    four.MoveTo(degrees);
    five.MoveTo(degrees);
    if (who == waiter::caller_after_the_burst) four.WaitDone();
    EXPECT_TRUE(eventually([&] { return position(5) == degrees * 10000 / 360; }));
    if (other.joinable()) other.join();
    four.WaitDone();
    EXPECT_DOUBLE_EQ(four.Angle(), degrees);

    const std::vector<comizoa_sim::logged_move> moves = comizoa_sim::read_move_log(moves_log);
    ASSERT_EQ(moves.size(), 3u);
    const comizoa_sim::logged_move& slow = moves[0];
    EXPECT_EQ(slow.axes, std::vector<int>{4});
    const auto five_moved = std::find_if(moves.begin() + 1, moves.end(),
                                         [](const auto& move) { return move.axes == std::vector<int>{5}; });
    ASSERT_NE(five_moved, moves.end());
    EXPECT_LT(five_moved->start, slow.start + slow.seconds)
        << "axis 5 waited for the motion of axis 4; waiter " << static_cast<int>(who);
  }
}

// A card call that fails under the burst job is logged, once for each move it spoiled, and the
// axes' next moves still run on the service with nobody waiting for them.
TEST_F(motion_test, a_failing_card_call_in_a_burst_is_logged_and_the_next_moves_still_run) {
  start_card("tx50", "fake", ppt_10000);
  CRotateAxis four(4, 10000);
  CRotateAxis five(5, 10000);
  struct failure_case {
    comizoa_entry entry;
    const char* logged;
    double first_degrees;
    double next_degrees;
  };
  const failure_case cases[] = {
      {comizoa_entry::cmmSxIsDone, "_cmmSxIsDone failed.", 36, 72},
      {comizoa_entry::cmmSxMoveToStart, "_cmmSxMoveToStart failed.", 108, 144},
  };
  for (const failure_case& c : cases) {
    sim().fail_entry(c.entry, 5);
    four.MoveTo(c.first_degrees);
    five.MoveTo(c.first_degrees);
    EXPECT_TRUE(eventually([&] { return log_count(c.logged) == 2; })) << c.logged;
    sim().fail_entry(c.entry, 0);
    four.MoveTo(c.next_degrees);
    five.MoveTo(c.next_degrees);
    const double pulses = c.next_degrees * 10000 / 360;
    EXPECT_TRUE(eventually([&] { return position(4) == pulses && position(5) == pulses; })) << c.logged;
    EXPECT_EQ(log_count(c.logged), 2u);
  }
}

TEST_F(motion_test, a_rotation_that_the_card_cannot_take_is_refused_before_it_is_queued) {
  start_card("tx50");
  CRotateAxis axis(4, 10000);
  sim().record_calls(true);
  for (const double degrees : {std::nan(""), std::numeric_limits<double>::infinity(), 1e12}) {
    const std::string refused = raised_by([&] { axis.MoveTo(degrees); });
    EXPECT_EQ(refused.rfind("1 rotate degree ", 0), 0u) << refused;
  }
  axis.WaitDone();
  EXPECT_TRUE(calls_starting(sim().take_calls(), "cmmSxMoveToStart").empty());
}

TEST_F(motion_test, zeroing_the_counters_waits_for_the_queued_moves_and_stops_at_a_failing_first_call) {
  start_card("tx50");
  CRotateAxis axis(4, 10000);
  sim().record_calls(true);
  axis.MoveTo(90);
  axis.ZeroCounters();
  EXPECT_EQ(calls_starting(sim().take_calls(), "cmmS"),
            (std::vector<std::string>{"cmmSxIsDone(4, *)", "cmmSxMoveToStart(4, 2500)", "cmmStSetCount(4, 0, 0)",
                                      "cmmStSetCount(4, 1, 0)"}));
  EXPECT_DOUBLE_EQ(axis.Angle(), 0) << "the queued move ran before the counters were zeroed";
  sim().fail_entry(comizoa_entry::cmmStSetCount, 9);
  EXPECT_EQ(raised_by([&] { axis.ZeroCounters(); }), "3 simulated failure of cmmStSetCount [9];");
  EXPECT_EQ(calls_starting(sim().take_calls(), "cmmStSetCount"), std::vector<std::string>{"cmmStSetCount(4, 0, 0)"});
}

TEST_F(motion_test, the_cylinder_and_the_valves_drive_their_outputs) {
  start_card("tx50");
  make_head();
  const auto nozzle = zu_nozzles()[2];
  nozzle->Down(true, false);
  EXPECT_EQ(output(conf_nozzle3_cylinder_o()), 1);
  EXPECT_TRUE(nozzle->IsDown());
  nozzle->Down(false, false);
  EXPECT_EQ(output(conf_nozzle3_cylinder_o()), 0);
  EXPECT_FALSE(nozzle->IsDown());

  struct valve_case {
    long (CZuNozzle::*operation)();
    bool sucking;
    bool puffing;
  };
  const valve_case cases[] = {{&CZuNozzle::Suck, true, false}, {&CZuNozzle::Puff, false, true}, {&CZuNozzle::Shut, false, false}};
  for (const valve_case& c : cases) {
    sim().record_calls(true);
    ((*nozzle).*c.operation)();
    EXPECT_EQ(nozzle->IsSucking(), c.sucking);
    EXPECT_EQ(nozzle->IsPuffing(), c.puffing);
    // Puff first, suck second: the two are never on together.
    EXPECT_EQ(calls_starting(sim().take_calls(), "cmmDoPutOne"),
              (std::vector<std::string>{fmt::format("cmmDoPutOne({}, {})", conf_nozzle3_puff_o(), c.puffing ? 1 : 0),
                                        fmt::format("cmmDoPutOne({}, {})", conf_nozzle3_suck_o(), c.sucking ? 1 : 0)}));
  }

  EXPECT_TRUE(nozzle->IsCylinderReady());
  comizoa_sim::set_input(conf_nozzle3_cylinder_sensor_i(), 0);
  EXPECT_FALSE(nozzle->IsCylinderReady());
}

TEST_F(motion_test, the_first_delayed_cylinder_move_is_marked_and_the_next_within_a_minute_is_not) {
  start_card("tx50");
  CZuNozzle nozzle("Nozzle1", nullptr);
  nozzle.Up(true, true);
  nozzle.Up(true, true);
  nozzle.Up(true, false);
  EXPECT_EQ(log_count("auto delay: Nozzle1"), 1u);
}

TEST_F(motion_test, the_simulated_air_sensor_follows_its_bounds) {
  start_card("tx50", "fake", "fake_nozzle_issucked_max: 0\nfake_nozzle_isnotsucked_max: 0\n");
  CZuNozzle nozzle("Nozzle1", nullptr);
  for (int draw = 0; draw < 20; ++draw) {
    EXPECT_FALSE(nozzle.IsSucked());
    EXPECT_TRUE(nozzle.IsNotSucked());
  }
}

TEST_F(motion_test, a_nozzle_of_another_name_has_no_channels) {
  start_card("tx50");
  CZuNozzle nozzle("Nozzle5", nullptr);
  EXPECT_EQ(nozzle.GetNozzleId(), -1);
  EXPECT_EQ(CZuNozzle("Nozzle4", nullptr).GetNozzleId(), 3);
  for (const auto& call : std::vector<std::function<void()>>{[&] { nozzle.Suck(); }, [&] { nozzle.Up(true, false); },
                                                             [&] { nozzle.IsCylinderReady(); }})
    EXPECT_EQ(raised_by(call), "1 abnormal nozzle name.");
}

TEST_F(motion_test, a_nozzle_without_axis_reads_0_degrees_and_does_not_rotate) {
  start_card("tx50");
  CZuNozzle nozzle("Nozzle1", nullptr);
  sim().record_calls(true);
  EXPECT_EQ(nozzle.RotateTo(45), 0);
  EXPECT_EQ(nozzle.RotateWait(), 0);
  EXPECT_EQ(nozzle.GetAngle(), 0);
  EXPECT_TRUE(sim().take_calls().empty());
}

TEST_F(motion_test, the_two_nozzles_of_a_shared_axis_turn_together) {
  start_card("tx50e", "fake", ppt_10000);
  make_head();
  const auto nozzles = zu_nozzles();
  ASSERT_EQ(nozzles.size(), 2u);
  nozzles[0]->RotateTo(30);
  nozzles[0]->RotateWait();
  EXPECT_NEAR(nozzles[1]->GetAngle(), 30, 1e-9);
  EXPECT_EQ(nozzles[0]->GetAngle(), nozzles[1]->GetAngle());
  nozzles[1]->RotateBy(15);
  nozzles[1]->RotateWait();
  EXPECT_NEAR(nozzles[0]->GetAngle(), 45, 1e-9);
}

TEST_F(motion_test, a_nozzle_that_holds_a_part_keeps_sucking_and_an_empty_one_is_shut) {
  start_card("tx50");
  make_head();
  const auto nozzle = zu_nozzles()[0];
  nozzle->Suck();
  nozzle->Load(41);
  nozzle->ShutIfEmpty();
  EXPECT_TRUE(nozzle->IsSucking());
  EXPECT_EQ(nozzle->Unload(), 41);
  nozzle->ShutIfEmpty();
  EXPECT_FALSE(nozzle->IsSucking());
}

TEST_F(motion_test, reset_reloads_the_taught_offset_and_zeroes_the_axis) {
  start_card("tx50");
  make_head();
  const auto nozzle = zu_nozzles()[1];
  nozzle->SetOffset(zu_point_t(12.5, -3.25, 0));
  EXPECT_EQ(settings_get_string("Nozzle2_offset.ord", ""), "12.500 -3.250 0.000");
  api_comizoa._cmmStSetCount(5, 0, 1234);
  CZuNozzle fresh("Nozzle2", std::make_shared<CRotateAxis>(5, 12800));
  EXPECT_EQ(fresh.GetOffset().x, 0);
  EXPECT_EQ(fresh.Reset(), 0);
  EXPECT_EQ(fresh.GetOffset().x, 12.5);
  EXPECT_EQ(fresh.GetOffset().y, -3.25);
  EXPECT_EQ(fresh.GetAngle(), 0);
}

TEST_F(motion_test, the_active_nozzles_are_those_that_carry_a_part_whether_used_or_not) {
  start_card("tx50");
  make_head();
  const auto nozzles = zu_nozzles();
  for (const auto& nozzle : nozzles)
    if (nozzle->GetPayloadId() != k_no_parcel) nozzle->Unload();
  EXPECT_EQ(f_count_active_nozzles(), 0);
  nozzles[1]->Load(101);
  nozzles[3]->Load(103);
  nozzles[3]->Use(false);
  nozzles[3]->Sync_Used();
  EXPECT_EQ(f_count_active_nozzles(), 2);
  nozzles[1]->Unload();
  EXPECT_EQ(f_count_active_nozzles(), 1);
  zu_nozzles_set({});
  EXPECT_EQ(f_count_active_nozzles(), 0);
  nozzles[3]->Unload();
}

using real_card_test = motion_test;

TEST_F(real_card_test, on_the_real_card_the_air_sensor_is_read_and_not_drawn) {
  start_card("tx50", "card", "fake_nozzle_issucked_max: 0\nfake_nozzle_isnotsucked_max: 0\n");
  CZuNozzle nozzle("Nozzle2", nullptr);
  EXPECT_FALSE(nozzle.IsSucked());
  EXPECT_TRUE(nozzle.IsNotSucked());
  sim().set_input(conf_nozzle2_air_sensor_i(), 1);
  EXPECT_TRUE(nozzle.IsSucked());
  EXPECT_FALSE(nozzle.IsNotSucked());
}

}  // namespace
