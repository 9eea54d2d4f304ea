// The motion tests' machine: a model selected in the temporary home of temp_env_test, its
// configuration loaded (comizoa_mounted "fake" unless a test says otherwise), a settings file for
// the options, the log captured at trace level; the card bound by the test itself.
//
// make_head builds the model's nozzles and the head into the registry as the aggregate does, with
// the session database open for what the nozzles hold; make_vardex_head the clamp nozzle and the
// head of the vardex family, for a model id that need not be the selected one.
//
// The simulated card's controls reach the card in this process, or the one inside the test library
// "cmmsdk.dll" for the real-card fixtures. At the end the re-check is stopped, the card released and
// the simulated card put back as at the start of the process.
#pragma once

#include "base/botex.h"
#include "base/model.h"
#include "base/paths.h"
#include "bound_card.h"
#include "log_capture.h"
#include "machine_env.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_head.h"
#include "motion/zu_head_tx20.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "settings_fixture.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class motion_test : public settings_file_test {
protected:
  void TearDown() override {
    zu_head_set(nullptr);
    zu_nozzles_set({});
    if (m_session_open) db_s_close();
    stop_machine_safe_update();
    set_machine_safe(false);
    m_card.release();
    comizoa_sim::control().reset();
    comizoa_uninit();
    log.reset();
    settings_file_test::TearDown();
  }

  // Selects the model, writes the YAML text (when given) as its configuration file, loads the
  // configuration (comizoa_mounted from the environment unless `card` is empty) and opens the
  // settings. Does not bind the card.
  void start(const std::string& model, const std::string& card = "fake", const std::string& yaml = "") {
    set_env("comizoa_mounted", card.empty() ? nullptr : card.c_str());
    select_model(model);
    log.emplace();
    if (!yaml.empty()) write_configuration(yaml);
    conf_init();
    db_settings_init();
    // The settings caches live for the whole test program: what a test before this one set must
    // not be read instead of this test's fresh file.
    settings_forget([](const std::string&) { return true; });
  }

  // start, then comizoa_init.
  void start_card(const std::string& model, const std::string& card = "fake", const std::string& yaml = "") {
    start(model, card, yaml);
    comizoa_init();
  }

  // "Nozzle1" ... of the model (rotation axes 4 to 7 one each, or axis 3 shared, with
  // head_axis_r_ppt) and the head, in the registry, its axes set up.
  std::shared_ptr<CZuHead> make_head() {
    open_session();
    const model_facts& facts = machine_facts();
    zu_nozzle_list nozzles;
    std::shared_ptr<CRotateAxis> shared;
    if (facts.motion_axes == motion_axes_t::rotation_on_3) shared = std::make_shared<CRotateAxis>(3, conf_head_axis_r_ppt());
    for (int n = 0; n < facts.nozzle_count; ++n) {
      std::shared_ptr<CRotateAxis> axis = shared;
      if (facts.motion_axes == motion_axes_t::rotation_on_4_to_7)
        axis = std::make_shared<CRotateAxis>(4 + n, conf_head_axis_r_ppt());
      nozzles.push_back(std::make_shared<CZuNozzle>("Nozzle" + std::to_string(n + 1), axis));
    }
    auto head = std::make_shared<CZuHead>();
    zu_head_set(head);
    zu_nozzles_set(nozzles);
    head->setup_axes();
    return head;
  }

  // "Nozzle1" as the clamp nozzle (on rotation axis 3 where the model has it) and the vardex head
  // choosing its procedures by `model`, in the registry, its axes set up.
  std::shared_ptr<CZuHead_vardex> make_vardex_head(CZuHead_vardex::model_source model = machine_code) {
    open_session();
    std::shared_ptr<CRotateAxis> axis;
    if (model_facts_of(model()).motion_axes == motion_axes_t::rotation_on_3)
      axis = std::make_shared<CRotateAxis>(3, conf_head_axis_r_ppt());
    auto head = std::make_shared<CZuHead_vardex>(model);
    zu_head_set(head);
    zu_nozzles_set({std::make_shared<CZuNozzle_vardex>("Nozzle1", axis)});
    head->setup_axes();
    return head;
  }

  // The controls of the simulated card that the entry table is bound to.
  const comizoa_sim::controls& sim() { return m_card.controls(); }

  std::int32_t input(std::int32_t channel) {
    cmm_long state = -1;
    api_comizoa._cmmDiGetOne(channel, &state);
    return state;
  }
  std::int32_t output(std::int32_t channel) {
    cmm_long state = -1;
    api_comizoa._cmmDoGetOne(channel, &state);
    return state;
  }
  double position(std::int32_t axis) {
    double at = -1.0;
    api_comizoa._cmmStGetPosition(axis, 0, &at);
    return at;
  }

  // How often the text stands in the log.
  std::size_t log_count(const std::string& text) const { return log->count(text); }

  std::optional<log_capture> log;

private:
  void open_session() {
    if (!m_session_open) db_s_init();
    m_session_open = true;
  }

  bound_card m_card;
  bool m_session_open = false;
};

// The journal entry of the speed pattern set_axis_speed gives the axis for the profile.
inline comizoa_sim::speed_pattern card_pattern(int axis, const axis_speed_t& profile) {
  const axis_limit_t& limit = conf_axis_limits().at(static_cast<std::size_t>(axis));
  return {limit.veloc_limit * profile.spd, limit.accel_limit * profile.acc, limit.decel_limit * profile.dec};
}
inline std::string speed_pattern_call(int axis, const axis_speed_t& profile) {
  const comizoa_sim::speed_pattern pattern = card_pattern(axis, profile);
  return fmt::format("cmmCfgSetSpeedPattern({}, {}, {}, {}, {})", axis, profile.mode, pattern.speed,
                     pattern.acceleration, pattern.deceleration);
}

// Gives the axis the speed pattern directly on the card (for a timed card).
inline void give_pattern(cmm_long axis, const comizoa_sim::speed_pattern& pattern) {
  ASSERT_EQ(api_comizoa._cmmCfgSetSpeedPattern(axis, 2, pattern.speed, pattern.acceleration, pattern.deceleration), 0);
}

// What cmmSxIsDone reports for the axis (-1 when it writes nothing).
inline cmm_long done_of(cmm_long axis) {
  cmm_long done = -1;
  api_comizoa._cmmSxIsDone(axis, &done);
  return done;
}

// Stores the option's text as the option API would.
inline void set_option(const std::string& name, const std::string& text) {
  option_set_text(*option_find(name), text);
}
