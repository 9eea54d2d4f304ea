// The two tray pages of the teaching selector. A tray's cells follow from three taught corners
// (UpperLeftCell, UpperRightCell, LowerRightCell); each page shows one spot teaching page per
// corner, side by side. CDlgAutoTrayPos, the "Tray" page, teaches the main tray's three corners and,
// for a tray stacker, shows the stacker's ready lamp (re-read every 200 ms, on show or not) and
// "Next Tray", which runs the stacker's exchange steps. CDlgAncillaryTrayPos, the "Ancillary" page,
// offers only the ancillary tray's northwest corner for saving: the other two follow from it and
// the main tray, and the page recomputes the tray whenever that corner changes.
//
// GUI thread only; the ancillary tray's notice of a changed corner posts the recomputation from
// whatever thread changed it.
#pragma once

#include "media/zio_manual_tray.h"
#include "ui/positioning/spot_page.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <array>
#include <chrono>
#include <memory>

// What both tray pages are: the page of one tray, observing it, with a spot page per corner.
class tray_corners_page : public dialog_window, public CFrontEnd<CManualTray, ZIO_SIG>, public CDlgPs {
public:
  enum corner : std::size_t { northwest, northeast, southeast };
  // The corner's spot page; null while there is none (no tray at the initialisation).
  CDlgSpotPos* corner_page(corner which) const { return m_corners[which].get(); }

protected:
  tray_corners_page(window_system& windows, renderer& shown, prompter& boxes, dialog_data data,
                    std::weak_ptr<CManualTray> tray);
  // The spot pages of the three corners side by side; with `derived_read_only` the northeast and
  // southeast pages only go, pick, place and discard.
  void build_corner_pages(CManualTray& tray, bool derived_read_only);
  // The page's size and its connection to the tray, the last steps of both initialisations.
  void size_and_connect();
  void OnDestroy() override;

  prompter& m_boxes;
  std::array<std::shared_ptr<CDlgSpotPos>, 3> m_corners;
};

class CDlgAutoTrayPos : public tray_corners_page {
public:
  static constexpr int next_tray_button = 1208;
  static constexpr int ready_lamp = 1209;
  static constexpr unsigned lamp_timer = 0;
  static constexpr std::chrono::milliseconds lamp_period{200};

  CDlgAutoTrayPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CManualTray> tray);
  ~CDlgAutoTrayPos() override;

  void OnSignal(record) override {}
  void Retranslate() override;

  // Refused while a job runs; nothing for a manual tray or one that is gone.
  void OnBnClickedNextTray();

private:
  void OnInitDialog() override;
  void OnTimer();
};

class CDlgAncillaryTrayPos : public tray_corners_page {
public:
  // Recompute the tray and refresh the corner pages.
  static constexpr unsigned wm_tray_recalc = wm_user + 2;

  CDlgAncillaryTrayPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CManualTray> tray);
  ~CDlgAncillaryTrayPos() override;

  // A changed UpperLeftCell posts the recomputation; every other notice is ignored.
  void OnSignal(record notification) override;
  void Retranslate() override {}

private:
  void OnInitDialog() override;
  void OnTrayRecalc();
  // The configuration load (which derives the two other corners), build, calc and rehash; a
  // machine error is shown and the page goes on. Nothing while a job runs.
  void recompute(CManualTray& tray);
};
