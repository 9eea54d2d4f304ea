/*
 * Runs automatic production as the body of one job. A launch passes a control word and
 * _brave_loop_ to the job start; the body checks job, project and positions, arms the hook pairs,
 * finishes what an earlier run left on the nozzles, then repeats passes of checks and one swing.
 * The loop has no normal exit: it ends by a thrown exception, with BE_NONERROR as the code of an
 * expected end, and the hooks' exits run in reverse as that exception leaves the body. Passes
 * share the control word, the fail counters, pass_errors and the checkpoints. Several checks hold
 * their end back until the sockets are empty.
 */
#include "automatic/bnw_automatic.h"

#include "automatic/bnw_cycle.h"
#include "automatic/bnw_exchanges.h"
#include "automatic/bnw_footprint.h"
#include "automatic/bnw_output.h"
#include "automatic/bnw_place_in.h"
#include "automatic/bnw_swing.h"
#include "automatic/brave_shared.h"
#include "automatic/pin_check.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/paths.h"
#include "base/ptime_utils.h"
#include "base/scope_hook.h"
#include "base/signals.h"
#include "base/utils.h"
#include "machine/Parcel.h"
#include "machine/busy_state.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_ancillary_tray.h"
#include "motion/zu_nozzle.h"
#include "net/am.h"
#include "options/options.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "run/bnw_books.h"
#include "run/bnw_exchange.h"
#include "run/bnw_timer.h"
#include "run/bnw_validator.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "store/events.h"
#include "store/running.h"
#include "store/settings.h"
#include "store/settings_db.h"
#include "vision/zu_camera.h"
#include "vision/zu_vision.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <fstream>
#include <utility>
#include <vector>

namespace pt = boost::posix_time;

namespace {

// ---- the hook pairs ----------------------------------------------------------------------------------

void nothing() {}

// Blocks until the token is free. Being the third pair, it is taken after the media and the
// session have begun, and given back before their exits run.
void take_run_token() { run_token.wait(); }
void give_run_token() { run_token.post(); }

// Keeps the control word the run ended with; the pair has no entry of its own, so the stored value
// changes at the end of a run.
void store_last_word() { running_set_int64("LAST_BNW_SIGN", bnw::bnw_semaphore.load()); }

void broadcast_action(const char* action) {
  Json::Value message;
  message["action"] = action;
  am_broadcast_jv(message);
}
void broadcast_start() { broadcast_action("brave_start"); }
void broadcast_stop() { broadcast_action("brave_stop"); }

// A start that ends before its "brave_start" still tells the clients that the run is over, and
// why: {"action":"brave_stop","code":<code>,"error":<information>}, as the exception journal keeps
// the end. A client that waits for the run's end must not wait for good.
void broadcast_refusal(BOT_ERROR code, const Json::Value& information) {
  Json::Value message;
  message["action"] = "brave_stop";
  message["code"] = code;
  message["error"] = information;
  am_broadcast_jv(message);
}

// The fixed camera is optional, hence the null test.
void fixed_camera_light_off() {
  if (const auto camera = zu_fixed_camera()) camera->Light(false);
}

void open_pin_check() { brave::f_pin_check_init(); }

// Plain function pointers, so that the table can be constexpr; a hook therefore carries no state
// and reads what it needs from the shared objects.
struct hook_pair {
  const char* name;
  void (*entry)();
  void (*exit)();
};

// Armed 1 to 9 at the start, their exits run 9 to 1 at the end.
constexpr std::array<hook_pair, 9> run_hooks{{
    {"media and sites", brave::on_brave_begin, brave::on_brave_end},
    {"session", brave::on_session_begin, brave::on_session_end},
    {"run token", take_run_token, give_run_token},
    {"last word", nothing, store_last_word},
    {"broadcast", broadcast_start, broadcast_stop},
    {"run times", brave::on_run_start_record, brave::on_run_end_record},
    {"fixed camera light", nothing, fixed_camera_light_off},
    {"pin check", open_pin_check, brave::f_pin_check_uninit},
    {"nozzles", nothing, brave::release_nozzles_at_exception},
}};

// The pair whose entry tells the clients that the run has begun.
constexpr std::size_t broadcast_pair = 4;
// Ties the index to the table: inserting or moving a pair before the broadcast stops the build
// instead of silently breaking run_announced.
static_assert(run_hooks[broadcast_pair].entry == broadcast_start);

// The guards of the armed pairs; they go in the reverse order of their arming, as the run's ending
// exception leaves the body.
class armed_hooks {
public:
  // Room for the whole table at once, so that arming a pair does not reallocate and move the
  // guards already armed.
  armed_hooks() { m_guards.reserve(run_hooks.size()); }
  // The standard leaves the order in which a vector destroys its elements open, so the guards are
  // popped from the back one by one to get the reverse order.
  ~armed_hooks() {
    while (!m_guards.empty()) m_guards.pop_back();
  }
  // The exits belong to one object; a copy would stand for the same exits a second time.
  armed_hooks(const armed_hooks&) = delete;
  armed_hooks& operator=(const armed_hooks&) = delete;

  // Whether the clients were told that the run has begun (and so will be told of its end).
  bool run_announced() const { return m_guards.size() > broadcast_pair; }

  // The guard is added after scope_hook has returned, so the size counts the pairs whose arming
  // succeeded. If the pair at index 3 raises, the size stays 3 and the run is not announced; if
  // the one at index 5 raises, the size is 5, above 4, and it is.
  void arm(const hook_pair& pair) {
    m_guards.push_back(scope_hook(pair.entry, [exit = pair.exit, name = pair.name] {
      BOT_LOG(trace) << "run exit: " << name;
      exit();
    }));
  }

private:
  std::vector<hook_guard> m_guards;
};

// ---- the session record -------------------------------------------------------------------------------

void begin_all(const device_list& devices, const zio_list& sinks, const zio_list& sources) {
  // A Begin that raises leaves the media after it unbegun, and the exception goes on to the
  // caller.
  for (const auto& device : devices) device->Begin();
  for (const auto& sink : sinks) sink->Begin();
  for (const auto& source : sources) source->Begin();
}

void end_all(const device_list& devices, const zio_list& sinks, const zio_list& sources) {
  for (const auto& device : devices) device->End();
  for (const auto& sink : sinks) sink->End();
  for (const auto& source : sources) source->End();
}

// A snapshot of settings and configuration, written with the start and the stop of a session, so
// that the journal shows the values in force at both moments.
Json::Value journal_environment() {
  Json::Value environment;
  environment["settings"] = settings_to_json();
  environment["config"] = conf_to_json();
  return environment;
}

void journal_session(const char* event) {
  event_insert(event, "session", std::time(nullptr), "brave", Json::Value(), journal_environment());
}

// A template because device lists and medium lists are different types; an empty list gives an
// empty JSON array, not null.
template <typename LIST>
Json::Value media_json(const LIST& media) {
  Json::Value list(Json::arrayValue);
  for (const auto& medium : media) {
    Json::Value entry;
    entry["name"] = medium->ZioName();
    entry["tag"] = medium->ZioTag();
    entry["used"] = medium->IsUsed();
    list.append(std::move(entry));
  }
  return list;
}

// ---- the settings backup ------------------------------------------------------------------------------

struct backup_timing {
  const char* name;
  long seconds;
};
// Fixed lengths, not calendar ones: "monthly" is 30 * 86400 = 2592000 seconds in whatever month.
constexpr std::array<backup_timing, 4> backup_timings{{
    {"daily", 86400},
    {"weekly", 7 * 86400},
    {"monthly", 30 * 86400},
    {"yearly", 365 * 86400},
}};

// ---- the recovery ----------------------------------------------------------------------------------------

constexpr double position_tolerance_mm = 5.0;

// Plane distance, height ignored. The callers compare with a strict "less than", so a point at (3,
// 4) is 5.0 from the origin and passes.
double xy_distance(const zu_point_t& a, const zu_point_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The slot refers to its medium weakly; when the medium is gone the message gets an empty name
// instead of a crash.
std::string owner_name(const CSlot& slot) {
  const auto owner = slot.GetZio().lock();
  return owner ? owner->ZioName() : std::string();
}

// Copies just the point part of the slot, because the formatter takes a shared pointer to a point.
std::string position_text(const CSlot& slot) { return format_position_conf(std::make_shared<zu_point_t>(slot)); }

// The nozzle must hold a part, since the payload is dereferenced for the log; both callers test
// for it. The part is fetched before Unload for the same reason.
void forget(const std::shared_ptr<CZuNozzle>& nozzle, const char* how) {
  const auto part = nozzle->GetPayload();
  BOT_LOG(warning) << how << part->id() << " from " << nozzle->GetNozzleId();
  nozzle->Shut();
  nozzle->Unload();
}

// ---- the run loop -----------------------------------------------------------------------------------------

bool no_parts_in_sockets() { return f_devices_remnant() == 0; }

// Every end of the loop goes through here: the camera to its zero position, then the botex.
[[noreturn]] void end_at_zero(BOT_ERROR code, const std::string& text) {
  // The move comes before the throw because the run token is still held here; the hooks give it
  // back once the exception leaves the body. A move that raises replaces the intended end with its
  // own failure.
  f_camera_to_zero_position();
  BOT_THROW(code, text);
}

// The condition is worked out by the caller; the text is a translation key and is looked up when
// the end really comes.
void end_at_zero_if(bool holds, BOT_ERROR code, const char* text) {
  if (holds) end_at_zero(code, translate_str(text));
}

// A site that is programming keeps its lid as it is.
void close_lids() {
  for (const auto& device : io_devices())
    if (device->GetStatus() != RUNNING) device->CloseTop();
}

template <typename LIST>
void sync_media(const LIST& media) {
  // The medium's own flag is synchronised before those of its slots; names without a slot object
  // are skipped.
  for (const auto& medium : media) {
    medium->Sync_Used();
    for (const auto& [name, slot] : medium->GetSlotMap())
      if (slot) slot->Sync_Used();
  }
}

// The operator's switches take effect; a site that is programming keeps its flags until it stops.
void refresh_used_flags() {
  // The idle sites are chosen once, so that sync_bad and the used flags act on the same set even
  // when a site changes its status in between.
  device_list idle;
  for (const auto& device : io_devices())
    if (device->GetStatus() != RUNNING) idle.push_back(device);
  for (const auto& device : idle)
    for (const auto& [name, slot] : device->GetSlotMap())
      if (slot) slot->sync_bad();
  sync_media(idle);
  sync_media(io_sinks());
  sync_media(io_sources());
  for (const auto& nozzle : zu_nozzles()) nozzle->Sync_Used();
}

// Between two passes another waiter for the run token may use the machine.
void lend_the_head() {
  // Declared before the relinquish and so destroyed after it: the busy state spans the whole time
  // the token is lent.
  const BusyState busy;
  const relinquish lend;
}

// An input whose parts are not counted (use_iocap off) is pickable as long as it is used, even
// with a remnant of 0; a counted one needs at least one part.
bool input_pickable(CZio& input) { return input.IsUsed() && (!input.use_iocap_get() || input.Remnant() > 0); }

// Rows 1 to 16 of a pass, in their order.
constexpr std::array<void (*)(), 16> pass_checks{{
    brave::f_check_user_stop,
    brave::f_check_job_done,
    brave::f_check_cleanup_done,
    brave::f_exchange_empty_sources,
    brave::f_exchange_ancillary_tray,
    brave::f_exchange_full_sinks,
    brave::f_exchange_full_ng_sinks,
    brave::f_exchange_autotray,
    brave::f_check_devices_usable,
    brave::f_check_project_done,
    brave::f_check_session_done,
    brave::f_check_valid_sn,
    brave::f_check_inputs_used,
    brave::f_check_inputs_pickable,
    brave::f_check_nozzles_used,
    brave::f_check_ancillary_tray_empty,
}};

}  // namespace

namespace brave {

// ---- starting ----------------------------------------------------------------------------------

bool f_brave_start() { return f_brave_launch(bnw::BNW_RUN); }

// A cleanup is the same loop started with the word BNW_STOP: it goes on swinging until
// f_check_cleanup_done finds the sockets empty.
bool f_brave_cleanup() { return f_brave_launch(bnw::BNW_STOP); }

// Returns whether the job was started; the outcome of the run itself does not come back this way.
bool f_brave_launch(std::int32_t word) { return bnw::bnw_start_with_word(word, _brave_loop_, "automatic"); }

void _brave_loop_() {
  const scope_timer timer("BRAVE_INNER:brave::_brave_loop_");
  // Declared outside the try block, so the armed exits run when the exception leaves the function,
  // after the handlers below have sent their refusal.
  armed_hooks hooks;
  try {
    // These checks come before the arming, so a refused start opens no session, takes no token and
    // has no exits to run.
    if (!this_job_info()) BOT_THROW(BE_GENERIC, "No job.");
    if (!this_project_info()) BOT_THROW(BE_GENERIC, "No project.");
    f_socket_position_check();
    f_gate_position_check();
    for (const auto& pair : run_hooks) hooks.arm(pair);
  } catch (const botex& refusal) {
    // Once the broadcast pair is armed its exit sends the "brave_stop"; a refusal on top of it
    // would tell the clients twice.
    if (!hooks.run_announced()) broadcast_refusal(botex_code(refusal), botex_info_of(refusal));
    throw;
  } catch (const std::exception& refusal) {
    // The job thread journals it as a generic end with its text.
    Json::Value information;
    information["info"] = refusal.what();
    if (!hooks.run_announced()) broadcast_refusal(BE_GENERIC, information);
    throw;
  }
  // From here on the pairs are armed, and a failure is announced by the broadcast exit alone.
  settings_backup_if_due();
  footprint_jobs.clear();
  // Needs the direction and the payloads as the last run left them, so it comes before the sites
  // are reset.
  f_finish_pending_op();
  f_mrproper();
  // Read once per run: a change of the configuration takes effect at the next start.
  use_checkpoint = conf_automatic_use_checkpoint();
  // Zeroed after the recovery, so that the first pass counts from 0 and a streak of an earlier run
  // cannot end this one.
  global_fail_in_row = 0;
  __brave_loop__();
}

// ---- the hooks ---------------------------------------------------------------------------------

void on_brave_begin() {
  BOT_LOG(debug) << "BRAVE++";
  const device_list devices = io_devices();
  begin_all(devices, io_sinks(), io_sources());
  // Unused sites and those still programming are not made ready.
  if (option_automatic_device_value())
    for (const auto& device : devices)
      if (device->IsUsed() && device->GetStatus() != RUNNING) f_ready_device(device);
  sig_brave_start();
  bnw_timer_start();
  BOT_LOG(debug) << "BRAVE+";
}

// The first pair's exit and so the last to run: the token has been given back and the session
// closed by then. It undoes on_brave_begin with the timer first, then the signal, then the media.
void on_brave_end() {
  BOT_LOG(debug) << "BRAVE-";
  bnw_timer_cancel();
  sig_brave_stop();
  end_all(io_devices(), io_sinks(), io_sources());
  for (const auto& nozzle : io_nozzles()) nozzle->ShutIfEmpty();
  BOT_LOG(debug) << "BRAVE--";
}

void on_session_begin() {
  bnw::codes_open();
  // The period counters are loaded against the current time before the session record is made.
  for (bnw_counter* counter : period_counters()) counter->load(pt::microsec_clock::universal_time(), true);
  const pt::ptime now = pt::microsec_clock::universal_time();
  const auto job = this_job_info();
  const auto project = this_project_info();
  Json::Value session;
  session["name"] = ptime_to_text(now);
  session["qty"]["qty"] = 0;
  session["qty"]["ctrl"] = 0;
  session["info"] = session_info_json();
  // The body has already refused a start without job or project; -1 covers one that went away
  // since.
  session["jid"] = static_cast<Json::Int64>(job ? job->rowid : -1);
  session["pid"] = static_cast<Json::Int64>(project ? project->rowid : -1);
  session_new(session);
  // A job that already has a pass behind it is being continued and is not started again.
  if (job && job->pass <= 0) job_start();
  journal_session("session_start");
}

void on_session_end() {
  // The journal entry comes first; the reject codes, opened first in on_session_begin, are closed
  // last, after the books are stored.
  ordered_steps steps;
  steps.run("the journal's session_stop", [] { journal_session("session_stop"); });
  steps.run("the session's stop time", session_stop);
  steps.run("the job's stop time", job_stop);
  steps.run("the project's stop time", project_stop);
  steps.run("the books", bnw::books_persist);
  steps.run("the reject codes", bnw::codes_close);
  steps.finish();
}

void on_run_start_record() {
  // Stored before the subtraction, which needs the new start. With a warm-up of 600, a start
  // exactly 600 seconds after the last stop skips the validator; at 601 seconds it runs.
  bnw::set_last_start_at(pt::second_clock::universal_time());
  const std::int64_t warm_up = option_automatic_warm_up_value();
  const pt::time_duration idle = bnw::last_start() - bnw::last_stop();
  if (warm_up < idle.total_seconds()) bnw_validator_run();
}

void on_run_end_record() { bnw::set_last_stop_at(pt::second_clock::universal_time()); }

// The last pair, so its exit runs first, while the run token is still held. It shuts nozzles that
// hold a part but does not unload them; the payload records are left to the recovery of the next
// start. With the setting off the nozzles stay as they are.
void release_nozzles_at_exception() {
  const bool release = conf_automatic_release_nozzles_at_exception();
  BOT_LOG(trace) << "conf_automatic_release_nozzles_at_exception " << (release ? 1 : 0);
  if (!release) return;
  for (const auto& nozzle : io_nozzles())
    if (nozzle->GetPayload()) nozzle->Shut();
}

Json::Value session_info_json() {
  Json::Value info;
  info["source"] = media_json(io_sources());
  info["sink"] = media_json(io_sinks());
  info["ng"] = media_json(io_ngs());
  info["device"] = media_json(io_devices());
  info["io"] = option_machine_io_value();
  return info;
}

void settings_backup_if_due() {
  const pt::ptime now = pt::second_clock::universal_time();
  const auto last = bnw::db_last_backup_stored();
  // Read as now, a time never stored would keep every backup away for good.
  if (!last) {
    bnw::set_db_last_backup_at(now);
    return;
  }
  if (!settings_backup_due_p(conf_db_backup_timing(), *last, now)) return;
  // The time is stored after the backup has returned, so one that raises leaves the old time and
  // is tried again at the next start.
  db_settings_backup();
  bnw::set_db_last_backup_at(now);
}

// The limit itself is not yet due: with "daily", 86400 seconds since the last backup give false
// and 86401 give true. A timing that is not in the table gives false, which turns the backup off.
bool settings_backup_due_p(const std::string& timing, const pt::ptime& last, const pt::ptime& now) {
  for (const auto& [name, seconds] : backup_timings)
    if (timing == name) return (now - last).total_seconds() > seconds;
  return false;
}

// ---- the run-start recovery ----------------------------------------------------------------------

void f_socket_position_check() {
  // Covers the slots of every site, switched off or not. Each is compared with the origin, where
  // an unset position lies, and then with the slots accepted before it, so each pair is measured
  // once. Slots at (100, 50) and (103, 52) are about 3.6 apart and count as overlapped.
  const zu_point_t origin{};
  std::vector<std::shared_ptr<CSlot>> checked;
  for (const auto& [site_name, site] : zu_devices()) {
    if (!site) continue;
    for (const auto& [slot_name, slot] : site->GetSlotMap()) {
      if (!slot) continue;
      if (xy_distance(*slot, origin) < position_tolerance_mm)
        BOT_THROW(BE_GENERIC, fmt::format("I don't think socket {4} ({3}) {2}:{0} ({1}) is properly positioned.",
                                          slot->GetSlotName(), position_text(*slot), site->ZioName(),
                                          option_machine_io_model_value(), option_machine_io_label_value()));
      for (const auto& earlier : checked)
        if (xy_distance(*slot, *earlier) < position_tolerance_mm)
          BOT_THROW(BE_GENERIC, fmt::format("Socket {4}:{0} ({1}) <> Socket {5}:{2} ({3}) overlapped.",
                                            slot->GetSlotName(), position_text(*slot), earlier->GetSlotName(),
                                            position_text(*earlier), owner_name(*slot), owner_name(*earlier)));
      // Added after the comparison; earlier, the slot would meet itself at distance 0.
      checked.push_back(slot);
    }
  }
}

void f_gate_position_check() {
  // Without the gate in use its position does not matter and is not read.
  if (!conf_gateguard_used()) return;
  const auto gate = f_gate_slot();
  if (xy_distance(*gate, zu_point_t{}) < position_tolerance_mm)
    BOT_THROW(BE_GENERIC, fmt::format("I don't think the pin-check gate {} ({}) is properly positioned.",
                                      gate->node_name(), position_text(*gate)));
}

void f_finish_pending_op() {
  const scope_tracer tracer("brave::f_finish_pending_op");
  const auto nozzles = io_nozzles();
  // Parts that are on the books but no longer held by suction go first, so that the moves below
  // carry real ones.
  for (const auto& nozzle : nozzles) forget_if_not_sucked(nozzle);
  if (get_head_direction() == "IN" && f_count_active_nozzles() > 0) {
    // One list for both loops, so that each site that got BeginPick gets its EndPick.
    const device_list devices = io_devices();
    for (const auto& device : devices) device->BeginPick();
    f_in_to_devices();
    for (const auto& device : devices) device->EndPick();
  }
  // Asked afresh instead of as an else branch: when the first step leaves the direction at OUT
  // with parts on the nozzles, they go on to the sinks in the same recovery.
  if (get_head_direction() == "OUT" && f_count_active_nozzles() > 0) {
    const zio_list sinks = io_sinks();
    // A sink exchanged when the last run ended is fresh now; the parts must not go on its old books.
    bnw::reset_waiting(sinks);
    bnw::reset_waiting(io_ngs());
    // Before the placing, while the parts are still on the nozzles.
    f_pin_check_passed_parts();
    for (const auto& sink : sinks) sink->BeginPick();
    f_place_to_sinks();
    for (const auto& sink : sinks) sink->EndPick();
  }
  // Whatever could not be delivered is given up here, so the loop starts with no part booked on
  // these nozzles.
  for (const auto& nozzle : nozzles) forget_with_force(nozzle);
}

void forget_if_not_sucked(const std::shared_ptr<CZuNozzle>& nozzle) {
  if (nozzle->GetPayload() && !nozzle->IsSucked()) forget(nozzle, "forgetting: ");
}

void forget_with_force(const std::shared_ptr<CZuNozzle>& nozzle) {
  if (nozzle->GetPayload()) forget(nozzle, "forgetting with force: ");
}

void f_mrproper() {
  const scope_tracer tracer("brave::f_mrproper");
  // The vision is optional.
  if (const auto vision = zu_vision()) vision->Mute();
  const device_list devices = io_devices();
  // Resumed before the idle sites are collected, because the status is read again below and may
  // have changed.
  for (const auto& device : devices)
    if (device->GetStatus() == RUNNING) device->Resume();
  device_list idle;
  for (const auto& device : devices)
    if (device->GetStatus() != RUNNING) idle.push_back(device);
  // Clears a BAD left by an earlier run, which would otherwise end the first pass in
  // f_check_device_bad.
  for (const auto& device : idle) device->SetStatus(READY);
  // The lids open where parts are waiting; empty sites are left alone.
  for (const auto& device : idle)
    if (f_device_remnant(device) > 0) device->OpenTop();
}

// ---- the run loop --------------------------------------------------------------------------------

void __brave_loop__() {
  for (;;) {
    // The token is lent between swings, so another user of the machine does not cut into one.
    lend_the_head();
    refresh_used_flags();
    for (void (*check)() : pass_checks) check();
    // After the checks, whose exchanges take time, the status is read anew just before the swing.
    for (const auto& device : io_devices()) f_check_device_bad(device);
    // Writes the marks made since the previous pass's clear, so the file lags one swing behind.
    // The clear follows even with writing off, which keeps the list from growing.
    if (use_checkpoint.load()) f_write_checkpoints();
    checkpoints.clear();
    checkpoint_mark("swing+");
    swing();
    checkpoint_mark("swing-");
    f_check_global_fail_in_row();
    f_check_socket_fail_in_row();
    f_check_pass_errors();
  }
}

void f_check_user_stop() {
  // Unlike most ends here, this one does not wait for empty sockets: parts stay in the sites.
  if (bnw::bnw_semaphore.load() != bnw::BNW_PAUSE) return;
  const std::string text = translate_str("User requested a stop");
  BOT_LOG(debug) << text;
  close_lids();
  end_at_zero(BE_NONERROR, text);
}

void f_check_job_done() {
  // With parts still in the sockets the run goes on until they are out; the remnant is counted
  // last, when the other conditions hold.
  end_at_zero_if(conf_automatic_use_job_check() && job_done_p() && no_parts_in_sockets(), BE_NONERROR, "Job done.");
}

void f_check_cleanup_done() {
  if (bnw::bnw_semaphore.load() != bnw::BNW_STOP || !no_parts_in_sockets()) return;
  close_lids();
  // Not through end_at_zero, because the clean-cut exchange has to come between the camera's move
  // and the throw.
  f_camera_to_zero_position();
  if (option_automatic_clean_cut_value()) f_clean_cut_exchange();
  BOT_THROW(BE_NONERROR, translate_str("User requested a cleanup, and no ic inside devices."));
}

void f_check_devices_usable() {
  const auto devices = zu_devices();
  // Site entries without an object count as not usable, and so does an empty site list.
  const bool usable = std::any_of(devices.begin(), devices.end(),
                                  [](const auto& entry) { return entry.second && device_usable_p(entry.second); });
  end_at_zero_if(!usable && no_parts_in_sockets(), BE_GENERIC, "All devices disabled.");
}

void f_check_project_done() {
  end_at_zero_if(conf_automatic_use_project_check() && project_done_p() && no_parts_in_sockets(), BE_NONERROR,
                 "Project done.");
}

void f_check_session_done() {
  end_at_zero_if(conf_automatic_use_session_check() && session_done_p() && no_parts_in_sockets(), BE_NONERROR,
                 "Session done.");
}

void f_check_valid_sn() {
  end_at_zero_if(conf_automatic_use_valid_sn_check() && no_enough_valid_sn_p() && no_parts_in_sockets(), BE_NONERROR,
                 "No enough valid S/N.");
}

void f_check_inputs_used() {
  end_at_zero_if(f_count_used_inputs() == 0 && no_parts_in_sockets(), BE_NONERROR, "All inputs are disabled.");
}

// Without any input there is no first input to be a tray, and none that is pickable.
void f_check_inputs_pickable() {
  // A manual tray as source is exempt from the test.
  if (io_source_is_manual_tray()) return;
  const zio_list inputs = io_sources();
  const bool pickable = std::any_of(inputs.begin(), inputs.end(), [](const auto& input) { return input_pickable(*input); });
  end_at_zero_if(!pickable && no_parts_in_sockets(), BE_NONERROR, "No input(s) is pickable.");
}

void f_check_nozzles_used() {
  // No wait for empty sockets: without a nozzle in use nothing could empty them.
  end_at_zero_if(f_count_used_nozzles() == 0, BE_NONERROR, "All nozzle(s) are disabled.");
}

void f_check_ancillary_tray_empty() {
  const auto tray = io_anctray();
  // Without an ancillary tray the check does not apply.
  end_at_zero_if(tray && tray->Remnant() == 0 && no_parts_in_sockets(), BE_NONERROR, "Ancillary Tray is empty.");
}

void f_check_device_bad(const std::shared_ptr<CZuDevice>& device) {
  // A bad site that the operator has switched off does not stop the run; one in use does so at
  // once, parts in sockets or not.
  if (device->GetStatus() != BAD || !device->IsUsed()) return;
  f_camera_to_zero_position();
  BOT_THROW(BE_DEVICE, device_bad_info(*device));
}

// A site that is switched on but has no slot in use counts as unusable.
bool device_usable_p(const std::shared_ptr<CZuDevice>& device) {
  if (!device->IsUsed()) return false;
  for (const auto& [name, slot] : device->GetSlotMap())
    if (slot && slot->IsUsed()) return true;
  return false;
}

void f_check_global_fail_in_row() {
  const std::int32_t limit = option_automatic_global_device_max_fail_in_row_value();
  // Reaching the limit is enough: a limit of 3 ends the run at the third fail in a row, and a
  // limit of 0 ends it after the first swing even without a fail.
  if (global_fail_in_row.load() >= limit)
    BOT_THROW(BE_GENERIC, translate_format("Found fail(s) in row globally reaches {1}.", {std::to_string(limit)}));
}

void f_check_socket_fail_in_row() {
  for (const auto& [site_name, site] : zu_devices()) {
    if (!site) continue;
    for (const auto& [slot_name, slot] : site->GetSlotMap()) {
      // Slots that are not sockets keep no fail count and are passed over.
      const auto socket = std::dynamic_pointer_cast<CSocket>(slot);
      if (!socket) continue;
      const std::int32_t limit = option_automatic_device_max_fail_in_row_value();
      const std::int32_t in_row = socket->GetFailInRow();
      if (in_row < limit) continue;
      // Switched off and marked red before the possible throw, so the socket is out of use whether
      // the run stops or goes on with the others.
      socket->Use(false);
      socket->set_color(SLOT_COLOR_RED);
      if (option_automatic_stop_at_device_max_fail_in_row_value())
        BOT_THROW(BE_GENERIC, translate_format("Found fail(s) in row with socket ({1}/{2})",
                                               {site->ZioName(), socket->GetSlotName()}) +
                                  fmt::format(" [{} >= {}].", in_row, limit));
      BOT_LOG(warning) << site->ZioName() << " Disable " << socket->GetSlotName();
    }
  }
}

void f_check_pass_errors() {
  if (pass_errors.empty()) return;
  std::string text = "Found error(s) during last operation:\n";
  for (const auto& error : pass_errors) text += "\n" + error;
  // Emptied before the throw, after the text is built; otherwise the next run would end on these
  // old errors.
  pass_errors.clear();
  BOT_THROW(BE_GENERIC, text);
}

void f_write_checkpoints() {
  std::string lines;
  // Starts at the first mark, so the first line shows a step of 0. Marks at 5000000 and 7500000 ns
  // are written as 5000,0 and 7500,2500: microseconds, then microseconds since the mark before.
  std::int64_t previous = checkpoints.empty() ? 0 : checkpoints.front().ns;
  for (const auto& [label, ns] : checkpoints) {
    lines += fmt::format("{},{},{}\n", label, ns / 1000, (ns - previous) / 1000);
    previous = ns;
  }
  std::ofstream file((path_output() / "perform.csv").string(), std::ios::app | std::ios::binary);
  // The timings are a measuring aid, so a file that cannot be opened is passed over and the run
  // goes on.
  if (!file) return;
  file << "\n\n" << lines << "\n";
}

}  // namespace brave

// With nothing stored the answer is "OUT", so the recovery treats parts on the nozzles as on their
// way to the sinks.
std::string get_head_direction() { return running_get_string("head.direction", "OUT"); }
