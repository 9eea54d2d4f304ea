#include "app/boot_ui.h"

#include "app/boot.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/signals.h"
#include "lua/scriptify.h"
#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "run/bnw.h"
#include "run/bnw_timer.h"
#include "script/lua_bindings.h"
#include "store/config.h"

#include <boost/asio/post.hpp>
#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

void zubal_init() {
  scope_tracer tracer("zubal_init");
  boost::asio::post(io_service_get(), [] { sig_init_begin(); });
  vardex_bootstrap();
  if (conf_addon_enable()) zubal_start_addon();
  vardex_init();
  lua_set_machine_globals();
  bnw::alarm_status_ready();
  const boost::filesystem::path script = path_work() / ("machine" + machine_code_s() + "_init.lua");
  if (boost::filesystem::exists(script)) {
    BOT_LOG(trace) << fmt::format("Loading {}\n", script.string());
    lua_slurp(script.string());
  }
  vardex_ready();
  boost::asio::post(io_service_get(), [] { sig_init_done(); });
}

void zubal_uninit() {
  scope_tracer tracer("zubal_uninit");
  BOT_LOG(debug) << "~bnw_release";
  bnw::bnw_release();
  BOT_LOG(debug) << "~vardex_uninit";
  vardex_uninit();
  if (conf_addon_enable()) {
    BOT_LOG(debug) << "~zubal_stop_addon";
    zubal_stop_addon();
  }
  // The HTTP client library is released also when the shutdown fails.
  struct curl_release {
    ~curl_release() {
      BOT_LOG(debug) << "~curl_global_cleanup";
      curl_global_cleanup();
    }
  };
  BOT_LOG(debug) << "~vardex_shutdown";
  const curl_release release_after_shutdown;
  vardex_shutdown();
}

void zubal_probe_home() {
  scope_tracer tracer("zubal_probe_home");
  stop_machine_safe_update();
  set_machine_safe(false);
  std::shared_ptr<CZuHead> head = zu_head();
  if (!head) {
    // Homing belongs to the card's axes, not to the object: a machine that has no head object yet
    // still comes to its reference, so that the flag means what it says when a head appears.
    BOT_LOG(info) << "zubal_probe_home: the machine has no head; homing the axes with a head of its own.";
    head = std::make_shared<CZuHead>();
    head->setup_axes();
  }
  head->ProbeHome();
  // The homing counts as a probe: the running time since the last one starts again.
  auto_probe_run_time.store(std::chrono::nanoseconds::zero());
  set_machine_safe(true);
  start_machine_safe_update();
}

void zubal_start_addon() { scope_tracer tracer("zubal_start_addon"); }

void zubal_stop_addon() { scope_tracer tracer("zubal_stop_addon"); }
