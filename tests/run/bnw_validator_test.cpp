// The warm-up check on the simulated machine (tx50a, simulated card and cameras): which nozzles it
// exercises and in what order, that the simulated card makes it wait for nothing and warn about
// nothing, and what a failing move leaves behind.
#include "machine/holder.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "run/bnw_validator.h"
#include "sim_machine.h"
#include "store/config.h"
#include "vision/zu_vision.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

using call_list = std::vector<std::string>;

std::string put(std::int32_t channel, int state) {
  return "cmmDoPutOne(" + std::to_string(channel) + ", " + std::to_string(state) + ")";
}

struct nozzle_outputs {
  std::int32_t (*cylinder)();
  std::int32_t (*suck)();
  std::int32_t (*puff)();
};
const nozzle_outputs k_outputs[] = {
    {conf_nozzle1_cylinder_o, conf_nozzle1_suck_o, conf_nozzle1_puff_o},
    {conf_nozzle2_cylinder_o, conf_nozzle2_suck_o, conf_nozzle2_puff_o},
    {conf_nozzle3_cylinder_o, conf_nozzle3_suck_o, conf_nozzle3_puff_o},
    {conf_nozzle4_cylinder_o, conf_nozzle4_suck_o, conf_nozzle4_puff_o},
};

// What exercising one nozzle writes: vacuum on, down, blow-off, up, both valves shut.
call_list exercise_of(int nozzle) {
  const nozzle_outputs& o = k_outputs[nozzle];
  return {put(o.puff(), 0), put(o.suck(), 1), put(o.cylinder(), 1), put(o.puff(), 1),
          put(o.suck(), 0), put(o.cylinder(), 0), put(o.puff(), 0), put(o.suck(), 0)};
}

// The writes to the fixed camera's light and the nozzles' outputs, in their order.
call_list watched(const call_list& calls) {
  std::set<std::string> channels = {std::to_string(conf_fixed_camera_light_o())};
  for (const nozzle_outputs& o : k_outputs)
    for (const auto channel : {o.cylinder(), o.suck(), o.puff()}) channels.insert(std::to_string(channel));
  call_list found;
  for (const auto& call : calls) {
    if (call.rfind("cmmDoPutOne(", 0) != 0) continue;
    const std::string channel = call.substr(12, call.find(',') - 12);
    if (channels.count(channel)) found.push_back(call);
  }
  return found;
}

class bnw_validator_test : public sim_machine_test {
protected:
  void SetUp() override {
    sim_machine_test::SetUp();
    // Waits this long would outlast the test's bound: on the simulated card none may happen.
    boot({"tx50a",
          "Tray-to-Tray",
          {{"fixed_camera_light_stable_time", "600000"}, {"automatic_warm_cylinder_wait_time", "600000"}},
          {}});
    // As the program does once the machine is initialised: the head moves only on a homed machine.
    zu_head()->ProbeHome();
    set_machine_safe(true);
    machine->card().record_calls(true);
    machine->card().take_calls();
  }

  // Runs the check on a thread of its own, for at most a minute; what it raised, or "".
  static std::string run_check() {
    auto done = std::async(std::launch::async, [] { return botex_text_of(bnw_validator_run); });
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << "the warm-up check waited";
      done.wait();
    }
    return done.get();
  }

  call_list calls() { return watched(machine->card().take_calls()); }
};

TEST_F(bnw_validator_test, every_empty_nozzle_in_turn_over_the_fixed_camera_without_waits_or_warnings) {
  const std::string light = std::to_string(conf_fixed_camera_light_o());
  const struct {
    const char* name;
    std::vector<int> holding;
    std::vector<int> exercised;
  } cases[] = {
      {"all empty", {}, {0, 1, 2, 3}},
      {"second and fourth hold parts", {1, 3}, {0, 2}},
      {"all hold parts", {0, 1, 2, 3}, {}},
  };
  std::int64_t next_part = 500;
  for (const auto& c : cases) {
    const zu_nozzle_list nozzles = zu_nozzles();
    ASSERT_EQ(nozzles.size(), 4u);
    for (const auto& nozzle : nozzles)
      if (payload_inside_p(*nozzle)) nozzle->Unload();
    for (const int n : c.holding) nozzles[n]->Load(next_part++);

    EXPECT_EQ(run_check(), "") << c.name;

    call_list expected = {put(conf_fixed_camera_light_o(), 1)};
    for (const int n : c.exercised) {
      const call_list one = exercise_of(n);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    expected.push_back(put(conf_fixed_camera_light_o(), 0));
    EXPECT_EQ(calls(), expected) << c.name;
    EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::none) << c.name;
  }
  EXPECT_EQ(machine->log_count("Abnormal air pressure sensor status"), 0u);
}

TEST_F(bnw_validator_test, a_failing_move_ends_the_check_and_leaves_the_fixed_camera_on) {
  // Once the first nozzle has come over the camera, the second reports its cylinder down: the head
  // refuses to move it.
  machine->card().set_input_after(comizoa_entry::cmmIxLineTo, conf_nozzle2_cylinder_sensor_i(), 0);

  EXPECT_EQ(run_check(), "Nozzle is not in proper position.");

  call_list expected = {put(conf_fixed_camera_light_o(), 1)};
  const call_list first = exercise_of(0);
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::footprint);
}

}  // namespace
