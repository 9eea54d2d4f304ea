// The current job, project and session: one design, three kinds (job.h, project.h and session.h give
// each operation its own name). At any moment a kind has no current record or one, kept in memory
// under the kind's own plain mutex; the rows are read and written through record_table.h.
//
// Threads: the start-up worker opens; the job thread creates sessions, stamps, counts and writes
// back around each run; a thread of the shared I/O service adds the run's seconds; the programmer
// sites' worker threads count socket result codes; the API server thread, the GUI thread and Lua
// callers create, read and list. Every operation on the current record holds the kind's mutex for
// its whole run (create, open and sync across their statements), so each is atomic with respect to
// the others; sequences of operations are not. No operation holds the mutexes of two kinds. The
// change signal is raised after the mutex is released, so its slots may read the current record.
// The get and list operations read rows only and take no lock.
#pragma once

#include "base/json_utils.h"
#include "records/record_table.h"

#include <boost/signals2/signal.hpp>
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What tells one kind from the others.
struct record_kind_facts {
  std::string kind;  // "job", "project", "session"
  record_statements sql;
  std::string last_id_setting;  // "last_<kind>_id": the rowid last made current
  std::string open_scope;       // "<kind>_open": the trace scope of open
  // The refusals of create, in the order they are checked: "Need name to create <kind>!", then
  // info, then quantity.
  std::string need_name;
  std::string need_info;
  std::string need_qty;
  boost::signals2::signal<void()>& changed;
  // A new job takes the time of its creation as its start and stop (in memory, until its next sync).
  bool stamps_new_row;
};
// The facts of the kind named, with its settings key, trace scope and refusals made of its name.
record_kind_facts record_kind_facts_of(const std::string& kind, record_statements sql,
                                       boost::signals2::signal<void()>& changed, bool stamps_new_row);

template <class INFO>
class record_kind {
public:
  // ---- the table ------------------------------------------------------------------------------------
  static std::optional<std::int64_t> rowid_by_name(const std::string& name);
  static std::optional<INFO> load(std::int64_t rowid);
  static void insert(const INFO& record);
  static void update(const INFO& record);
  static std::vector<std::int64_t> rowids_between(const std::string& lower, const std::string& upper);

  // ---- the current record ---------------------------------------------------------------------------

  // Makes the row named by the kind's last-id setting current and answers its rowid. A missing or
  // negative setting, a row that is gone, and a row whose JSON cannot be read (logged as a warning)
  // leave no current record and answer nothing. Raises no signal, writes no setting.
  static std::optional<std::int64_t> open();
  // Makes the row named by js["name"] current, updated from js, or a new row made from js; stores
  // its rowid under the last-id setting, raises the change signal and answers the rowid.
  //
  // js must be an object with a string "name", an "info" of any type (only an object is taken), and
  // a "qty" that is a 32-bit integer or an object whose "qty" and "ctrl", where present, are 32-bit
  // integers; otherwise BE_GENERIC with the kind's "Need name/info/quantity to create <kind>!" is
  // raised before anything changes. Further members, each taken only with the type given: "pass",
  // "fail", "used" (64-bit integers), "start_at", "stop_at" (UTC texts "%Y-%m-%d %H:%M:%S"), and for
  // sessions "jid" and "pid". "id" and "counter" are never taken. The rowid is in the settings file
  // when create returns, so a restart after a crash finds the record current again. When a
  // statement fails, or the setting cannot be stored (BE_SQLITE; its write stays queued, followed by
  // one of the setting's previous rowid), the error passes on and the current record is left as it
  // was.
  static std::int64_t create(const Json::Value& js);
  // The refusals of create, without anything else: a caller that does more with js than create it
  // judges it whole first.
  static void check(const Json::Value& js);
  // Sets start_at, or stop_at, to now; written by the next sync.
  static void start();
  static void stop();
  // Writes the current record into its row unless the last committed sync wrote all its changes.
  static void sync();
  // The same with the row's name left as it stands (record_update in place): the row ends alike.
  static void sync_in_place();
  // Adds n seconds (may be negative) to used.
  static void used_incr(std::int32_t n);
  static void pass_incr();
  static void fail_incr();
  // Counts the result code into the counter under device and socket, and under "any".
  static void device_socket_code(const std::string& device, const std::string& socket, std::int32_t code);
  // Drops the current record; the row and the settings stay.
  static void reset();
  // start, stop, sync, the increments and device_socket_code do nothing without a current record.

  // How many times a record became current, or none did (open, create, reset), read without the
  // lock. A reader that keeps what it worked out of the current record reads this before it reads
  // the record, and reads the record again once this has moved.
  static std::uint64_t replacements();
  // A copy of the current record, or nothing.
  static std::optional<INFO> current();
  // Runs read on the current record under the kind's mutex, without a copy, and answers true; answers
  // false, without a call, while no record is current. What read raises passes on. read must not
  // use the current records: the mutex is not recursive.
  static bool read_current(const std::function<void(const INFO&)>& read);
  // Its JSON form, or null.
  static Json::Value current_json();

  // ---- rows as JSON -----------------------------------------------------------------------------------

  // The JSON form of the row, or null when there is none.
  static Json::Value get(std::int64_t rowid);
  // The rows of rowids_between, each at the index of its rowid's low 32 bits (null elsewhere): the
  // array is as long as the largest rowid plus 1, or empty.
  static Json::Value list_by_rowid(const std::string& lower, const std::string& upper);
  // The rows of rowids_between in its order, appended (null for a row gone meanwhile); logs at
  // debug "sessions: " and the times of the list and of the loads.
  static Json::Value list_in_order(const std::string& lower, const std::string& upper);

private:
  // Defined by each kind's own component.
  static const record_kind_facts& facts();
  static void sync_row(row_write form);
};

template <>
const record_kind_facts& record_kind<job_info_t>::facts();
template <>
const record_kind_facts& record_kind<project_info_t>::facts();
template <>
const record_kind_facts& record_kind<session_info_t>::facts();

extern template class record_kind<job_info_t>;
extern template class record_kind<project_info_t>;
extern template class record_kind<session_info_t>;

// The JSON form of a job or project: "rowid", "pass", "fail", "used" and "qty" ("qty", "ctrl") as
// 32-bit integers (their low 32 bits), "name", "info", "counter", "start_at" and "stop_at" as UTC
// texts "%F %T" with "start_at_t" and "stop_at_t" as 64-bit seconds; ts is not shown.
Json::Value job_info_to_json(const record_fields& record);
// The same with "jid" and "pid" (32-bit).
Json::Value session_info_to_json(const session_info_t& record);

// Adds 1 to counter[device][socket][code] and to counter["any"][code], the code written as decimal
// text, each count a 64-bit integer. What is missing on the way is made (a null counter becomes an
// object); a member of another type is replaced, a count that is no integer starts again from 0.
void counter_json_add_code(Json::Value& counter, const std::string& device, const std::string& socket,
                           std::int32_t code);
// The same, telling the counter's kept text which of its members changed.
void counter_json_add_code(Json::Value& counter, json_kept_text& text, const std::string& device,
                           const std::string& socket, std::int32_t code);
