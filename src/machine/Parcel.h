// Parcels: one physical part on its way through the machine, and its trail (input cell, nozzles,
// sockets, programming start, stop and result, output cell, times, session).
//
// The records live in one process-wide map from id to record under one mutex; `CParcel` is a small
// handle of an id, and every operation of a handle takes that mutex. Holders keep only the id.
// New ids continue after the largest row id of table parcel (parcel_id_init, run as soon as the
// session database is open). parcels_persist writes every record to table parcel in one
// transaction (parcels_persist_changed only those changed since their row was last committed, a
// committed row updated where it stands) and drops the records of parts that reached their output
// cell; a handle of a dropped record brings it back from the table when it is next used. A read or write of an id that has no
// record anywhere never invents one: reads answer the defaults and writes are refused in the log.
//
// Called from the job thread, the programmer sites' workers, the GUI, the API server and scripts.
// The mutex is held across the SQLite work of a restore and of a persist pass's writes.
#pragma once

#include "base/zu_point.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct parcel_info_t {
  std::int64_t id = 0;
  std::int64_t sid = -1;
  std::int32_t code = -1;
  std::int32_t embed = -1;
  std::string mark;
  std::string source;
  std::string dest_socket;
  std::string pick_at;
  std::int32_t in_nid = -1;
  std::string socket;
  std::string start_at;
  std::string stop_at;
  std::string place_at;
  std::int32_t out_nid = -1;
  std::string dest_slot;
  std::string correction;
  std::string sink;

  bool operator==(const parcel_info_t&) const = default;
};

// Status codes of a parcel.
inline constexpr std::int32_t k_parcel_no_result = -1;
inline constexpr std::int32_t k_parcel_passed = 0;
inline constexpr std::int32_t k_parcel_pin_check_failed = 153;
// A pass that the operator's rework_code script failed to confirm (it raised an error).
inline constexpr std::int32_t k_parcel_rework_failed = 1;

class CParcel {
public:
  // A new parcel with the next id, in the current session.
  CParcel();
  // A handle of an existing parcel; a record that is not in memory is restored from table parcel
  // (BE_GENERIC "LOGIC ERROR, record [<id>] not found." when the table has none). An id at or
  // above the next id is bound without a record.
  explicit CParcel(std::int64_t id);
  virtual ~CParcel() = default;

  std::int64_t id() const;
  bool is_dirty() const { return m_dirty; }

  int status_code() const;
  int get_embed() const;
  std::string get_mark() const;
  std::string get_in_cell() const;
  std::string get_dest_socket() const;
  std::string get_device_socket() const;
  int get_nozzle_in_nid() const;
  int get_nozzle_out_nid() const;
  std::string get_dest_slot() const;
  std::string get_out_cell() const;
  // (0, 0, 0) unless a correction with x and y was set; never fails.
  zu_point_t get_correction() const;

  void set_status_code(int code);
  void set_embed(int embed);
  void set_mark(const std::string& mark);
  void set_in_cell(const std::string& cell);
  void set_dest_socket(const std::string& socket);
  void set_device_socket(const std::string& socket);
  void set_nozzle_in_nid(int nid);
  void set_nozzle_out_nid(int nid);
  void set_dest_slot(const std::string& slot);
  void set_out_cell(const std::string& cell);
  void pick_at(const boost::posix_time::ptime& at);
  void start_at(const boost::posix_time::ptime& at);
  void stop_at(const boost::posix_time::ptime& at);
  void place_at(const boost::posix_time::ptime& at);
  void set_correction(const zu_point_t& point);

  // A copy of the whole record (the defaults when there is none).
  parcel_info_t info() const;

private:
  template <typename T>
  T read(T parcel_info_t::*field) const;
  template <typename T>
  void write(T parcel_info_t::*field, T value, const char* what);
  void write_time(std::string parcel_info_t::*field, const boost::posix_time::ptime& at, const char* what);

  std::int64_t m_id;
  bool m_dirty = false;
};

// The row id of the current session, or nothing while no session is current (a parcel made then
// gets sid -1). The production records install it; without one every parcel gets -1.
using parcel_session_source = std::function<std::optional<std::int64_t>()>;
void parcel_set_session_source(parcel_session_source source);

// Sets the next id from table parcel: one above its largest row id, 0 for an empty table.
void parcel_id_init();
// The id the next new parcel takes.
std::int64_t parcel_next_id_get();
// Writes every record (ascending id) with INSERT OR REPLACE in one transaction, then drops the
// records whose sink and place time are both set (inside a transaction of the caller's thread: once
// that commits, and only those unchanged since). BE_SQLITE on failure, with the map unchanged and
// nothing of the pass in the table.
void parcels_persist();
// The same for the records whose stored fields differ from their row as a pass last committed it
// (since parcel_id_init), or as it was read when the record was restored from it. A row committed
// before gets only the changed columns, updated where it stands (written whole when it is gone),
// so an index of columns that did not change is left alone; a finished record that its row holds
// leaves memory without a write. The table ends as parcels_persist would leave it but the write
// times (ts) of rows it would write again unchanged. Nothing to write, no statement runs.
void parcels_persist_changed();
