#include "vision/cv_utils.h"

#include "base/botex.h"
#include "base/locale.h"
#include "machine/zu_registry.h"
#include "machine/zu_slot.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "sites/zu_device.h"
#include "store/config.h"

#include <cmath>
#include <thread>

namespace {

struct medium_row {
  bool (*is)(const CZio&);
  CZuVision::SCENARIO scenario;
  // The automatic positioning centres the camera on the cell itself, also in a tray.
  CZuVision::SCENARIO auto_pos_scenario;
};

template <typename Medium>
bool is_a(const CZio& medium) {
  return dynamic_cast<const Medium*>(&medium) != nullptr;
}

// Tested in this order; a class stands for every class derived from it (the automatic tray is a
// tray, the tx20 site a site).
const medium_row media[] = {
    {is_a<CManualTray>, CZuVision::identity, CZuVision::input_cell},
    {is_a<CTapeIn>, CZuVision::input_cell, CZuVision::input_cell},
    {is_a<CTubeIn>, CZuVision::input_cell, CZuVision::input_cell},
    {is_a<CTapeOut>, CZuVision::output_cell, CZuVision::output_cell},
    {is_a<CTubeOut>, CZuVision::output_cell, CZuVision::output_cell},
    {is_a<CZuDevice>, CZuVision::socket_cell, CZuVision::socket_cell},
};

const medium_row* row_of(const std::shared_ptr<CSlot>& slot) {
  const std::shared_ptr<CZio> medium = slot->GetZio().lock();
  if (!medium) return nullptr;
  for (const auto& row : media)
    if (row.is(*medium)) return &row;
  return nullptr;
}

struct sight {
  double x, y, q;
  // The target of the scenario lies where the cell is: strictly within the bound, a good match.
  bool found_within(double bound) const { return q < 0.1 && std::abs(x) < bound && std::abs(y) < bound; }
};

sight look(CZuVision& vision, CZuVision::SCENARIO scenario) {
  vision.UseScenario(scenario);
  sleep_unless_fake(std::chrono::milliseconds(conf_carried_camera_light_stable_time()));
  cv::Point2d offset;
  double a = 0, q = 0;
  bool r = false;
  vision.Calc(offset, a, r, q, -1);
  if (!r) BOT_THROW(BE_GENERIC, translate_str("Calc() failed"));
  return {offset.x, offset.y, q};
}

std::shared_ptr<CTapeIn> tape_of(const std::shared_ptr<CSlot>& slot) {
  return std::dynamic_pointer_cast<CTapeIn>(slot->GetZio().lock());
}

}  // namespace

std::shared_ptr<CZuVision> vision_or_raise() {
  std::shared_ptr<CZuVision> vision = zu_vision();
  if (!vision) BOT_THROW(BE_GENERIC, "no vision object.");
  return vision;
}

std::shared_ptr<CZuHead> head_or_raise() {
  std::shared_ptr<CZuHead> head = zu_head();
  if (!head) BOT_THROW(BE_GENERIC, "no head.");
  return head;
}

CZuVision::SCENARIO cv_scenario_for_slot(const std::shared_ptr<CSlot>& slot) {
  const medium_row* row = row_of(slot);
  return row ? row->scenario : CZuVision::none;
}

CZuVision::SCENARIO cv_auto_pos_scenario_for_slot(const std::shared_ptr<CSlot>& slot) {
  const medium_row* row = row_of(slot);
  return row ? row->auto_pos_scenario : CZuVision::none;
}

bool cv_check_chip_in_slot(const std::shared_ptr<CSlot>& slot) {
  const std::shared_ptr<CZuVision> vision = vision_or_raise();
  head_or_raise()->CameraTo(slot, 1, axis_ratio_t{});
  if (look(*vision, cv_scenario_for_slot(slot)).found_within(50)) return false;
  if (look(*vision, CZuVision::identity).found_within(10)) return true;
  BOT_THROW(BE_GENERIC, translate_str("I am not sure if there is chip inside the slot."));
}

void cv_make_chip_inside_slot(const std::shared_ptr<CSlot>& slot) {
  if (cv_check_chip_in_slot(slot)) return;
  if (tape_of(slot)) return cv_make_chip_inside_slot_reelin(slot);
  BOT_THROW(BE_GENERIC, translate_str("I can not make a chip inside the slot."));
}

void cv_make_chip_inside_slot_reelin(const std::shared_ptr<CSlot>& slot) {
  if (cv_check_chip_in_slot(slot)) return;
  const std::shared_ptr<CTapeIn> tape = tape_of(slot);
  if (!tape) BOT_THROW(BE_GENERIC, translate_str("I can not make a chip inside the slot/reelin"));
  for (int step = 0; step < 4; ++step) {
    tape->Step();
    if (!comizoa_is_fake())
      std::this_thread::sleep_for(std::chrono::milliseconds(conf_unattended_reelin_stable_time()));
    if (cv_check_chip_in_slot(slot)) return;
  }
  BOT_THROW(BE_GENERIC, translate_str("I can not make a chip inside the slot in 5 times."));
}
