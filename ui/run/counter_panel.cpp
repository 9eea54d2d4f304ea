/*
 * Keeps a two-column list of production figures up to date. The timer handler only posts
 * cm_refresh to the panel's own window; OnRefresh then gathers the figures of the current job and
 * session into a map and writes them to the rows that OnInitDialog laid down. Map and list meet in
 * row_keys: a key's place in that array is its row's place in the list.
 */
#include "ui/run/counter_panel.h"

#include "base/locale.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/session.h"
#include "run/bnw.h"

#include <fmt/format.h>

namespace {

constexpr unsigned cm_refresh = wm_user + 1;
// The width of a vertical scroll bar beside the list's rows.
constexpr int scroll_bar_width = 17;

// Each key serves twice, as the text to translate for the name column and as the key of the value.
// One added here stays blank until counter_panel_values supplies it.
constexpr const char* row_keys[] = {"job.pass", "job.fail", "job.qty", "job.ratio", "job.uph",
                                    "pass",     "fail",     "ratio",   "uph",       "dynng"};

dialog_data counter_template() {
  dialog_data data;
  data.size = {0, 0, 184, 110};
  data.controls[CDlgCounter::caption_control] = template_control(control_kind::text, "Counter", {7, 7, 167, 8});
  data.controls[CDlgCounter::list_control] = template_control(control_kind::list, "", {7, 16, 167, 87});
  return data;
}

// Count, ratio and units per hour of a record under the prefix.
void put_record(std::map<std::string, std::string>& values, const std::string& prefix, const record_fields& record) {
  // The prefix "job." gives "job.pass"; an empty one gives "pass", the session's row.
  values[prefix + "pass"] = std::to_string(record.pass);
  values[prefix + "fail"] = std::to_string(record.fail);
  values[prefix + "ratio"] = pass_ratio_text(record.pass, record.fail);
  values[prefix + "uph"] =
      fmt::format("{:.2f}", calc_uph(static_cast<double>(record.pass), static_cast<double>(record.used)));
}

}  // namespace

int init_name_value_list(control_state& list) {
  if (list.kind != control_kind::list) return -1;
  // A list 257 pixels wide leaves 240, so each column gets 100. The product is taken before the
  // division: 20 / 48 alone would be 0 in integers.
  const int available = dialog_pixels(list.rect.width, 0).x - scroll_bar_width;
  list.items = {translate_str("Name"), translate_str("Value")};
  list.column_widths = {available * 20 / 48, available * 20 / 48};
  return 0;
}

std::string pass_ratio_text(std::int64_t pass, std::int64_t fail) {
  // The test also keeps 0 / 0 out when nothing has been counted. 95 passed and 5 failed give
  // "95.00%".
  const double ratio = pass > 0 ? static_cast<double>(pass) / static_cast<double>(pass + fail) * 100 : 0;
  return fmt::format("{:.2f}%", ratio);
}

std::map<std::string, std::string> counter_panel_values() {
  std::map<std::string, std::string> values;
  if (const auto job = this_job_info()) {
    put_record(values, "job.", *job);
    values["job.qty"] = std::to_string(job->qty.qty);
  }
  if (const auto session = this_session_info()) put_record(values, "", *session);
  values["dynng"] = bnw::dynamic_ng_ratio_text();
  return values;
}

CDlgCounter::CDlgCounter(window_system& windows, renderer& shown) : dialog_window(windows, shown, counter_template()) {
  on_message(wm_timer, [this](const window_message&) {
    if (exists()) this->windows().post(window(), cm_refresh);
  });
  on_message(cm_refresh, [this](const window_message&) { OnRefresh(); });
}

void CDlgCounter::OnInitDialog() {
  control_state& list = control_of(list_control);
  init_name_value_list(list);
  for (const char* key : row_keys) list.rows.push_back({translate_str(key), ""});
  // Started after the rows are in, because UpdateValues indexes them without checking that they
  // exist.
  windows().set_timer(window(), 0, std::chrono::milliseconds(1000));
}

void CDlgCounter::UpdateValues(const std::map<std::string, std::string>& values) {
  std::vector<std::vector<std::string>>& rows = control_of(list_control).rows;
  for (std::size_t i = 0; i < std::size(row_keys); ++i) {
    const auto found = values.find(row_keys[i]);
    // A missing key clears the cell, so the figures of a job that is no longer current do not
    // linger.
    rows[i][1] = found == values.end() ? std::string() : found->second;
  }
}

void CDlgCounter::OnRefresh() {
  if (!exists()) return;
  UpdateValues(counter_panel_values());
  // Without a current job the caption keeps its last text.
  if (const auto job = this_job_info()) control_of(caption_control).text = translate_str("Counter") + "[" + job->name + "]";
  // One change for all ten rows: the list paints once.
  changed();
}
