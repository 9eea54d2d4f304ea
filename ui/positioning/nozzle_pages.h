// The nozzle teaching of the "Ref. Point" button of the teaching selector. CDlgNozzlePosGroup lays
// out, side by side, the reference-point page, one CDlgNozzlePos per nozzle and, on the machines
// that probe at a rally point, the rally-point and reject-corner pages; below them the manual
// nozzle control group.
//
// A nozzle's position is the head position at which the nozzle stands centred over the fixed
// camera; its offset is the reference point minus that position (x and y; z is the head's z when
// taught). CDlgNozzlePos shows both and the nozzle's z offset: "Nozzle To Ref." brings the head
// back to the taught position under the fixed camera's live view and "Save Pos." stores the head's
// position with the offset that follows (teaching Nozzle1 far from where it was may place the other
// nozzles on the head's fixed grid, those the head has); "Nozzle To Fixed." puts the nozzle, by
// its present offset, over the reference point and lowers it, "Save Off." stores the offset the
// head's position gives. Its deactivation raises the nozzle, shuts its valves and mutes the vision.
//
// Every command that moves the head refuses while a job runs ("Machine is busy."), and a
// deactivation then moves nothing.
//
// GUI thread only; the nozzle's and the option's notices post from the raising thread.
#pragma once

#include "machine/zu_active.h"
#include "machine/zu_registry.h"
#include "motion/zu_nozzle.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <functional>
#include <memory>
#include <vector>

class CDlgRefPointPos;
class CDlgNgPos;
class CDlgNozzlesExtra;
class CDlgNozzleCtrlGroup;

class CDlgNozzlePos : public dialog_window,
                      public CFrontEnd<CZuNozzle, SLOT_SIG>,
                      public CActiveObj,
                      public CDlgPs {
public:
  static constexpr int title_group = 1108;
  static constexpr int x_edit = 1005;
  static constexpr int y_edit = 1163;
  static constexpr int z_offset_edit = 1164;
  static constexpr int offset_x_edit = 1004;
  static constexpr int offset_y_edit = 1162;
  static constexpr int to_ref_button = 1266;
  static constexpr int save_pos_button = 1023;
  static constexpr int to_fixed_button = 1267;
  static constexpr int save_offset_button = 1265;
  // Posted by OnSignal: the position and the offset (wm_user + 1 reads the z offset).
  static constexpr unsigned wm_refresh_position = wm_user + 2;

  CDlgNozzlePos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuNozzle> nozzle);
  ~CDlgNozzlePos() override;

  void OnSignal(record notification) override;
  void Retranslate() override;
  void Deactivate() override;

  void OnBnClickedToRef();
  void OnBnClickedSavePos();
  void OnBnClickedToFixed();
  void OnBnClickedSaveOffset();

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void show_position();
  void show_z_offset();
  // The guards of a move to the nozzle's spot (no job, the body check), the release of the active
  // page, the guarded move, then the button enabled and the page made active.
  void go(int enabled, const std::function<void(const std::shared_ptr<CZuNozzle>&)>& move);
  void command(const std::function<void()>& body);

  prompter& m_boxes;
  waiting_connection m_options;
};

class CDlgNozzlePosGroup : public dialog_window, public CDlgPs {
public:
  static constexpr pixel_point group_size{1200, 400};
  static constexpr pixel_point control_group_at{0, 220};

  CDlgNozzlePosGroup(window_system& windows, renderer& shown, prompter& boxes, const zu_nozzle_list& nozzles);
  ~CDlgNozzlePosGroup() override;

  void Retranslate() override {}

  CDlgRefPointPos* ref_point_page() const { return m_ref_point.get(); }
  const std::vector<std::shared_ptr<CDlgNozzlePos>>& nozzle_pages() const { return m_nozzle_pages; }
  // Null on the machines without a rally point.
  CDlgNozzlesExtra* rally_point_page() const { return m_rally_point.get(); }
  CDlgNgPos* ng_corner_page() const { return m_ng_corner.get(); }
  CDlgNozzleCtrlGroup* control_group() const { return m_controls.get(); }

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  // Made inside this window at x (y 0); x moves on by its width.
  void place(dialog_window& page, int& x);

  prompter& m_boxes;
  std::vector<std::weak_ptr<CZuNozzle>> m_nozzles;
  std::vector<std::shared_ptr<CDlgNozzlePos>> m_nozzle_pages;
  std::shared_ptr<CDlgRefPointPos> m_ref_point;
  std::shared_ptr<CDlgNozzlesExtra> m_rally_point;
  std::shared_ptr<CDlgNgPos> m_ng_corner;
  std::shared_ptr<CDlgNozzleCtrlGroup> m_controls;
};
