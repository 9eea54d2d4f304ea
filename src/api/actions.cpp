#include "api/actions.h"

#include "api/arguments.h"
#include "automatic/bnw_automatic.h"
#include "base/botex.h"
#include "base/ios.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "base/utils.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_automatic_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/api_comizoa.h"
#include "motion/zu_alarm.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/quantity.h"
#include "records/session.h"
#include "run/bnw.h"
#include "run/bnw_cali.h"
#include "run/bnw_everest.h"
#include "run/bnw_packconv.h"
#include "run/bnw_timer.h"
#include "sites/device_auto_conf.h"
#include "sites/idevice.h"
#include "sites/zu_clamp.h"
#include "sites/zu_device.h"
#include "vision/cv_utils.h"
#include "vision/zu_vision.h"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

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
constexpr std::int32_t positioning_view = 2;
constexpr std::int32_t automatic_view = 3;
constexpr std::int32_t package_conversion_view = 4;
// The API server serves nothing while a sleep lasts: longer ones are refused.
constexpr std::chrono::seconds longest_sleep{600};

// ---- runs -------------------------------------------------------------------------------------------

// The view goes first, whether the start then succeeds or not; the main window switches it later,
// on its own thread.
Json::Value start_in_view(std::int32_t view, bool (*start)()) {
  sig_view_select(view);
  return start();
}

// ---- the run report ---------------------------------------------------------------------------------

// The report is written as text member by member: it has hundreds of members, and a value tree of
// them costs several times its text. Members go in in name order wherever the names are known (a
// site's sockets before its own members), which leaves the writer little to sort.

const char* site_status_text(int status) {
  static constexpr std::array<const char*, 4> texts{"Bad", "Running", "Ready", "Done"};
  return status >= 0 && status < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(status)] : "N/A";
}

json_object_text held_slot_report(const CSlot& slot, const std::string& io_model) {
  const std::shared_ptr<CParcel> part = slot.GetPayload();
  json_object_text report = begin_slot_report(part);
  end_slot_report(report, slot, io_model, part);
  return report;
}

json_object_text socket_report(const CSocket& socket, const std::string& io_model) {
  const std::shared_ptr<CParcel> part = socket.GetPayload();
  json_object_text report = begin_slot_report(part);
  report.add_integer("fail", socket.GetFail())
      .add_integer("fail_in_row", socket.GetFailInRow())
      .add_integer("last_result", CSocket::payload_code(part))
      .add_integer("pass", socket.GetPass());
  end_slot_report(report, socket, io_model, part);
  return report;
}

json_object_text site_report(const CZuDevice& site, const std::string& io_model, const std::string& label) {
  json_object_text report;
  for (const auto& [name, slot] : site.GetSlotMap()) {
    const std::shared_ptr<CSocket> socket = std::dynamic_pointer_cast<CSocket>(slot);
    report.add_object(name, socket ? socket_report(*socket, io_model) : held_slot_report(*slot, io_model));
  }
  report.add_string("status", site_status_text(site.GetStatus())).add_bool("used", site.used_under_label(label));
  return report;
}

void add_medium_members(json_object_text& report, CZio& medium, const std::string& label) {
  report.add_integer("iocap", medium.iocap_get())
      .add_integer("remnant", medium.Remnant())
      .add_integer("unoccupied", medium.Unoccupied())
      .add_bool("use_iocap", medium.use_iocap_get())
      .add_bool("used", medium.used_under_label(label));
}

json_object_text tray_report(CManualTray& tray, const std::string& label) {
  json_object_text report;
  add_medium_members(report, tray, label);
  report.add_integer("col", tray.Col()).add_integer("row", tray.Row());
  return report;
}

// Each of the medium's slots, then the medium; the cells of the tube output say "out".
json_object_text fed_report(CZio& medium, bool out, const std::string& io_model, const std::string& label) {
  json_object_text report;
  for (const auto& [name, slot] : medium.GetSlotMap()) {
    const std::shared_ptr<CParcel> part = slot->GetPayload();
    json_object_text cell = begin_slot_report(part);
    if (out) cell.add_integer("out", 0);
    end_slot_report(cell, *slot, io_model, part);
    report.add_object(name, cell);
  }
  add_medium_members(report, medium, label);
  return report;
}

json_object_text record_report(const record_fields& record) {
  json_object_text report;
  report.add_integer("fail", record.fail)
      .add_value("info", record.info)
      .add_integer("pass", record.pass)
      .add_value("qty", qty_to_json(record.qty))
      .add_integer("rowid", record.rowid)
      .add_integer("used", record.used);
  return report;
}

// ---- clamps and sites -------------------------------------------------------------------------------

// The registry keys the clamps by their sites; the field names the clamp itself, exactly.
std::shared_ptr<CZuClamp> clamp_named(const api_arg& clamp) {
  const std::string& name = need(clamp, "clamp");
  for (const auto& [site, found] : zu_clamps())
    if (found->Name() == name) return found;
  BOT_THROW(BE_GENERIC, "wrong clamp.");
}

// ---- the programmer-device server --------------------------------------------------------------------

// The value of the client's result; BE_NETWORK naming the operation when its status is not 0.
template <typename Value>
Value device_answer(const IDevice_ng& client, IDevice_ng::result<Value> result, const char* operation) {
  if (result.first != 0) BOT_THROW(BE_NETWORK, idevice_connection_info(client, operation));
  return std::move(result.second);
}

// One member per entry of the client's map.
template <typename Map>
Json::Value object_of(const Map& members) {
  Json::Value object(Json::objectValue);
  for (const auto& [name, value] : members) object[name] = value;
  return object;
}

// ---- feeders ----------------------------------------------------------------------------------------

// The medium of an action; BE_GENERIC "n/a" when the machine has none.
template <typename Medium>
std::shared_ptr<Medium> fitted(std::shared_ptr<Medium> medium) {
  if (!medium) BOT_THROW(BE_GENERIC, "n/a");
  return medium;
}

// The media look members up in a fill text: it must be a JSON object, or null, which has none.
const Json::Value& object_or_null(const Json::Value& value, const std::string& what) {
  if (!value.isObject() && !value.isNull())
    BOT_THROW(BE_GENERIC, fmt::format("{} is neither a JSON object nor null.", what));
  return value;
}

// The capacity as the fill text {"capacity": n} sets it.
Json::Value fill_capacity(const std::shared_ptr<CZio>& medium, const api_arg& capacity) {
  const std::string& text = need(capacity, "cap");
  fitted(medium);
  Json::Value document(Json::objectValue);
  document["capacity"] = conv::stoi(text);
  medium->post(json_to_string(document));
  return true;
}

// The fill text of a fill-info action, "need js." tested before "n/a".
const std::string& fill_text(const api_arg& js, const std::shared_ptr<CZio>& medium) {
  const std::string& text = need(js, "js");
  fitted(medium);
  return text;
}

Json::Value fill_info(const std::shared_ptr<CZio>& medium, const api_arg& js) {
  const std::string& text = fill_text(js, medium);
  object_or_null(string_to_json(text), "js");
  medium->post(text);
  return true;
}

// The steps one request may hand to the I/O service: a few billion of them would keep its workers
// stepping for ever, and every other job posted there waiting.
constexpr std::int32_t most_steps = 1000;

// 1 without the field; the strict conversion otherwise.
std::int32_t step_count(const api_arg& step) {
  if (!step) return 1;
  const std::int32_t count = conv::stoi(*step);
  if (count > most_steps) BOT_THROW(BE_GENERIC, fmt::format("At most {} steps at once, not {}.", most_steps, count));
  return count;
}

Json::Value step_tape_in(const std::shared_ptr<CTapeIn>& feeder, const api_arg& step) {
  fitted(feeder);
  const std::int32_t count = step_count(step);
  for (std::int32_t i = 0; i < count; ++i) feeder->Step();
  return true;
}

// ---- job fill ---------------------------------------------------------------------------------------

// A medium the job fill fills: its kind's member of "info" and, within it, its own member.
struct job_fill_target {
  std::shared_ptr<CZio> medium;
  const char* kind;
  const char* own;
};

// The media the machine has, in the order they are filled.
std::vector<job_fill_target> job_fill_targets() {
  std::vector<job_fill_target> targets{
      {zu_reelin1(), "TapeIn", "A"}, {zu_reelin2(), "TapeIn", "B"}, {zu_reelout(), "TapeOut", "A"},
      {zu_tubein(), "TubeIn", "A"},  {zu_tubeout(), "TubeOut", "A"},
  };
  std::erase_if(targets, [](const job_fill_target& target) { return !target.medium; });
  return targets;
}

// The fill texts of the medium in the order posted, "any" before its own member; only objects.
std::vector<Json::Value> job_fill_texts(const Json::Value& info, const job_fill_target& target) {
  std::vector<Json::Value> texts;
  const Json::Value& kind = object_or_null(object_or_null(info, "info")[target.kind], fmt::format("info.{}", target.kind));
  for (const char* member : {"any", target.own})
    if (kind[member].isObject()) texts.push_back(kind[member]);
  return texts;
}

}  // namespace

json_object_text begin_slot_report(const std::shared_ptr<CParcel>& part) {
  json_object_text report;
  report.add_bool("active", part != nullptr);
  return report;
}

void end_slot_report(json_object_text& report, const CSlot& slot, const std::string& io_model,
                     const std::shared_ptr<CParcel>& part) {
  if (part)
    report.add_object("payload", json_object_text().add_integer("code", part->status_code()).add_integer("id", part->id()));
  report.add_bool("used", slot.used_under(io_model));
}

// ---- the implementations, in the order of the list -------------------------------------------------

Json::Value impl_action_machine_connect() {
  device_auto_conf_checked();
  return machine_reload_answer();
}

Json::Value impl_action_machine_reload() { return machine_reload_answer(); }

Json::Value impl_action_brave_start() { return start_in_view(automatic_view, brave::f_brave_start); }

// The cleanup finishes what is in the machine in whatever view the operator has.
Json::Value impl_action_brave_cleanup() { return brave::f_brave_cleanup(); }

Json::Value impl_action_smoking_start() { return start_in_view(package_conversion_view, smoking::f_smoking_start); }

Json::Value impl_action_smith_start() { return start_in_view(positioning_view, smith::f_smith_start); }

Json::Value impl_action_cali_start() { return start_in_view(positioning_view, cali::f_cali_start); }

Json::Value impl_action_ever_start() { return start_in_view(positioning_view, ever::f_ever_start); }

Json::Value impl_action_smith_info() { return smith::f_smith_info(); }

Json::Value impl_action_cali_info() { return cali::f_cali_info(); }

Json::Value impl_action_ever_info() { return ever::f_ever_info(); }

Json::Value impl_action_bnw_release() {
  bnw::bnw_release();
  return true;
}

Json::Value impl_action_bnw_reset() { return bnw::bnw_reset(); }

// Each object is read through its own shared reference, by its own locks: while a job runs (the
// query of the report) two members may come from different moments of the run.
std::string impl_action_bnw_info() {
  const std::string io_model = option_machine_io_model_value();
  const std::string label = machine_io_label_in_force();
  json_object_text report;
  for (const auto& [name, site] : zu_devices()) report.add_object(site->ZioTag(), site_report(*site, io_model, label));
  for (const auto& nozzle : zu_nozzles()) report.add_object(nozzle->GetSlotName(), held_slot_report(*nozzle, io_model));
  for (const auto& trash : zu_trashtrays()) report.add_object(trash->ZioTag(), tray_report(*trash, label));
  if (const std::shared_ptr<CManualTray> tray = zu_tray()) report.add_object(tray->ZioTag(), tray_report(*tray, label));
  const std::shared_ptr<CZio> fed[] = {zu_reelin1(), zu_reelin2(), zu_reelout(), zu_tubein()};
  for (const auto& medium : fed)
    if (medium) report.add_object(medium->ZioTag(), fed_report(*medium, false, io_model, label));
  if (const std::shared_ptr<CTubeOut> tubeout = zu_tubeout())
    report.add_object(tubeout->ZioTag(), fed_report(*tubeout, true, io_model, label));
  if (const auto job = this_job_info()) report.add_object("job", record_report(*job));
  if (const auto project = this_project_info()) report.add_object("project", record_report(*project));
  if (const auto session = this_session_info()) report.add_object("session", record_report(*session));
  report.add_bool("status", zubal_busy_p());
  return report.text();
}

Json::Value impl_action_home_probe() {
  head_or_raise()->ProbeHome();
  auto_probe_run_time.store(std::chrono::nanoseconds::zero());
  return true;
}

Json::Value impl_action_home_dock() {
  impl_action_head_dock();
  return true;
}

Json::Value impl_action_reelin1_step(api_arg step) { return step_tape_in(zu_reelin1(), step); }

Json::Value impl_action_reelin2_step(api_arg step) { return step_tape_in(zu_reelin2(), step); }

// The tape output takes any count: it reports a pending stepping error also for none.
Json::Value impl_action_reelout_step(api_arg step) {
  const std::shared_ptr<CTapeOut> feeder = fitted(zu_reelout());
  feeder->Step(step_count(step));
  return true;
}

// The head is at the zero position whether the exchange succeeds or not.
Json::Value impl_action_tray_xchg() {
  const std::shared_ptr<CManualTray> tray = fitted(zu_tray());
  f_camera_to_zero_position();
  tray->eXchng();
  return true;
}

// A manual tray is always ready.
Json::Value impl_action_tray_is_ready() {
  const std::shared_ptr<CManualTray> tray = fitted(zu_tray());
  return !std::dynamic_pointer_cast<CAutoTray>(tray) || autotray_ready_p();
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

Json::Value impl_action_clamp_on(api_arg clamp) {
  clamp_named(clamp)->Switch(true);
  return true;
}

Json::Value impl_action_clamp_off(api_arg clamp) {
  clamp_named(clamp)->Switch(false);
  return true;
}

Json::Value impl_action_clamp_info(api_arg clamp) { return clamp_named(clamp)->IsOn(); }

Json::Value impl_action_clamp_wait(api_arg clamp) {
  clamp_named(clamp)->Wait();
  return true;
}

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

// The whole text is judged before anything changes (the job's own refusals and every fill text as
// its medium reads it), so that a refused text leaves the job and the media as they were.
Json::Value impl_action_job_fill_info(api_arg js) {
  const Json::Value job = object_or_null(string_to_json(need(js, "js")), "js");
  if (job["name"].isNull()) BOT_THROW(BE_GENERIC, "missing key: name.");
  job_check(job);
  std::vector<std::pair<std::shared_ptr<CZio>, std::vector<Json::Value>>> fills;
  for (const job_fill_target& target : job_fill_targets()) {
    std::vector<Json::Value> texts = job_fill_texts(job["info"], target);
    for (const Json::Value& text : texts) target.medium->post_check(text);
    fills.emplace_back(target.medium, std::move(texts));
  }
  job_new(job);
  // The capacities go to the job just made current; what a medium's own member sets wins over "any".
  for (const auto& [medium, texts] : fills)
    for (const Json::Value& text : texts) medium->post(json_to_styled_string(text));
  return true;
}

Json::Value impl_action_reelin1_fill_capacity(api_arg capacity) { return fill_capacity(zu_reelin1(), capacity); }

Json::Value impl_action_reelin2_fill_capacity(api_arg capacity) { return fill_capacity(zu_reelin2(), capacity); }

Json::Value impl_action_reelout_fill_capacity(api_arg capacity) { return fill_capacity(zu_reelout(), capacity); }

Json::Value impl_action_tubein_fill_capacity(api_arg capacity) { return fill_capacity(zu_tubein(), capacity); }

Json::Value impl_action_tubeout_fill_capacity(api_arg capacity) { return fill_capacity(zu_tubeout(), capacity); }

// Every tray kind keeps the media base's post, which reads nothing of the text.
Json::Value impl_action_tray_fill_info(api_arg js) {
  const std::shared_ptr<CManualTray> tray = zu_tray();
  const std::string& text = fill_text(js, tray);
  tray->post(text);
  return true;
}

Json::Value impl_action_reelin1_fill_info(api_arg js) { return fill_info(zu_reelin1(), js); }

Json::Value impl_action_reelin2_fill_info(api_arg js) { return fill_info(zu_reelin2(), js); }

Json::Value impl_action_reelout_fill_info(api_arg js) { return fill_info(zu_reelout(), js); }

Json::Value impl_action_tubein_fill_info(api_arg js) { return fill_info(zu_tubein(), js); }

Json::Value impl_action_tubeout_fill_info(api_arg js) { return fill_info(zu_tubeout(), js); }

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

// The workers answer nothing: a pass, run or wait shows later in the site's status.
Json::Value impl_action_device_ready(api_arg name) {
  device_named(name)->Ready();
  return true;
}

Json::Value impl_action_device_run(api_arg name) {
  device_named(name)->Run();
  return true;
}

// Ending a site's operation is not asked of the server: the name is only checked.
Json::Value impl_action_device_term(api_arg name) {
  device_named(name);
  return true;
}

Json::Value impl_action_device_wait(api_arg name) {
  device_named(name)->Resume();
  return true;
}

Json::Value impl_action_device_status(api_arg name) { return device_named(name)->GetStatus(); }

// Without a name every site fetches its usage; a fetch that fails is the site's to log.
Json::Value impl_action_device_hwinfo(api_arg name) {
  if (name)
    device_named(name)->HWInfo();
  else
    for (const auto& [site_name, site] : zu_devices()) site->HWInfo();
  return true;
}

// The option is JSON or refused before any request, and sent to no one: the run request carries
// the operation and the mask only.
Json::Value impl_action_ngd_run(api_arg name, api_arg op, api_arg mask, api_arg option) {
  const std::string& device = need(name, "device");
  const std::string& operation = need(op, "op");
  const std::string& sockets = need(mask, "mask");
  if (option) string_to_json(*option);
  IDevice_ng client;
  return device_answer(client, client.site_run(device, conv::atoi(operation), conv::atoi(sockets)), "site_run");
}

Json::Value impl_action_ngd_term(api_arg name) {
  const std::string& device = need(name, "device");
  IDevice_ng client;
  return device_answer(client, client.site_term(device), "site_term");
}

Json::Value impl_action_ngd_ready(api_arg name, api_arg mask) {
  const std::string& device = need(name, "device");
  const std::string& sockets = need(mask, "mask");
  IDevice_ng client;
  return object_of(device_answer(client, client.site_ready(device, conv::atoi(sockets)), "site_ready"));
}

Json::Value impl_action_ngd_status(api_arg name) {
  const std::string& device = need(name, "device");
  IDevice_ng client;
  return device_answer(client, client.site_status(device), "site_status");
}

Json::Value impl_action_ngd_opinfo(api_arg name) {
  const std::string& device = need(name, "device");
  IDevice_ng client;
  return device_answer(client, client.site_info(device), "site_info");
}

// conf, info and valid ask the server as a whole: the name is required and not sent.
Json::Value impl_action_ngd_info(api_arg name) {
  need(name, "device");
  IDevice_ng client;
  return object_of(device_answer(client, client.info(), "info"));
}

Json::Value impl_action_ngd_conf(api_arg name) {
  need(name, "device");
  IDevice_ng client;
  return object_of(device_answer(client, client.conf(), "conf"));
}

Json::Value impl_action_ngd_valid(api_arg name) {
  need(name, "device");
  IDevice_ng client;
  return device_answer(client, client.valid(), "valid");
}

// A name, even an empty one, asks for that device; none for the whole server.
Json::Value impl_action_ngd_hwinfo(api_arg name) {
  IDevice_ng client;
  return device_answer(client, name ? client.hardware_info(*name) : client.hardware_info(), "hardware_info");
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
