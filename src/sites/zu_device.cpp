/*
 * Carries a site through its readiness check, its run and a resumed wait, each on a worker thread.
 * Ready, Run and Resume start the worker under control_mutex, and worker_entry holds worker_mutex
 * through the body, so the bodies of one site never overlap. A run switches the clamp off, asks
 * the server to start, polls until it is done, switches the clamp on and books the socket codes.
 * The outcome comes back through the stored status and the ready flag; a botex in a worker ends in
 * BAD. IsReady, Timed_Join and the next start collect the finished worker.
 */
#include "sites/zu_device.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "base/device_layouts.h"
#include "base/notifier.h"
#include "base/signals.h"
#include "base/utils.h"
#include "lua/scriptify.h"
#include "machine/Parcel.h"
#include "machine/zu_socket.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "sites/zu_clamp.h"
#include "store/config.h"
#include "store/running.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

// SetStatus writes under this mutex and signals the condition afterwards, so a waiter that tests
// the status under the mutex cannot miss a change.
std::mutex device_mutex;
std::condition_variable device_cond;

namespace {

using namespace std::chrono_literals;

// The used flag of every socket as the readiness pass found it; each worker thread has its own.
thread_local std::map<std::string, bool> socket_used_snapshot;

constexpr auto clamp_poll = 100ms;
constexpr auto clamp_limit = 4s;
constexpr auto status_poll = 1s;
constexpr auto join_step = 100ms;

std::int64_t utc_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Boost.Chrono's way of writing a system-clock time point and a duration.
std::string chrono_text(std::chrono::system_clock::time_point at) {
  return fmt::format("{} nanoseconds since Jan 1, 1970",
                     std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
}

std::string bit(bool flag) { return flag ? "1" : "0"; }

// What the readiness pass makes of a socket: it asks the server about a socket that its snapshot
// has used, that is empty and has been hungry for at least the threshold's passes.
struct socket_hunger {
  bool used = false;
  bool empty = false;
  std::int64_t hunger = 0;
  bool hungry = false;
};

socket_hunger hunger_of(const CSocket& socket, std::int64_t threshold) {
  socket_hunger found;
  found.hunger = socket.GetHunger();
  // A socket missing from this thread's snapshot is added as false and so counts as unused, where
  // socket_used_p would throw.
  found.used = socket_used_snapshot[socket.GetSlotName()];
  found.empty = payload_absent_p(socket);
  found.hungry = found.used && found.empty && found.hunger >= threshold;
  return found;
}

// The record of the readiness pass's choice, one line a socket.
std::string hunger_report(const std::string& tag, const std::string& medium,
                          const std::vector<std::shared_ptr<CSocket>>& list, std::int64_t threshold) {
  std::string report = tag + ": " + "hunger" + "\n";
  for (const auto& socket : list) {
    const socket_hunger found = hunger_of(*socket, threshold);
    // A used, empty socket with hunger 3 at threshold 3 ends its line with "1 && 1 && 3 >= 3 =>
    // 1".
    report += fmt::format("{}/{}: {} && {} && {} >= {} => {}\n", medium, socket->GetSlotName(), bit(found.used),
                          bit(found.empty), found.hunger, threshold, bit(found.hungry));
  }
  return report;
}

// A thread's id as its stream output writes it, for the records that are written only.
std::string thread_id_text(boost::thread::id id) {
  std::ostringstream text;
  text << id;
  return text.str();
}

// A socket that was not asked about counts as ready: every entry whose bit (in name order) is clear
// in the mask becomes true. Answers the changed entries with their old flags.
std::vector<std::pair<std::string, bool>> filter_answer(IDevice_ng::flag_map& answer, int mask) {
  std::vector<std::pair<std::string, bool>> changed;
  // Bits are counted along the answer's name order, while callers number them along sockets();
  // both must run alike. With mask 1 and the answer false, false, true, the first stays false
  // because it was asked about, the second becomes true and is recorded, the third is left alone.
  int i = 0;
  for (auto& [name, flag] : answer) {
    if ((mask & (1 << i)) == 0 && !flag) {
      changed.emplace_back(name, flag);
      flag = true;
    }
    ++i;
  }
  return changed;
}

void append_entries(std::string& record, const IDevice_ng::flag_map& entries) {
  for (const auto& [name, flag] : entries) record += "\n" + name + " : " + bit(flag);
}

// The record of one filtered readiness answer: as it came, what the filter changed, as it is now.
std::string filter_record(const std::string& head, const IDevice_ng::flag_map& from,
                          const std::vector<std::pair<std::string, bool>>& changed, const IDevice_ng::flag_map& to,
                          const char* filtering, const char* arrow) {
  std::string record = head + "\nfiltered from:";
  append_entries(record, from);
  record += std::string("\n") + filtering;
  for (const auto& [name, old] : changed) record += "\n" + name + " : " + bit(old) + arrow + "1";
  record += "\nfiltered to:";
  append_entries(record, to);
  return record;
}

// A ready-to-run answer filtered with the mask and logged under the head.
IDevice_ng::flag_map filtered_ready_to_run(const std::string& tag, int mask, const std::string& head,
                                           const char* filtering, const char* arrow) {
  IDevice_ng client;
  IDevice_ng::flag_map answer = client.site_ready_to_run(tag, mask).second;
  // Copied first because the filter changes the answer in place and the record shows both.
  const IDevice_ng::flag_map from = answer;
  const auto changed = filter_answer(answer, mask);
  BOT_LOG(debug) << filter_record(head, from, changed, answer, filtering, arrow);
  return answer;
}

long count_false(const IDevice_ng::flag_map& answer) {
  return std::count_if(answer.begin(), answer.end(), [](const auto& entry) { return !entry.second; });
}

Json::Value device_info(const std::string& device, const std::string& info) {
  Json::Value information(Json::objectValue);
  information["device"] = device;
  information["info"] = info;
  return information;
}

// The code rework_code gives the socket's result. An error of the operator's script is no fault of
// ours, and it cannot vouch for the part: the part fails, with the server's code or, for a pass,
// k_parcel_rework_failed. The first such message is kept in `failure`, for the site to fail with
// once every socket has its result.
int reworked_code(const std::string& site, const std::string& socket, int code, std::optional<std::string>& failure) {
  try {
    return lua_rework_code(site, socket, code);
  } catch (const lua_script_error& e) {
    BOT_LOG(error) << site << ", " << socket << ", " << code << ": " << e.what();
    if (!failure) failure = e.what();
    return code != k_parcel_passed ? code : k_parcel_rework_failed;
  }
}

// The failure of a standard exception inside a worker: one of our own faults, which ends the process.
[[noreturn]] void error_box(const std::string& what) {
  notify_message(message_kind::error, "std/c++ failure.", utf8_to_ansi(what));
  std::exit(-1);
}

// The adapter's limit is its life in units of 10000 uses; a limit that no int holds is no answer
// the site can keep.
int usage_limit_of(const Json::Value& life) {
  // Widened before the multiplication, so the range test sees the true product: a life of 300000
  // gives 3000000000, more than an int's 2147483647, and throws instead of overflowing.
  const std::int64_t limit = static_cast<std::int64_t>(life.asInt()) * 10000;
  if (limit < std::numeric_limits<int>::min() || limit > std::numeric_limits<int>::max())
    throw std::out_of_range(fmt::format("usage limit {} out of range", limit));
  return static_cast<int>(limit);
}

adapter_usage_t adapter_usage_of(const Json::Value& x) {
  adapter_usage_t adapter;
  adapter.adapter = x["adapter"].asString();
  adapter.limit = usage_limit_of(x["life"]);
  for (const auto& used : x["usage"]) adapter.used.push_back(used.asInt());
  return adapter;
}

}  // namespace

usage_t site_usage_of(const Json::Value& hwinfo) {
  return idevice_read([&] {
    usage_t usage;
    usage.module = hwinfo["device"].asString();
    if (hwinfo["adapter"].isObject()) usage.adapters.push_back(adapter_usage_of(hwinfo["adapter"]));
    if (hwinfo["usage"].isObject()) usage.adapters.push_back(adapter_usage_of(hwinfo["usage"]));
    return usage;
  });
}

std::string site_status_name(int status) {
  switch (status) {
    case BAD: return "BAD";
    case RUNNING: return "RUNNING";
    case READY: return "READY";
    case DONE: return "DONE";
    default: return "";
  }
}

bool socket_used_p(const std::string& name) {
  // The snapshot is thread-local and filled by ready_body, so this answers only on the thread
  // running that pass; elsewhere the map is empty and it throws.
  const auto found = socket_used_snapshot.find(name);
  if (found == socket_used_snapshot.end()) BOT_THROW(BE_GENERIC, "local error;");
  return found->second;
}

void count_device_socket_code(const std::string& device, const std::string& socket, int code) {
  session_device_socket_code(device, socket, code);
  project_device_socket_code(device, socket, code);
  job_device_socket_code(device, socket, code);
  for (bnw_counter* counter : period_counters()) counter->add_socket_code(device, socket, code);
}

void emit_device_conf_begin() { sig_device_conf_begin(); }

void emit_device_conf_end() { sig_device_conf_end(); }

namespace {

// The begin and the end of one fetch are posted apart: on the pool's several threads the end could
// otherwise be announced before the begin.
auto& device_conf_notices() {
  static auto strand = boost::asio::make_strand(io_service_get());
  return strand;
}

void post_device_conf_notice(void (*emit)(), const char* signal) {
  boost::asio::post(device_conf_notices(), [emit, signal] {
    // A failure leaving a handler would end the I/O service's thread and with it the process.
    try {
      emit();
    } catch (const botex& e) {
      BOT_LOG(error) << signal << ": " << botex_message(e);
    } catch (const std::exception& e) {
      BOT_LOG(error) << signal << ": " << e.what();
    }
  });
}

}  // namespace

void post_device_conf_begin() { post_device_conf_notice(emit_device_conf_begin, "sig_device_conf_begin"); }

void post_device_conf_end() { post_device_conf_notice(emit_device_conf_end, "sig_device_conf_end"); }

// ---- the site ----------------------------------------------------------------------------------

CZuDevice::CZuDevice(std::string name, const std::shared_ptr<CZuClamp>& clamp)
    : CZio(name, name), m_clamp(clamp), started_at(std::chrono::system_clock::now()) {}

CZuDevice::~CZuDevice() = default;

std::string CZuDevice::trace_name(const char* operation) const { return ZioTag() + ":" + operation; }

std::vector<std::shared_ptr<CSocket>> CZuDevice::sockets() const {
  std::vector<std::shared_ptr<CSocket>> list;
  // The unchecked cast relies on the slots being CSocket objects, the kind conf_load puts in; the
  // list's shared pointers keep them alive for the caller if the slots are rebuilt.
  for (const auto& [name, slot] : GetSlotMap()) list.push_back(std::static_pointer_cast<CSocket>(slot));
  return list;
}

std::shared_ptr<CZuClamp> CZuDevice::clamp_of() const {
  const std::lock_guard lock(m_clamp_mutex);
  // Null once Close has let go of the clamp or its owners have destroyed it; the returned pointer
  // keeps it alive while the caller works with it.
  return m_clamp.lock();
}

double CZuDevice::z_limit() { return option_z_limit_socket_value(); }
double CZuDevice::z_place_wait() { return option_motion_pp_place_wait_at_socket_value(); }
double CZuDevice::z_pick_wait() { return option_motion_pp_pick_wait_at_socket_value(); }
double CZuDevice::z_place_gap() { return option_motion_pp_place_gap_at_socket_value(); }
double CZuDevice::z_pick_gap() { return option_motion_pp_pick_gap_at_socket_value(); }

void CZuDevice::conf_load() {
  scope_timer timer(trace_name("CZuDevice::conf_load"));
  m_slots.clear();
  const auto& names = device_layout_sockets(option_machine_io_model_value());
  if (names.empty()) return;
  // The sockets get a shared pointer to their site, so the site must itself be held by one before
  // it loads.
  const std::shared_ptr<CZio> self = shared_from_this();
  for (const auto& name : names) m_slots[name] = std::make_shared<CSocket>(self, name);
  for (const auto& [name, slot] : m_slots) slot->load_from_db();
}

void CZuDevice::Close() {
  {
    const std::lock_guard control(control_mutex);
    _join();
  }
  // Comes after the join, and before the pointer is dropped: clamp_switch finds the clamp through
  // clamp_of, which takes m_clamp_mutex itself.
  __clamp_off__();
  const std::lock_guard lock(m_clamp_mutex);
  m_clamp.reset();
}

void CZuDevice::Begin() {
  for (const auto& socket : sockets()) {
    socket->hunger_reset();
    socket->set_color(SLOT_COLOR_NONE);
  }
  if (GetStatus() == RUNNING) return;
  if (IsUsed()) {
    ready = true;
    __clamp_on__();
  } else {
    ready = false;
  }
}

void CZuDevice::End() {
  for (const auto& socket : sockets()) socket->hunger_reset();
  if (GetStatus() == RUNNING) return;
  ready = true;
  if (option_automatic_economic_value()) __clamp_off__();
}

void CZuDevice::Reset() {
  SetStatus(READY);
  for (const auto& socket : sockets()) socket->reset();
  CZio::Reset();
}

int CZuDevice::Remnant() {
  const auto list = sockets();
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [](const auto& socket) { return payload_inside_p(*socket); }));
}

int CZuDevice::BeginCellPlace(int, const std::string&) {
  // Comes back once the clamp reports on, or at once without a clamp or with a fake card;
  // otherwise clamp_switch throws after its limit.
  __clamp_on_and_wait__();
  return 0;
}

// ---- status and texts ----------------------------------------------------------------------------

int CZuDevice::GetStatus() const { return static_cast<int>(running_get_int64(key("status"), READY)); }

void CZuDevice::SetStatus(int value) {
  {
    const std::lock_guard lock(device_mutex);
    running_set_int64(key("status"), value);
  }
  // Signalled with the lock free, so the woken thread can take device_mutex at once; one waiter is
  // woken.
  device_cond.notify_one();
}

std::string CZuDevice::GetDescription() const { return running_get_string(key("description"), "nothing special."); }

void CZuDevice::SetDescription(const std::string& text) { running_set_string(key("description"), text); }

bool CZuDevice::IsGood() const {
  const auto list = sockets();
  return std::none_of(list.begin(), list.end(), [](const auto& socket) { return socket->is_bad(); });
}

// ---- sockets and clamp ---------------------------------------------------------------------------

void CZuDevice::OpenTop() {
  scope_timer timer(trace_name("CZuDevice::OpenTop"));
  const auto clamp = clamp_of();
  if (clamp && !clamp->IsOn()) clamp->Switch(true);
}

void CZuDevice::CloseTop() {
  scope_timer timer(trace_name("CZuDevice::CloseTop"));
  const auto clamp = clamp_of();
  if (clamp && clamp->IsOn()) clamp->Switch(false);
}

std::map<std::string, int> CZuDevice::CopyReadyMap() const {
  // A pass clears the map at its start and fills it in one hold of this lock, so a copy shows an
  // empty map or a full answer, never half of one.
  const std::lock_guard lock(m_ready_mutex);
  return ready_map;
}

void CZuDevice::notify_socket(bool flag) { raise(ZIO_SIG_SITE_SOCKET, flag ? 1 : 0); }

void CZuDevice::clamp_switch(const char* step, bool on, bool wait) {
  scope_timer timer(trace_name(step));
  // With a fake motion card even the waiting forms return here, so a run is not held up by a clamp
  // that never reports.
  if (comizoa_is_fake()) return;
  const auto clamp = clamp_of();
  if (!clamp) return;
  if (clamp->IsOn() != on) clamp->Switch(on);
  if (!wait) return;
  const auto start = utc_now_us();
  if (clamp->IsOn() == on) return;
  for (;;) {
    std::this_thread::sleep_for(clamp_poll);
    // Each round sleeps 100 ms, tests the 4 s limit and only then reads the clamp: a clamp that
    // reports after 250 ms is seen in the third round, at about 300 ms, while a round that wakes
    // at 4 s or later throws without another read.
    if (utc_now_us() - start >= std::chrono::microseconds(clamp_limit).count())
      BOT_THROW(BE_GENERIC, translate_format("Failed to wait on clamp: {1}", {ZioTag()}));
    if (clamp->IsOn() == on) return;
  }
}

void CZuDevice::__clamp_on__() { clamp_switch("__clamp_on__", true, false); }
void CZuDevice::__clamp_off__() { clamp_switch("__clamp_off__", false, false); }
void CZuDevice::__clamp_on_and_wait__() { clamp_switch("__clamp_on_and_wait__", true, true); }
void CZuDevice::__clamp_off_and_wait__() { clamp_switch("__clamp_off_and_wait__", false, true); }

void CZuDevice::__correct__(IDevice_ng::flag_map) {
  scope_timer timer(trace_name("CZuDevice::__correct__"));
  // The whole site is cycled whichever sockets were refused, the answer being ignored. On comes
  // first so that it ends with the clamp off, as run_body left it before __start__.
  __clamp_on_and_wait__();
  __clamp_off_and_wait__();
}

// ---- usage ---------------------------------------------------------------------------------------

bool CZuDevice::HWInfo() {
  scope_timer timer(trace_name("CZuDevice::HWInfo"));
  // Held for the whole query: a worker started meanwhile would find worker_mutex taken and turn
  // the site BAD, so Ready, Run and Resume have to wait here.
  const std::lock_guard control(control_mutex);
  if (GetStatus() == RUNNING) return false;
  const std::unique_lock busy(worker_mutex, std::try_to_lock);
  if (!busy.owns_lock()) return false;
  BOT_LOG(debug) << fmt::format("{}, {}", ZioTag(), "*locked* hwinfo");
  try {
    __usage__();
  } catch (...) {
    // An operator's question about the adapters; the last record stays and the site works on.
  }
  BOT_LOG(debug) << fmt::format("{}, {}", ZioTag(), "**locked** hwinfo");
  return true;
}

Json::Value CZuDevice::UsageInfo() const {
  const std::lock_guard lock(m_usage_mutex);
  // Null tells that no usage record has been kept yet; a record without adapters gives an empty
  // array instead.
  if (!usage) return Json::Value();
  Json::Value info(Json::objectValue);
  info["module"] = usage->module;
  info["adapters"] = Json::Value(Json::arrayValue);
  for (const auto& adapter : usage->adapters) {
    Json::Value entry(Json::objectValue);
    entry["adapter"] = adapter.adapter;
    entry["limit"] = adapter.limit;
    entry["used"] = Json::Value(Json::arrayValue);
    for (const int used : adapter.used) entry["used"].append(used);
    info["adapters"].append(entry);
  }
  return info;
}

void CZuDevice::__usage__() {
  scope_timer timer(trace_name("CZuDevice::__usage__"));
  IDevice_ng client;
  const Json::Value answer = client.hardware_info(ZioTag()).second;
  if (!answer.isObject()) return;
  // Parsed before the lock and moved in whole, so an answer that throws leaves the last record in
  // place and readers wait only for the move.
  usage_t fresh = site_usage_of(answer);
  const std::lock_guard lock(m_usage_mutex);
  usage = std::move(fresh);
}

// ---- steps with the server -----------------------------------------------------------------------

void CZuDevice::__ready__() {
  scope_timer timer(trace_name("CZuDevice::__ready__"));
  raise(ZIO_SIG_REFRESH, 0, "...");
  const auto list = sockets();
  // One bit a socket, by its place in the list: with four sockets of which the first and third are
  // used and empty, 1 + 4 = 5 is sent. The used flags come from ready_body's snapshot, so this
  // must run on that worker's thread.
  int mask = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (socket_used_p(list[i]->GetSlotName()) && payload_absent_p(*list[i])) mask |= 1 << i;
  BOT_LOG(debug) << ZioTag() << " is ready? mask: " << mask;

  IDevice_ng client;
  const auto [code, answer] = client.site_ready(ZioTag(), mask);
  IDevice_ng::flag_map m = answer;
  const auto& slots = GetSlotMap();
  // Equal counts here and only known names below mean that the answer names exactly this site's
  // slots; without that, a bit of the mask could fall on the wrong socket in filter_answer.
  if (m.size() != slots.size())
    BOT_THROW(BE_DEVICE, device_info(ZioTag(), translate_str("fatal error: m.size() != GetSlotMap().size()")));
  for (const auto& [name, flag] : m) {
    if (slots.count(name)) continue;
    std::ostringstream record;
    record << ZioTag() << ", " << "key:" << name;
    for (const auto& [entry, value] : m) record << "\n" << ZioTag() << ", " << "m:" << entry << " : " << value;
    for (const auto& [slot_key, slot] : slots)
      record << "\n" << ZioTag() << ", " << "mm:" << slot_key << " : " << slot->GetSlotName();
    BOT_LOG(error) << record.str();
    BOT_THROW(BE_DEVICE, device_info(ZioTag(), translate_str("fatal error: some key is not inside slotmap")));
  }

  const IDevice_ng::flag_map from = m;
  const auto changed = filter_answer(m, mask);
  {
    const std::lock_guard lock(m_ready_mutex);
    for (const auto& [name, flag] : m) ready_map[name] = flag ? 1 : 0;
  }
  BOT_LOG(debug) << filter_record(ZioTag() + " ready", from, changed, m, "filtering", " -> ");

  const long n = count_false(m);
  // Sockets not asked about are true by now, so only a refusal of an asked one holds the site
  // back.
  ready = n == 0;
  BOT_LOG(debug) << ZioTag() << " is ready: " << code << "/" << n;
  BOT_LOG(debug) << ZioTag() << " ready: " << ready.load();
  // Hunger is cleared only when the whole site is ready. After a refusal the counts stay, so
  // unless they are reset elsewhere or the socket is filled, the next pass asks the server again.
  if (ready) {
    for (const auto& socket : list)
      if (socket_used_p(socket->GetSlotName()) && payload_absent_p(*socket)) socket->SetHunger(0);
  }
  raise(ZIO_SIG_REFRESH, 0, "....");
}

void CZuDevice::stamp_start_of_parts() const {
  const auto now = boost::posix_time::microsec_clock::universal_time();
  for (const auto& socket : sockets())
    if (const auto parcel = socket->GetPayload()) parcel->start_at(now);
}

void CZuDevice::__start__(const Json::Value&) {
  scope_timer timer(trace_name("CZuDevice::__start__"));
  raise(ZIO_SIG_REFRESH, 0, ".");
  const auto list = sockets();
  // Here a bit stands for a socket holding a part, the opposite of the empty sockets __ready__
  // asks about.
  int mask = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (payload_inside_p(*list[i])) mask |= 1 << i;
  stamp_start_of_parts();

  IDevice_ng::flag_map answer =
      filtered_ready_to_run(ZioTag(), mask, ZioTag() + " ready_to_run", "filtering:", "->");
  // A budget of 2 allows three ready_to_run requests: the first and one after each correction.
  // Running out of it is no error here; the run is requested anyway and its ack decides.
  int budget = option_automatic_socket_recorrection_value();
  while (count_false(answer) > 0 && budget > 0) {
    --budget;
    __correct__(answer);
    BOT_LOG(debug) << ZioTag() << ": rerun ready_to_run";
    answer = filtered_ready_to_run(ZioTag(), mask, ZioTag() + " rerun ready_to_run", "filtering:", " -> ");
  }

  raise(ZIO_SIG_REFRESH, 0, "..");
  IDevice_ng client;
  const Json::Value run = client.site_run(ZioTag(), 0, mask).second;
  const Json::Value ack = run.isObject() ? run["ack"] : Json::Value();
  // An "ack" that is no text (an object, say) is as unreadable as a missing one.
  const bool readable = ack.isConvertibleTo(Json::stringValue) && !ack.isNull();
  if (readable && ack.asString() == "pass") return;
  BOT_LOG(error) << ZioTag() << ", " << "raw ack: " << json_to_string(run);
  // Only the text "pass" is accepted. A number such as 5 converts to text, so it is readable and
  // gets the first message; null converts too, as an empty text, which is why it is tested for
  // separately and gets the second.
  const char* failure = readable ? "Failed to run device: {1}, with bad ack! device is offline?"
                                 : "Failed to run device: {1}, with bad ack! anormal json.";
  BOT_THROW(BE_NETWORK, idevice_network_info(translate_format(failure, {ZioTag()}), client.peer()));
}

site_wait_result CZuDevice::__wait__(const std::string& name, bool resumed) {
  scope_timer timer(name + ":" + "__wait__");
  IDevice_ng client;
  const auto start = utc_now_us();
  int status = client.site_status(name).second;
  // Only a resumed wait takes READY as an answer: the run never started, and Wait_ makes it. After
  // a fresh run request READY falls through to the test for DONE and throws.
  if (resumed && status == READY) {
    site_wait_result never_started;
    never_started.started = false;
    return never_started;
  }
  while (status == RUNNING) {
    // Widened before the change from seconds to microseconds: 3600 s is 3600000000, more than an
    // int holds. Read anew each round, so a changed option acts on a wait under way.
    const std::int64_t limit = static_cast<std::int64_t>(option_automatic_device_maximum_wait_value()) * 1000000;
    if (utc_now_us() - start > limit) BOT_THROW(BE_GENERIC, translate_format("Found timeout with device: {1}.", {name}));
    std::this_thread::sleep_for(status_poll);
    status = client.site_status(name).second;
  }
  if (status != DONE) {
    BOT_THROW(BE_NETWORK,
              idevice_network_info(translate_format("Bad status with {1}, it should be DONE, instead of {2}",
                                            {name, site_status_name(status)}),
                           client.peer()));
  }
  site_wait_result result;
  result.information = client.site_info(name).second;
  BOT_LOG(trace) << name << ", " << json_to_string(result.information);
  using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
  // Counted in steps of 100 ns, 10000000 to the second, which __result__ divides out again:
  // 17500000 ticks become 1 s, the fraction dropped.
  result.finished = std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
  return result;
}

void CZuDevice::__result__(const site_wait_result& w) {
  const boost::posix_time::ptime stop = boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)) +
                                        boost::posix_time::seconds(w.finished / 10000000);
  const auto list = sockets();
  std::optional<std::string> hook_failure;
  for (const auto& socket : list) {
    const std::string& n = socket->GetSlotName();
    const Json::Value& value = w.information[n];
    // Reading a missing socket from the const information gives null and adds nothing, so a socket
    // the server left out ends here rather than counting as code 0.
    if (value.isNull()) {
      BOT_LOG(error) << ZioTag() << ", " << json_to_styled_string(w.information);
      BOT_THROW(BE_GENERIC, translate_format("info_m[{1}].isNull()", {n}));
    }
    const int code = idevice_read([&] { return value.asInt(); });
    // Counted with the server's code, before rework_code can change it, and for empty sockets too.
    count_device_socket_code(ZioTag(), n, code);
    if (payload_inside_p(*socket)) {
      const int final_code = reworked_code(ZioTag(), n, code, hook_failure);
      BOT_LOG(trace) << fmt::format("{}, {}, {} -> {}", ZioTag(), n, code, final_code);
      socket->parcel_inside(final_code);
    }
  }
  for (const auto& socket : list) socket->update_result();
  for (const auto& socket : list)
    if (const auto parcel = socket->GetPayload()) parcel->stop_at(stop);
  // Held back until every part has its result and stop time; the throw then skips finish_run's
  // DONE, and the worker's handler turns the site BAD.
  if (hook_failure) BOT_THROW(BE_GENERIC, *hook_failure);
}

// ---- workers -------------------------------------------------------------------------------------

void CZuDevice::Ready() {
  scope_timer timer(trace_name("CZuDevice::Ready"));
  const std::lock_guard control(control_mutex);
  // The result is not tested. If the old worker outlives its deadline, start_worker replaces its
  // handle, which detaches the thread, and a new worker that finds worker_mutex still held goes to
  // refuse_second_worker.
  _join();
  start_worker(worker_job::ready, "Ready", conf_device_pincheck_timeout(), Json::Value());
}

void CZuDevice::Run(const Json::Value& request) {
  scope_timer timer(trace_name("CZuDevice::Run"));
  {
    // RUNNING and the worker under one hold of control_mutex: a Resume or the cycle's wait never
    // sees a RUNNING site without its run.
    const std::lock_guard control(control_mutex);
    SetStatus(RUNNING);
    _join();
    // The books written after this call hold the parts started with their RUNNING site, so a
    // controller stopped before the worker's own stamp reaches the books leaves no part stopped
    // without a start; the worker stamps them again as the run request goes.
    stamp_start_of_parts();
    start_worker(worker_job::run, request.isNull() ? "Run2" : "Run",
                 static_cast<std::int64_t>(option_automatic_device_maximum_wait_value()) * 1000, request);
  }
  // Announced once the lock is free: a subscriber may ask the site about itself.
  raise(ZIO_SIG_REFRESH);
}

void CZuDevice::Run() { Run(Json::Value()); }

void CZuDevice::Resume() {
  scope_timer timer(trace_name("CZuDevice::Resume"));
  const std::lock_guard control(control_mutex);
  // A handle, even of a finished worker not yet joined, means this process already deals with the
  // run. RUNNING without one is what a restart on the stored status leaves.
  if (worker || GetStatus() != RUNNING) return;
  start_worker(worker_job::wait, "Resume",
               static_cast<std::int64_t>(option_automatic_device_maximum_wait_value()) * 1000, Json::Value());
}

bool CZuDevice::IsReady() {
  scope_timer timer(trace_name("CZuDevice::IsReady"));
  {
    const std::lock_guard control(control_mutex);
    _join();
  }
  // Joined first so that the pass's verdict is in. The exchange hands out a refusal once: after a
  // false, a second call without a new pass answers true.
  return ready.exchange(true);
}

bool CZuDevice::Timed_Join() {
  scope_timer timer(trace_name("CZuDevice::Timed_Join"));
  const std::lock_guard control(control_mutex);
  return _join();
}

bool CZuDevice::_join() {
  scope_timer timer(trace_name("CZuDevice::_join"));
  // The caller holds control_mutex, which guards the worker's handle, label, start and timeout.
  // Without a worker there is nothing to wait for, which counts as joined.
  if (!worker || !worker->joinable()) return true;
  BOT_LOG(debug) << "a thread exists: " << ZioTag() << ", with: " << job;
  // Measured from the worker's start, not from this call: with a timeout of 60000 ms and 50 s
  // gone, at most about 10 s are waited, in slices of 100 ms or what is left.
  const auto deadline = started_at + std::chrono::milliseconds(timeout_ms);
  const auto id = worker->get_id();
  bool joined = false;
  for (auto now = std::chrono::system_clock::now(); !joined && now < deadline; now = std::chrono::system_clock::now()) {
    const auto step = std::min<std::chrono::system_clock::duration>(join_step, deadline - now);
    joined = worker->try_join_for(
        boost::chrono::nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(step).count()));
  }
  // Asked after its deadline, a worker that has ended by then has not timed out: the job thread may
  // come back to a site long after starting it, the head having carried parts meanwhile.
  if (!joined) joined = worker->try_join_for(boost::chrono::nanoseconds(0));
  if (joined) {
    BOT_LOG(debug) << fmt::format("Thread joined: {} for {}", thread_id_text(id), ZioTag());
    worker.reset();
    job.clear();
    started_at = std::chrono::system_clock::now();
    timeout_ms = 0;
    return true;
  }
  BOT_LOG(error) << "a thread timed_out: " << ZioTag() << ", with: " << job << ", start at :" << chrono_text(started_at)
                 << ", should before :" << chrono_text(deadline) << ", now :"
                 << chrono_text(std::chrono::system_clock::now()) << ", timeout:" << timeout_ms << " milliseconds";
  // The handle and its times stay, so a later call can still collect the thread, then without
  // waiting.
  return false;
}

void CZuDevice::start_worker(worker_job kind, const std::string& job_text, std::int64_t timeout, Json::Value request) {
  auto self = std::static_pointer_cast<CZuDevice>(shared_from_this());
  // The worker keeps its site alive until its body has ended, and lets it go then, so that a site
  // and the handle of its finished worker do not hold each other.
  auto body = [self, kind, job_text, request = std::move(request)]() mutable {
    self->worker_entry(kind, job_text, request);
    self.reset();
  };
  // A handle that is let go of while its thread still runs leaves the thread running on its own.
  worker = std::shared_ptr<boost::thread>(new boost::thread(std::move(body)), [](boost::thread* thread) {
    if (thread->joinable()) thread->detach();
    delete thread;
  });
  job = job_text;
  started_at = std::chrono::system_clock::now();
  timeout_ms = timeout;
}

void CZuDevice::worker_entry(worker_job kind, const std::string& job_text, const Json::Value& request) {
  // A busy site refuses the new worker instead of queueing it behind the old body, which may be
  // one that outlived its deadline.
  const std::unique_lock busy(worker_mutex, std::try_to_lock);
  if (!busy.owns_lock()) {
    refuse_second_worker(kind, job_text);
    return;
  }
  // Indexed by the enum's value, so the names must keep the order of worker_job: ready, run, wait.
  static constexpr const char* names[] = {"ready_", "run_", "wait_"};
  const char* name = names[static_cast<int>(kind)];
  BOT_LOG(debug) << fmt::format("{}, *locked* {}", ZioTag(), name);
  switch (kind) {
    case worker_job::ready: Ready_(); break;
    case worker_job::run: Run_(request); break;
    case worker_job::wait: Wait_(); break;
  }
  BOT_LOG(debug) << fmt::format("{}, **locked** {}", ZioTag(), name);
}

void CZuDevice::refuse_second_worker(worker_job kind, const std::string& job_text) {
  if (kind == worker_job::ready) {
    BOT_LOG(error) << ZioTag() << job_text << "thread is still working. report it.";
  } else {
    try {
      BOT_THROW(BE_GENERIC, "This is a bug, please redo again.");
    } catch (const botex&) {
      // Thrown for its error record only: the refusal is reported, the worker just ends.
    }
  }
  SetStatus(BAD);
  raise(ZIO_SIG_REFRESH);
}

void CZuDevice::failure_steps(const botex& e) {
  raise(ZIO_SIG_SITE_READY);
  // The text is stored before the status, so a thread woken by BAD finds the reason already there.
  SetDescription(botex_message(e));
  SetStatus(BAD);
  raise(ZIO_SIG_REFRESH);
}

void CZuDevice::Ready_() {
  scope_timer timer(trace_name("CZuDevice::Ready_"));
  try {
    ready_body();
  } catch (const botex& e) {
    BOT_LOG(fatal) << ZioTag() << " abnormal ready_";
    failure_steps(e);
  } catch (const std::exception& e) {
    SetStatus(BAD);
    raise(ZIO_SIG_REFRESH);
    BOT_LOG(fatal) << ZioTag() << " abnormal ready_";
    error_box(e.what());
  } catch (...) {
    BOT_LOG(fatal) << ZioTag() << " fatal ready_";
    std::exit(-1);
  }
}

void CZuDevice::ready_body() {
  // The snapshot is new with each worker thread, so entries here would mean a second pass on the
  // same thread, mixing old flags with new.
  if (!socket_used_snapshot.empty()) BOT_THROW(BE_GENERIC, "wtf");
  const auto list = sockets();
  // Read once for the whole pass, so a used flag changed meanwhile cannot make the steps disagree
  // on which sockets to ask about.
  for (const auto& socket : list) socket_used_snapshot[socket->GetSlotName()] = socket->IsUsed();
  {
    const std::lock_guard lock(m_ready_mutex);
    ready_map.clear();
  }
  // False until the pass proves otherwise, so one that throws on the way answers false.
  ready = false;
  for (const auto& socket : list)
    if (socket_used_snapshot[socket->GetSlotName()] && payload_absent_p(*socket)) socket->IncHunger();

  const std::int64_t threshold = conf_skip_ready_check();
  // Only whether some bit is set matters here; the mask that goes to the server is built by
  // __ready__ from all used, empty sockets, hungry or not.
  int mask = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (hunger_of(*list[i], threshold).hungry) mask |= 1 << i;
  BOT_LOG(debug) << ZioTag() << " " << hunger_report(ZioTag(), ZioName(), list, threshold);

  if (mask != 0) {
    // The server is asked with the clamp off, and the clamp comes on again only after a valid
    // answer; a throw in __ready__ leaves it off.
    __clamp_off_and_wait__();
    __ready__();
    __clamp_on_and_wait__();
  } else {
    // With a threshold of 3 and hunger rising by one a pass from 0, two passes end here and the
    // third asks the server. A site whose sockets are all full or unused ends here whatever the
    // threshold.
    BOT_LOG(debug) << ZioName() << ": empty check skipped";
    ready = true;
  }
}

void CZuDevice::Run_(const Json::Value& request) {
  scope_timer timer(trace_name("CZuDevice::Run_"));
  try {
    run_body(request);
  } catch (const botex& e) {
    BOT_LOG(error) << ZioTag() << " abnormal run_: " << json_to_string(botex_to_json(e));
    failure_steps(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << ZioTag() << ", " << "abnormal run_";
    // No status is set before the process ends, so a site still stored as RUNNING can be taken up
    // again by Resume.
    error_box(e.what());
  } catch (...) {
    BOT_LOG(fatal) << ZioTag() << ", " << "fatal run_";
  }
}

void CZuDevice::run_body(const Json::Value& request) {
  // Off, and reported off, before the server is asked; a clamp that fails to report throws here,
  // with no run requested.
  __clamp_off_and_wait__();
  __start__(request);
  finish_run(__wait__(ZioTag()));
}

void CZuDevice::Wait_() {
  scope_timer timer(trace_name("CZuDevice::Wait_"));
  try {
    const site_wait_result waited = __wait__(ZioTag(), true);
    if (waited.started) return finish_run(waited);
    // The books had the site RUNNING before its run request reached the server (the controller
    // stopped in between, and started again on them): the run is made now.
    BOT_LOG(warning) << ZioTag() << ": the run left running never reached the server; it runs now.";
    // A null request will do, as __start__ makes no use of it.
    run_body(Json::Value());
  } catch (const botex& e) {
    BOT_LOG(error) << ZioTag() << ", " << "abnormal wait_";
    failure_steps(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << ZioTag() << ", " << "abnormal wait_";
    error_box(e.what());
  } catch (...) {
    BOT_LOG(fatal) << ZioTag() << ", " << "fatal wait_";
  }
}

void CZuDevice::finish_run(const site_wait_result& result) {
  // Called directly, since this worker already holds worker_mutex; HWInfo would refuse a running
  // site.
  if (option_auto_fetch_usage_info_value()) __usage__();
  // On before the codes are booked, so a clamp failure ends the run with nothing counted.
  __clamp_on_and_wait__();
  __result__(result);
  // Set last, so whoever sees DONE finds every code and stop time in place.
  SetStatus(DONE);
  raise(ZIO_SIG_REFRESH);
}

bool CZuDevice::validate_ords() {
  std::map<std::string, zu_point_t> positions;
  // Keeps just the point of each socket, under its slot name, for the check of the whole site.
  for (const auto& socket : sockets()) positions[socket->GetSlotName()] = *socket;
  return validate_socket_ords(ZioTag(), positions);
}

void CZuDevice::set_vision_readystatus(const std::string& socket, const std::string& note) {
  vision_ready.set(socket, note);
}

std::map<std::string, std::string> CZuDevice::get_vision_readystatus() {
  const scope_timer timer(ZioTag() + ":CZuDevice::get_vision_readystatus");
  return vision_ready.take();
}
