#include "records/record_kind.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <mutex>

namespace {

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

Json::Int low32(std::int64_t value) { return static_cast<std::int32_t>(value); }

// The current record counts its changes (a new record is one) so that a sync knows whether its row
// already holds them: the count its last committed write carried, if any. The texts of its JSON
// columns are kept from one sync to the next until another record becomes current; a counted code
// makes again only the counter's text, and of it only the members the code changed.
template <class INFO>
struct current_state {
  std::mutex mutex;
  std::optional<INFO> record;
  std::uint64_t changes = 0;
  // Moved under the mutex by each replacement of the record, before the mutex is released.
  std::atomic<std::uint64_t> replacements{0};
  std::optional<std::uint64_t> synced;
  std::optional<record_json_texts> json_texts;
  json_kept_text counter_text;
  bool counter_changed = false;
};

template <class INFO>
current_state<INFO>& state() {
  static current_state<INFO> current;
  return current;
}

// Another record (or none) is current: none of the kept texts is its.
template <class INFO>
void forget_texts(current_state<INFO>& current) {
  current.json_texts.reset();
  current.counter_text.clear();
  current.counter_changed = false;
}

// What the API acknowledges must be found again after a crash: the rowid made current is in the
// settings file when create returns, not only queued for the writer. A file that cannot take it
// fails the create, and the setting's previous rowid is set again: its write follows the failed one
// in the queue, so the file ends with it once it can be written.
void remember_current(const record_kind_facts& kind, const record_fields& record) {
  const std::int64_t previous = settings_get_int64(kind.last_id_setting, -1);
  settings_set_int64(kind.last_id_setting, record.rowid);
  const settings_db_drain drain = settings_db_flush();
  if (drain.unwritten == 0) return;
  settings_set_int64(kind.last_id_setting, previous);
  BOT_THROW(BE_SQLITE, fmt::format("The {} \"{}\" is not remembered in the settings file: {}", kind.kind,
                                   record.name, drain.failure));
}

// Runs the change on the current record, if any, under the kind's mutex.
template <class INFO, class CHANGE>
void change_current(CHANGE&& change) {
  auto& current = state<INFO>();
  std::lock_guard lock(current.mutex);
  if (!current.record) return;
  change(*current.record);
  ++current.changes;
}


// ---- reading a record from JSON -------------------------------------------------------------------

// A quantity member must be a 32-bit integer: the row stores only the low 32 bits, so anything
// wider would come back as another number.
bool quantity_member_fits(const Json::Value& qty, const char* member) {
  return !qty.isMember(member) || qty[member].isInt();
}

bool quantity_fits(const Json::Value& qty) {
  if (qty.isObject()) return quantity_member_fits(qty, "qty") && quantity_member_fits(qty, "ctrl");
  return qty.isInt();
}

// The whole object is judged before anything changes, so that a refusal leaves the current record
// as it was.
void check_new(const Json::Value& js, const record_kind_facts& facts) {
  if (!js.isObject() || !js["name"].isString()) BOT_THROW(BE_GENERIC, facts.need_name);
  if (!js.isMember("info")) BOT_THROW(BE_GENERIC, facts.need_info);
  if (!quantity_fits(js["qty"])) BOT_THROW(BE_GENERIC, facts.need_qty);
}

quantity quantity_of(const Json::Value& qty) {
  if (qty.isObject())
    return {qty.get("qty", 0).asInt64(), static_cast<qty_ctrl_e>(qty.get("ctrl", 0).asInt())};
  return {qty.asInt64(), qty_ctrl_pass};
}

void take_int64(const Json::Value& js, const char* member, std::int64_t& field) {
  if (js[member].isInt64()) field = js[member].asInt64();
}

void take_time(const Json::Value& js, const char* member, std::int64_t& field) {
  if (js[member].isString()) field = time_from_string(js[member].asString());
}

// Only members of the expected type are taken; check_new has vouched for "name" and "qty".
void assign_json(record_fields& record, const Json::Value& js) {
  record.name = js["name"].asString();
  if (js["info"].isObject()) record.info = js["info"];
  record.qty = quantity_of(js["qty"]);
  take_int64(js, "pass", record.pass);
  take_int64(js, "fail", record.fail);
  take_int64(js, "used", record.used);
  take_time(js, "start_at", record.start_at);
  take_time(js, "stop_at", record.stop_at);
}

void assign_json(session_info_t& record, const Json::Value& js) {
  assign_json(static_cast<record_fields&>(record), js);
  take_int64(js, "jid", record.jid);
  take_int64(js, "pid", record.pid);
}

template <class INFO>
INFO record_from_json(const Json::Value& js) {
  INFO record;
  record.rowid = -1;
  record.start_at = record.stop_at = record.ts = now_seconds();
  assign_json(record, js);
  return record;
}

Json::Value record_to_json(const record_fields& record) { return job_info_to_json(record); }
Json::Value record_to_json(const session_info_t& record) { return session_info_to_json(record); }

// MSVC's form of a duration, which the log of the session list has always shown.
std::string ticks_text(std::chrono::steady_clock::duration elapsed) {
  return fmt::format("{}[1/10000000]s", std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100);
}

// A member of the counter that must be an object to hold others.
Json::Value& object_member(Json::Value& parent, const std::string& name) {
  Json::Value& member = parent[name];
  if (!member.isObject()) member = Json::Value(Json::objectValue);
  return member;
}

void count_one(Json::Value& codes, const std::string& key) {
  Json::Value& count = codes[key];
  count = Json::Int64((count.isInt64() ? count.asInt64() : 0) + 1);
}

}  // namespace

// ---- the table ------------------------------------------------------------------------------------

template <class INFO>
std::optional<std::int64_t> record_kind<INFO>::rowid_by_name(const std::string& name) {
  return record_rowid_by_name(facts().sql, name);
}

template <class INFO>
std::optional<INFO> record_kind<INFO>::load(std::int64_t rowid) {
  return record_load<INFO>(facts().sql, rowid);
}

template <class INFO>
void record_kind<INFO>::insert(const INFO& record) {
  record_insert(facts().sql, record);
}

template <class INFO>
void record_kind<INFO>::update(const INFO& record) {
  record_update(facts().sql, record);
}

template <class INFO>
std::vector<std::int64_t> record_kind<INFO>::rowids_between(const std::string& lower, const std::string& upper) {
  return record_rowids_between(facts().sql, lower, upper);
}

// ---- the current record -----------------------------------------------------------------------------

template <class INFO>
std::optional<std::int64_t> record_kind<INFO>::open() {
  const auto& kind = facts();
  scope_tracer tracer(kind.open_scope.c_str());
  auto& current = state<INFO>();
  std::lock_guard lock(current.mutex);
  current.record.reset();
  forget_texts(current);
  ++current.changes;
  ++current.replacements;
  const std::int64_t rowid = settings_get_int64(kind.last_id_setting, -1);
  if (rowid < 0) return std::nullopt;
  // A row the program cannot read must not keep the machine from starting; the operator makes
  // a new record instead.
  try {
    current.record = load(rowid);
  } catch (const std::exception& e) {
    BOT_LOG(warning) << "The " << kind.kind << " of row " << rowid << " is not opened: " << e.what();
    return std::nullopt;
  }
  if (!current.record) return std::nullopt;
  return current.record->rowid;
}

template <class INFO>
void record_kind<INFO>::check(const Json::Value& js) {
  check_new(js, facts());
}

template <class INFO>
std::int64_t record_kind<INFO>::create(const Json::Value& js) {
  const auto& kind = facts();
  check_new(js, kind);
  auto& current = state<INFO>();
  std::int64_t rowid = -1;
  {
    std::lock_guard lock(current.mutex);
    // The record becomes current only once its row is written and its rowid stored: a failure on the
    // way leaves the current record as it was.
    INFO record;
    const auto existing = rowid_by_name(js["name"].asString());
    std::optional<INFO> loaded = existing ? load(*existing) : std::nullopt;
    if (loaded) {
      record = std::move(*loaded);
      assign_json(record, js);
      update(record);
    } else {
      record = record_from_json<INFO>(js);
      insert(record);
      if (kind.stamps_new_row) record.start_at = record.stop_at = now_seconds();
      const auto inserted = rowid_by_name(record.name);
      if (!inserted) BOT_THROW(BE_GENERIC, fmt::format("The new {} \"{}\" is not found in its table.", kind.kind, record.name));
      record.rowid = *inserted;
    }
    remember_current(kind, record);
    rowid = record.rowid;
    current.record = std::move(record);
    forget_texts(current);
    ++current.changes;
    ++current.replacements;
  }
  kind.changed();
  return rowid;
}

template <class INFO>
void record_kind<INFO>::start() {
  change_current<INFO>([](INFO& record) { record.start_at = now_seconds(); });
}

template <class INFO>
void record_kind<INFO>::stop() {
  change_current<INFO>([](INFO& record) { record.stop_at = now_seconds(); });
}

template <class INFO>
void record_kind<INFO>::sync() {
  sync_row(row_write::whole);
}

template <class INFO>
void record_kind<INFO>::sync_in_place() {
  sync_row(row_write::in_place);
}

// A row that already holds every change is left as it is: writing it again would store nothing new.
// The count is taken as written only once the write commits, so a rolled-back one is done again.
template <class INFO>
void record_kind<INFO>::sync_row(row_write form) {
  auto& current = state<INFO>();
  std::unique_lock lock(current.mutex);
  if (!current.record || current.synced == current.changes) return;
  if (!current.json_texts) {
    current.json_texts = record_json_texts_of(*current.record, current.counter_text);
  } else if (current.counter_changed) {
    current.json_texts->counter = current.counter_text.text(current.record->counter);
  }
  current.counter_changed = false;
  record_update(facts().sql, *current.record, *current.json_texts, form);
  const std::uint64_t written = current.changes;
  lock.unlock();
  sqlite_after_commit(db_s_handle(), [&current, written] {
    const std::lock_guard relock(current.mutex);
    current.synced = written;
  });
}

template <class INFO>
void record_kind<INFO>::used_incr(std::int32_t n) {
  change_current<INFO>([n](INFO& record) { record.used += n; });
}

template <class INFO>
void record_kind<INFO>::pass_incr() {
  change_current<INFO>([](INFO& record) { ++record.pass; });
}

template <class INFO>
void record_kind<INFO>::fail_incr() {
  change_current<INFO>([](INFO& record) { ++record.fail; });
}

template <class INFO>
void record_kind<INFO>::device_socket_code(const std::string& device, const std::string& socket, std::int32_t code) {
  auto& current = state<INFO>();
  std::lock_guard lock(current.mutex);
  if (!current.record) return;
  counter_json_add_code(current.record->counter, current.counter_text, device, socket, code);
  ++current.changes;
  current.counter_changed = true;
}

template <class INFO>
void record_kind<INFO>::reset() {
  auto& current = state<INFO>();
  std::lock_guard lock(current.mutex);
  current.record.reset();
  forget_texts(current);
  ++current.changes;
  ++current.replacements;
}

template <class INFO>
std::uint64_t record_kind<INFO>::replacements() {
  return state<INFO>().replacements.load();
}

template <class INFO>
std::optional<INFO> record_kind<INFO>::current() {
  auto& current = state<INFO>();
  std::lock_guard lock(current.mutex);
  return current.record;
}

template <class INFO>
bool record_kind<INFO>::read_current(const std::function<void(const INFO&)>& read) {
  auto& current = state<INFO>();
  std::lock_guard lock(current.mutex);
  if (!current.record) return false;
  read(*current.record);
  return true;
}

template <class INFO>
Json::Value record_kind<INFO>::current_json() {
  auto& current = state<INFO>();
  std::lock_guard lock(current.mutex);
  return current.record ? record_to_json(*current.record) : Json::Value();
}

// ---- rows as JSON -----------------------------------------------------------------------------------

template <class INFO>
Json::Value record_kind<INFO>::get(std::int64_t rowid) {
  const auto record = load(rowid);
  return record ? record_to_json(*record) : Json::Value();
}

template <class INFO>
Json::Value record_kind<INFO>::list_by_rowid(const std::string& lower, const std::string& upper) {
  Json::Value list(Json::arrayValue);
  for (const std::int64_t rowid : rowids_between(lower, upper)) list[static_cast<Json::ArrayIndex>(rowid)] = get(rowid);
  return list;
}

template <class INFO>
Json::Value record_kind<INFO>::list_in_order(const std::string& lower, const std::string& upper) {
  const std::string kinds = facts().kind + "s";
  scope_timer timer(kinds + "_get");
  const auto begin = std::chrono::steady_clock::now();
  const std::vector<std::int64_t> rowids = rowids_between(lower, upper);
  const auto listed = std::chrono::steady_clock::now();
  Json::Value list(Json::arrayValue);
  for (const std::int64_t rowid : rowids) list.append(get(rowid));
  BOT_LOG(debug) << kinds << ": " << ticks_text(listed - begin) << ", "
                 << ticks_text(std::chrono::steady_clock::now() - listed);
  return list;
}

template class record_kind<job_info_t>;
template class record_kind<project_info_t>;
template class record_kind<session_info_t>;

record_kind_facts record_kind_facts_of(const std::string& kind, record_statements sql,
                                       boost::signals2::signal<void()>& changed, bool stamps_new_row) {
  return {kind,
          std::move(sql),
          "last_" + kind + "_id",
          kind + "_open",
          "Need name to create " + kind + "!",
          "Need info to create " + kind + "!",
          "Need quantity to create " + kind + "!",
          changed,
          stamps_new_row};
}

// ---- JSON forms and counts ----------------------------------------------------------------------------

Json::Value job_info_to_json(const record_fields& record) {
  Json::Value json(Json::objectValue);
  json["rowid"] = low32(record.rowid);
  json["info"] = record.info;
  json["name"] = record.name;
  json["counter"] = record.counter;
  json["pass"] = low32(record.pass);
  json["fail"] = low32(record.fail);
  json["qty"] = qty_to_json(record.qty);
  json["used"] = low32(record.used);
  json["start_at"] = utc_time_string(record.start_at);
  json["start_at_t"] = Json::Int64(record.start_at);
  json["stop_at"] = utc_time_string(record.stop_at);
  json["stop_at_t"] = Json::Int64(record.stop_at);
  return json;
}

Json::Value session_info_to_json(const session_info_t& record) {
  Json::Value json = job_info_to_json(record);
  json["jid"] = low32(record.jid);
  json["pid"] = low32(record.pid);
  return json;
}

void counter_json_add_code(Json::Value& counter, const std::string& device, const std::string& socket,
                           std::int32_t code) {
  if (!counter.isObject()) counter = Json::Value(Json::objectValue);
  const std::string key = std::to_string(code);
  count_one(object_member(object_member(counter, device), socket), key);
  count_one(object_member(counter, "any"), key);
}

void counter_json_add_code(Json::Value& counter, json_kept_text& text, const std::string& device,
                           const std::string& socket, std::int32_t code) {
  if (!counter.isObject()) text.clear();
  counter_json_add_code(counter, device, socket, code);
  text.changed(device);
  text.changed("any");
}
