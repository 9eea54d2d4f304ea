/*
 * Builds the JSON payload of each query from the machine's state, its media, the settings and the
 * records. An implementation tests and converts its optional texts, finds the object meant through
 * the look-ups of the first unnamed namespace, and returns what that object or its owner reports.
 * Missing parameters and unknown names of media, slots or nozzles leave by exception, before
 * anything is changed. The statistics run through two shared paths, one for a list between two
 * times and one for the row of a single period, each given a function pointer for the actual
 * reading.
 */
#include "api/querys.h"

#include "api/actions.h"
#include "api/arguments.h"
#include "base/botex.h"
#include "base/build_info.h"
#include "base/debug.h"
#include "base/host.h"
#include "base/json_utils.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/ptime_utils.h"
#include "base/utils.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/mileage.h"
#include "motion/zu_nozzle.h"
#include "options/option_views.h"
#include "options/options.h"
#include "records/counter_statistics.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "sites/idevice.h"
#include "sites/zu_device.h"
#include "store/botex_log.h"
#include "store/config.h"
#include "store/identity.h"
#include "store/settings.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/optional/bad_optional_access.hpp>
#include <fmt/format.h>
#include <lua.hpp>
#include <opencv2/core/version.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace {

// ---- times --------------------------------------------------------------------------------------------

constexpr std::int64_t seconds_a_day = 24 * 60 * 60;

// Counted in UTC because the result, less a span, goes to utc_time_string; local time would shift
// the default limits by the zone's offset.
std::int64_t now_seconds() { return ptime_to_time_t(boost::posix_time::microsec_clock::universal_time()); }

// The parameter's text, or the time `back` seconds before now.
std::string time_or_before_now(const api_arg& text, std::int64_t now, std::int64_t back) {
  // A given text is returned as it stands, so the callers still have to run check_time_string on
  // the result. Without a text, now = 1,000,000 and back = 604,800 give the text of second
  // 395,200.
  return text ? *text : utc_time_string(now - back);
}

// ---- statistics ---------------------------------------------------------------------------------------

// A list of one kind between two times: the operation, the default span before now and the word
// of the debug record.
struct range_list {
  // Gets both limits as texts whose length has been checked, the start first.
  Json::Value (*list)(const std::string& start, const std::string& stop);
  // Counts only for a missing start; a missing stop is now, whatever the kind.
  std::int64_t span_days;
  const char* word;
};

// The record is written before the checks, so that a refused text stands in the log too.
Json::Value list_between(const range_list& kind, const api_arg& start, const api_arg& stop) {
  // The clock is read once for both limits, so that with both missing they lie exactly span_days
  // apart: 86,400 seconds for a span of 1.
  const std::int64_t now = now_seconds();
  // The default start is counted from now, not from the stop: with a stop of a month ago alone and
  // a span of 7 days, the start is later than the stop. Such a pair goes on to kind.list as it is,
  // since the two are not compared here.
  const std::string from = time_or_before_now(start, now, kind.span_days * seconds_a_day);
  const std::string to = time_or_before_now(stop, now, 0);
  BOT_LOG(debug) << fmt::format("{}: between: {} and {}.", kind.word, from, to);
  check_time_string(to);
  check_time_string(from);
  return kind.list(from, to);
}

// The row of the period that holds the time of `when`, now without one; any text the date parser
// reads is taken, whatever its length.
Json::Value period_row(Json::Value (*row)(const boost::posix_time::ptime&), const api_arg& when) {
  // The default comes from second_clock, in UTC and without a fraction of a second.
  const boost::posix_time::ptime t =
      when ? ptime_from_text(*when) : boost::posix_time::second_clock::universal_time();
  BOT_LOG(debug) << "_when" << t;
  return row(t);
}

// Text after the leading number is ignored: "12abc" is 12.
std::int64_t record_id(const std::string& text) { return conv::stoll(text); }

// A listed or found session with its project and job records (null when the row is gone).
void complete_session(Json::Value& session, Json::Value (*project)(std::int64_t), Json::Value (*job)(std::int64_t)) {
  // Must come first: indexing by key would turn a null value into an object, and fails on a number
  // or an array. The indexing below also adds a missing key as null, so a session without a pid
  // comes back with "pid" null and no "project".
  if (!session.isObject()) return;
  if (!session["pid"].isNull()) session["project"] = project(session["pid"].asInt64());
  if (!session["jid"].isNull()) session["job"] = job(session["jid"].asInt64());
}

// Has the signature of range_list::list, so that sessions go through list_between like the other
// kinds. It costs up to two more look-ups for each session; an empty or null list passes the loop
// unchanged.
Json::Value sessions_completed(const std::string& start, const std::string& stop) {
  Json::Value sessions = sessions_get(start, stop);
  for (Json::Value& session : sessions) complete_session(session, project_get, job_get);
  return sessions;
}

// The current session is shown with the current project and job.
Json::Value current_project(std::int64_t) { return this_project_json(); }
// The id is ignored and the parameter is there to fit the pointer of complete_session. That still
// calls the function only for a session with a jid, so one without stays without "job".
Json::Value current_job(std::int64_t) { return this_job_json(); }

// ---- machine ------------------------------------------------------------------------------------------

Json::Value last_error_json() {
  // The optional is held for the whole function, so every member below describes the same record;
  // none at all gives null.
  const std::optional<struct botex_record> record = last_exception();
  if (!record) return Json::Value();
  Json::Value error;
  error["code"] = record->code;
  error["code_s"] = bot_error_category(static_cast<BOT_ERROR>(record->code));
  error["db"] = Json::Int64(record->db);
  error["db_s"] = utc_time_string(record->db);
  // While de is absent, "de", "de_s" and "last" are null and not left out, so the object has the
  // same keys in both cases.
  error["de"] = record->de ? Json::Value(Json::Int64(*record->de)) : Json::Value();
  error["de_s"] = record->de ? Json::Value(utc_time_string(*record->de)) : Json::Value();
  error["file"] = record->file;
  error["line"] = record->line;
  error["last_error"] = record->info;
  // The seconds from db to de: 1000 and 1060 give 60.
  error["last"] = record->de ? Json::Value(Json::Int64(*record->de - record->db)) : Json::Value();
  return error;
}

// Each site's usage record under its name; null without sites.
Json::Value sites_usage() {
  Json::Value usage;
  for (const auto& [name, site] : zu_devices()) usage[name] = site->UsageInfo();
  return usage;
}

// Device name to its calls, each [entered, began, ended]; null for a table without devices.
Json::Value profile_json(const site_profile& profile) {
  Json::Value devices;
  for (const auto& [device, calls] : profile) {
    // Made an array at once, so that a device without calls shows [] and not null.
    Json::Value list(Json::arrayValue);
    for (const site_call_record& call : calls) {
      Json::Value times(Json::arrayValue);
      times.append(Json::Int64(call.entry));
      times.append(Json::Int64(call.start));
      times.append(Json::Int64(call.end));
      list.append(std::move(times));
    }
    devices[device] = std::move(list);
  }
  return devices;
}

// Read back from the text the run report writes, so that both show a slot alike.
Json::Value socket_state(const CSocket& socket, const std::string& io_model) {
  // The payload is fetched once and handed to each step. Fetching it again could give another part
  // while a job runs, and the report would then mix two of them.
  const std::shared_ptr<CParcel> part = socket.GetPayload();
  json_object_text state = begin_slot_report(part);
  state.add_integer("last_result", CSocket::payload_code(part));
  end_slot_report(state, socket, io_model, part);
  return string_to_json(state.text());
}

// ---- media, slots, nozzles ----------------------------------------------------------------------------

// The first medium of io_all of that name, exactly.
std::shared_ptr<CZio> medium_named(const std::string& name) {
  // io_all returns a new vector, which lives until the loop ends; the shared_ptr returned keeps
  // the medium alive after that.
  for (auto& medium : io_all())
    if (medium->ZioName() == name) return medium;
  BOT_THROW(BE_GENERIC, "io not found.");
}

// GetSlotMap's result is kept in a variable of its own, so that find, end and the iterator belong
// to one map that lives until the slot's pointer is copied out.
std::shared_ptr<CSlot> slot_named(const CZio& medium, const std::string& name) {
  const auto slots = medium.GetSlotMap();
  const auto found = slots.find(name);
  if (found == slots.end()) BOT_THROW(BE_GENERIC, "slot not found.");
  return found->second;
}

// Looks up by name, unlike impl_query_nozzle_offset, which takes a position in the same list.
std::shared_ptr<CZuNozzle> nozzle_named(const std::string& name) {
  for (auto& nozzle : zu_nozzles())
    if (nozzle->GetNozzleName() == name) return nozzle;
  BOT_THROW(BE_GENERIC, "nozzle not found.");
}

// "1", "+1", "001" and the like true, "0", "-0", "+000" false; bad_lexical_cast for anything else.
bool flag_of(const std::string& text) { return boost::lexical_cast<bool>(text); }

// The slot that the parameters io and slot name, the three tested in order before any look-up.
struct named_slot {
  // Kept beside the slot, so that the medium stays alive for as long as the caller uses its slot.
  std::shared_ptr<CZio> medium;
  std::shared_ptr<CSlot> slot;
};

// Each further argument is a pair of a parameter and its name, tested by the fold from left to
// right. With io and use both missing, the error is about io. Once this returns, the caller may
// read the further parameters with *.
template <typename... Checked>
named_slot slot_of(const api_arg& io, const api_arg& slot, const Checked&... more) {
  const std::string& medium_name = need(io, "io");
  const std::string& slot_name = need(slot, "slot");
  (need(more.first, more.second), ...);
  // Both look-ups stand before the return: within its braces medium is moved from first, and
  // *medium would then go through a null pointer.
  auto medium = medium_named(medium_name);
  auto found = slot_named(*medium, slot_name);
  return {std::move(medium), std::move(found)};
}

}  // namespace

// ---- shared operations --------------------------------------------------------------------------------

const std::string& check_time_string(const std::string& text) {
  // The date takes 10 characters, the blank 1 and the time 8. The function returns its own
  // argument, so the reference is good only as long as the caller's string.
  constexpr std::size_t time_text_length = 19;
  if (text.size() != time_text_length) BOT_THROW(BE_GENERIC, "invalid time string.");
  return text;
}

std::vector<std::shared_ptr<CZio>> io_all() {
  // One snapshot serves the whole list, so its media come from a single reading of the registry.
  const auto registry = zu_registry_snapshot();
  std::vector<std::shared_ptr<CZio>> media;
  for (const auto& [name, site] : registry->zu_devices) media.push_back(site);
  for (const auto& tray : registry->zu_trashtrays) media.push_back(tray);
  // A machine may lack some of these, so the loop leaves out the null ones. The order of this
  // array is the order of the list, and medium_named takes the first match, so moving an entry can
  // change which medium a shared name finds.
  const std::shared_ptr<CZio> singles[] = {registry->zu_tray,   registry->zu_ancillary_tray, registry->zu_reelin1,
                                           registry->zu_reelin2, registry->zu_reelout,       registry->zu_tubein,
                                           registry->zu_tubeout};
  for (const auto& medium : singles)
    if (medium) media.push_back(medium);
  return media;
}

// ---- run state ----------------------------------------------------------------------------------------

Json::Value impl_query_brave_info() { return Json::Value(); }

// Not a mere reading: the query calls bnw_stop, and what that returns is the answer. The next
// query does the same with the cleanup.
Json::Value impl_query_machine_stop() { return bnw::bnw_stop(); }

Json::Value impl_query_machine_stop_and_cleanup() { return bnw::bnw_stop_and_cleanup(); }

Json::Value impl_query_machine_busyp() { return zubal_busy_p(); }

Json::Value impl_query_machine_semaphore() {
  Json::Value answer;
  // Relaxed order is enough, because only this one value is shown and no other data is read on the
  // strength of it.
  answer["semaphore"] = bnw::bnw_semaphore.load(std::memory_order_relaxed);
  return answer;
}

// ---- machine status and information -------------------------------------------------------------------

Json::Value impl_query_machine_config() { return conf_to_json(); }

Json::Value impl_query_machine_info() {
  // Distances and counts are taken from one copy of the totals, so they belong together.
  const mileage::totals travel = mileage::mileage_get();
  Json::Value info;
  info["host"] = machine_host_name();
  info["user"] = machine_user_name();
  info["mileage"]["xy"] = travel.xy;
  info["mileage"]["x"] = travel.x;
  info["mileage"]["y"] = travel.y;
  info["mileage"]["z"] = travel.z;
  info["times"]["xy"] = Json::Int64(travel.times_xy);
  info["times"]["z"] = Json::Int64(travel.times_z);
  return info;
}

// The members are read one after another with no common lock, so while a job runs "status" and
// "last_error" may belong to slightly different moments. "last_error" is null without a record,
// "usage" without sites.
Json::Value impl_query_machine_status() {
  Json::Value status;
  status["code"] = machine_code();
  status["model"] = machine_model();
  status["host"] = machine_host_name();
  status["name"] = conf_machine_name();
  status["status"] = zubal_busy_p() ? "busy" : "idle";
  status["last_error"] = last_error_json();
  status["usage"] = sites_usage();
  return status;
}

Json::Value impl_query_machine_last_error() { return last_error_json(); }

// Follows the steps of list_between with a default span of 7 * 86,400 = 604,800 seconds. The
// limits are logged before the checks here too, so a refused text can be found in the log.
Json::Value impl_query_machine_errors(api_arg start, api_arg stop) {
  constexpr std::int64_t a_week = 7 * seconds_a_day;
  const std::int64_t now = now_seconds();
  const std::string from = time_or_before_now(start, now, a_week);
  const std::string to = time_or_before_now(stop, now, 0);
  BOT_LOG(debug) << from;
  BOT_LOG(debug) << to;
  check_time_string(to);
  check_time_string(from);
  return botex_log_list(from, to);
}

Json::Value impl_query_path_info() { return paths_to_json(); }

// The versions of the libraries linked, not of those the system was first built with.
Json::Value impl_query_help_about() {
  Json::Value about;
  about["machine/vendor"] = machine_vendor();
  about["machine/model"] = machine_model();
  about["build/date"] = build_date();
  about["build/time"] = build_time();
  // "build/version" is the git revision and "version" the build revision, two separate values. The
  // slash is part of the key: the object is flat, with no "build" object inside.
  about["build/version"] = build_git_revision();
  about["version"] = build_revision();
  about["opencv/version"] = CV_VERSION;
  about["lua/version"] = LUA_RELEASE;
  return about;
}

// The project's info as it was given; without a project the empty optional's own error.
Json::Value impl_query_conf_info() {
  const auto project = this_project_info();
  if (!project) throw boost::bad_optional_access();
  Json::Value answer;
  answer["project"] = project->info;
  return answer;
}

// The name is the store key as sent: an option kept per label is found only under its full key.
Json::Value impl_query_option(api_arg name) {
  const std::string& key = need(name, "name");
  // An unknown key is answered with null and not with an object holding the default, so that the
  // caller can tell it from a stored value.
  if (!settings_has(key)) return Json::Value();
  Json::Value answer;
  answer["value"] = settings_get_string(key, "");
  return answer;
}

Json::Value impl_query_options() { return options_to_json(); }

Json::Value impl_query_profiler_info() {
  // All five tables come from one call of site_profiles; a table without devices is null under its
  // key.
  const site_profiles_t profiles = site_profiles();
  Json::Value answer;
  answer["site_status"] = profile_json(profiles.site_status);
  answer["site_info"] = profile_json(profiles.site_info);
  answer["site_run"] = profile_json(profiles.site_run);
  answer["site_ready"] = profile_json(profiles.site_ready);
  answer["site_ready_to_run"] = profile_json(profiles.site_ready_to_run);
  return answer;
}

// ---- programmer sites ---------------------------------------------------------------------------------

Json::Value impl_query_machine_usage() { return sites_usage(); }

// device_named gets the optional itself, so a missing name is dealt with there and needs no test
// here. The pointer it returns keeps the site alive to the end of the expression.
Json::Value impl_query_device_status(api_arg name) { return device_named(name)->GetStatus(); }

Json::Value impl_query_device_used(api_arg name) { return device_named(name)->Used(); }

// The same record that sites_usage gathers for every site, here for one and without the name
// around it.
Json::Value impl_query_device_hwinfo(api_arg name) { return device_named(name)->UsageInfo(); }

Json::Value impl_query_device_conf(api_arg name) {
  // Called for its check alone: a wrong name raises, a known one is answered with null.
  device_named(name);
  return Json::Value();
}

Json::Value impl_query_device_info(api_arg name) {
  device_named(name);
  return Json::Value();
}

Json::Value impl_query_device_opinfo(api_arg name) {
  const auto site = device_named(name);
  // Read once before the loop, so that all sockets of the answer are reported with the same model.
  const std::string io_model = option_machine_io_model_value();
  Json::Value sockets;
  // Slots that are not a CSocket fail the cast and are left out, so a site without sockets gives
  // null and not an empty object.
  for (const auto& [slot_name, slot] : site->GetSlotMap())
    if (const auto socket = std::dynamic_pointer_cast<CSocket>(slot))
      sockets[slot_name] = socket_state(*socket, io_model);
  return sockets;
}

// ---- media, slots and nozzles -------------------------------------------------------------------------

Json::Value impl_query_io_label() {
  Json::Value label;
  label["machine_io_label"] = option_machine_io_label_value();
  label["machine_io_model"] = option_machine_io_model_value();
  return label;
}

Json::Value impl_query_io_used(api_arg io) { return medium_named(need(io, "io"))->Used(); }

Json::Value impl_query_io_use(api_arg io, api_arg use) {
  // Both parameters are tested before the look-up, so a missing use is reported even when io names
  // no medium. A use that is no flag raises in flag_of, before Use is called, and the medium stays
  // as it was.
  const std::string& name = need(io, "io");
  const std::string& text = need(use, "use");
  const auto medium = medium_named(name);
  medium->Use(flag_of(text));
  // Sent after Use, so that whoever handles the refresh finds the new state. The queries for slots
  // and nozzles send no such signal themselves.
  medium->sig(make_sig(ZIO_SIG_REFRESH));
  // Read back from the medium and not repeated from the parameter, so the answer shows what the
  // medium now holds.
  return medium->Used();
}

Json::Value impl_query_slot_used(api_arg io, api_arg slot) { return slot_of(io, slot).slot->Used(); }

Json::Value impl_query_slot_use(api_arg io, api_arg slot, api_arg use) {
  // The pair has slot_of test use along with io and slot; only after that may *use be read in the
  // next line.
  const named_slot found = slot_of(io, slot, std::pair{use, "use"});
  found.slot->Use(flag_of(*use));
  return found.slot->Used();
}

Json::Value impl_query_slot_is_bad(api_arg io, api_arg slot) { return slot_of(io, slot).slot->is_bad(); }

// The answer is the state the mark has not reached yet: the run copies it over at its next pass.
Json::Value impl_query_slot_mark_bad(api_arg io, api_arg slot, api_arg bad) {
  const named_slot found = slot_of(io, slot, std::pair{bad, "bad"});
  found.slot->mark_bad(flag_of(*bad));
  return found.slot->is_bad();
}

Json::Value impl_query_nozzle_used(api_arg nozzle) { return nozzle_named(need(nozzle, "nozzle"))->Used(); }

Json::Value impl_query_nozzle_use(api_arg nozzle, api_arg use) {
  // The same order as in impl_query_io_use: both parameters, then the nozzle, then the flag, so
  // that a refused request changes nothing.
  const std::string& name = need(nozzle, "nozzle");
  const std::string& text = need(use, "use");
  const auto found = nozzle_named(name);
  found->Use(flag_of(text));
  return found->Used();
}

// By position in the list, the first without a number: "abc" is the first nozzle.
Json::Value impl_query_nozzle_offset(api_arg nozzle) {
  const std::int32_t index = nozzle ? conv::atoi(*nozzle) : 0;
  // The list is fetched once, so the size tested and the nozzle read belong to the same list.
  const zu_nozzle_list nozzles = zu_nozzles();
  // With 4 nozzles 0 to 3 pass, while -1 and 4 raise; with an empty list even the default 0
  // raises. The negative test stands before the cast, which would turn -1 into a huge unsigned
  // number.
  if (index < 0 || static_cast<std::size_t>(index) >= nozzles.size()) BOT_THROW(BE_GENERIC, "invalid nozzle id.");
  // May refer into the nozzle itself, so nozzles has to live until x and y are read.
  const CSlot_p& offset = nozzles[static_cast<std::size_t>(index)]->GetOffset();
  Json::Value answer;
  answer["_x"] = offset.x;
  answer["_y"] = offset.y;
  return answer;
}

Json::Value impl_query_cell_pos(api_arg cell) {
  // A missing cell raises in need, while a cell for which no slot is found is answered with null.
  const auto slot = f_cell_slot_of(need(cell, "cell"));
  if (!slot) return Json::Value();
  Json::Value position;
  position["x"] = slot->x;
  position["y"] = slot->y;
  position["z"] = slot->z;
  return position;
}

// ---- statistics ---------------------------------------------------------------------------------------

namespace {
// The second value is the default span in days, chosen by the length of the period: 1 day holds 24
// hours.
constexpr range_list hours{counters_hours_json, 1, "hours_get"};
constexpr range_list shifts{counters_shifts_json, 12, "shifts_get"};
constexpr range_list days{counters_days_json, 12, "days_get"};
// 84 days are 12 weeks.
constexpr range_list weeks{counters_weeks_json, 84, "weeks_get"};
// 360 days are 12 months of 30 days, so the default start is not the same day of the month a year
// ago.
constexpr range_list months{counters_months_json, 360, "months_get"};
// 4380 days are 12 years of 365 days; leap days are not counted in.
constexpr range_list years{counters_years_json, 4380, "years_get"};
constexpr range_list jobs{jobs_to_json, 7, "jobs"};
constexpr range_list projects{projects_to_json, 7, "projects"};
// Lists through sessions_completed and not sessions_get, which is what puts the project and job
// records into each session.
constexpr range_list sessions{sessions_completed, 7, "sessions"};
}  // namespace

// Without parameters this lists the last 24 hours; with a start alone, from there to now. The list
// queries below differ only in the range_list they pass.
Json::Value impl_query_statistics_hours(api_arg start, api_arg stop) { return list_between(hours, start, stop); }
Json::Value impl_query_statistics_shifts(api_arg start, api_arg stop) { return list_between(shifts, start, stop); }
Json::Value impl_query_statistics_days(api_arg start, api_arg stop) { return list_between(days, start, stop); }
Json::Value impl_query_statistics_weeks(api_arg start, api_arg stop) { return list_between(weeks, start, stop); }
Json::Value impl_query_statistics_months(api_arg start, api_arg stop) { return list_between(months, start, stop); }
Json::Value impl_query_statistics_years(api_arg start, api_arg stop) { return list_between(years, start, stop); }
Json::Value impl_query_statistics_jobs(api_arg start, api_arg stop) { return list_between(jobs, start, stop); }
Json::Value impl_query_statistics_projects(api_arg start, api_arg stop) {
  return list_between(projects, start, stop);
}
Json::Value impl_query_statistics_sessions(api_arg start, api_arg stop) {
  return list_between(sessions, start, stop);
}

// The queries for a single period differ only in the row function, which gets the time and decides
// which period holds it.
Json::Value impl_query_statistics_hour(api_arg when) { return period_row(counters_hourly_json, when); }
Json::Value impl_query_statistics_shift(api_arg when) { return period_row(counters_shiftly_json, when); }
Json::Value impl_query_statistics_day(api_arg when) { return period_row(counters_daily_json, when); }
Json::Value impl_query_statistics_week(api_arg when) { return period_row(counters_weekly_json, when); }
Json::Value impl_query_statistics_month(api_arg when) { return period_row(counters_monthly_json, when); }
Json::Value impl_query_statistics_year(api_arg when) { return period_row(counters_yearly_json, when); }

Json::Value impl_query_statistics_info() {
  // The same clock as period_row uses without a time: UTC in whole seconds.
  return counters_current_json(boost::posix_time::second_clock::universal_time());
}

// An id chooses the stored record, no id the current job. Over HTTP an empty id counts as none,
// because run_query leaves empty values unset.
Json::Value impl_query_statistics_job_info(api_arg id) { return id ? job_get(record_id(*id)) : this_job_json(); }

Json::Value impl_query_statistics_project_info(api_arg id) {
  return id ? project_get(record_id(*id)) : this_project_json();
}

Json::Value impl_query_statistics_session_info(api_arg id) {
  // The two cases differ in where the added records come from as well: with an id the project and
  // job are looked up by the ids in the session, without one they are the current ones.
  if (id) {
    // An id without a session needs no test here, since complete_session leaves anything but an
    // object untouched.
    Json::Value session = session_info_json_by_id(record_id(*id));
    complete_session(session, project_get, job_get);
    return session;
  }
  Json::Value session = session_info_json();
  complete_session(session, current_project, current_job);
  return session;
}
