// The step drives that several feeders share, on the card library where a pulse takes its time:
// the two feeders of one drive never pulse at once, though their step jobs run side by side.
#include "media/zio_reelin.h"
#include "media/zio_reelin_ele.h"
#include "media/zio_reelout_io.h"
#include "media_fixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct drive_case {
  const char* drive;
  std::map<std::string, std::string> keys;  // configuration
  std::map<std::string, std::string> options;
  std::function<std::vector<std::shared_ptr<CZio>>()> feeders;
  std::function<std::vector<std::int32_t>()> channels;
  int pulse_state;  // what a pulse writes first; its end writes the other state
  std::function<void(CZio&)> step;
  std::function<void(CZio&)> wait;
};

template <typename Feeder>
std::function<std::vector<std::shared_ptr<CZio>>()> two(const char* kind) {
  return [kind] {
    std::vector<std::shared_ptr<CZio>> made;
    for (const std::string tag : {"1", "2"}) {
      const std::string name = std::string(kind) + tag;
      auto feeder = std::make_shared<Feeder>(name, name);
      feeder->conf_load();
      feeder->Reset();
      made.push_back(feeder);
    }
    return made;
  };
}

const drive_case drive_cases[] = {
    {"tape_in_air",
     {},
     {{"reelin_air_pull_time", "150"}, {"reelin_air_push_time", "0"}},
     two<CTapeIn_air>("TapeIn"),
     [] { return std::vector<std::int32_t>{conf_reelin1_air_step_o(), conf_reelin2_air_step_o()}; },
     0,
     [](CZio& feeder) { dynamic_cast<CTapeIn&>(feeder).Step(); },
     [](CZio& feeder) { dynamic_cast<CTapeIn&>(feeder).Wait(); }},
    {"tape_in_electric",
     {{"reelin_steps", "H150L"}},
     {{"reelin_ele_wait_time", "0"}},
     two<CTapeIn_ele>("TapeIn"),
     [] { return std::vector<std::int32_t>{conf_reelin1_ele_step_o(), conf_reelin2_ele_step_o()}; },
     1,
     [](CZio& feeder) { dynamic_cast<CTapeIn&>(feeder).Step(); },
     [](CZio& feeder) { dynamic_cast<CTapeIn&>(feeder).Wait(); }},
    {"tape_out_io",
     {},
     {{"reelout_timing_high", "150"}, {"reelout_timing_wait", "0"}, {"reelout_timing_timeout", "0"}},
     two<CTapeOut_io>("TapeOut"),
     [] { return std::vector<std::int32_t>{conf_tapeout_io_step_o()}; },
     1,
     [](CZio& feeder) { dynamic_cast<CTapeOut&>(feeder).Step(1); },
     [](CZio& feeder) { dynamic_cast<CTapeOut&>(feeder).Wait(); }},
};

// The most pulses that were under way at the same moment, by the card's journal of output writes.
int most_pulses_at_once(const std::vector<std::string>& calls, const std::vector<std::int32_t>& channels,
                        int pulse_state) {
  int under_way = 0;
  int most = 0;
  for (const std::string& call : calls) {
    for (const std::int32_t channel : channels) {
      const std::string head = "cmmDoPutOne(" + std::to_string(channel) + ", ";
      if (call.rfind(head, 0) != 0) continue;
      under_way += call == head + std::to_string(pulse_state) + ")" ? 1 : -1;
      most = std::max(most, under_way);
    }
  }
  return most;
}

TEST_F(real_card_test, two_feeders_of_one_drive_never_pulse_at_once) {
  card.controls().set_input(conf_tapeout_io_ready_i(), 1);
  card.controls().record_calls(true);
  for (const drive_case& c : drive_cases) {
    SCOPED_TRACE(c.drive);
    configure(c.keys);
    for (const auto& [name, text] : c.options) set_option(name.c_str(), text);
    const auto feeders = c.feeders();
    card.controls().take_calls();
    // Each feeder's jobs run one after another; the two feeders' jobs run side by side.
    for (int round = 0; round < 2; ++round)
      for (const auto& feeder : feeders) c.step(*feeder);
    for (const auto& feeder : feeders) c.wait(*feeder);
    const std::vector<std::string> calls = card.controls().take_calls();
    std::size_t writes = 0;
    for (const std::int32_t channel : c.channels())
      writes += calls_starting(calls, "cmmDoPutOne(" + std::to_string(channel) + ", ").size();
    EXPECT_EQ(writes, 8u) << "four pulses";
    EXPECT_EQ(most_pulses_at_once(calls, c.channels(), c.pulse_state), 1);
  }
}

}  // namespace
