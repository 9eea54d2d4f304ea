#include "avatar/zu_avatar.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/sqlite_utils.h"
#include "machine/Parcel.h"
#include "machine/zu_active.h"
#include "machine/zu_fixtures.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_automatic_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelin_ele.h"
#include "media/zio_reelin_rs232.h"
#include "media/zio_reelout_io.h"
#include "media/zio_reelout_rs232.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/zu_alarm.h"
#include "motion/zu_head.h"
#include "motion/zu_head_tx20.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "options/zio_flow.h"
#include "sites/fp0r.h"
#include "sites/zu_clamp_30.h"
#include "sites/zu_clamp_50.h"
#include "sites/zu_clamp_50e.h"
#include "sites/zu_device.h"
#include "sites/zu_device_tx20.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/events.h"
#include "store/running.h"
#include "vision/zu_carried_camera.h"
#include "vision/zu_fixed_camera.h"
#include "vision/zu_vision.h"

#include <ctime>
#include <exception>
#include <functional>
#include <span>

namespace {

std::function<void()> release_hook;

}  // namespace

void avatar_set_release_hook(std::function<void()> hook) { release_hook = std::move(hook); }

namespace {

using enum motion_axes_t;

constexpr const char* site_keys[] = {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"};

std::span<const char* const> sites_of(const model_facts& facts) {
  return std::span(site_keys).first(static_cast<std::size_t>(facts.site_count));
}

std::uint32_t input_kind(std::uint32_t flow) { return flow & 0xFFFFu; }
std::uint32_t output_kind(std::uint32_t flow) { return flow & 0xFFFF0000u; }

bool tape_link_is_remote(const std::string& link) { return link == "remote" || link == "rs232"; }

// ---- Create ----------------------------------------------------------------------------------------

// The lists and maps are appended to and inserted into by the steps below; a start after a failed
// one must not find the objects of that one still there.
void create_from_empty_lists() {
  zu_registry_update([](zu_registry_t& entries) {
    entries.zu_nozzles.clear();
    entries.zu_trashtrays.clear();
    entries.zu_clamps.clear();
    entries.zu_devices.clear();
  });
}

void create_fixtures() {
  if (conf_fixer_used()) zu_fixer_set(std::make_shared<CZuFixer>());
  if (conf_gateguard_used()) zu_gateguard_set(std::make_shared<CZuGateguard>());
}

// The model's nozzles "Nozzle1" ... in order: each on its own rotation axis 3 + n, all on one shared
// axis 3, or without an axis, by the model's motion axes.
template <typename NOZZLE>
void create_nozzles(const model_facts& facts) {
  std::shared_ptr<CRotateAxis> shared;
  if (facts.motion_axes == rotation_on_3) shared = std::make_shared<CRotateAxis>(3, conf_head_axis_r_ppt());
  for (int n = 1; n <= facts.nozzle_count; ++n) {
    std::shared_ptr<CRotateAxis> axis = shared;
    if (facts.motion_axes == rotation_on_4_to_7) axis = std::make_shared<CRotateAxis>(3 + n, conf_head_axis_r_ppt());
    const std::shared_ptr<CZuNozzle> nozzle = std::make_shared<NOZZLE>("Nozzle" + std::to_string(n), axis);
    zu_registry_update([&nozzle](zu_registry_t& entries) { entries.zu_nozzles.push_back(nozzle); });
  }
}

void create_clamps(const model_facts& facts) {
  const auto make = [&facts](const std::string& name) -> std::shared_ptr<CZuClamp> {
    switch (facts.clamp_kind) {
      case clamp_kind_t::clamp_30: return std::make_shared<CZuClamp_30>(name);
      case clamp_kind_t::clamp_50: return std::make_shared<CZuClamp_50>(name);
      case clamp_kind_t::clamp_50e: return std::make_shared<CZuClamp_50e>(name);
      case clamp_kind_t::no_clamps: break;
    }
    return nullptr;
  };
  zu_clamp_map clamps;
  if (facts.clamp_kind != clamp_kind_t::no_clamps)
    for (const char* key : sites_of(facts)) clamps.emplace(key, make(std::string("Clamp_") + key));
  zu_clamps_set(std::move(clamps));
}

void create_reject_tray() {
  const auto tray = std::make_shared<CTrashTray>("NG1", "NG1");
  zu_registry_update([&tray](zu_registry_t& entries) { entries.zu_trashtrays.push_back(tray); });
}

template <typename TAPE_IN>
void create_tape_ins(const std::string& drive, bool second) {
  zu_reelin1_set(std::make_shared<TAPE_IN>("TapeIn1/" + drive, "TapeIn1"));
  if (second) zu_reelin2_set(std::make_shared<TAPE_IN>("TapeIn2/" + drive, "TapeIn2"));
}

// The feeders of the flow's input and output; the second tape input where the drive and the
// aggregate have one.
void create_feeders(std::uint32_t flow, bool second_tape_in) {
  switch (input_kind(flow)) {
    case ZIO_IN_TAPE: {
      const std::string link = conf_reelin_if();
      if (link == "ele" || link == "electricity") create_tape_ins<CTapeIn_ele>("ele", second_tape_in);
      else if (tape_link_is_remote(link)) create_tape_ins<CTapeIn_rs232>("rs232", false);
      else create_tape_ins<CTapeIn_air>("air", second_tape_in);
      break;
    }
    case ZIO_IN_TUBE: zu_tubein_set(std::make_shared<CTubeIn>("TubeIn1", "TubeIn1")); break;
    default: break;
  }
  switch (output_kind(flow)) {
    case ZIO_OUT_TAPE:
      if (tape_link_is_remote(conf_reelout_if())) zu_reelout_set(std::make_shared<CTapeOut_rs232>("TapeOut1/rs232", "TapeOut1"));
      else zu_reelout_set(std::make_shared<CTapeOut_io>("TapeOut1/io", "TapeOut1"));
      break;
    case ZIO_OUT_TUBE: zu_tubeout_set(std::make_shared<CTubeOut>("TubeOut1", "TubeOut1")); break;
    default: break;
  }
}

// One tray serves both sides of a Tray-to-Tray flow.
void create_main_tray(std::uint32_t flow) {
  if (output_kind(flow) != ZIO_OUT_TRAY && input_kind(flow) != ZIO_IN_TRAY) return;
  if (option_tray_inf_io_value()) zu_tray_set(std::make_shared<CAutoTray>("AT", "Tray"));
  else zu_tray_set(std::make_shared<CManualTray>("MT", "Tray"));
}

// Without a main tray the tray's place may hold a reject tray.
void create_tray_as_trash() {
  if (!zu_tray() && option_tray_as_trash_value()) zu_tray_set(std::make_shared<CManualTray>("NG", "Tray"));
}

void create_site(const std::string& key, const std::shared_ptr<CZuDevice>& site) {
  zu_registry_update([&](zu_registry_t& entries) { entries.zu_devices.emplace(key, site); });
}

void create_cameras_and_vision(const model_facts& facts) {
  if (facts.fixed_camera) zu_fixed_camera_set(std::make_shared<CZuFixedCamera>());
  zu_carried_camera_set(std::make_shared<CZuCarriedCamera>());
  zu_vision_set(std::make_shared<CZuVision>());
}

// ---- Open ---------------------------------------------------------------------------------------------

// The site whose socket has the node name, "" when none has.
std::string site_of_socket(const zu_device_map& sites, const std::string& socket) {
  if (socket.empty()) return {};
  for (const auto& [key, site] : sites)
    for (const auto& [name, slot] : site->GetSlotMap())
      if (slot && slot->node_name() == socket) return site->ZioName();
  return {};
}

// A part the open lets go of leaves the books without a holder: the log says which part, on which
// nozzle, where it was going or came from and what its result was, so that the operator can look
// for it.
forgotten_part forget_part(CZuNozzle& nozzle, const CParcel& part, const zu_device_map& sites) {
  forgotten_part forgotten;
  forgotten.id = part.id();
  forgotten.nozzle = nozzle.GetNozzleId();
  forgotten.nozzle_name = nozzle.GetNozzleName();
  forgotten.socket = part.get_device_socket().empty() ? part.get_dest_socket() : part.get_device_socket();
  forgotten.site = site_of_socket(sites, forgotten.socket);
  forgotten.code = part.status_code();
  BOT_LOG(warning) << "forgetting: " << forgotten.id << " from " << forgotten.nozzle << " (site " << forgotten.site
                   << ", socket " << forgotten.socket << ", code " << forgotten.code << ")";
  nozzle.Unload();
  return forgotten;
}

// One journal row per forgotten part and the emptied nozzles reach the file in one transaction:
// a crash right after the open must neither forget a part a second time at the next start nor
// leave it without its row. Books that cannot be written must not keep the machine down; the
// emptied nozzles then reach the file with the next write of the running values.
void journal_forgotten(const std::vector<forgotten_part>& parts) {
  if (parts.empty()) return;
  run_logged("the books of the parts forgotten on the nozzles", [&parts] {
    sqlite_transaction transaction(db_s_handle());
    for (const forgotten_part& part : parts) {
      Json::Value info;
      info["id"] = Json::Int64(part.id);
      info["nozzle"] = part.nozzle;
      info["site"] = part.site;
      info["socket"] = part.socket;
      info["code"] = part.code;
      event_insert("forgetting", "parcel", std::time(nullptr), part.nozzle_name, info, Json::Value());
    }
    running_persist_changed();
    transaction.commit();
  });
}

// ---- Uninitialize and Destroy ----------------------------------------------------------------------

// One step of the way down: a machine that failed to come up, or an object that fails to close,
// must not keep the rest of the machine from going down.
void step_down(const char* what, const std::function<void()>& step) {
  try {
    step();
  } catch (const botex& e) {
    BOT_LOG(error) << what << ": " << botex_message(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << what << ": " << e.what();
  }
}

// Takes the entry out of the registry and hands over what it held. Once the change is published
// the registry no longer owns it, so the use count of what comes back counts the other owners: a
// window, a worker, or a reader's snapshot from before the change.
template <typename ENTRY>
ENTRY take_out(ENTRY zu_registry_t::*entry) {
  ENTRY taken;
  zu_registry_update([&](zu_registry_t& entries) { taken = std::move(entries.*entry); });
  return taken;
}

template <typename T>
void check_released(const std::shared_ptr<T>& taken) {
  if (taken.use_count() > 1) BOT_LOG(error) << "un-released resource found.";
}

// A medium: skipped when empty.
template <typename T>
void destroy_medium(const char* line, std::shared_ptr<T> zu_registry_t::*entry) {
  BOT_LOG(debug) << line;
  check_released(take_out(entry));
}

template <typename LIST>
void destroy_each(const char* line, LIST zu_registry_t::*entry) {
  BOT_LOG(debug) << line;
  LIST taken = take_out(entry);
  for (auto& element : taken) {
    if constexpr (requires { element.second; }) {
      check_released(element.second);
      element.second.reset();
    } else {
      check_released(element);
      element.reset();
    }
  }
}

void destroy_sites() {
  BOT_LOG(debug) << "d(zu_devices())";
  zu_device_map taken = take_out(&zu_registry_t::zu_devices);
  for (auto& [key, site] : taken) {
    BOT_LOG(debug) << "d(zu_devices()): - " << key;
    check_released(site);
    BOT_LOG(debug) << "d(zu_devices()): + " << key;
    site.reset();
    BOT_LOG(debug) << "d(zu_devices()): -> " << key;
  }
  BOT_LOG(debug) << "* d(zu_devices()) *";
}

// The head, the tower light, the vision object and the cameras are checked even when empty.
template <typename T>
void destroy_checked(const char* line, const char* name, std::shared_ptr<T> zu_registry_t::*entry) {
  BOT_LOG(debug) << line;
  if (take_out(entry).use_count() != 1) BOT_LOG(fatal) << "check " << name << "().use_count() == 1 failed. ";
}

}  // namespace

CZuAvatar::CZuAvatar(model_source model) : m_model(model) {}

CZuAvatar::~CZuAvatar() = default;

int CZuAvatar::Create() {
  const model_facts& facts = model_facts_of(model());
  create_from_empty_lists();
  zu_alarm_set(std::make_shared<CBotAlarm>());
  zu_head_set(std::make_shared<CZuHead>());
  create_fixtures();
  create_nozzles<CZuNozzle>(facts);
  create_clamps(facts);
  create_reject_tray();
  const std::uint32_t flow = zio_flow();
  create_feeders(flow, true);
  create_main_tray(flow);
  if (facts.ancillary_tray && flow == (ZIO_IN_TRAY | ZIO_OUT_TRAY) && option_use_ancillary_tray_value())
    zu_ancillary_tray_set(std::make_shared<CAncillaryTray>("AncTray", "AncTray"));
  create_tray_as_trash();
  const zu_clamp_map clamps = zu_clamps();
  for (const char* key : sites_of(facts)) {
    const auto clamp = clamps.find(key);
    create_site(key, std::make_shared<CZuDevice>(key, clamp == clamps.end() ? nullptr : clamp->second));
  }
  create_cameras_and_vision(facts);
  const auto mark = std::make_shared<CCpkMark>();
  zu_registry_update([&mark](zu_registry_t& entries) { entries.cpk_mark = mark; });
  return 0;
}

int CZuAvatar_vardex::Create() {
  const model_facts& facts = model_facts_of(model());
  create_from_empty_lists();
  zu_alarm_set(std::make_shared<CBotAlarm>());
  zu_head_set(std::make_shared<CZuHead_vardex>(model_from()));
  create_fixtures();
  create_nozzles<CZuNozzle_vardex>(facts);
  create_reject_tray();
  const std::uint32_t flow = zio_flow();
  create_feeders(flow, false);
  create_main_tray(flow);
  create_tray_as_trash();
  for (const char* key : sites_of(facts)) create_site(key, std::make_shared<CZuDevice_vardex>(key));
  create_cameras_and_vision(facts);
  return 0;
}

int CZuAvatar::Conf_Load() {
  const std::shared_ptr<const zu_registry_t> machine = zu_registry_snapshot();
  if (machine->zu_head) machine->zu_head->setup_axes();
  const std::shared_ptr<CZio> feeders[] = {machine->zu_reelin1, machine->zu_reelin2, machine->zu_tubein,
                                           machine->zu_reelout, machine->zu_tubeout};
  for (const auto& feeder : feeders)
    if (feeder) feeder->conf_load();
  if (machine->zu_fixer) machine->zu_fixer->conf_load();
  if (machine->zu_gateguard) machine->zu_gateguard->conf_load();
  for (const auto& [key, site] : machine->zu_devices) site->conf_load();
  if (machine->cpk_mark) machine->cpk_mark->load();
  return 0;
}

int CZuAvatar::Open() {
  const std::shared_ptr<const zu_registry_t> machine = zu_registry_snapshot();
  if (model_facts_of(model()).plc_link == plc_link_t::tx30_serial) {
    BOT_LOG(debug) << "Initializing FP0R";
    if (!machine->zu_fp0r) BOT_THROW(BE_GENERIC, "The PLC link is not set up.");
    const char initialize = 10;
    machine->zu_fp0r->write(&initialize, 1);
  }
  if (machine->zu_alarm) {
    machine->zu_alarm->Open();
    machine->zu_alarm->Set(false, false, false, false);
  }
  if (machine->zu_head) machine->zu_head->conf_load();
  for (const auto& nozzle : machine->zu_nozzles) {
    nozzle->Reset();
    nozzle->Up(true, false);
    nozzle->Shut();
  }
  std::vector<std::shared_ptr<CZio>> media = {machine->zu_tray, machine->zu_ancillary_tray};
  media.insert(media.end(), machine->zu_trashtrays.begin(), machine->zu_trashtrays.end());
  media.insert(media.end(), {machine->zu_reelin1, machine->zu_reelin2, machine->zu_tubein, machine->zu_tubeout,
                             machine->zu_reelout});
  for (const auto& medium : media)
    if (medium) medium->Open();
  BOT_LOG(debug) << "Initializing Programmers";
  for (const auto& [key, site] : machine->zu_devices) site->Open();
  for (const auto& [key, clamp] : machine->zu_clamps) clamp->Open();
  for (const auto& camera : {machine->zu_fixed_camera, machine->zu_carried_camera}) {
    if (!camera) continue;
    camera->Open();
    camera->Light(false);
  }
  // A part a nozzle held when the machine last stopped is gone from it now.
  m_forgotten.clear();
  for (auto nozzle = machine->zu_nozzles.rbegin(); nozzle != machine->zu_nozzles.rend(); ++nozzle)
    if (const std::shared_ptr<CParcel> part = (*nozzle)->GetPayload())
      m_forgotten.push_back(forget_part(**nozzle, *part, machine->zu_devices));
  journal_forgotten(m_forgotten);
  return 0;
}

int CZuAvatar::Uninitialize() {
  step_down("release_active", [this] { release_active(); });
  const std::shared_ptr<const zu_registry_t> machine = zu_registry_snapshot();
  if (const auto& vision = machine->zu_vision) {
    step_down("vision", [&vision] {
      vision->Mute();
      vision->Close();
    });
  }
  for (const auto& camera : {machine->zu_fixed_camera, machine->zu_carried_camera}) {
    if (!camera) continue;
    step_down("camera", [&camera] {
      camera->Light(false);
      camera->Close();
    });
  }
  const std::shared_ptr<CZio> media[] = {machine->zu_tray,    machine->zu_ancillary_tray, machine->zu_reelin1,
                                         machine->zu_reelin2, machine->zu_tubein,         machine->zu_reelout,
                                         machine->zu_tubeout};
  for (const auto& medium : media)
    if (medium) step_down("medium", [&medium] { medium->Close(); });
  BOT_LOG(debug) << "Uninitializing trash tray";
  for (const auto& tray : machine->zu_trashtrays) step_down("trash tray", [&tray] { tray->Close(); });
  BOT_LOG(debug) << "Uninitializing Clamp";
  for (const auto& [key, clamp] : machine->zu_clamps) step_down("clamp", [&clamp] { clamp->Close(); });
  BOT_LOG(debug) << "Shutdown Nozzle";
  for (const auto& nozzle : machine->zu_nozzles) {
    step_down("nozzle", [&nozzle] {
      nozzle->Up(true, false);
      nozzle->Shut();
      // The rotation runs from a queue: it must have ended before the card is let go.
      nozzle->RotateZero();
      nozzle->RotateWait();
    });
  }
  if (const auto& alarm = machine->zu_alarm) {
    step_down("tower light", [&alarm] {
      alarm->Set(false, false, false, false);
      alarm->Close();
    });
  }
  for (const auto& [key, site] : machine->zu_devices) step_down("site", [&site] { site->Close(); });
  return 0;
}

int CZuAvatar::Destroy() {
  if (release_hook) release_hook();
  zu_registry_update([](zu_registry_t& entries) { entries.cpk_mark.reset(); });
  destroy_medium("d(zu_tray())", &zu_registry_t::zu_tray);
  destroy_medium("d(zu_ancillary_tray())", &zu_registry_t::zu_ancillary_tray);
  destroy_medium("d(pTapeIn)", &zu_registry_t::zu_reelin1);
  destroy_medium("d(pTapeIn)", &zu_registry_t::zu_reelin2);
  destroy_medium("d(pTubeIn)", &zu_registry_t::zu_tubein);
  destroy_medium("d(pTubeOut)", &zu_registry_t::zu_tubeout);
  destroy_medium("d(pTapeOut)", &zu_registry_t::zu_reelout);
  destroy_each("d(zu_trashtrays())", &zu_registry_t::zu_trashtrays);
  destroy_each("d(zu_clamps())", &zu_registry_t::zu_clamps);
  destroy_sites();
  destroy_each("d(zu_nozzles())", &zu_registry_t::zu_nozzles);
  destroy_checked("d(m_pHead)", "zu_head", &zu_registry_t::zu_head);
  destroy_checked("d(zu_alarm())", "zu_alarm", &zu_registry_t::zu_alarm);
  destroy_checked("d(zu_vision())", "zu_vision", &zu_registry_t::zu_vision);
  destroy_checked("d(zu_fixed_camera())", "zu_fixed_camera", &zu_registry_t::zu_fixed_camera);
  destroy_checked("d(zu_carried_camera())", "zu_carried_camera", &zu_registry_t::zu_carried_camera);
  return 0;
}

void CZuAvatar::set_active(const std::shared_ptr<CActiveObj>& active) {
  active->Activate();
  m_active = active;
}

void CZuAvatar::release_active() {
  if (const std::shared_ptr<CActiveObj> active = m_active.lock()) active->Deactivate();
  m_active.reset();
}

std::uint32_t zio_flow() { return zio_flow_code(option_machine_io_value()); }

std::pair<int, std::string> avatar_bodycheck() {
  if (!IsAirGood()) return {-1, translate_str("Air pressure is not good.")};
  if (!IsDoorClosed()) return {-1, translate_str("Do keep door closed, while machine is powered on.")};
  const servo_scan_t scan = motion_servo_scan();
  if (scan.alarm_axis >= 0) return {-1, translate_format("Servo {1} alarm on!", {std::to_string(scan.alarm_axis)})};
  if (!scan.failure.empty()) return {-1, scan.failure};
  return {0, "all good."};
}

std::pair<int, std::string> avatar_action_guard() { return avatar_bodycheck(); }
