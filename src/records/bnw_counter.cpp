#include "records/bnw_counter.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "base/ptime_utils.h"
#include "base/sqlite_utils.h"
#include "records/record_kind.h"
#include "store/config.h"
#include "store/db_s.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>

namespace {

namespace pt = boost::posix_time;

pt::ptime midnight_of(const pt::ptime& t) { return pt::ptime(t.date()); }

pt::ptime hour_start(const pt::ptime& t) { return midnight_of(t) + pt::hours(t.time_of_day().hours()); }

pt::ptime day_start(const pt::ptime& t) { return midnight_of(t - pt::hours(conf_shift_daily_cut())); }

// Shifts are counted from the cut hour of the day that holds t; a t before today's cut belongs to
// yesterday's.
pt::ptime shift_start(const pt::ptime& t) {
  const int length = shift_length_hours();
  pt::ptime cut_point = midnight_of(t) + pt::hours(conf_shift_daily_cut());
  if (t < cut_point) {
    const std::int64_t day = pt::hours(24).total_microseconds();
    const std::int64_t days_back = ((cut_point - t).total_microseconds() + day - 1) / day;
    cut_point -= pt::hours(24 * days_back);
  }
  const auto hours = (t - cut_point).hours();
  return cut_point + pt::hours(hours - hours % length);
}

pt::ptime week_start(const pt::ptime& t) { return midnight_of(t) - boost::gregorian::days(t.date().day_of_week().as_number()); }

pt::ptime month_start(const pt::ptime& t) {
  return pt::ptime(boost::gregorian::date(t.date().year(), t.date().month(), 1));
}

pt::ptime year_start(const pt::ptime& t) { return pt::ptime(boost::gregorian::date(t.date().year(), 1, 1)); }

struct period_kind {
  const char* table;
  pt::ptime (*start)(const pt::ptime&);
  std::string rowid_sql;
  std::string select_sql;
  std::string insert_sql;
  std::string update_sql;
  std::string update_counts_sql;
  // Held by a load around its find-or-insert.
  std::mutex rows;

  period_kind(const char* name, pt::ptime (*rule)(const pt::ptime&))
      : table(name),
        start(rule),
        rowid_sql(fmt::format("SELECT rowid FROM {} where clear = ?;", name)),
        select_sql(fmt::format("SELECT rowid,* FROM {} where rowid=?;", name)),
        insert_sql(fmt::format("insert into {}(clear, counter, pass, fail, used) values (?, ?, ?,?, ?);", name)),
        update_sql(fmt::format("update {} set clear = ?,counter = ?,pass = ?,fail = ?,used = ? where rowid=?;", name)),
        update_counts_sql(fmt::format("update {} set counter = ?,pass = ?,fail = ?,used = ? where rowid=?;", name)) {}
};

// In the order of counter_period.
period_kind& kind_of(counter_period period) {
  static std::array<period_kind, 6> kinds{{
      {"counter_hourly", hour_start},
      {"counter_shiftly", shift_start},
      {"counter_daily", day_start},
      {"counter_weekly", week_start},
      {"counter_monthly", month_start},
      {"counter_yearly", year_start},
  }};
  return kinds[static_cast<std::size_t>(period)];
}

Json::Int low32(std::int64_t value) { return static_cast<std::int32_t>(value); }

// Binds clear (unless the statement leaves the row's own), counter (as its text), pass, fail and
// used from position 1 on; answers the position after them. The texts are the counter's own and
// stay as they are until the step is done.
int bind_values(sqlite_statement& statement, const counter_values& values, const std::string& counter_text,
                bool with_clear) {
  const int first = with_clear ? 2 : 1;
  if (with_clear) statement.bind_borrowed(1, values.clear.c_str());
  statement.bind_borrowed(first, counter_text)
      .bind(first + 1, values.pass)
      .bind(first + 2, values.fail)
      .bind(first + 3, values.used);
  return first + 4;
}

}  // namespace

bnw_counter_hourly hourly_counter;
bnw_counter_shiftly shiftly_counter;
bnw_counter_daily daily_counter;
bnw_counter_weekly weekly_counter;
bnw_counter_monthly monthly_counter;
bnw_counter_yearly yearly_counter;

const std::array<bnw_counter*, 6>& period_counters() {
  static const std::array<bnw_counter*, 6> counters{&yearly_counter, &monthly_counter, &weekly_counter,
                                                    &daily_counter,  &shiftly_counter, &hourly_counter};
  return counters;
}

boost::signals2::signal<void()> sig_counters_changed;

void notify_counters_changed() { sig_counters_changed(); }

int shift_length_hours() {
  // 0 shifts would divide by zero, and more than 24 would make shifts of no hours that never end.
  const std::int32_t shifts = conf_shift_daily_no();
  if (shifts < 1 || shifts > 24)
    BOT_THROW(BE_GENERIC, fmt::format("shift_daily_no must lie between 1 and 24, not {}.", shifts));
  return 24 / shifts;
}

double calc_uph(double count, double seconds) {
  if (count < conf_uph_minimal_pass() || seconds < conf_uph_minimal_used() || seconds <= 0) return 0;
  return count * 3600 / seconds;
}

// ---- the counter -------------------------------------------------------------------------------------

const std::string& bnw_counter::rowid_sql() const { return kind_of(m_period).rowid_sql; }
const std::string& bnw_counter::select_sql() const { return kind_of(m_period).select_sql; }
const std::string& bnw_counter::insert_sql() const { return kind_of(m_period).insert_sql; }
const std::string& bnw_counter::update_sql() const { return kind_of(m_period).update_sql; }

std::string bnw_counter::period_start(const pt::ptime& t) const { return ptime_to_text(kind_of(m_period).start(t)); }

void bnw_counter::load(const pt::ptime& t, bool create) {
  std::lock_guard lock(m_mutex);
  m_values = counter_values{};
  m_counter_text.clear();
  m_saved.reset();
  ++m_changes;
  m_values.clear = period_start(t);
  std::lock_guard rows(kind_of(m_period).rows);
  if (const auto found = rowid_by_clear()) {
    m_values.rowid = static_cast<std::int32_t>(*found);
    select_row();
  } else if (create) {
    insert_row();
    if (const auto inserted = rowid_by_clear()) m_values.rowid = static_cast<std::int32_t>(*inserted);
  }
}

void bnw_counter::save() { save_row(row_write::whole); }

void bnw_counter::save_in_place() { save_row(row_write::in_place); }

void bnw_counter::save_row(row_write form) {
  std::unique_lock lock(m_mutex);
  if (m_saved == m_changes) return;
  update_row(form);
  const std::uint64_t written = m_changes;
  lock.unlock();
  sqlite_after_commit(db_s_handle(), [this, written] {
    const std::lock_guard relock(m_mutex);
    m_saved = written;
  });
}

void bnw_counter::pass_incr() {
  std::lock_guard lock(m_mutex);
  ++m_values.pass;
  ++m_changes;
}

void bnw_counter::fail_incr() {
  std::lock_guard lock(m_mutex);
  ++m_values.fail;
  ++m_changes;
}

void bnw_counter::used_incr() {
  std::lock_guard lock(m_mutex);
  ++m_values.used;
  ++m_changes;
}

void bnw_counter::add_socket_code(const std::string& device, const std::string& socket, std::int32_t code) {
  std::lock_guard lock(m_mutex);
  counter_json_add_code(m_values.counter, m_counter_text, device, socket, code);
  ++m_changes;
}

counter_values bnw_counter::values() const {
  std::lock_guard lock(m_mutex);
  return m_values;
}

Json::Value bnw_counter::row_json() const {
  std::lock_guard lock(m_mutex);
  Json::Value row(Json::objectValue);
  row["rowid"] = m_values.rowid;
  row["pass"] = low32(m_values.pass);
  row["fail"] = low32(m_values.fail);
  row["used"] = low32(m_values.used);
  row["counter"] = m_values.counter;
  row["clear"] = m_values.clear;
  return row;
}

std::optional<std::int64_t> bnw_counter::rowid_by_clear() const {
  sqlite_statement select(db_s_handle(), rowid_sql());
  select.bind(1, m_values.clear.c_str());
  std::optional<std::int64_t> rowid;
  if (select.step()) rowid = select.column_int64(0);
  select.finish();
  return rowid;
}

void bnw_counter::select_row() {
  sqlite_statement select(db_s_handle(), select_sql());
  select.bind(1, static_cast<std::int64_t>(m_values.rowid));
  // The row was found a moment ago; without it the counter would count into nothing.
  if (!select.step()) sqlite_fail(db_s_handle(), select.handle());
  m_values.rowid = static_cast<std::int32_t>(select.column_int64(0));
  if (!select.column_is_null(1)) m_values.clear = select.column_text(1);
  if (!select.column_is_null(2)) m_values.counter = string_to_json(select.column_text(2));
  m_values.pass = select.column_int64(3);
  m_values.fail = select.column_int64(4);
  m_values.used = select.column_int64(5);
  select.finish();
}

const std::string& bnw_counter::counter_text() {
  return m_counter_text.text(m_values.counter);
}

void bnw_counter::insert_row() {
  sqlite_statement insert(db_s_handle(), insert_sql());
  bind_values(insert, m_values, counter_text(), true);
  insert.step();
  insert.finish();
}

void bnw_counter::update_row(row_write form) {
  const bool whole = form == row_write::whole;
  sqlite_statement update(db_s_handle(), whole ? update_sql() : kind_of(m_period).update_counts_sql);
  const int rowid_position = bind_values(update, m_values, counter_text(), whole);
  update.bind(rowid_position, static_cast<std::int64_t>(m_values.rowid));
  update.step();
  update.finish();
}
