// The speed-ratio triple: factors for speed, acceleration and deceleration that a move multiplies
// into the speed profile of its axis. A plain value; the motion options store and return it.
#pragma once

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
