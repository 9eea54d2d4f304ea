#include "options/axis_ratio.h"

#include "base/debug.h"
#include "base/utils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <fmt/format.h>

#include <vector>

std::string axis_ratio_to_text(const axis_ratio_t& ratio) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", ratio.spd, ratio.acc, ratio.dec);
}

axis_ratio_t axis_ratio_from_text(const std::string& text) {
  std::vector<std::string> fields;
  boost::split(fields, text, boost::is_any_of(" \t"), boost::token_compress_on);
  if (fields.size() != 3) BOT_LOG_FROM(boost::log::trivial::fatal, "utils.cpp", 41) << "check vs.size() == 3 failed. ";
  if (fields.size() < 3) throw boost::bad_lexical_cast();
  return {strict_double(fields[0]), strict_double(fields[1]), strict_double(fields[2])};
}
