#include "run/bnw_cali.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/scope_hook.h"
#include "base/signals.h"
#include "base/utils.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine/zu_slot.h"
#include "machine/zu_socket.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_tubein.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "records/project.h"
#include "run/bnw.h"
#include "sites/idevice.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "vision/cv_utils.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

run_result& cali_info() {
  static run_result result;
  return result;
}

std::string position_text(const zu_point_t& point) {
  return format_position_conf(std::make_shared<zu_point_t>(point.x, point.y, point.z));
}

// The difference of the two texts as they were stored, so that it is the difference of the
// rounded values.
std::string delta_text(const std::string& before, const std::string& after) {
  const auto from = parse_position_conf(before);
  const auto to = parse_position_conf(after);
  return position_text(zu_point_t(to->x - from->x, to->y - from->y, to->z - from->z));
}

Json::Value error_entry(const char* reason) {
  Json::Value entry(Json::objectValue);
  entry["error"] = reason;
  return entry;
}

// The text member of an object; empty for anything else the peer may send in its place.
std::string text_member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return {};
  const Json::Value& member = object[key];
  return member.isString() ? member.asString() : std::string();
}

// The adapter the labels must begin with. Without a current project there is nothing to compare
// with: every label matches, which the operator should know of.
std::string project_adapter() {
  const auto project = this_project_info();
  if (!project) {
    BOT_LOG(warning) << "cali: no current project, so every adapter label matches.";
    return {};
  }
  return text_member(project->info, "adapter:0");
}

// Why a site is left out of the calibration, or null when its sockets are measured.
const char* site_skip_reason(const Json::Value& hardware, const std::string& adapter, const CZio& site) {
  if (text_member(hardware, "device").empty()) return "no_device";
  const std::string label = text_member(hardware.isObject() ? hardware["adapter"] : Json::Value(), "adapter");
  if (label.empty()) return "no_adapter";
  if (label.compare(0, adapter.size(), adapter) != 0) return "no_match";
  if (!site.IsUsed()) return "no_used";
  return nullptr;
}

double distance(double x, double y) { return std::sqrt(x * x + y * y); }

std::string distance_text(double d) { return fmt::format("{:g}", d); }

// Steps the head by half the offset the vision reports until the target lies within 2 pixels on
// both axes; the measurement that settles is followed by one more half step.
void f_center_camera() {
  f_stop_if_paused();
  const std::shared_ptr<CZuVision> vision = vision_or_raise();
  const std::shared_ptr<CZuHead> head = head_or_raise();
  const zu_point_t start = zu_head_point();
  double first = -1.0;
  double previous = -1.0;
  for (int iteration = 0;; ++iteration) {
    // An offset that shrinks too slowly, or a target that jumps about, would keep the head
    // stepping for ever.
    if (iteration == cali::center_iterations_max)
      BOT_THROW(BE_GENERIC,
                translate_format("Failed to converge: {1} -> {2};", {distance_text(first), distance_text(previous)}));
    sleep_unless_fake(std::chrono::milliseconds(conf_carried_camera_stable_time()));
    cv::Point2d pixels;
    double angle = 0, quality = 0;
    bool found = false;
    vision->Calc(pixels, angle, found, quality, -1);
    if (!found) BOT_THROW(BE_GENERIC, translate_str("Calc() failed"));
    cv::Point2d mm;
    vision->PixelToMm(pixels, mm);
    const double d = distance(mm.x, mm.y);
    if (previous < 0) first = previous = d;
    if (d - previous > 1.0)
      BOT_THROW(BE_GENERIC,
                translate_format("Failed to converge: {1} -> {2};", {distance_text(previous), distance_text(d)}));
    previous = d;
    head->JogXMinus(0.5 * mm.x);
    head->JogYPlus(-0.5 * mm.y);
    const zu_point_t now = zu_head_point();
    if (distance(now.x - start.x, now.y - start.y) >= 5.0)
      BOT_THROW(BE_GENERIC, translate_str("Calc() failed, shifted over 5.0 mm."));
    if (std::fabs(pixels.x) < 2 && std::fabs(pixels.y) < 2) return;
  }
}

// The camera over the slot, centred, and the head's x and y taught as the slot's position; its z
// stays. Only slots with a stored position take one.
void f_auto_pos_slot(const std::shared_ptr<CSlot>& slot) {
  if (!slot) BOT_THROW(BE_GENERIC, "auto pos: no slot.");
  head_or_raise()->CameraTo(slot, 1, axis_ratio_t{});
  f_center_camera();
  const zu_point_t at = zu_head_point();
  if (dynamic_cast<CSlot_p*>(slot.get()) || dynamic_cast<CSocket*>(slot.get())) slot->set_org(at.x, at.y, slot->z);
  slot->update_position();
}

void f_cali_slot(const std::shared_ptr<CSlot>& slot, CZuVision::SCENARIO scenario) {
  f_measure_slot(cali_info(), slot, [&] {
    vision_or_raise()->UseScenario(scenario);
    f_auto_pos_slot(slot);
  });
}

// Input cells are measured with the output cell's target: it is the empty cell that is centred.
void f_cali_inputs(const std::shared_ptr<CZio>& medium) {
  for (const auto& cell : medium->key_cells()) f_cali_slot(cell, CZuVision::output_cell);
}

void f_cali_devices() {
  IDevice_ng client;
  const auto [status, answer] = client.hardware_info();
  if (status != 0) {
    BOT_THROW(BE_NETWORK, idevice_connection_info(client, "hardware_info"));
  }
  if (!answer.isObject()) {
    BOT_LOG(error) << "wtf, this is an error;";
    return;
  }
  const std::string adapter = project_adapter();
  for (const auto& site : io_devices()) {
    const std::string& tag = site->ZioTag();
    if (!answer.isMember(tag)) {
      BOT_LOG(error) << "wtf, this is an error;";
      continue;
    }
    if (const char* reason = site_skip_reason(answer[tag], adapter, *site)) {
      cali_info().set(tag, error_entry(reason));
      continue;
    }
    for (const auto& socket : site->key_cells()) f_cali_slot(socket, CZuVision::socket_cell);
  }
}

void f_cali_all() {
  f_cali_devices();
  const std::shared_ptr<CZio> inputs[] = {zu_reelin1(), zu_reelin2(), zu_tray(), zu_tubein()};
  for (const auto& input : inputs)
    if (input && input->IsUsed()) f_cali_inputs(input);
}

void _fancy_auto_pos_loop_(const std::vector<std::shared_ptr<CSlot>>& slots, CZuVision::SCENARIO scenario) {
  vision_or_raise()->UseScenario(scenario);
  sleep_unless_fake(std::chrono::milliseconds(conf_carried_camera_light_stable_time()));
  for (const auto& slot : slots) {
    sig_cali_result(slot);
    f_auto_pos_slot(slot);
  }
}

}  // namespace

Json::Value run_result::copy() const {
  const std::lock_guard lock(m_mutex);
  return m_value;
}

void run_result::set(const std::string& key, const Json::Value& value) {
  const std::lock_guard lock(m_mutex);
  m_value[key] = value;
}

void run_result::set_entry(const std::string& tag, const std::string& name, const Json::Value& entry) {
  const std::lock_guard lock(m_mutex);
  m_value[tag][name] = entry;
}

void run_result::stamp(const std::string& key) { set(key, static_cast<Json::Int64>(std::time(nullptr))); }

void f_measure_slot(run_result& result, const std::shared_ptr<CSlot>& slot, const std::function<void()>& measure) {
  if (!slot) BOT_THROW(BE_GENERIC, "measure: no slot.");
  const std::shared_ptr<CZio> owner = slot->GetZio().lock();
  if (!owner) BOT_THROW(BE_GENERIC, "measure: the slot " + slot->GetSlotName() + " has no medium.");
  const std::string& tag = owner->ZioTag();
  const std::string& name = slot->GetSlotName();
  if (!slot->IsUsed()) {
    result.set_entry(tag, name, error_entry("no_used"));
    return;
  }
  try {
    Json::Value entry(Json::objectValue);
    entry["orig_ord"] = position_text(*slot);
    measure();
    entry["new_ord"] = position_text(*slot);
    entry["delta"] = delta_text(entry["orig_ord"].asString(), entry["new_ord"].asString());
    result.set_entry(tag, name, entry);
  } catch (const botex& e) {
    result.set_entry(tag, name, error_entry("no_pass"));
    result.set("error", static_cast<int>(botex_code(e)));
    result.set("error_message", botex_message(e));
    throw;
  }
}

void f_stop_if_paused() {
  if (!bnw_pause_p()) return;
  const std::string text = translate_str("User requested a stop");
  BOT_LOG(debug) << text;
  BOT_THROW(BE_NONERROR, text);
}

namespace cali {

boost::signals2::signal<void()> sig_cali_start;
boost::signals2::signal<void()> sig_cali_stop;

bool f_cali_start() { return bnw::bnw_start_with_word(bnw::BNW_RUN, _cali_loop_, "cali"); }

Json::Value f_cali_info() { return cali_info().copy(); }

void _cali_loop_() {
  const hook_guard hooks = scope_hook(
      [] {
        sig_cali_start();
        cali_info().stamp("begin");
      },
      [] {
        cali_info().stamp("end");
        sig_cali_stop();
      });
  f_cali_all();
}

void f_fancy_auto_pos_start(const std::vector<std::shared_ptr<CSlot>>& slots, CZuVision::SCENARIO scenario) {
  const bool started = bnw::bnw_start_with_word(
      bnw::BNW_RUN, [slots, scenario] { _fancy_auto_pos_loop_(slots, scenario); }, "fancy_auto_pos");
  if (!started) BOT_LOG(warning) << "fancy_auto_pos: the machine is busy; the head does not move.";
}

}  // namespace cali
