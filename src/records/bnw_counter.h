// The period counters: passed parts, failed parts and seconds of automatic running, with the
// breakdown of result codes by site and socket, per hour, shift, day, week, month and year. Each
// period kind has its table in the session database (counter_hourly ... counter_yearly), one row
// per period keyed by the UTC text of the period's start (column `clear`).
//
// The six process-wide counters below are what a run counts into: the run's start loads each for
// the current UTC time (making the period's row when it is missing), the run counts in memory, and
// the run's end saves each into its row. So a run counts wholly into the periods in which it began.
// The statistics (counter_statistics.h) read rows through counters of their own.
//
// Threads: the job thread loads, counts results and saves; the programmer sites' worker threads
// add socket codes, several at once; a thread of the shared I/O service adds the run's seconds.
// Every operation of a counter holds that counter's mutex, so none overlaps another on the same
// counter. Loads of one period kind also take that kind's row lock around their find-or-insert,
// so that two loads of one missing period (a run start and a statistics query) make one row.
#pragma once

#include "base/json_utils.h"
#include "base/sqlite_utils.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/signal.hpp>
#include <json/value.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

enum class counter_period { hourly, shiftly, daily, weekly, monthly, yearly };

// What one counter holds.
struct counter_values {
  // The key of the period held, "%F %T"; empty before the first load.
  std::string clear;
  // The row of that period; -1 while the counter holds none.
  std::int32_t rowid = -1;
  // {"<site>": {"<socket>": {"<code>": n}}, "any": {"<code>": n}}, null while nothing is counted.
  Json::Value counter;
  std::int64_t pass = 0;
  std::int64_t fail = 0;
  std::int64_t used = 0;
};

// The counter of one period of its kind. Made only as one of the six kinds below.
class bnw_counter {
public:
  bnw_counter(const bnw_counter&) = delete;
  bnw_counter& operator=(const bnw_counter&) = delete;

  // The statements of the kind's table, issued exactly as they stand.
  const std::string& rowid_sql() const;
  const std::string& select_sql() const;
  const std::string& insert_sql() const;
  const std::string& update_sql() const;
  // The key of the period that holds the UTC time point. Shifts and days read the configuration
  // keys shift_daily_cut (hours after midnight a day begins) and shift_daily_no (shifts a day) at
  // every call. BE_GENERIC naming shift_daily_no when a shift key is asked with a shift count
  // outside 1 to 24; std::runtime_error "could not convert calendar time to UTC time" for a period
  // that begins before 1970.
  std::string period_start(const boost::posix_time::ptime& t) const;

  // Holds the row of the period that contains t, zero counts until it is found; with create set,
  // a missing row is first inserted empty. BE_SQLITE on a database failure, std::runtime_error
  // "bad json: ..." for a stored breakdown that is not JSON.
  void load(const boost::posix_time::ptime& t, bool create);
  // Writes key, breakdown and counts into the row held, unless a save since the last load wrote
  // the same values and committed them; without a row nothing changes.
  void save();
  // The same, leaving the row's key as it stands: the row was found or made by that key, and
  // writing it again would rewrite its index entry too. The row ends as save would leave it.
  void save_in_place();
  // Add 1 in memory.
  void pass_incr();
  void fail_incr();
  void used_incr();
  // Counts the code under site and socket and under "any", in memory (counter_json_add_code).
  void add_socket_code(const std::string& device, const std::string& socket, std::int32_t code);

  counter_values values() const;
  // {"rowid", "pass", "fail", "used" (32-bit: the low 32 bits), "counter", "clear"}.
  Json::Value row_json() const;

protected:
  explicit bnw_counter(counter_period period) : m_period(period) {}
  ~bnw_counter() = default;

private:
  // The statement steps of load and save, on the values; the caller holds m_mutex.
  std::optional<std::int64_t> rowid_by_clear() const;
  void select_row();
  void insert_row();
  void save_row(row_write form);
  void update_row(row_write form);
  // The breakdown's text as stored, made again only once the breakdown has changed, and then only
  // the sites a code changed: the saves between two results mostly store new counts beside the same
  // breakdown, and a result changes one site's part of it.
  const std::string& counter_text();

  const counter_period m_period;
  mutable std::mutex m_mutex;
  counter_values m_values;
  json_kept_text m_counter_text;
  // Counts every change of the values (a load included); the count whose values the row holds as
  // last committed by save, none since the load.
  std::uint64_t m_changes = 0;
  std::optional<std::uint64_t> m_saved;
};

template <counter_period PERIOD>
class bnw_counter_of final : public bnw_counter {
public:
  bnw_counter_of() : bnw_counter(PERIOD) {}
};

// The clock hour.
using bnw_counter_hourly = bnw_counter_of<counter_period::hourly>;
// 24 / shift_daily_no whole hours from the day's cut hour, keyed by its own start.
using bnw_counter_shiftly = bnw_counter_of<counter_period::shiftly>;
// From one cut hour to the next, keyed by the midnight of its date.
using bnw_counter_daily = bnw_counter_of<counter_period::daily>;
// From Sunday 00:00; months and years from the first at 00:00. The cut does not apply to them.
using bnw_counter_weekly = bnw_counter_of<counter_period::weekly>;
using bnw_counter_monthly = bnw_counter_of<counter_period::monthly>;
using bnw_counter_yearly = bnw_counter_of<counter_period::yearly>;

// The counters of the automatic run.
extern bnw_counter_hourly hourly_counter;
extern bnw_counter_shiftly shiftly_counter;
extern bnw_counter_daily daily_counter;
extern bnw_counter_weekly weekly_counter;
extern bnw_counter_monthly monthly_counter;
extern bnw_counter_yearly yearly_counter;
// The six, yearly first and hourly last, for the steps that do the same on each: a site's socket
// result is add_socket_code(site tag, socket name, code) on each, after the session, project and
// job (session_device_socket_code and its kin).
const std::array<bnw_counter*, 6>& period_counters();

// The length of a shift in whole hours, 24 / shift_daily_no; BE_GENERIC naming the key when the
// count lies outside 1 to 24.
int shift_length_hours();

// Units per hour: count * 3600 / seconds, or 0 when count is below uph_minimal_pass, seconds
// below uph_minimal_used, or seconds not above 0.
double calc_uph(double count, double seconds);

// Raised by notify_counters_changed; the counter views refresh on it.
extern boost::signals2::signal<void()> sig_counters_changed;
// Raises sig_counters_changed: after every counted result, and when the current job, project or
// session changes (connected at the machine's ready step).
void notify_counters_changed();
