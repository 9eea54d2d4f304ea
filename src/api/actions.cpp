#include "api/actions.h"

#include "base/botex.h"
#include "base/ios.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/zu_alarm.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw_timer.h"
#include "sites/device_auto_conf.h"
#include "vision/cv_utils.h"
#include "vision/zu_vision.h"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>

namespace {

// ---- arguments --------------------------------------------------------------------------------------

// The text of a required argument; BE_GENERIC "need <field>." when it is absent.
const std::string& need(const api_arg& argument, const char* field) {
  if (!argument) BOT_THROW(BE_GENERIC, fmt::format("need {}.", field));
  return *argument;
}

// Moves by hand at the head's full configured speed.
constexpr axis_ratio_t full_speed{1.0, 1.0, 1.0};
// The head's mode of manual moves, as the windows' positioning commands move.
constexpr cmm_long manual_move = 1;

// ---- head -------------------------------------------------------------------------------------------

void camera_to(const std::shared_ptr<zu_point_t>& target) {
  head_or_raise()->CameraTo(target, manual_move, full_speed);
}

std::shared_ptr<zu_point_t> point_of(const std::string& x, const std::string& y) {
  return std::make_shared<zu_point_t>(conv::atof(x), conv::atof(y), 0.0);
}

// The elements of the JSON text in order (an array's elements, an object's member values), each
// as an int as the JSON library converts it; a value without elements gives an empty list.
nozzle_index_list nozzle_list_of(const std::string& text) {
  const Json::Value listed = string_to_json(text);
  nozzle_index_list nozzles;
  if (listed.isArray() || listed.isObject())
    for (const Json::Value& element : listed) nozzles.push_back(element.asInt());
  return nozzles;
}

using pick_place_operation = void (CZuHead::*)(double, const nozzle_index_list&, nozzle_index_list&);

// The head's guarded pick or place where it stands; the nozzles the head reports back, or null.
Json::Value pick_place(pick_place_operation operation, const api_arg& z, const api_arg& nozzles) {
  const std::string& height = need(z, "z");
  const nozzle_index_list listed = nozzles ? nozzle_list_of(*nozzles) : nozzle_index_list{0};
  nozzle_index_list failures;
  (*head_or_raise().*operation)(conv::atof(height), listed, failures);
  if (failures.empty()) return Json::Value();
  Json::Value answer(Json::arrayValue);
  for (const std::int32_t n : failures) answer.append(n);
  return answer;
}

// ---- nozzles and tower light ------------------------------------------------------------------------

using nozzle_operation = long (CZuNozzle::*)();

Json::Value switch_nozzle(nozzle_operation operation, const api_arg& nozzle) {
  const std::int32_t index = nozzle ? conv::stoi(*nozzle) : 0;
  const zu_nozzle_list nozzles = zu_nozzles();
  if (index < 0 || static_cast<std::size_t>(index) >= nozzles.size()) BOT_THROW(BE_GENERIC, "n/a");
  (*nozzles[static_cast<std::size_t>(index)].*operation)();
  return true;
}

// On for "true" in any letter case and for "1"; off for every other text and when absent.
bool lamp_on(const api_arg& value) {
  if (!value) return false;
  if (*value == "1") return true;
  return value->size() == 4 && std::equal(value->begin(), value->end(), "true", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// ---- machine control --------------------------------------------------------------------------------

// The views of the main window: Information, Settings, Positioning, Automatic, Package Conversion,
// Reports, About.
constexpr std::int32_t view_count = 7;
// The API server serves nothing while a sleep lasts: longer ones are refused.
constexpr std::chrono::seconds longest_sleep{600};

}  // namespace

// ---- the implementations, in the order of the list -------------------------------------------------

Json::Value impl_action_machine_connect() {
  device_auto_conf_checked();
  return machine_reload_answer();
}

Json::Value impl_action_machine_reload() { return machine_reload_answer(); }

Json::Value impl_action_home_probe() {
  head_or_raise()->ProbeHome();
  auto_probe_run_time.store(std::chrono::nanoseconds::zero());
  return true;
}

Json::Value impl_action_home_dock() {
  impl_action_head_dock();
  return true;
}

Json::Value impl_action_alarm_with(api_arg red, api_arg yellow, api_arg green, api_arg buzz) {
  const std::shared_ptr<CBotAlarm> alarm = zu_alarm();
  if (!alarm) BOT_THROW(BE_GENERIC, "n/a");
  alarm->Set(lamp_on(red), lamp_on(yellow), lamp_on(green), lamp_on(buzz));
  return true;
}

Json::Value impl_action_door_is_secured() { return IsDoorClosed(); }

Json::Value impl_action_air_is_ready() { return IsAirGood(); }

Json::Value impl_action_nozzle_suck(api_arg nozzle) { return switch_nozzle(&CZuNozzle::Suck, nozzle); }

Json::Value impl_action_nozzle_puff(api_arg nozzle) { return switch_nozzle(&CZuNozzle::Puff, nozzle); }

Json::Value impl_action_nozzle_shut(api_arg nozzle) { return switch_nozzle(&CZuNozzle::Shut, nozzle); }

Json::Value impl_action_thread_sleep(api_arg duration) {
  const std::string& text = need(duration, "duration");
  static const std::regex in_milliseconds("^([0-9]+) *ms$");
  static const std::regex in_seconds("^([0-9]+) *s$");
  std::smatch match;
  std::chrono::milliseconds length{};
  if (std::regex_match(text, match, in_milliseconds))
    length = std::chrono::milliseconds(conv::atoi(match[1].str()));
  else if (std::regex_match(text, match, in_seconds))
    length = std::chrono::seconds(conv::atoi(match[1].str()));
  else
    return false;
  if (length > longest_sleep)
    BOT_THROW(BE_GENERIC, fmt::format("thread_sleep waits at most {} s: {}", longest_sleep.count(), text));
  sleep_for_unless_fake(length);
  return true;
}

Json::Value impl_action_switch_view(api_arg view) {
  const std::int32_t index = conv::stoi(need(view, "view"));
  if (index < 0 || index >= view_count) BOT_THROW(BE_GENERIC, "n/a");
  sig_view_select(index);
  return true;
}

Json::Value impl_action_head_xyto(api_arg x, api_arg y) {
  const std::string& tx = need(x, "x");
  const std::string& ty = need(y, "y");
  camera_to(point_of(tx, ty));
  return Json::Value();
}

Json::Value impl_action_head_nto(api_arg x, api_arg y, api_arg n) {
  const std::string& tx = need(x, "x");
  const std::string& ty = need(y, "y");
  const std::string& tn = need(n, "n");
  head_or_raise()->NozzleTo(point_of(tx, ty), conv::atoi(tn), zu_point_t{}, 0.0, full_speed, manual_move);
  return Json::Value();
}

Json::Value impl_action_head_zto(api_arg z) {
  head_or_raise()->ZTo(conv::atof(need(z, "z")));
  return Json::Value();
}

Json::Value impl_action_head_dock() {
  camera_to(head_or_raise()->GetDockPosition());
  return Json::Value();
}

Json::Value impl_action_head_maintenance() {
  camera_to(head_or_raise()->GetMaintenancePosition());
  return Json::Value();
}

Json::Value impl_action_head_pick_from_socket(api_arg z, api_arg nozzles) {
  return pick_place(&CZuHead::PickFromSocket, z, nozzles);
}

Json::Value impl_action_head_pick_from_slot(api_arg z, api_arg nozzles) {
  return pick_place(&CZuHead::PickFromSlot, z, nozzles);
}

Json::Value impl_action_head_place_to_socket(api_arg z, api_arg nozzles) {
  return pick_place(&CZuHead::PlaceToSocket, z, nozzles);
}

Json::Value impl_action_head_place_to_slot(api_arg z, api_arg nozzles) {
  return pick_place(&CZuHead::PlaceToSlot, z, nozzles);
}

// The window that answers the signal homes later on a thread of its own; the answer tells nothing
// of the homing.
Json::Value impl_action_head_probe() {
  boost::asio::post(io_service_get(), [] { sig_probe_home(); });
  return Json::Value();
}

Json::Value impl_action_vision_calc(api_arg module, api_arg id) {
  const std::string name = module.value_or("");
  const std::int64_t job = id ? conv::atoll(*id) : 0;
  CZuVision::Ack ack;
  vision_or_raise()->CalcWithScenario(scenario_from_name(name), ack.x, ack.y, ack.a, ack.q, ack.r, job);
  Json::Value answer(Json::objectValue);
  answer["module"] = name;
  answer["id"] = Json::Int64(job);
  answer["x"] = ack.x;
  answer["y"] = ack.y;
  answer["a"] = ack.a;
  answer["q"] = ack.q;
  answer["r"] = ack.r;
  return answer;
}

Json::Value impl_action_vision_mute() {
  vision_or_raise()->Mute();
  return Json::Value();
}

Json::Value impl_action_machine_display(api_arg what) {
  if (what) sig_machine_message(*what);
  return true;
}

Json::Value impl_action_vision_use_scenario(api_arg scenario) {
  vision_or_raise()->UseScenarioAsync(scenario_from_name(need(scenario, "scenario")));
  return true;
}

Json::Value impl_action_vision_use_size(api_arg width, api_arg height) {
  const std::string& tw = need(width, "width");
  const std::string& th = need(height, "height");
  const std::int32_t h = conv::stol(th);
  const std::int32_t w = conv::stol(tw);
  vision_or_raise()->UseSize(w, h);
  return true;
}

Json::Value impl_action_vision_use_ratio(api_arg x, api_arg y) {
  const std::string& tx = need(x, "x");
  const std::string& ty = need(y, "y");
  const double rx = conv::stod(tx);
  const double ry = conv::stod(ty);
  vision_or_raise()->UseRatio(rx, ry);
  return true;
}

Json::Value impl_action_vision_train() {
  std::string failure;
  if (vision_or_raise()->Train(&failure) != 0) BOT_THROW(BE_VISION, failure);
  return true;
}

// ---- shared -----------------------------------------------------------------------------------------

Json::Value machine_reload_answer() {
  api_reload_and_refresh();
  Json::Value answer(Json::objectValue);
  answer["ack"] = "pass";
  answer["name"] = option_machine_io_label_value();
  answer["model"] = option_machine_io_model_value();
  return answer;
}

void refuse_unbuilt_action(const char* name) { BOT_THROW(BE_GENERIC, fmt::format("not built yet: {}.", name)); }
