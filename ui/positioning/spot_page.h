// CDlgSpotPos: the page that teaches one spot (a tray corner, a tape or tube cell, a programmer
// socket). It shows the spot's title and its taught x, y and z (two decimals); M. Camera brings the
// camera (or the default nozzle) over the spot, makes the page the active teaching page and hands
// the keyboard focus to the host page; Save stores the head's x and y with the spot's own z and
// recalculates the spot's siblings; Pick, Place and Discard test a part at the spot; Cam(2) shows a
// picked part over the fixed camera; Auto Pos. centres the camera by vision on the job thread; Auto
// Height probes the spot's z with the default nozzle. Deactivation (another page becomes active)
// mutes the vision, puts a part still held back at the spot and disables the buttons that need the
// spot under the camera.
//
// A host page (tray, tape, tube, programmer socket, fixer) makes one page per spot with
// std::make_shared (M. Camera hands the aggregate a shared pointer to the page), calls SetReadOnly
// when the page may only go, pick, place and discard, then CreateChild(*host) and MoveWindow; it may
// post PostRefresh (wm_user + 1) to have title and coordinates read anew. The host destroys the
// page's window in its own OnDestroy and lets the pointer go.
//
// GUI thread only, except OnSignal, which posts from whatever thread moved the spot or the head.
#pragma once

#include "machine/zu_slot.h"
#include "motion/zu_head.h"
#include "ui/positioning/spot_view.h"
#include "ui/window/prompter.h"

#include <functional>
#include <memory>

class CZio;
class CZuClamp;

// The spot's title and coordinates, and the observers that keep them, are the spot view's.
class CDlgSpotPos : public spot_view_page {
public:
  static constexpr int camera_button = 1106;
  static constexpr int save_button = 1107;
  static constexpr int auto_pos_button = 1022;
  static constexpr int cam2_button = 1021;
  static constexpr int auto_height_button = 1017;
  static constexpr int pick_button = 1019;
  static constexpr int place_button = 1020;
  static constexpr int discard_button = 1023;

  CDlgSpotPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CSlot> spot);
  ~CDlgSpotPos() override;

  void SetReadOnly(bool read_only) { m_read_only = read_only; }

  void Retranslate() override;
  void Deactivate() override;

  void OnBnClickedMCamera();
  void OnBnClickedSave();
  void OnBnClickedDiscard();
  void OnBnClickedAutoPos();
  void OnBnClickedCam2();
  void OnBnClickedAutoHeight();
  void OnBnClickedPick();
  void OnBnClickedPlace();

private:
  void OnInitDialog() override;
  // After a pick: only Place (and M. Camera) stay usable.
  void hold_part_buttons();
  // The head and the default nozzle over the spot, then the probe; false when a step answered no.
  bool probe(CZuHead& head, const std::shared_ptr<CSlot>& spot, CZio& owner, double& z);
  void command(const std::function<void()>& body);

  prompter& m_boxes;
  bool m_read_only = false;
};
