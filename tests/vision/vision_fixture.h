// The vision tests' machine: a model selected in the temporary home of temp_env_test, its
// configuration loaded (comizoa_mounted "fake", the cameras as the test sets them in the
// environment or the configuration file), the settings file open with an empty memory for the
// options and the vision targets, the simulated motion card bound for the camera lights, the log
// captured at trace level.
//
// The library fixtures reach the controls of the camera library that the program loaded: the same
// name finds the same loaded library. At the end the cameras' library is released (which forgets
// the cameras paired), the table emptied and the targets cleared.
#pragma once

#include "base/botex.h"
#include "base/model.h"
#include "base/paths.h"
#include "gx_sim.h"
#include "hv_sim.h"
#include "log_capture.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "settings_fixture.h"
#include "store/config.h"
#include "store/settings.h"
#include "store/settings_db.h"
#include "vision/api_hv1351.h"
#include "vision/api_mercurius.h"
#include "vision/camera_hv1351.h"
#include "vision/camera_mercurius.h"
#include "vision/visiton_t.h"
#include "vision/zu_camera.h"

#include <boost/dll/shared_library.hpp>
#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>

// The cameras' configuration a library test gives: both mounted on "usb" unless it says otherwise.
struct camera_roles {
  const char* carried_sn = "";
  const char* fixed_sn = "";
  const char* carried_mounted = "usb";
  const char* fixed_mounted = "usb";
};

// The bound slots of a camera library's table.
inline int bound_hv1351_slots() {
  int bound = 0;
#define COUNT_BOUND(name, result, parameters) bound += static_cast<bool>(api_hv1351.name);
  HV1351_ENTRIES(COUNT_BOUND)
#undef COUNT_BOUND
  return bound;
}
inline int bound_mercurius_slots() {
  int bound = 0;
#define COUNT_BOUND(name, result, parameters) bound += static_cast<bool>(api_mercurius.name);
  MERCURIUS_ENTRIES(COUNT_BOUND)
#undef COUNT_BOUND
  return bound;
}

class vision_test : public settings_file_test {
protected:
  void TearDown() override {
    visiton_clear();
    cam_dll_table = {};
    if (api_hv1351.BeginHVDevice) hv::hv_uninit();
    if (api_mercurius.GXInitLib) {
      try {
        mer::mer_uninit();
      } catch (const botex&) {
        api_mercurius_unload();
      }
    }
    if (m_hv) m_hv->reset();
    if (m_gx) m_gx->reset();
    m_library.reset();
    comizoa_sim::control().reset();
    comizoa_uninit();
    log.reset();
    settings_file_test::TearDown();
  }

  // Selects the model, writes the YAML text (when given) as its configuration file, loads the
  // configuration, opens the settings and binds the simulated card.
  void start(const std::string& model = "tx50", const std::string& yaml = "") {
    set_env("comizoa_mounted", "fake");
    select_model(model);
    log.emplace();
    if (!yaml.empty()) write_configuration(yaml);
    conf_init();
    db_settings_init();
    // The store's memory starts empty, whatever a test before this one in the process read.
    settings_rollback(0);
    comizoa_init();
  }

  // Writes the YAML text as the configuration file and loads the configuration again: texts with
  // blanks come only through the file, the environment gives a key its first word.
  void configure(const std::string& yaml) {
    write_configuration(yaml);
    conf_load();
  }

  // The configuration file with the serial numbers and the kinds of both cameras.
  void configure(const camera_roles& r) {
    configure(fmt::format(
        "camera_carried_sn: \"{}\"\ncamera_fixed_sn: \"{}\"\ncamera_carried_mounted: {}\ncamera_fixed_mounted: {}\n",
        r.carried_sn, r.fixed_sn, r.carried_mounted, r.fixed_mounted));
  }

  // The controls of the camera library loaded by hv::hv_init or mer::mer_init.
  const hv_sim_controls& hv_sim() {
    if (!m_hv) m_hv = controls_of<hv_sim_controls>("HVDAILT.DLL", "hvsim_controls");
    return *m_hv;
  }
  const gx_sim_controls& gx_sim() {
    if (!m_gx) m_gx = controls_of<gx_sim_controls>("GxIAPI.DLL", "gxsim_controls");
    return *m_gx;
  }

  // How often the text stands in the log.
  std::size_t log_count(const std::string& text) const { return log->count(text); }

  std::optional<log_capture> log;

private:
  template <typename Controls>
  const Controls* controls_of(const char* file, const char* export_name) {
    m_library.emplace(file, boost::dll::load_mode::search_system_folders);
    return m_library->get<const Controls*()>(export_name)();
  }

  std::optional<boost::dll::shared_library> m_library;
  const hv_sim_controls* m_hv = nullptr;
  const gx_sim_controls* m_gx = nullptr;
};

// "<code> <info>" of the botex that the call raises, "what: <text>" of a standard exception, or
// "accepted".
inline std::string raised_by(const std::function<void()>& call) {
  try {
    call();
  } catch (const botex& e) {
    return std::to_string(botex_code(e)) + " " + botex_info_of(e)["info"].asString();
  } catch (const std::exception& e) {
    return std::string("what: ") + e.what();
  }
  return "accepted";
}
