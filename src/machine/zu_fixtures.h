// The fixtures, small machine objects that mainly hold taught positions: the fixer (a medium whose
// cells mirror the sockets of the configured socket layout), the gate guard (a medium with the one
// cell "checkpoint") and the capability mark (one taught point under "cpk_mark.ord").
//
// Built and loaded by the machine aggregate during a build or reload, while nothing else uses them;
// read afterwards by the teaching windows and the scripts like any medium.
#pragma once

#include "base/zu_point.h"
#include "machine/zio.h"

#include <boost/signals2/signal.hpp>

// A medium with no heights, waits, gaps or angles of its own: every one is 0.
class CZuFixture : public CZio {
public:
  using CZio::CZio;
  double z_limit() override { return 0.0; }
  double z_place_wait() override { return 0.0; }
  double z_pick_wait() override { return 0.0; }
  double z_place_gap() override { return 0.0; }
  double z_pick_gap() override { return 0.0; }
  double Pick_Angle() override { return 0.0; }
  double Place_Angle() override { return 0.0; }
};

class CZuFixer : public CZuFixture {
public:
  CZuFixer() : CZuFixture("Fixer", "Fixer") {}
  // One taught cell per socket of the layout that option machine_io_model names.
  void conf_load() override;
};

class CZuGateguard : public CZuFixture {
public:
  CZuGateguard() : CZuFixture("Gateguard", "Gateguard") {}
  // The one taught cell "checkpoint".
  void conf_load() override;
};

class CCpkMark : public zu_point_t {
public:
  CCpkMark() = default;
  CCpkMark(const CCpkMark&) = delete;
  CCpkMark& operator=(const CCpkMark&) = delete;

  // Reads the point of "cpk_mark.ord" ("0 0 0" when nothing is stored); a text that does not parse
  // leaves the point as it was and lets the parser's error out.
  void load();

  boost::signals2::signal<void()> sig;
};
