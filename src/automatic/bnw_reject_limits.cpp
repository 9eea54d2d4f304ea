/*
 * Holds the failed parts in the session, project and job records against the configured limits and
 * ends the run by exception when one is passed. Each entry point pairs a record reader with its
 * configured numbers and its message; check_count and check_ratio do the comparing, and both leave
 * through end_with_figures, which logs the figures and throws. The readers reduce the three record
 * types to their common base, so each comparison is written once. Nothing is kept between calls.
 */
#include "automatic/bnw_reject_limits.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/quantity.h"
#include "records/session.h"
#include "store/config.h"

#include <json/value.h>

#include <cfloat>
#include <cstdint>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

namespace {

using record_reader = std::optional<record_fields> (*)();

// INFO must derive from record_fields; only that base part is copied out. An absent record stays
// absent, and the checks then pass without a verdict.
template <typename INFO>
std::optional<record_fields> as_fields(const std::optional<INFO>& record) {
  if (!record) return std::nullopt;
  return static_cast<const record_fields&>(*record);
}

std::optional<record_fields> session_record() { return as_fields(this_session_info()); }
std::optional<record_fields> project_record() { return as_fields(this_project_info()); }
std::optional<record_fields> job_record() { return as_fields(this_job_info()); }

Json::Value figures_of(const record_fields& record) {
  Json::Value figures;
  figures["fail"] = static_cast<Json::Int64>(record.fail);
  figures["pass"] = static_cast<Json::Int64>(record.pass);
  figures["used"] = static_cast<Json::Int64>(record.used);
  figures["uph"] = calc_uph(static_cast<double>(record.pass), static_cast<double>(record.used));
  figures["qty"] = qty_to_json(record.qty);
  return figures;
}

// The figures of the moment of the failure: the record is read anew.
[[noreturn]] void end_with_figures(record_reader read, Json::Value extra, const std::string& text) {
  // The record can be gone by this second read; default fields then stand in, so the throw below
  // is still reached.
  Json::Value figures = figures_of(read().value_or(record_fields{}));
  for (const auto& name : extra.getMemberNames()) figures[name] = extra[name];
  BOT_LOG(error) << json_to_string(figures);
  BOT_THROW(BE_GENERIC, text);
}

void check_count(record_reader read, long limit, const char* message) {
  // Zero or a negative limit switches the check off. The limit itself is still allowed: with 5,
  // the fifth failure passes and the sixth ends the run.
  if (limit <= 0) return;
  const auto record = read();
  if (!record || record->fail <= limit) return;
  end_with_figures(read, Json::objectValue, translate_format(message, {std::to_string(record->fail)}));
}

// The number as the message formatter writes a real by default: 6 significant digits, no
// trailing zeros (0.05 shows as 5, 0.125 as 12.5).
std::string default_real_text(double value) {
  std::ostringstream text;
  // The classic locale keeps the decimal sign a point, whatever the global locale is.
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

void check_ratio(record_reader read, double limit, long minimum, const char* message) {
  // A ratio of practically zero switches the check off.
  if (limit <= DBL_EPSILON) return;
  const auto record = read();
  if (!record) return;
  const std::int64_t tested = record->fail + record->pass;
  if (tested < minimum) return;
  // With limit 0.05 and minimum 100, 10 failed and 90 passed make 100 tested and a ratio of 0.1,
  // which ends the run; at 99 tested nothing is judged yet.
  const double ratio = static_cast<double>(record->fail) / static_cast<double>(tested);
  if (ratio <= limit) return;
  Json::Value extra;
  extra["target"] = static_cast<Json::Int64>(limit);
  extra["valid"] = static_cast<Json::Int64>(minimum);
  end_with_figures(read, extra, translate_format(message, {default_real_text(limit * 100)}));
}

}  // namespace

namespace brave {

void f_check_session_ng() {
  check_count(session_record, conf_automatic_with_session_ng_check(), "Bad session, NG counted to {1}");
}

void f_check_project_ng() {
  check_count(project_record, conf_automatic_with_project_ng_check(), "Bad project, NG counted to {1}");
}

void f_check_job_ng() { check_count(job_record, conf_automatic_with_job_ng_check(), "Bad job, NG counted to {1}"); }

void f_check_session_ng_ratio() {
  check_ratio(session_record, conf_automatic_with_session_ng_ratio_check(),
              conf_automatic_with_session_ng_check_valid(), "Bad session, NG Ratio counted to {1}%.");
}

void f_check_project_ng_ratio() {
  check_ratio(project_record, conf_automatic_with_project_ng_ratio_check(),
              conf_automatic_with_project_ng_check_valid(), "Bad project, NG Ratio counted to {1}%.");
}

void f_check_job_ng_ratio() {
  check_ratio(job_record, conf_automatic_with_job_ng_ratio_check(), conf_automatic_with_job_ng_check_valid(),
              "Bad job, NG Ratio counted to {1}%.");
}

void f_check_reject_limits() {
  // The first check that throws ends the walk, so a passed count is reported before any ratio.
  for (void (*check)() : {f_check_session_ng, f_check_project_ng, f_check_job_ng, f_check_session_ng_ratio,
                          f_check_project_ng_ratio, f_check_job_ng_ratio})
    check();
}

}  // namespace brave
