// CDlgXYPos: the teaching and test page of the gate guard's spot, where the 3D pin-check station
// looks at a part held by a nozzle. It shows the spot as the spot page does; M. Camera brings the
// camera over the spot, makes the page the active teaching page and, gone there or refused by the
// body check, hands the keyboard focus to the page it was made in; Save stores the head's x and y
// with the spot's own z; Pick carries a part from the first socket of the first programmer site to
// the spot (on the first nozzle), Place takes it back; Check runs one pin check and shows "GOOD",
// "NO-GOOD" or, when the check fails, "BAD" after its message. A part is held exactly while Place is
// enabled, and deactivation puts it back. Every command that moves, and Check (the pin-check link
// is the run's while a job runs), refuses while a job runs ("Machine is busy."). The socket's clamp
// is waited for at most 2 s ("plc is not responding."): a PLC may never answer.
//
// GUI thread only, except OnSignal, which posts from whatever thread moved the spot or the head.
#pragma once

#include "machine/zu_slot.h"
#include "motion/zu_head.h"
#include "ui/positioning/spot_view.h"
#include "ui/window/prompter.h"

#include <functional>
#include <memory>

// The spot's title and coordinates, and the observers that keep them, are the spot view's.
class CDlgXYPos : public spot_view_page {
public:
  static constexpr int camera_button = 1106;
  static constexpr int save_button = 1107;
  static constexpr int pick_button = 1019;
  static constexpr int place_button = 1020;
  static constexpr int check_button = 1325;
  static constexpr int check_result = 1326;

  CDlgXYPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CSlot> spot);
  ~CDlgXYPos() override;

  void Retranslate() override;
  void Deactivate() override;

  void OnBnClickedMCamera();
  void OnBnClickedSave();
  void OnBnClickedPick();
  void OnBnClickedPlace();
  void OnBnClickedCheck();

private:
  void OnInitDialog() override;
  // False when the socket's clamp did not report on: nothing was picked.
  bool PickTest(CZuHead& head, const std::shared_ptr<CSlot>& spot);
  void PlaceTest(CZuHead& head, const std::shared_ptr<CSlot>& spot);
  void command(const std::function<void()>& body);

  prompter& m_boxes;
};
