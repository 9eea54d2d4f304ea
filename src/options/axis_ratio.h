// The speed-ratio triple: factors for speed, acceleration and deceleration that a move multiplies
// into the speed profile of its axis, and its text form, in which the motion options store it. A
// plain value; the text functions are stateless and callable from any thread.
#pragma once

#include <string>

struct axis_ratio_t {
  double spd = 1.0;
  double acc = 1.0;
  double dec = 1.0;

  constexpr axis_ratio_t() = default;
  constexpr explicit axis_ratio_t(double ratio) : spd(ratio), acc(ratio), dec(ratio) {}
  constexpr axis_ratio_t(double spd_ratio, double acc_ratio, double dec_ratio)
      : spd(spd_ratio), acc(acc_ratio), dec(dec_ratio) {}

  friend constexpr bool operator==(const axis_ratio_t&, const axis_ratio_t&) = default;
};

// "%.3f %.3f %.3f".
std::string axis_ratio_to_text(const axis_ratio_t& ratio);
// Three numbers separated by runs of blanks and tabs; each must be a number as a whole
// (boost::bad_lexical_cast otherwise). Another count of fields writes a fatal record; fewer than
// three are refused like an empty field.
axis_ratio_t axis_ratio_from_text(const std::string& text);
// The same read, telling whether it wrote the fatal record.
struct axis_ratio_read_t {
  axis_ratio_t ratio;
  bool logged = false;
};
axis_ratio_read_t axis_ratio_read_text(const std::string& text);
