#include "options/axis_ratio.h"

#include "base/debug.h"
#include "base/utils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/regex.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// One number as a whole, as a strict lexical cast takes it, but always read in the classic locale:
// the stored triples have a decimal point whatever the locale the translations install.
double triple_factor(const std::string& field) {
  static const boost::regex number(R"([+-]?(?:(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?|inf|infinity|nan(?:\(\w*\))?))",
                                   boost::regex::perl | boost::regex::icase);
  if (!boost::regex_match(field, number)) throw boost::bad_lexical_cast();
  errno = 0;
  const double value = strtod_l(field.c_str(), nullptr, classic_c_locale());
  if (errno == ERANGE && std::isinf(value)) throw boost::bad_lexical_cast();
  return value;
}

}  // namespace

std::string axis_ratio_to_text(const axis_ratio_t& ratio) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", ratio.spd, ratio.acc, ratio.dec);
}

axis_ratio_t axis_ratio_from_text(const std::string& text) {
  std::vector<std::string> fields;
  boost::split(fields, text, boost::is_any_of(" \t"), boost::token_compress_on);
  if (fields.size() != 3) BOT_LOG_FROM(boost::log::trivial::fatal, "utils.cpp", 41) << "check vs.size() == 3 failed. ";
  if (fields.size() < 3) throw boost::bad_lexical_cast();
  return {triple_factor(fields[0]), triple_factor(fields[1]), triple_factor(fields[2])};
}
