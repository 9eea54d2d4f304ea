/*
 * Gives a run view's panel row the makers of its status panels, functions that build a panel on
 * demand. set_status_panel_makers registers them by slot. The two group makers take a whole
 * collection and give null when it is empty, the single-object panels share maker_of, which gives
 * null when the object is absent, and the camera panel is built whatever zu_vision returns. Every
 * maker asks the registry when it runs, so registration itself needs no machine object.
 */
#include "ui/run/status_panels.h"

#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "ui/panels/camera_panel.h"
#include "ui/run/nozzle_panels.h"
#include "ui/run/site_panels.h"
#include "ui/run/tape_panels.h"
#include "ui/run/tray_panel.h"
#include "ui/run/tube_panels.h"

namespace {

// The panel of the object the registry gives, null without one.
template <typename P, typename O>
panel_maker maker_of(std::shared_ptr<O> (*object)()) {
  // The lambda captures a function pointer, not an object, so nothing is kept alive between
  // builds.
  return [object](window_system& windows, renderer& shown, prompter& boxes) -> std::unique_ptr<dialog_window> {
    const std::shared_ptr<O> found = object();
    if (!found) return nullptr;
    // Picks the constructor at compile time: CDlgTapeInInfo takes the prompter, CDlgTapeOutInfo
    // does not. Both receive a weak pointer, so found stops holding the object once the maker
    // returns.
    if constexpr (std::is_constructible_v<P, window_system&, renderer&, prompter&, std::weak_ptr<O>>)
      return std::make_unique<P>(windows, shown, boxes, found);
    else
      return std::make_unique<P>(windows, shown, found);
  };
}

}  // namespace

void set_status_panel_makers(run_panel_row& row) {
  row.set_maker(run_panel::device_group, [](window_system& windows, renderer& shown, prompter& boxes) -> std::unique_ptr<dialog_window> {
    const zu_device_map sites = zu_devices();
    if (sites.empty()) return nullptr;
    return std::make_unique<CDlgDeviceInfoGroup>(windows, shown, boxes, sites);
  });
  row.set_maker(run_panel::nozzle_group, [](window_system& windows, renderer& shown, prompter& boxes) -> std::unique_ptr<dialog_window> {
    const zu_nozzle_list nozzles = zu_nozzles();
    if (nozzles.empty()) return nullptr;
    return std::make_unique<CDlgNozzleInfoGroup>(windows, shown, boxes, nozzles);
  });
  // Always, in display mode: without a vision object it shows its first state.
  row.set_maker(run_panel::camera, [](window_system& windows, renderer& shown, prompter& boxes) -> std::unique_ptr<dialog_window> {
    return std::make_unique<CDlgAdvision>(windows, shown, boxes, zu_vision(), CDlgAdvision::display);
  });
  row.set_maker(run_panel::reelin1, maker_of<CDlgTapeInInfo, CTapeIn>(zu_reelin1));
  row.set_maker(run_panel::reelin2, maker_of<CDlgTapeInInfo, CTapeIn>(zu_reelin2));
  row.set_maker(run_panel::reelout, maker_of<CDlgTapeOutInfo, CTapeOut>(zu_reelout));
  row.set_maker(run_panel::tubein, maker_of<CDlgTubeInInfo, CTubeIn>(zu_tubein));
  row.set_maker(run_panel::tubeout, maker_of<CDlgTubeOutInfo, CTubeOut>(zu_tubeout));
  row.set_maker(run_panel::tray, maker_of<CDlgAutoTrayInfo, CManualTray>(zu_tray));
  // The pointer converts to the CManualTray one that the panel takes, so one class serves both
  // trays.
  row.set_maker(run_panel::ancillary_tray, maker_of<CDlgAutoTrayInfo, CAncillaryTray>(zu_ancillary_tray));
}
