#include "media/zio_trash_tray.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/model.h"
#include "base/utils.h"
#include "options/options.h"
#include "store/config.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text split at every blank and tab; neighbouring separators give an empty part between them.
std::vector<std::string> split_at_blanks(const std::string& text) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The x and y extent of ng_tray_size.
std::pair<double, double> tray_size(const std::string& text) {
  const auto parts = split_at_blanks(text);
  if (parts.size() != 2) BOT_THROW(BE_GENERIC, "not a proper conf string.");
  const double x = strict_double(parts[0]);
  const double y = strict_double(parts[1]);
  // An infinite or undefined extent would give corners no head can go to.
  if (!std::isfinite(x) || !std::isfinite(y)) BOT_THROW(BE_GENERIC, "not a proper conf string.");
  return {x, y};
}

}  // namespace

double CTrashTray::Place_Angle() { return option_io_place_angle_at_ng_value(); }

void CTrashTray::conf_load() {
  auto origin = parse_position_conf(option_ng_corner_ord_get());
  if (machine_facts().ng_tray_ord_origin) origin = parse_position_conf(conf_ng_tray_ord());
  const auto [size_x, size_y] = tray_size(conf_ng_tray_size());
  trash_rows = option_io_trashtray_rows_value();
  trash_cols = option_io_trashtray_cols_value();
  BOT_LOG(debug) << ZioTag() << "/ng/row: " << trash_rows;
  BOT_LOG(debug) << ZioTag() << "/ng/col " << trash_cols;

  // The outer size holds one pitch more than there are cells: a pitch from each edge.
  const double pitch_x = size_x / (trash_cols + 1);
  const double pitch_y = size_y / (trash_rows + 1);
  const zu_point_t& o = *origin;
  store_corners({zu_point_t(o.x - pitch_x, o.y + pitch_y, o.z),
                 zu_point_t(o.x - trash_cols * pitch_x, o.y + pitch_y, o.z),
                 zu_point_t(o.x - trash_cols * pitch_x, o.y + trash_rows * pitch_y, o.z)});
  CManualTray::conf_load();
}

void CTrashTray::Begin() {
  conf_load();
  build();
  calc();
  rehash();
}

void CTrashTray::eXchng() {
  if (conf_ng_unattended()) return;
  ask_for_replacement(replace_request);
}
