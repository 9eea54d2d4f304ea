// The tape feeder pages of the teaching selector: a spot page per cell of the feeder, in one row,
// and the tape advanced while teaching. CDlgTapeInPos (the "Tape In" and "Tape In(2)" pages) steps
// its feeder in and stops it ("Shut Air", hidden for an electric feeder, which has no air).
// CDlgTapeOutPos (the "Tape Out" page) steps the tape output by the count chosen (1 to 4, or a
// whole number typed), after the output's last failed step is shown once (that press steps
// nothing) and while the output reports ready; its lamp is grey while the output steps and cyan
// once it has finished. Both steps refuse while a job runs ("Machine is busy."): the run's parts
// are in the tape's pockets.
//
// GUI thread only, except the tape output's notices, which post its lamp's messages from the
// stepping thread.
#pragma once

#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "ui/positioning/slot_pages.h"
#include "ui/positioning/spot_page.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDlgTapeInPos : public dialog_window, public CFrontEnd<CTapeIn, ZIO_SIG>, public CDlgPs {
public:
  static constexpr int step_button = 1190;
  static constexpr int stop_button = 1191;

  CDlgTapeInPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTapeIn> tape);
  ~CDlgTapeInPos() override;

  void OnSignal(record) override {}
  void Retranslate() override;

  void OnBnClickedStep();
  void OnBnClickedStop();
  const std::vector<std::shared_ptr<CDlgSpotPos>>& spot_pages() const { return m_spots.pages(); }

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  slot_pages<CDlgSpotPos> m_spots;
};

class CDlgTapeOutPos : public dialog_window, public CFrontEnd<CTapeOut, ZIO_SIG>, public CDlgPs {
public:
  static constexpr int step_button = 1190;
  static constexpr int step_lamp = 1191;
  static constexpr int count_combo = 1016;
  static constexpr unsigned wm_step_end = wm_user + 6;
  static constexpr unsigned wm_step_begin = wm_user + 7;

  CDlgTapeOutPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTapeOut> tape);
  ~CDlgTapeOutPos() override;

  // Stepping begun and ended post the lamp's messages; every other notice is ignored.
  void OnSignal(record notification) override;
  void Retranslate() override;

  void OnBnClickedStep();
  const std::vector<std::shared_ptr<CDlgSpotPos>>& spot_pages() const { return m_spots.pages(); }

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  slot_pages<CDlgSpotPos> m_spots;
};

// The count of the tape output's box: a whole number of at least 1 ("+2" is 2); nothing for any
// other text, such as "0", "-1", "2.5" or a number past the range of int.
std::optional<int> tape_step_count(const std::string& text);
