#include "options/option_views.h"

#include "options/options.h"
#include "store/identity.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

const std::vector<const option_descriptor*>& view_rows() {
  static const auto placed = option_rows_by_place(&option_descriptor::view_place);
  return placed;
}

const std::vector<const option_descriptor*>& apply_rows() {
  static const auto placed = option_rows_by_place(&option_descriptor::apply_place);
  return placed;
}

const option_descriptor* view_row(const std::string& name) {
  const auto* row = option_find(name);
  return row && row->view_place > 0 ? row : nullptr;
}

void announce_run_switches() { sig_options_update(std::vector<std::string>{"automatic_vision", "automatic_device"}); }

}  // namespace

Json::Value options_to_json() {
  Json::Value object;
  object["machine_info"] = machine_info();
  object["correction_site_mounted"] = false;
  for (const auto* row : view_rows()) object[row->name] = option_get_text(*row);
  return object;
}

void options_from_json(const Json::Value& body) {
  for (const auto* row : apply_rows()) {
    const std::string_view name = row->name;
    const auto* member = body.find(name.data(), name.data() + name.size());
    if (member && !member->isNull()) option_set_text(*row, member->asString());
  }
  announce_run_switches();
}

Json::Value options_with_to_json(const Json::Value& names) {
  Json::Value object;
  object["machine_info"] = machine_info();
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    const auto name = names[i].asString();
    if (const auto* row = view_row(name)) object[name] = option_get_text(*row);
  }
  announce_run_switches();
  return object;
}
