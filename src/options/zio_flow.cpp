#include "options/zio_flow.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace {

using kind_table = std::array<std::pair<std::uint32_t, std::string_view>, 3>;

constexpr kind_table input_kinds{{{ZIO_IN_TRAY, "Tray"}, {ZIO_IN_TAPE, "TapeIn"}, {ZIO_IN_TUBE, "TubeIn"}}};
constexpr kind_table output_kinds{{{ZIO_OUT_TRAY, "Tray"}, {ZIO_OUT_TAPE, "TapeOut"}, {ZIO_OUT_TUBE, "TubeOut"}}};

std::optional<std::string_view> kind_name(const kind_table& table, std::uint32_t code) {
  for (const auto& [kind, name] : table)
    if (kind == code) return name;
  return std::nullopt;
}

std::uint32_t kind_code(const kind_table& table, std::string_view name, std::uint32_t otherwise) {
  for (const auto& [kind, kind_name] : table)
    if (kind_name == name) return kind;
  return otherwise;
}

}  // namespace

std::string zio_flow_name(std::uint32_t code) {
  const auto input = kind_name(input_kinds, code & 0xFFFFu);
  const auto output = kind_name(output_kinds, code & 0xFFFF0000u);
  if (!input || !output) return "Tray-to-Tray";
  return std::string(*input) + "-to-" + std::string(*output);
}

// The last "-to-" with a character on either side of it divides the name. Read on every look at
// the flow option, so the halves are views of the name.
std::uint32_t zio_flow_code(const std::string& name) {
  constexpr std::string_view divider = "-to-";
  const std::string_view text(name);
  if (text.size() > divider.size() + 1) {
    const std::size_t at = text.rfind(divider, text.size() - divider.size() - 1);
    if (at != std::string_view::npos && at > 0)
      return kind_code(input_kinds, text.substr(0, at), ZIO_IN_TRAY) |
             kind_code(output_kinds, text.substr(at + divider.size()), ZIO_OUT_TRAY);
  }
  return kind_code(input_kinds, text, 0) | kind_code(output_kinds, text, 0);
}
