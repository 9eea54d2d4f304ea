/*
 * Turns the text map fetched from the programmer-device server into two machine options and a new
 * project. device_auto_conf does the fetch between a begin and an end notice and hands the map to
 * apply_device_conf, which checks the layout and the quantity before it stores an option and opens
 * the project last. device_auto_conf_checked wraps such a fetch and raises on a nonzero result or
 * an empty label.
 */
#include "sites/device_auto_conf.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/utils.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "records/project.h"
#include "records/quantity.h"
#include "sites/idevice.h"
#include "sites/zu_device.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool carries_m_layouts() {
  const socket_layout_group_t group = machine_facts().socket_layout_group;
  return group == socket_layout_group_t::sites_ab_m || group == socket_layout_group_t::sites_abc_m;
}

// The member's text, or the empty text with the name noted as null in the project's information.
std::string member_or_empty(const device_conf_t& conf, const std::string& name, Json::Value& info) {
  const auto found = conf.find(name);
  if (found != conf.end()) return found->second;
  info[name] = Json::Value(Json::nullValue);
  return std::string();
}

}  // namespace

// Both lists are static, so the returned reference stays valid; the machine facts are asked again
// on each call.
const std::vector<std::string>& recognised_device_layouts() {
  static const std::vector<std::string> m_layouts = {"M1", "M2", "M4", "M8"};
  static const std::vector<std::string> other_layouts = {"S1", "S4", "S8", "H2", "V2", "H4", "V4"};
  return carries_m_layouts() ? m_layouts : other_layouts;
}

Json::Value project_quantity_of(const std::string& text) {
  std::size_t used = 0;
  std::int32_t qty = -1;
  try {
    qty = conv::stoi(text, &used);
  } catch (const std::logic_error&) {
    // Zero cannot equal the size of a non-empty text, so a failed conversion ends in the same
    // error as a stray character; the empty text fails digits_only.
    used = 0;
  }
  // stoi alone would take " 12", "+12" or "12abc".
  const bool digits_only =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // "12" passes with used 2 and size 2; "-1" fails on its minus sign.
  if (!digits_only || used != text.size() || qty < 0)
    BOT_THROW(BE_GENERIC, translate_format("Bad quantity from the device server: ({1}).", {text}));
  return qty_to_json(quantity{qty, qty_ctrl_pass});
}

void apply_device_conf(const device_conf_t& conf) {
  const auto mode = conf.find("mode");
  // The client hands a mode the server left out on as an empty text.
  if (mode == conf.end() || mode->second.empty()) BOT_THROW(BE_GENERIC, translate_str("Empty device layout mode."));
  const auto& layouts = recognised_device_layouts();
  if (std::find(layouts.begin(), layouts.end(), mode->second) == layouts.end())
    BOT_THROW(BE_GENERIC, translate_format("Unrecognized device layout mode: ({1}).", {mode->second}));
  BOT_LOG(debug) << "remote conf:";
  for (const auto& [name, value] : conf) BOT_LOG(debug) << name << " = " << value;

  Json::Value description(Json::objectValue);
  // A reference into description, so the nulls that member_or_empty notes below reach the project
  // too. Adding further members to description does not invalidate it, since jsoncpp keeps members
  // in a map.
  Json::Value& info = description["info"] = Json::Value(Json::objectValue);
  for (const auto& [name, value] : conf) info[name] = value;
  description["name"] = member_or_empty(conf, "sid", info);
  description["adapter"] = member_or_empty(conf, "adapter:0", info);
  // Read before any option changes, so that a quantity the project cannot take changes nothing.
  const auto server_quantity = conf.find("quantity");
  // A missing quantity counts as 0, but one present as an empty text is raised as bad.
  description["qty"] = server_quantity == conf.end() ? qty_to_json(quantity{0, qty_ctrl_pass})
                                                     : project_quantity_of(server_quantity->second);

  const auto label = conf.find("name");
  // Without a "name" the label stored earlier stays in force.
  if (label != conf.end()) option_machine_io_label_set_value(label->second);
  option_machine_io_model_set_value(mode->second);
  BOT_LOG(debug) << "adapter label: " << option_machine_io_label_value();
  BOT_LOG(debug) << "adapter model: " << option_machine_io_model_value();
  project_new(description);
}

int device_auto_conf() {
  post_device_conf_begin();
  // Whoever heard the begin waits for its end, also when the fetch or the configuration fails.
  struct end_notice {
    ~end_notice() { post_device_conf_end(); }
  } const end;
  // Declared after the end notice, so the client is destroyed before the end is posted.
  IDevice_ng client;
  apply_device_conf(client.conf().second);
  return 0;
}

void device_auto_conf_checked(const std::function<int()>& fetch) {
  if (const int code = fetch(); code != 0)
    BOT_THROW(BE_GENERIC, translate_format("Failed to fetch remote progent-ng configuration, with code({1})",
                                           {std::to_string(code)}));
  if (machine_io_label_in_force().empty()) BOT_THROW(BE_GENERIC, translate_str("There isn't adapter label."));
}
