#include "options/axis_ratio.h"

#include "base/debug.h"
#include "base/utils.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <fmt/format.h>

#include <array>
#include <string_view>

std::string axis_ratio_to_text(const axis_ratio_t& ratio) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", ratio.spd, ratio.acc, ratio.dec);
}

// Read at every rotation of a nozzle: the fields are views of the text, and only the first three
// are kept beside the count.
axis_ratio_read_t axis_ratio_read_text(const std::string& text) {
  constexpr std::string_view blanks = " \t";
  const std::string_view whole(text);
  std::array<std::string_view, 3> fields;
  std::size_t count = 0;
  for (std::size_t from = 0;;) {
    const std::size_t end = whole.find_first_of(blanks, from);
    if (count < fields.size()) fields[count] = whole.substr(from, end == std::string_view::npos ? end : end - from);
    ++count;
    if (end == std::string_view::npos) break;
    // A run of blanks divides like one; a run at the end leaves an empty last field.
    from = whole.find_first_not_of(blanks, end);
    if (from == std::string_view::npos) from = whole.size();
  }
  if (count != 3) BOT_LOG_FROM(boost::log::trivial::fatal, "utils.cpp", 41) << "check vs.size() == 3 failed. ";
  if (count < 3) throw boost::bad_lexical_cast();
  return {{strict_double(std::string(fields[0])), strict_double(std::string(fields[1])),
           strict_double(std::string(fields[2]))},
          count != 3};
}

axis_ratio_t axis_ratio_from_text(const std::string& text) { return axis_ratio_read_text(text).ratio; }
