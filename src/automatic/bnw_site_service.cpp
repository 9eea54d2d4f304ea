/*
 * Decides from live state whether a programmer site starts now and whether a swing goes on feeding
 * or unloads. f_run_if_available filters by site status, start_wanted walks an ordered table whose
 * first true test is logged and gives the answer, and start_site applies the last guards and
 * starts the site. f_keep_feeding_p walks a second table, where a hit means unloading. The tests
 * are evaluated afresh at every call; the one changing value kept here is the count of started
 * sites.
 */
#include "automatic/bnw_site_service.h"

#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine/zu_slot.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "motion/zu_nozzle.h"
#include "run/bnw.h"
#include "run/bnw_books.h"
#include "sites/zu_device.h"
#include "store/config.h"

#include <json/value.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using site_handle = std::shared_ptr<CZuDevice>;

// A plain counter without a lock: start_site writes it and f_sites_started reads it, so both
// belong on the same thread. The swing compares two readings to learn whether it started anything.
std::uint64_t started_count = 0;

bool word_is(std::int32_t word) { return bnw::bnw_semaphore.load() == word; }

// A medium with no free cell; with counted_only only among those counted by capacity.
bool any_full(const zio_list& media, bool counted_only) {
  // An empty list is never full. A free count of zero or below is taken as full.
  return std::any_of(media.begin(), media.end(), [counted_only](const auto& medium) {
    return (!counted_only || medium->use_iocap_get()) && medium->Unoccupied() <= 0;
  });
}

bool any_sink_full() { return any_full(io_sinks(), true); }

void log_reason(const CZuDevice& site, const std::string& reason) {
  BOT_LOG(debug) << site.ZioTag() << ": " << reason;
}

// Nothing left to pick on the main tray of a Tray-to-Tray run, the ancillary tray tested first.
bool tray_to_tray_exhausted() {
  // This return also keeps other runs away from f_main_tray, which throws when there is no main
  // tray. A missing ancillary tray counts as an empty one below.
  if (!its_standalone_tray()) return false;
  const auto ancillary = io_anctray();
  if (ancillary && ancillary->Remnant() != 0) return false;
  return brave::f_main_tray()->Remnant() == 0;
}

// An occupied socket is judged by its part alone: status -1 serves it, and any other code leaves
// it unserved even during BNW_STOP. The use flags and the run-control word matter for an empty
// socket only.
bool socket_served(const CSlot& socket, bool site_used) {
  if (const auto part = socket.held_parcel()) return part->status_code() == -1;
  return !site_used || !socket.IsUsed() || word_is(bnw::BNW_STOP);
}

// One row of the table. start is the answer given when holds is true, so a row can also hold the
// site back. The first row does that while valid sockets and active nozzles are both counted; it
// must stay ahead of the rows that would start the site.
struct service_reason {
  bool (*holds)(const site_handle&);
  const char* text;
  bool start;
};

// Tried in order once the sockets are not all served; the first that holds is logged and decides.
const std::array<service_reason, 12> service_reasons{{
    {[](const site_handle& site) { return f_count_valid_sockets(site, 1) > 0 && f_count_active_nozzles() > 0; },
     "bnw::f_count_valid_sockets(device) > 0 && f_count_active_nozzles() > 0: ", false},
    {[](const site_handle&) { return any_sink_full(); }, "any sinks full.", true},
    {[](const site_handle& site) { return conf_automatic_use_job_check() && f_job_will_full() && device_ready_p(site); },
     "device_ready_p(device) && f_job_will_full(): ", true},
    {[](const site_handle& site) {
       // The configuration switch stands first, so with it off neither the forecast nor the
       // readiness is asked for.
       return conf_automatic_use_project_check() && f_project_will_full() && device_ready_p(site);
     },
     "device_ready_p(device) && f_project_will_full(): ", true},
    {[](const site_handle& site) {
       return conf_automatic_use_session_check() && f_session_will_full() && device_ready_p(site);
     },
     "device_ready_p(device) && f_session_will_full(): ", true},
    {[](const site_handle& site) { return device_ready_p(site) && sink_will_full(); },
     "device_ready_p(device) && sink_will_full(): ", true},
    {[](const site_handle& site) { return device_ready_p(site) && f_source_empty_all(); },
     "device_ready_p(device) && f_source_empty_all(): ", true},
    {[](const site_handle& site) {
       return conf_automatic_use_valid_sn_check() && device_ready_p(site) && f_valid_qty_will_reach();
     },
     "device_ready_p(device) && f_valid_qty_will_reach(): ", true},
    {[](const site_handle&) { return any_full(io_ngs(), false); }, "any ng is full.", true},
    {[](const site_handle& site) { return !f_device_pickable(site) && !f_device_placeable(site); },
     "!f_device_pickable(device) && !f_device_placeable(device): ", true},
    {[](const site_handle&) { return f_count_used_nozzles() <= 0; }, "f_count_used_nozzles() <= 0: ", true},
    {[](const site_handle&) { return tray_to_tray_exhausted(); },
     "its_standalone_tray() && (anctray == 0 || anctray->Remnant() == 0) && (tray == 0 || tray->Remnant() == 0) ",
     true},
}};

// Whether the service starts the site, its reason logged.
bool start_wanted(const site_handle& site) {
  // A pause starts the site only once no nozzle is active; with active nozzles the tests below
  // decide as usual.
  if (word_is(bnw::BNW_PAUSE) && f_count_active_nozzles() == 0) {
    log_reason(*site, "BNW_PAUSE == bnw::bnw_semaphore: ");
    return true;
  }
  // Tested before the table, so a site with every socket served starts even where the table's
  // first row would hold it back.
  if (brave::device_served_p(site)) {
    log_reason(*site, "device_served_p: ");
    return true;
  }
  for (const auto& reason : service_reasons)
    if (reason.holds(site)) {
      log_reason(*site, reason.text);
      return reason.start;
    }
  // Only the log text differs here; the answer is no either way. The caller has already thrown for
  // a site that was BAD on entry, so this sees a status that changed during the tests.
  if (site->GetStatus() == BAD) log_reason(*site, "device->GetDeviceStatus() == DEVICE_BAD: ");
  else BOT_LOG(debug) << site->ZioName() << " does not run.";
  return false;
}

void start_site(const site_handle& site) {
  log_reason(*site, "executing device.");
  // A reason alone is not enough: some rows, such as full sinks, never test readiness, so it is
  // tested here for all of them. A loaded mask of 0 starts nothing.
  if (site->GetStatus() == RUNNING || !device_ready_p(site) || f_device_loaded_mask(site) == 0) return;
  site->Run(Json::Value());
  // Counted only after Run has returned; if it throws, neither the count nor the books change
  // here.
  ++started_count;
  // The parts now programming are in the books before anything else can go wrong.
  bnw::step_books_persist();
}

// These tests take no site, because the answer holds for the whole swing. Only the first hit is
// logged, so the trace does not show further reasons that held as well.
struct feeding_reason {
  bool (*holds)();
  const char* text;
};

// The first that holds makes the swing unload the sites.
const std::array<feeding_reason, 13> unloading_reasons{{
    {[] { return word_is(bnw::BNW_PAUSE); }, "BNW_PAUSE == bnw::bnw_semaphore"},
    {[] { return f_source_empty_all(); }, "f_source_empty_all()"},
    {[] { return conf_automatic_use_job_check() && f_job_will_full(); }, "f_job_will_full()"},
    {[] { return conf_automatic_use_project_check() && f_project_will_full(); }, "f_project_will_full()"},
    {[] { return conf_automatic_use_session_check() && f_session_will_full(); }, "f_session_will_full()"},
    {[] { return f_count_used_inputs() == 0; }, "f_count_used_inputs() <= 0"},
    {[] { return word_is(bnw::BNW_STOP); }, "BNW_STOP == bnw::bnw_semaphore"},
    {[] { return any_sink_full(); }, "any sinks full."},
    {[] { return sink_will_full(); }, "sink_will_full()"},
    {[] { return conf_automatic_use_valid_sn_check() && f_valid_qty_will_reach(); }, "f_valid_qty_will_reach()"},
    {[] { return any_full(io_ngs(), true); }, "any ng is full."},
    {[] { return its_standalone_tray() && brave::f_main_tray()->Remnant() == 0; },
     "its_standalone_tray()  && zu_tray()->Remnant() == 0 "},
    {[] {
       // With no sites at all none_of is true, so the swing does not keep feeding.
       const device_list sites = io_devices();
       return std::none_of(sites.begin(), sites.end(), [](const auto& site) { return f_device_placeable(site); });
     },
     "none is placeable."},
}};

}  // namespace

namespace brave {

void f_run_if_available(const std::shared_ptr<CZuDevice>& site) {
  const int status = site->GetStatus();
  if (status == RUNNING) return;
  if (status == BAD) BOT_THROW(BE_DEVICE, device_bad_info(*site));
  // A ready site holding parts may start at any time. Any other site gets past the next line only
  // when all sources are empty, and start_site still refuses it if it is not ready or not loaded.
  const bool fresh_parts_only = f_device_holds_parts(site) && device_ready_p(site);
  if (!fresh_parts_only && !f_source_empty_all()) return;
  if (start_wanted(site)) start_site(site);
}

bool device_served_p(const std::shared_ptr<CZuDevice>& site) {
  const bool used = site->IsUsed();
  const auto& slots = site->GetSlotMap();
  // A null slot entry makes the site unserved, while an empty slot map counts as served.
  return std::all_of(slots.begin(), slots.end(),
                     [used](const auto& entry) { return entry.second && socket_served(*entry.second, used); });
}

bool f_keep_feeding_p() {
  for (const auto& reason : unloading_reasons)
    if (reason.holds()) {
      BOT_LOG(debug) << reason.text;
      return false;
    }
  return true;
}

std::uint64_t f_sites_started() { return started_count; }

std::shared_ptr<CManualTray> f_main_tray() {
  // Callers use the result without a null test, which the throw below allows.
  auto tray = zu_tray();
  if (!tray) BOT_THROW(BE_GENERIC, translate_str("This is a logic error: tray == 0;"));
  return tray;
}

}  // namespace brave
