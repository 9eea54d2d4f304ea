#include "run/bnw.h"

#include "avatar/zu_avatar.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "base/ptime_utils.h"
#include "base/signals.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "lua/scriptify.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_automatic_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/mileage.h"
#include "motion/zu_alarm.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/axis_ratio.h"
#include "options/options.h"
#include "options/zio_flow.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/waiting_info.h"
#include "sites/idevice.h"
#include "sites/zu_device.h"
#include "store/botex_log.h"
#include "store/config.h"
#include "store/running.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace pt = boost::posix_time;

namespace {

// ---- the job thread -------------------------------------------------------------------------------

// The name of the last job and the handle of its thread. The name has a lock of its own because
// the main window reads it at any time; the handle's lock serialises starts and releases, so that
// two threads never join one thread object.
struct job_thread_state {
  std::mutex name_mutex;
  std::string name;
  std::mutex thread_mutex;
  bnw::bnw_thread_handle thread;
};

job_thread_state& job_state() {
  static job_thread_state state;
  return state;
}

thread_local bool on_job_thread = false;

void set_job_name(const std::string& name) {
  auto& state = job_state();
  const std::lock_guard lock(state.name_mutex);
  state.name = name;
}

// Gives the job claim back at its end unless the claim was handed over to a job thread.
class claim_guard {
public:
  claim_guard() = default;
  ~claim_guard() {
    if (m_held) zubal_busy_unclaim();
  }
  claim_guard(const claim_guard&) = delete;
  claim_guard& operator=(const claim_guard&) = delete;
  void hand_over() { m_held = false; }

private:
  bool m_held = true;
};

void raise_error(const botex& e) {
  run_logged("the error state", bnw::alarm_status_error);
  run_logged("sig_bnw_error", [&e] { sig_bnw_error(e); });
}

void run_job(const bnw::bnw_job& job) {
  try {
    job();
  } catch (const botex& e) {
    run_logged("the exception journal", [&e] { botex_log_insert(e); });
    raise_error(e);
  } catch (const std::exception& e) {
    // Texts are UTF-8 throughout, so the message needs no conversion.
    const std::string message = e.what();
    BOT_LOG(fatal) << "std::exception " << message;
    Json::Value info;
    info["info"] = message;
    raise_error(botex(BE_GENERIC, info, __FILE__, __LINE__));
  } catch (...) {
    BOT_LOG(fatal) << "fatal __bnw_loop__.";
    run_logged("the error state", bnw::alarm_status_error);
    std::_Exit(-1);
  }
}

// The job thread's body: the job between its start and end reports, under the busy lock. The steps
// around the job run whatever one of them does (run_logged): a listener that throws, a lamp whose
// output fails or a journal that cannot be written is logged, and the job still ends in order (its
// end signals raised, the busy lock and the claim given back).
void _bnw_loop_(const bnw::bnw_job& job) {
  on_job_thread = true;
  zubal_busy_lock();
  {
    const scope_timer timer("BNW_INNER:bnw::_bnw_loop_");
    const std::string name = bnw::current_job_name();
    run_logged("sig_bnw_start", [&name] { sig_bnw_start(name); });
    run_logged("sig_bnw_busy", [] { sig_bnw_busy(true); });
    BOT_LOG(debug) << "+_bnw_loop_ +";
    run_logged("the busy state", bnw::alarm_status_busy);
    run_logged("closing the last exception", botex_log_close_last);
    run_job(job);
    run_logged("saving the travel", mileage::mileage_save);
    BOT_LOG(debug) << "- _bnw_loop_ -";
    run_logged("sig_bnw_busy", [] { sig_bnw_busy(false); });
    const std::string name_at_end = bnw::current_job_name();
    run_logged("sig_bnw_stop", [&name_at_end] { sig_bnw_stop(name_at_end); });
  }
  zubal_busy_unlock();
  zubal_busy_unclaim();
}

// Starts the job under a claim already taken; the claim goes to the new thread, or is given back
// when none starts.
bnw::bnw_thread_handle start_claimed(bnw::bnw_job job, const std::string& name, std::optional<std::int32_t> word) {
  claim_guard claim;
  auto& state = job_state();
  const std::lock_guard lock(state.thread_mutex);
  set_job_name(name);
  if (word) bnw::bnw_semaphore.store(*word, std::memory_order_relaxed);
  if (state.thread && state.thread->joinable()) {
    BOT_LOG(debug) << "Joining last bnw thread;";
    state.thread->join();
  }
  BOT_LOG(debug) << "Starting bnw thread;";
  state.thread = std::make_shared<std::thread>([job = std::move(job)] { _bnw_loop_(job); });
  claim.hand_over();
  return state.thread;
}

// ---- the time keys ----------------------------------------------------------------------------------

// An absent key, or one whose text is empty, holds no time.
std::optional<pt::ptime> stored_time_key(const char* key, bool takes_t) {
  const std::string text = running_get_string(key, "");
  if (text.empty()) return std::nullopt;
  if (!takes_t) return ptime_from_text(text);
  try {
    return ptime_from_text(text);
  } catch (const botex&) {
    const auto separator = text.find('T');
    if (separator == std::string::npos) throw;
    std::string spaced = text;
    spaced[separator] = ' ';
    return ptime_from_text(spaced);
  }
}

pt::ptime read_time_key(const char* key, bool takes_t) {
  return stored_time_key(key, takes_t).value_or(pt::second_clock::universal_time());
}

void write_time_key(const char* key, const pt::ptime& t) { running_set_string(key, ptime_to_text(t)); }

// ---- the machine state ----------------------------------------------------------------------------------

std::atomic<std::int32_t> machine_state{bnw::ALARM_IDLE};

struct lamp_pattern_row {
  bnw::alarm_state state;
  std::string (*pattern)();
};

// One row per state, at the index of its value.
constexpr std::array<lamp_pattern_row, 4> lamp_patterns{{
    {bnw::ALARM_IDLE, conf_alarm_idle_status},
    {bnw::ALARM_BUSY, conf_alarm_busy_status},
    {bnw::ALARM_READY, conf_alarm_ready_status},
    {bnw::ALARM_ERROR, conf_alarm_error_status},
}};

static_assert(lamp_patterns[bnw::ALARM_ERROR].state == bnw::ALARM_ERROR);

void set_machine_state(bnw::alarm_state state) {
  machine_state.store(state, std::memory_order_relaxed);
  const std::string pattern = lamp_patterns.at(state).pattern();
  const auto names = [&pattern](const char* word) { return pattern.find(word) != std::string::npos; };
  if (const std::shared_ptr<CBotAlarm> alarm = zu_alarm())
    alarm->Set(names("red"), names("yellow"), names("green"), names("buzz"));
}

// ---- the run lists ------------------------------------------------------------------------------------

// The lists refer to the machine's objects without owning them, so that the aggregate's teardown
// finds every object released; an object gone is left out of a list until the next build.
template <typename T>
using refs = std::vector<std::weak_ptr<T>>;

struct run_refs {
  refs<CZuDevice> devices;
  refs<CZuDevice> device_queue;
  refs<CZio> sources;
  refs<CZio> sinks;
  refs<CZio> ngs;
  std::weak_ptr<CAncillaryTray> anctray;
};

template <typename T>
refs<T> weak(const std::vector<std::shared_ptr<T>>& list) {
  return refs<T>(list.begin(), list.end());
}

template <typename T>
std::vector<std::shared_ptr<T>> held(const refs<T>& list) {
  std::vector<std::shared_ptr<T>> objects;
  objects.reserve(list.size());
  for (const auto& ref : list)
    if (auto object = ref.lock()) objects.push_back(std::move(object));
  return objects;
}

struct run_lists_state {
  std::shared_mutex mutex;
  std::shared_ptr<const run_refs> current = std::make_shared<const run_refs>();
};

run_lists_state& lists_state() {
  static run_lists_state state;
  return state;
}

std::shared_ptr<const run_refs> lists() {
  auto& state = lists_state();
  const std::shared_lock lock(state.mutex);
  return state.current;
}

// Publishes a changed copy of the lists; the old one goes after the lock.
void change_lists(const std::function<void(run_refs&)>& change) {
  auto& state = lists_state();
  std::shared_ptr<const run_refs> previous;
  const std::unique_lock lock(state.mutex);
  auto next = std::make_shared<run_refs>(*state.current);
  change(*next);
  previous = std::exchange(state.current, std::move(next));
}

template <typename T>
void append_present(zio_list& list, const std::shared_ptr<T>& medium) {
  if (medium) list.push_back(medium);
}

constexpr std::uint32_t k_tray_to_tray = ZIO_IN_TRAY | ZIO_OUT_TRAY;
constexpr std::uint32_t k_input_half = 0xFFFFu;
constexpr std::uint32_t k_output_half = 0xFFFF0000u;

zio_list sinks_of(const zu_registry_t& registry, std::uint32_t flow) {
  zio_list sinks;
  switch (flow & k_output_half) {
    case ZIO_OUT_TRAY: append_present(sinks, registry.zu_tray); break;
    case ZIO_OUT_TAPE: append_present(sinks, registry.zu_reelout); break;
    case ZIO_OUT_TUBE: append_present(sinks, registry.zu_tubeout); break;
    default: break;
  }
  return sinks;
}

zio_list sources_of(const zu_registry_t& registry, std::uint32_t flow) {
  zio_list sources;
  switch (flow & k_input_half) {
    case ZIO_IN_TRAY: append_present(sources, registry.zu_tray); break;
    case ZIO_IN_TAPE:
      append_present(sources, registry.zu_reelin1);
      append_present(sources, registry.zu_reelin2);
      break;
    case ZIO_IN_TUBE: append_present(sources, registry.zu_tubein); break;
    default: break;
  }
  return sources;
}

zio_list ngs_of(const zu_registry_t& registry, std::uint32_t flow, bool tray_as_trash, bool use_ancillary) {
  const bool tray_takes_rejects = is_tray_as_trash();
  BOT_LOG(trace) << fmt::format("is_tray_as_trash() = {}", tray_takes_rejects);
  zio_list ngs;
  if (tray_takes_rejects) {
    append_present(ngs, registry.zu_tray);
  } else if (flow == k_tray_to_tray && tray_as_trash && use_ancillary) {
    append_present(ngs, registry.zu_ancillary_tray);
  } else {
    for (const auto& trash : registry.zu_trashtrays) append_present(ngs, trash);
  }
  return ngs;
}

// ---- predicates' helpers ---------------------------------------------------------------------------------

// How many fields the text has between its underscores, and the first three of them as views into
// it: the run names a part's site and socket by its dest_socket several times a part, and needs no
// copy of the fields it does not answer.
struct underscore_split {
  std::size_t count = 0;
  std::array<std::string_view, 3> first;
};

underscore_split underscore_fields(std::string_view text) {
  underscore_split fields;
  std::size_t begin = 0;
  for (;;) {
    const auto end = text.find('_', begin);
    if (fields.count < fields.first.size()) fields.first[fields.count] = text.substr(begin, end - begin);
    ++fields.count;
    if (end == std::string_view::npos) return fields;
    begin = end + 1;
  }
}

// The field of a part's dest_socket when it has exactly three fields, else "".
std::string dest_socket_field(const CParcel& part, std::size_t index) {
  const std::string text = part.get_dest_socket();
  const auto fields = underscore_fields(text);
  return fields.count == 3 ? std::string(fields.first[index]) : std::string();
}

// The sockets of the site that answer yes, counted no further than `up_to`: the run asks whether a
// site has room or parts, or more room than it has nozzles, several times a step.
template <typename P>
std::int64_t count_slots(const device_handle& device, P&& counts, std::int64_t up_to = k_count_all) {
  std::int64_t count = 0;
  for (const auto& [name, slot] : device->GetSlotMap()) {
    if (count >= up_to) break;
    if (slot && counts(*slot)) ++count;
  }
  return count;
}

template <typename P>
bool any_slot(const device_handle& device, P&& answers) {
  return count_slots(device, answers, 1) > 0;
}

// The nozzles of the registry as they stand, without a copy of the list: the run counts them
// several times a step.
template <typename P>
std::int64_t count_nozzles(P&& counts) {
  const auto registry = zu_registry_snapshot();
  std::int64_t count = 0;
  for (const auto& nozzle : registry->zu_nozzles)
    if (nozzle && counts(*nozzle)) ++count;
  return count;
}

// By the id the holder keeps: the counts ask every socket of every site several times a step, and a
// handle of each part would look its record up for nothing.
bool holds_part(const CSlot& slot) { return slot.GetPayloadId() != k_no_parcel; }

bool free_and_used(const CSlot& slot) { return slot.IsUsed() && !holds_part(slot); }

bool holds_known_result(const CSlot& slot) {
  const auto* socket = dynamic_cast<const CSocket*>(&slot);
  return socket && socket->GetPayloadCode() != -1;
}

bool counted_by_capacity(CZio& medium, std::uint32_t flow) { return medium.use_iocap_get() || flow == k_tray_to_tray; }

bool ancillary_tray_empty() {
  const auto tray = io_anctray();
  return !tray || tray->Remnant() == 0;
}

// ---- reject codes -----------------------------------------------------------------------------------------

struct codes_state {
  sqlite3* db = nullptr;
  int new_results = 0;
  std::mutex text_mutex;
  std::string ratio_text = "0.0";
};

codes_state& codes() {
  static codes_state state;
  return state;
}

void set_ratio_text(std::string text) {
  auto& state = codes();
  const std::lock_guard lock(state.text_mutex);
  state.ratio_text = std::move(text);
}

const std::string k_codes_script =
    "\nBEGIN TRANSACTION;\n\n CREATE TABLE IF NOT EXISTS `codes` (\n\t`socket`\tTEXT,\n\t`code`\tINTEGER,\n\t`ts`\t"
    "DATETIME DEFAULT (datetime('now'))\n);\nCOMMIT;\n        ";

const std::string k_codes_ratio_sql =
    "\nSELECT\n\tcode, count(code)\nFROM\n\t(SELECT * from codes ORDER BY ROWID DESC LIMIT ?)\nGROUP BY code;\n";

// ---- quantities -----------------------------------------------------------------------------------------------

template <typename INFO>
std::int64_t quantity_left(const INFO& record) {
  switch (record.qty.ctrl) {
    case qty_ctrl_pass: return saturating_sub(record.qty.qty, record.pass);
    case qty_ctrl_fail: return saturating_sub(record.qty.qty, record.fail);
    case qty_ctrl_both: return saturating_sub(saturating_sub(record.qty.qty, record.fail), record.pass);
  }
  BOT_THROW(BE_GENERIC, "QTY LOGIC FAILURE.");
}

// The quantities are asked several times a pass: the record is read where it stands, as a copy
// would take its info and counter with it.
template <typename INFO>
std::int64_t current_quantity_left(const char* none) {
  std::int64_t left = 0;
  if (!record_kind<INFO>::read_current([&](const INFO& record) { left = quantity_left(record); }))
    BOT_THROW(BE_GENERIC, none);
  return left;
}

}  // namespace

namespace bnw {

// ---- the job thread -------------------------------------------------------------------------------

bnw_thread_handle bnw_start(bnw_job job, const std::string& name) {
  if (!zubal_busy_claim()) {
    BOT_LOG(debug) << "bnw_start(" << name << "): the job is claimed already.";
    return {};
  }
  return start_claimed(std::move(job), name, std::nullopt);
}

bool bnw_start_with_word(std::int32_t word, bnw_job job, const std::string& name) {
  if (!zubal_busy_claim()) return false;
  return start_claimed(std::move(job), name, word) != nullptr;
}

namespace {

// A script job looks at the word in its sleep too, which must not sleep on after the request; the
// automatic run may wait for a site's status, and would see the request only at the next change.
// Taking the sites' status lock once orders the word before a waiter's next wait.
Json::Value request_stop(bnw_word word) {
  bnw_semaphore.store(word, std::memory_order_relaxed);
  lua_wake_sleepers();
  { const std::lock_guard lock(device_mutex); }
  device_cond.notify_all();
  return zubal_busy_p();
}

}  // namespace

Json::Value bnw_stop() { return request_stop(BNW_PAUSE); }

Json::Value bnw_stop_and_cleanup() { return request_stop(BNW_STOP); }

void bnw_release() {
  // Checked before the lock: a releaser on another thread may hold it while it joins this one.
  if (on_job_thread) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  auto& state = job_state();
  const std::lock_guard lock(state.thread_mutex);
  if (state.thread && state.thread->joinable()) state.thread->join();
}

void bnw_stop_and_release() {
  if (zubal_busy_p()) {
    BOT_LOG(info) << "Asking the job \"" << current_job_name() << "\" to stop and waiting for its end.";
    bnw_stop();
  }
  bnw_release();
}

std::string current_job_name() {
  auto& state = job_state();
  const std::lock_guard lock(state.name_mutex);
  return state.name;
}

pt::ptime last_start() { return read_time_key("bnw_last_start", true); }
void set_last_start_at(const pt::ptime& t) { write_time_key("bnw_last_start", t); }
pt::ptime last_stop() { return read_time_key("bnw_last_stop", false); }
void set_last_stop_at(const pt::ptime& t) { write_time_key("bnw_last_stop", t); }
pt::ptime db_last_backup() { return read_time_key("db_last_backup", false); }
std::optional<pt::ptime> db_last_backup_stored() { return stored_time_key("db_last_backup", false); }
void set_db_last_backup_at(const pt::ptime& t) { write_time_key("db_last_backup", t); }

// ---- the machine state ----------------------------------------------------------------------------------

void alarm_status_idle() { set_machine_state(ALARM_IDLE); }
void alarm_status_busy() { set_machine_state(ALARM_BUSY); }
void alarm_status_ready() { set_machine_state(ALARM_READY); }
void alarm_status_error() { set_machine_state(ALARM_ERROR); }
std::int32_t alarm_status() { return machine_state.load(std::memory_order_relaxed); }

// ---- the run lists ------------------------------------------------------------------------------------

void bnw_setup() {
  const auto registry = zu_registry_snapshot();
  const std::uint32_t flow = zio_flow();
  const bool tray_as_trash = option_tray_as_trash_value();
  const bool use_ancillary = option_use_ancillary_tray_value();
  run_refs next;
  if (flow == k_tray_to_tray && !tray_as_trash && use_ancillary) next.anctray = registry->zu_ancillary_tray;
  device_list devices;
  for (const auto& [name, device] : registry->zu_devices)
    if (device) devices.push_back(device);
  next.devices = weak(devices);
  next.device_queue = next.devices;
  next.ngs = weak(ngs_of(*registry, flow, tray_as_trash, use_ancillary));
  next.sinks = weak(sinks_of(*registry, flow));
  next.sources = weak(sources_of(*registry, flow));
  change_lists([&next](run_refs& lists) { lists = std::move(next); });
}

device_list rotate_device_queue() {
  device_list queue = io_device_queue();
  if (!queue.empty() && f_count_finished_sockets(queue.front()) == 0) {
    std::rotate(queue.begin(), queue.begin() + 1, queue.end());
    change_lists([&queue](run_refs& lists) { lists.device_queue = weak(queue); });
  }
  return queue;
}

// ---- result counting and reject codes --------------------------------------------------------------

void count_result(int code) {
  if (code == 0) {
    job_pass_incr();
    session_pass_incr();
    project_pass_incr();
    for (bnw_counter* counter : period_counters()) counter->pass_incr();
  } else {
    job_fail_incr();
    session_fail_incr();
    project_fail_incr();
    for (bnw_counter* counter : period_counters()) counter->fail_incr();
  }
}

int codes_open() {
  auto& state = codes();
  // A table left open by a run that could not close it is not leaked behind the new one.
  if (state.db) codes_close();
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    const Json::Value info = sqlite_error_info(db);
    sqlite3_close(db);
    BOT_THROW(BE_SQLITE, info);
  }
  if (const sqlite_exec_result created = sqlite_exec(db, k_codes_script); !created) {
    BOT_LOG(error) << "sqlite sql: " << k_codes_script;
    BOT_LOG(fatal) << "sqlite: " << created.error;
    const Json::Value info = sqlite_error_info(db);
    sqlite3_close(db);
    BOT_THROW(BE_SQLITE, info);
  }
  // A code is inserted for every part that leaves the machine.
  sqlite_keep_statements(db);
  state.db = db;
  state.new_results = 0;
  return 0;
}

void codes_close() {
  auto& state = codes();
  sqlite_forget_statements(state.db);
  if (const int closed = sqlite3_close(state.db); closed != SQLITE_OK)
    BOT_THROW(BE_GENERIC, fmt::format("sqlite3_close failed (code: {}).", closed));
  state.db = nullptr;
  state.new_results = 0;
}

void codes_insert(const std::string& socket, int code) {
  auto& state = codes();
  sqlite_statement insert(state.db, "insert into codes(socket, code) values (?, ?);");
  insert.bind(1, socket).bind(2, code);
  insert.step();
  insert.finish();
  if (code != 0) ++state.new_results;
}

int take_new_results() { return std::exchange(codes().new_results, 0); }

void dynamic_ng_ratio_check() {
  set_ratio_text("0");
  const double threshold = conf_automatic_dynamic_ng_ratio_check();
  const std::int64_t window = conf_automatic_dynamic_ng_ratio_valid();
  if (threshold <= DBL_EPSILON || window <= 0) return;
  std::int64_t passed = 0;
  std::int64_t total = 0;
  {
    sqlite_statement ratio(codes().db, k_codes_ratio_sql);
    ratio.bind(1, window);
    while (ratio.step()) {
      const std::int64_t count = ratio.column_int64(1);
      if (ratio.column_int64(0) == 0) passed = count;
      total += count;
    }
    ratio.finish();
  }
  if (total < window) {
    set_ratio_text(fmt::format("{} = {} / {}", 0, 0, total));
    return;
  }
  const std::int64_t failed = total - passed;
  const double fraction = static_cast<double>(failed) / static_cast<double>(total);
  set_ratio_text(fmt::format("{:.0f} % = {} / {}", fraction * 100, failed, total));
  if (fraction > threshold) {
    Json::Value judged;
    judged["fail"] = static_cast<Json::Int64>(failed);
    judged["pass"] = static_cast<Json::Int64>(passed);
    judged["target"] = threshold;
    judged["valid"] = static_cast<Json::Int64>(window);
    BOT_LOG(error) << json_to_string(judged);
    BOT_THROW(BE_GENERIC, translate_format("Dynamic NG Ratio counted to {1}% in last {2} chips.",
                                           {fmt::format("{:g}", threshold * 100), std::to_string(window)}));
  }
}

std::string dynamic_ng_ratio_text() {
  auto& state = codes();
  const std::lock_guard lock(state.text_mutex);
  return state.ratio_text;
}

// ---- the reset -------------------------------------------------------------------------------------

bool bnw_reset() {
  if (!zubal_busy_claim()) return false;
  const claim_guard claim;
  bnw_semaphore.store(BNW_STOP, std::memory_order_relaxed);
  waiting_info_clear();
  const auto registry = zu_registry_snapshot();
  for (const auto& [name, device] : registry->zu_devices)
    if (device) device->Reset();
  for (const auto& nozzle : registry->zu_nozzles)
    if (nozzle && payload_inside_p(*nozzle)) nozzle->Unload();
  const auto reset_tray = [](CZio* tray) {
    if (!tray) return;
    tray->Reset();
    tray->sig_reset_update();
    tray->sig_counter_update();
  };
  for (const auto& trash : registry->zu_trashtrays) reset_tray(trash.get());
  reset_tray(registry->zu_tray.get());
  reset_tray(registry->zu_ancillary_tray.get());
  for (CZio* feeder : std::initializer_list<CZio*>{registry->zu_reelin1.get(), registry->zu_reelin2.get(),
                                                   registry->zu_reelout.get(), registry->zu_tubein.get(),
                                                   registry->zu_tubeout.get()}) {
    if (!feeder) continue;
    feeder->Reset();
    feeder->sig_counter_update();
  }
  session_reset();
  notify_counters_changed();
  global_fail_in_row.store(0);
  set_last_start_at(pt::second_clock::universal_time());
  set_last_stop_at(pt::second_clock::universal_time());
  change_lists([](run_refs& lists) { lists.device_queue = lists.devices; });
  return true;
}

}  // namespace bnw

// ---- the run lists ---------------------------------------------------------------------------------

device_list io_devices() { return held(lists()->devices); }
device_list io_device_queue() { return held(lists()->device_queue); }
zio_list io_sources() { return held(lists()->sources); }
zio_list io_sinks() { return held(lists()->sinks); }
zio_list io_ngs() { return held(lists()->ngs); }
std::shared_ptr<CAncillaryTray> io_anctray() { return lists()->anctray.lock(); }
std::vector<std::shared_ptr<CZuNozzle>> io_nozzles() { return zu_nozzles(); }

bool its_standalone_tray() { return zio_flow() == k_tray_to_tray; }

bool io_source_is_autotray() {
  const zio_list sources = io_sources();
  return !sources.empty() && dynamic_cast<CAutoTray*>(sources.front().get());
}

bool io_source_is_manual_tray() {
  const zio_list sources = io_sources();
  return !sources.empty() && dynamic_cast<CManualTray*>(sources.front().get());
}

bool autotray_tray_to_tray_p() {
  const zio_list sinks = io_sinks();
  return !sinks.empty() && dynamic_cast<CAutoTray*>(sinks.front().get()) && its_standalone_tray();
}

// ---- counting predicates ---------------------------------------------------------------------------

std::int64_t f_count_inactive_nozzles() {
  return count_nozzles([](const CZuNozzle& nozzle) { return nozzle.IsUsed() && !holds_part(nozzle); });
}

std::int64_t f_count_used_nozzles() {
  return count_nozzles([](const CZuNozzle& nozzle) { return nozzle.IsUsed(); });
}

std::int64_t f_count_nozzles_for_device(const device_handle& device) {
  return count_nozzles([&device](const CZuNozzle& nozzle) {
    const auto part = nozzle.GetPayload();
    return part && f_device_of(*part) == device;
  });
}

std::int64_t f_count_nozzles_for_sink(int code) {
  const auto sink = f_sink_for_code(code);
  const auto registry = zu_registry_snapshot();
  std::int64_t count = 0;
  for (const auto& nozzle : registry->zu_nozzles) {
    if (!nozzle) BOT_THROW(BE_GENERIC, "Invalid pointer");
    const auto part = nozzle->GetPayload();
    if (part && f_sink_for_code(part->status_code()) == sink) ++count;
  }
  return count;
}

std::int64_t f_device_remnant(const device_handle& device) { return count_slots(device, holds_part); }

std::int64_t f_devices_remnant() {
  std::int64_t remnant = 0;
  for (const auto& device : io_devices()) remnant += f_device_remnant(device);
  return remnant;
}

std::int64_t f_count_finished_sockets(const device_handle& device) { return count_slots(device, holds_known_result); }

bool device_ready_p(const device_handle& device) { return !any_slot(device, holds_known_result); }

// The status and the used flag first: a programming site answers by them without a look at its
// sockets' bad flags.
std::int64_t f_count_valid_sockets(const device_handle& device, std::int64_t up_to) {
  const int status = device->GetStatus();
  if (status == BAD || status == RUNNING || !device->IsUsed() || !device->IsGood()) return 0;
  return count_slots(device, free_and_used, up_to);
}

std::int64_t f_count_valid_sockets_all(std::int64_t up_to) {
  std::int64_t valid = 0;
  for (const auto& device : io_devices()) {
    if (valid >= up_to) break;
    valid += f_count_valid_sockets(device, up_to - valid);
  }
  return valid;
}

bool f_device_has_vacancy(const device_handle& device) { return device->IsUsed() && any_slot(device, free_and_used); }

bool f_device_placeable(const device_handle& device) {
  const int status = device->GetStatus();
  return (status == READY || status == DONE) && f_device_has_vacancy(device);
}

bool f_device_holds_parts(const device_handle& device) { return any_slot(device, holds_part); }

bool f_device_pickable(const device_handle& device) {
  return device->GetStatus() != RUNNING && f_device_holds_parts(device);
}

std::int32_t f_device_loaded_mask(const device_handle& device) {
  std::uint32_t bit = 1;
  std::uint32_t mask = 0;
  for (const auto& [name, slot] : device->GetSlotMap()) {
    if (slot && holds_part(*slot)) mask |= bit;
    bit = (bit << 1) | (bit >> 31);
  }
  return static_cast<std::int32_t>(mask);
}

void f_ready_device(const device_handle& device) { device->Ready(); }

std::int64_t f_count_used_inputs() { return static_cast<std::int64_t>(f_used_inputs().size()); }

zio_list f_used_inputs() {
  zio_list used;
  for (const auto& input : io_sources())
    if (input->IsUsed()) used.push_back(input);
  return used;
}

bool f_source_empty_all() {
  const std::uint32_t flow = zio_flow();
  for (const auto& input : io_sources()) {
    const bool exhausted = counted_by_capacity(*input, flow) && (input->Remnant() <= 0 || !input->IsUsed());
    if (!exhausted) return false;
  }
  return ancillary_tray_empty();
}

bool f_source_empty_any() {
  const std::uint32_t flow = zio_flow();
  for (const auto& input : io_sources())
    if (counted_by_capacity(*input, flow) && input->Remnant() <= 0 && input->IsUsed()) return ancillary_tray_empty();
  return false;
}

bool sink_will_full() {
  const zio_list sinks = io_sinks();
  if (sinks.empty()) return true;
  CZio& output = *sinks.front();
  if (!counted_by_capacity(output, zio_flow())) return false;
  return output.Unoccupied() <= clamp_to_int(f_devices_remnant());
}

std::shared_ptr<CZio> f_sink_for_code(int code) {
  const zio_list ngs = io_ngs();
  const int index = lua_parcel_triage(code);
  if (index == 0) {
    const zio_list sinks = io_sinks();
    if (!sinks.empty()) return sinks.front();
  }
  if (index >= 1 && index <= 3 && static_cast<std::size_t>(index) <= ngs.size()) return ngs[index - 1];
  BOT_THROW(BE_GENERIC, "Invalid ng/code");
}

int f_color_of_code(int code) {
  if (code == 0) return 2;
  if (code == -1) return 5;
  return 0;
}

std::string f_device_name_of(const CParcel& part) { return dest_socket_field(part, 0); }
std::string f_socket_name_of(const CParcel& part) { return dest_socket_field(part, 2); }

device_handle f_device_of(const CParcel& part) {
  const auto registry = zu_registry_snapshot();
  const auto found = registry->zu_devices.find(f_device_name_of(part));
  return found == registry->zu_devices.end() ? nullptr : found->second;
}

std::shared_ptr<CSocket> f_socket_pair_of(const CParcel& part) {
  const device_handle device = f_device_of(part);
  if (!device) BOT_THROW(BE_GENERIC, "device == 0");
  const auto& slots = device->GetSlotMap();
  const auto found = slots.find(f_socket_name_of(part));
  auto socket = found == slots.end() ? nullptr : std::dynamic_pointer_cast<CSocket>(found->second);
  if (!socket) BOT_THROW(BE_GENERIC, "socket_pair == 0");
  return socket;
}

std::string f_cell_tag_of(const std::string& node_name) { return std::string(underscore_fields(node_name).first[0]); }

std::string f_cell_name_of(const std::string& node_name) {
  const auto fields = underscore_fields(node_name);
  return fields.count > 1 ? std::string(fields.first[1]) : std::string();
}

std::shared_ptr<CZio> f_medium_of_cell(const std::string& node_name) {
  const std::string tag = f_cell_tag_of(node_name);
  if (tag == "Tray") return zu_tray();
  if (tag == "TapeIn1") return zu_reelin1();
  return nullptr;
}

std::shared_ptr<CSlot> f_cell_slot_of(const std::string& node_name) {
  const auto medium = f_medium_of_cell(node_name);
  if (!medium) return nullptr;
  const auto& slots = medium->GetSlotMap();
  const auto found = slots.find(f_cell_name_of(node_name));
  return found == slots.end() ? nullptr : found->second;
}

bool bnw_pause_p() { return bnw::bnw_semaphore.load(std::memory_order_relaxed) == bnw::BNW_PAUSE; }
bool bnw_interrupted_p() { return bnw::bnw_semaphore.load(std::memory_order_relaxed) != bnw::BNW_RUN; }
void bnw_semaphore_clear() { bnw::bnw_semaphore.store(bnw::BNW_RUN, std::memory_order_relaxed); }

void f_camera_to_zero_position() {
  const auto head = zu_head();
  head->CameraTo(head->GetZeroPosition(), 1, axis_ratio_t{});
}

bool conf_automatic_vision() { return option_automatic_vision_value(); }

// ---- quantities and serial numbers -----------------------------------------------------------------

std::int64_t job_left() { return current_quantity_left<job_info_t>("No job."); }
std::int64_t project_left() { return current_quantity_left<project_info_t>("No project."); }
std::int64_t session_left() { return current_quantity_left<session_info_t>("No session."); }
bool job_done_p() { return job_left() <= 0; }
bool project_done_p() { return project_left() <= 0; }
bool session_done_p() { return session_left() <= 0; }
bool f_job_will_full() { return job_left() <= f_devices_remnant(); }
bool f_project_will_full() { return project_left() <= f_devices_remnant(); }
bool f_session_will_full() { return session_left() <= f_devices_remnant(); }

int valid_sn_total() {
  IDevice_ng client;
  const auto [status, answer] = client.valid();
  if (status != 0 || !answer.isObject() || !answer["valid"].isInt()) {
    BOT_THROW(BE_NETWORK, idevice_connection_info(client, "valid"));
  }
  return answer["valid"].asInt();
}

std::int64_t valid_sn_left() { return valid_sn_total() - f_count_active_nozzles() - f_devices_remnant(); }

bool no_enough_valid_sn_p() { return conf_automatic_use_valid_sn_check() && valid_sn_left() <= 0; }

bool f_valid_qty_will_reach() { return valid_sn_left() <= 0; }
