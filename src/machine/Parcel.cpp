#include "machine/Parcel.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/ptime_utils.h"
#include "base/sqlite_utils.h"
#include "store/db_s.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace {

std::mutex parcel_mutex;
std::atomic<std::int64_t> parcel_next_id{0};
parcel_session_source session_source;

// The fifteen stored fields in the column order of every statement; the row id follows them.
using parcel_field = std::variant<std::int32_t parcel_info_t::*, std::int64_t parcel_info_t::*,
                                  std::string parcel_info_t::*>;
struct parcel_column {
  const char* name;
  parcel_field field;
};
const parcel_column k_parcel_columns[] = {
    {"code", &parcel_info_t::code},         {"embed", &parcel_info_t::embed},
    {"mark", &parcel_info_t::mark},         {"source", &parcel_info_t::source},
    {"dest_socket", &parcel_info_t::dest_socket}, {"pick_at", &parcel_info_t::pick_at},
    {"in_nid", &parcel_info_t::in_nid},     {"socket", &parcel_info_t::socket},
    {"start_at", &parcel_info_t::start_at}, {"stop_at", &parcel_info_t::stop_at},
    {"place_at", &parcel_info_t::place_at}, {"out_nid", &parcel_info_t::out_nid},
    {"dest_slot", &parcel_info_t::dest_slot}, {"sink", &parcel_info_t::sink},
    {"sid", &parcel_info_t::sid},
};
constexpr std::size_t k_column_count = std::size(k_parcel_columns);
// A row of the persist statement takes these parameters: the fields, then the row id.
constexpr int k_row_parameters = static_cast<int>(k_column_count) + 1;

// The columns a record changed, one bit each in column order.
using column_set = std::bitset<k_column_count>;

// A record in memory with the row a pass last committed of it (since parcel_id_init), so that the
// step books after a hand-over write only the few records it changed, and the columns set since,
// so that they find those without comparing every record. Every change counts, so that a pass
// tells whether the record changed while its write was under way.
struct parcel_entry {
  explicit parcel_entry(parcel_info_t record = {}) : info(std::move(record)) {}

  parcel_info_t info;
  std::uint64_t changes = 0;
  std::optional<parcel_info_t> committed;
  column_set unsaved;
  // The point set_correction made the correction's text of, when the text reads back as exactly
  // that point: the run reads a part's correction back once per part, and reading the text costs
  // more than the rest of the placement's bookkeeping. It counts only while the text is that one.
  std::optional<std::pair<std::string, zu_point_t>> correction;
};

// A record as read from its row, which holds it as it stands: a part brought back only to be read
// (the reset of a medium reads every cell's part) is no change to write.
parcel_entry restored_entry(parcel_info_t row) {
  parcel_entry entry(row);
  entry.committed = std::move(row);
  return entry;
}

// Whether the text the writer makes of the value reads back as the value itself: every finite
// double but a subnormal one, which the reader refuses.
bool reads_back_exactly(double value) {
  return std::isfinite(value) && (value == 0 || std::abs(value) >= std::numeric_limits<double>::min());
}

std::map<std::int64_t, parcel_entry> parcel_records;

// The ids of the records a changed pass looks at, each at least once: those it may have to write
// (new, or set since their row was last committed) or drop (restored, maybe finished). The others
// it would pass over, and the run keeps every part in flight in memory while it writes a few after
// each hand-over. An id stays until a pass finds its record in its row as committed, or gone.
std::vector<std::int64_t> parcel_pending;

// Takes parcel_mutex held.
void note_pending(std::int64_t id) { parcel_pending.push_back(id); }

// The record, noted for the next changed pass; takes parcel_mutex held.
parcel_entry& add_record(std::int64_t id, parcel_entry entry) {
  note_pending(id);
  return parcel_records.insert_or_assign(id, std::move(entry)).first->second;
}

// The column of a stored field; none for a field that is not stored.
std::optional<std::size_t> column_of(const parcel_field& field) {
  for (std::size_t column = 0; column < k_column_count; ++column)
    if (k_parcel_columns[column].field == field) return column;
  return std::nullopt;
}

std::string column_list() {
  std::string list;
  for (const auto& column : k_parcel_columns) list += list.empty() ? column.name : std::string(", ") + column.name;
  return list;
}

const std::string& select_sql() {
  static const std::string sql = "select " + column_list() + " from parcel where rowid = ?;";
  return sql;
}

// A pass writes its rows by up to this many a statement: a row costs far less than the step of a
// statement. The text of each row count is made once, and the connection keeps its statement.
constexpr std::size_t k_rows_per_statement = 32;

std::string persist_sql_of(std::size_t rows) {
  std::string sql = "INSERT OR REPLACE INTO parcel (" + column_list() + ", rowid) VALUES ";
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) sql += ", ";
    sql += "(?";
    for (int parameter = 1; parameter < k_row_parameters; ++parameter) sql += ", ?";
    sql += ")";
  }
  return sql + ";";
}

const std::string& persist_sql(std::size_t rows) {
  static const auto texts = [] {
    std::array<std::string, k_rows_per_statement + 1> all;
    for (std::size_t count = 1; count < all.size(); ++count) all[count] = persist_sql_of(count);
    return all;
  }();
  return texts[rows];
}

// The update of those columns by row id, its text made once per set; the caller holds parcel_mutex.
// A part's hand-overs change the same few columns each time, so few texts are ever made.
const std::string& update_sql(const column_set& columns) {
  static std::map<unsigned long, std::string> texts;
  auto [text, made] = texts.try_emplace(columns.to_ulong());
  if (made) {
    std::string sets;
    for (std::size_t column = 0; column < k_column_count; ++column)
      if (columns[column]) sets += (sets.empty() ? "" : ", ") + std::string(k_parcel_columns[column].name) + " = ?";
    // The write time is set as a whole row's default sets it.
    text->second = "UPDATE parcel SET " + sets + ", ts = datetime('now') WHERE rowid = ?;";
  }
  return text->second;
}

// The texts are bound without a copy: a pass holds parcel_mutex from its binds past its steps, so
// no record changes under a statement that borrows its fields.
struct bind_field {
  sqlite_statement& statement;
  const parcel_info_t& record;
  int position;
  template <typename T>
  void operator()(T parcel_info_t::*field) const {
    statement.bind(position, record.*field);
  }
  void operator()(std::string parcel_info_t::*field) const { statement.bind_borrowed(position, record.*field); }
};

struct read_field {
  const sqlite_statement& statement;
  parcel_info_t& record;
  int column;
  template <typename T>
  void operator()(T parcel_info_t::*field) const {
    record.*field = static_cast<T>(statement.column_int64(column));
  }
  void operator()(std::string parcel_info_t::*field) const { record.*field = statement.column_text(column); }
};

// The stored row of the id, or nothing when the table has none.
std::optional<parcel_info_t> parcel_select(std::int64_t id) {
  sqlite_statement select(db_s_handle(), select_sql());
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  parcel_info_t record;
  int column = 0;
  for (const auto& column_of : k_parcel_columns) std::visit(read_field{select, record, column++}, column_of.field);
  select.finish();
  record.id = id;
  return record;
}

// The record of the id; one not in memory is restored from the table when the id was handed out
// already (and is written once more by the next pass). Null when there is none anywhere. Takes
// parcel_mutex held.
parcel_entry* record_of(std::int64_t id) {
  if (auto found = parcel_records.find(id); found != parcel_records.end()) return &found->second;
  if (id >= parcel_next_id.load()) return nullptr;
  auto restored = parcel_select(id);
  if (!restored) return nullptr;
  return &add_record(id, restored_entry(std::move(*restored)));
}

bool finished(const parcel_info_t& record) { return !record.sink.empty() && !record.place_at.empty(); }

struct same_field {
  const parcel_info_t& left;
  const parcel_info_t& right;
  template <typename T>
  bool operator()(T parcel_info_t::*field) const {
    return left.*field == right.*field;
  }
};

// Of the columns set since the committed row, those that differ from it: a value set back to what
// the row holds is no change. Takes parcel_mutex held.
column_set changed_columns(const parcel_entry& entry) {
  column_set changed;
  for (std::size_t column = 0; column < k_column_count; ++column)
    changed[column] =
        entry.unsaved[column] && !std::visit(same_field{entry.info, *entry.committed}, k_parcel_columns[column].field);
  return changed;
}

using record_ref = std::map<std::int64_t, parcel_entry>::const_iterator;

// Writes the records whole (ascending id), by up to k_rows_per_statement a statement.
void write_whole(sqlite3* db, const std::vector<record_ref>& records) {
  auto next = records.cbegin();
  for (std::size_t left = records.size(); left > 0;) {
    const std::size_t rows = std::min(left, k_rows_per_statement);
    sqlite_statement insert(db, persist_sql(rows));
    for (std::size_t row = 0; row < rows; ++row, ++next) {
      const auto& [id, entry] = **next;
      int position = static_cast<int>(row) * k_row_parameters + 1;
      for (const auto& column : k_parcel_columns) std::visit(bind_field{insert, entry.info, position++}, column.field);
      insert.bind(position, id);
    }
    insert.step();
    insert.finish();
    left -= rows;
  }
}

// Sets the changed columns of the record's row where it stands, and answers whether the row was
// there. Only the indexes of those columns are written, where a replace would write both. The
// caller holds the connection, so that its count of changes is this statement's, not that of
// another thread's statement on the same connection.
bool write_in_place(sqlite3* db, std::int64_t id, const parcel_info_t& record, const column_set& columns) {
  sqlite_statement update(db, update_sql(columns));
  int position = 1;
  for (std::size_t column = 0; column < k_column_count; ++column)
    if (columns[column]) std::visit(bind_field{update, record, position++}, k_parcel_columns[column].field);
  update.bind(position, id);
  update.step();
  const bool there = sqlite3_changes(db) > 0;
  update.finish();
  return there;
}

// A record a pass wrote, as it stood then.
struct written_record {
  std::int64_t id;
  std::uint64_t changes;
  parcel_info_t row;
};

// Once the pass commits, the rows are stored: a finished record unchanged since goes; one changed
// meanwhile keeps the columns set since, to be written again.
void note_written(std::vector<written_record>& written) {
  const std::lock_guard relock(parcel_mutex);
  for (auto& [id, changes, row] : written) {
    const auto found = parcel_records.find(id);
    if (found == parcel_records.end()) continue;
    parcel_entry& entry = found->second;
    // Set to other values and back again meanwhile, it is as written.
    const bool unchanged = entry.changes == changes || entry.info == row;
    if (unchanged && finished(entry.info)) {
      parcel_records.erase(found);
      continue;
    }
    if (unchanged) entry.unsaved.reset();
    entry.committed = std::move(row);
  }
}

// The records a pass looks at, ascending: every one, or those noted for a changed pass. Takes
// parcel_mutex held.
std::vector<record_ref> pass_records(bool changed_only) {
  std::vector<record_ref> records;
  if (!changed_only) {
    records.reserve(parcel_records.size());
    for (auto record = parcel_records.cbegin(); record != parcel_records.cend(); ++record) records.push_back(record);
    return records;
  }
  std::sort(parcel_pending.begin(), parcel_pending.end());
  parcel_pending.erase(std::unique(parcel_pending.begin(), parcel_pending.end()), parcel_pending.end());
  records.reserve(parcel_pending.size());
  for (const std::int64_t id : parcel_pending)
    if (const auto found = parcel_records.find(id); found != parcel_records.end()) records.push_back(found);
  return records;
}

// Writes the records (ascending id), all of them whole, or only those whose row does not hold them
// yet: a row committed before gets its changed columns in place, and a new record (or one whose row
// is gone) is written whole. A finished record its committed row holds leaves memory unwritten.
void persist_pass(bool changed_only) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(parcel_mutex);
  std::vector<record_ref> whole;
  std::vector<std::pair<record_ref, column_set>> in_place;
  std::vector<std::int64_t> still_pending;
  for (const record_ref record : pass_records(changed_only)) {
    const parcel_entry& entry = record->second;
    const column_set changed = changed_only && entry.committed ? changed_columns(entry) : column_set();
    if (!changed_only || !entry.committed) {
      whole.push_back(record);
    } else if (changed.any()) {
      in_place.emplace_back(record, changed);
    } else if (finished(entry.info)) {
      parcel_records.erase(record);
      continue;
    }
    if (!entry.committed || entry.unsaved.any() || finished(entry.info)) still_pending.push_back(record->first);
  }
  parcel_pending = std::move(still_pending);
  if (whole.empty() && in_place.empty()) return;
  sqlite3* db = db_s_handle();
  sqlite_transaction transaction(db);
  std::vector<written_record> written;
  written.reserve(whole.size() + in_place.size());
  {
    // Taken inside parcel_mutex, in the order of every thread that runs SQL under that mutex; it
    // also keeps each update's count of changes its own.
    const sqlite_connection_hold hold(db);
    for (const auto& [record, columns] : in_place) {
      const parcel_entry& entry = record->second;
      if (!write_in_place(db, record->first, entry.info, columns)) whole.push_back(record);
      written.push_back({record->first, entry.changes, entry.info});
    }
    write_whole(db, whole);
  }
  for (const auto& record : whole) written.push_back({record->first, record->second.changes, record->second.info});
  // The rows count as stored once committed, which inside a caller's transaction is at its commit.
  lock.unlock();
  sqlite_after_commit(db, [written = std::move(written)]() mutable { note_written(written); });
  transaction.commit();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  BOT_LOG(debug) << "parcels persistance used: " << fmt::format("{}", elapsed / 1000.0) << " seconds";
}

}  // namespace

CParcel::CParcel() {
  std::lock_guard lock(parcel_mutex);
  m_id = parcel_next_id++;
  parcel_entry entry;
  entry.info.id = m_id;
  if (session_source) {
    if (const auto sid = session_source()) entry.info.sid = *sid;
  }
  add_record(m_id, std::move(entry));
}

CParcel::CParcel(std::int64_t id) : m_id(id) {
  std::lock_guard lock(parcel_mutex);
  if (id >= parcel_next_id.load() || parcel_records.count(id)) return;
  auto restored = parcel_select(id);
  if (!restored) BOT_THROW(BE_GENERIC, fmt::format("LOGIC ERROR, record [{}] not found.", id));
  add_record(id, restored_entry(std::move(*restored)));
}

std::int64_t CParcel::id() const {
  std::lock_guard lock(parcel_mutex);
  return m_id;
}

template <typename T>
T CParcel::read(T parcel_info_t::*field) const {
  std::lock_guard lock(parcel_mutex);
  const auto* entry = record_of(m_id);
  return entry ? entry->info.*field : parcel_info_t{}.*field;
}

template <typename T>
void CParcel::write(T parcel_info_t::*field, T value, const char* what) {
  std::lock_guard lock(parcel_mutex);
  auto* entry = record_of(m_id);
  if (!entry) {
    BOT_LOG(error) << fmt::format("parcel [{}] has no record: {} is not stored.", m_id, what);
    return;
  }
  T& stored = entry->info.*field;
  m_dirty = true;
  if (stored == value) return;
  stored = std::move(value);
  ++entry->changes;
  if (const auto column = column_of(parcel_field{field})) {
    if (entry->unsaved.none()) note_pending(m_id);
    entry->unsaved.set(*column);
  }
}

void CParcel::write_time(std::string parcel_info_t::*field, const boost::posix_time::ptime& at, const char* what) {
  write(field, ptime_to_text(at), what);
}

parcel_info_t CParcel::info() const {
  std::lock_guard lock(parcel_mutex);
  const auto* entry = record_of(m_id);
  return entry ? entry->info : parcel_info_t{};
}

int CParcel::status_code() const { return read(&parcel_info_t::code); }
int CParcel::get_embed() const { return read(&parcel_info_t::embed); }
std::string CParcel::get_mark() const { return read(&parcel_info_t::mark); }
std::string CParcel::get_in_cell() const { return read(&parcel_info_t::source); }
std::string CParcel::get_dest_socket() const { return read(&parcel_info_t::dest_socket); }
std::string CParcel::get_device_socket() const { return read(&parcel_info_t::socket); }
int CParcel::get_nozzle_in_nid() const { return read(&parcel_info_t::in_nid); }
int CParcel::get_nozzle_out_nid() const { return read(&parcel_info_t::out_nid); }
std::string CParcel::get_dest_slot() const { return read(&parcel_info_t::dest_slot); }
std::string CParcel::get_out_cell() const { return read(&parcel_info_t::sink); }

void CParcel::set_status_code(int code) { write(&parcel_info_t::code, code, "code"); }
void CParcel::set_embed(int embed) { write(&parcel_info_t::embed, embed, "embed"); }
void CParcel::set_mark(const std::string& mark) { write(&parcel_info_t::mark, mark, "mark"); }
void CParcel::set_in_cell(const std::string& cell) { write(&parcel_info_t::source, cell, "source"); }
void CParcel::set_dest_socket(const std::string& socket) { write(&parcel_info_t::dest_socket, socket, "dest_socket"); }
void CParcel::set_device_socket(const std::string& socket) { write(&parcel_info_t::socket, socket, "socket"); }
void CParcel::set_nozzle_in_nid(int nid) { write(&parcel_info_t::in_nid, nid, "in_nid"); }
void CParcel::set_nozzle_out_nid(int nid) { write(&parcel_info_t::out_nid, nid, "out_nid"); }
void CParcel::set_dest_slot(const std::string& slot) { write(&parcel_info_t::dest_slot, slot, "dest_slot"); }
void CParcel::set_out_cell(const std::string& cell) { write(&parcel_info_t::sink, cell, "sink"); }
void CParcel::pick_at(const boost::posix_time::ptime& at) { write_time(&parcel_info_t::pick_at, at, "pick_at"); }
void CParcel::start_at(const boost::posix_time::ptime& at) { write_time(&parcel_info_t::start_at, at, "start_at"); }
void CParcel::stop_at(const boost::posix_time::ptime& at) { write_time(&parcel_info_t::stop_at, at, "stop_at"); }
void CParcel::place_at(const boost::posix_time::ptime& at) { write_time(&parcel_info_t::place_at, at, "place_at"); }

void CParcel::set_correction(const zu_point_t& point) {
  const json_number_member members[] = {{"x", point.x}, {"y", point.y}, {"z", point.z}};
  const std::string text = json_styled_numbers(members);
  write(&parcel_info_t::correction, text, "correction");
  if (!reads_back_exactly(point.x) || !reads_back_exactly(point.y) || !reads_back_exactly(point.z)) return;
  std::lock_guard lock(parcel_mutex);
  if (auto* entry = record_of(m_id)) entry->correction.emplace(text, point);
}

zu_point_t CParcel::get_correction() const {
  std::string text;
  {
    std::lock_guard lock(parcel_mutex);
    const auto* entry = record_of(m_id);
    if (!entry) return {};
    if (entry->correction && entry->correction->first == entry->info.correction) return entry->correction->second;
    text = entry->info.correction;
  }
  if (text.empty()) return {};
  try {
    const auto correction = string_to_json(text);
    if (!correction.isMember("x") || !correction.isMember("y")) return {};
    return {correction["x"].asDouble(), correction["y"].asDouble(), correction.get("z", 0.0).asDouble()};
  } catch (const std::exception&) {
    return {};
  }
}

void parcel_set_session_source(parcel_session_source source) {
  std::lock_guard lock(parcel_mutex);
  session_source = std::move(source);
}

void parcel_id_init() {
  {
    const std::lock_guard lock(parcel_mutex);
    for (auto& [id, entry] : parcel_records) {
      entry.committed.reset();
      note_pending(id);
    }
  }
  sqlite_statement select(db_s_handle(), "select max(rowid) from parcel;");
  if (select.step()) {
    switch (sqlite3_column_type(select.handle(), 0)) {
      case SQLITE_NULL: parcel_next_id = 0; break;
      case SQLITE_INTEGER: parcel_next_id = select.column_int64(0) + 1; break;
      default: break;
    }
  }
  select.finish();
}

std::int64_t parcel_next_id_get() { return parcel_next_id.load(); }

void parcels_persist() { persist_pass(false); }

void parcels_persist_changed() { persist_pass(true); }
