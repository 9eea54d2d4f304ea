// The footprint check of the automatic run: every loaded nozzle is brought over the fixed camera
// and one vision job per nozzle is queued without waiting; the placing into a socket later waits
// for its nozzle's job only, and turns the answer into a placement correction or a rejection. Too
// many failed answers in a row end the run. Also the nozzle angle check every pick and place of
// the run makes.
//
// Runs on the job thread; the jobs are processed by the vision queue's worker, which wakes the
// waiters of its result condition.
#pragma once

#include "base/zu_point.h"

#include <atomic>
#include <map>
#include <memory>

class CZuNozzle;
struct vision_job;

namespace brave {

// The footprint correction of one part: the offset to add to the socket's position (mm, z 0),
// the absolute nozzle angle to place at (degrees), and whether the part passed.
struct place_correction_t {
  zu_point_t offset;
  double angle = 0;
  bool pass = true;
};

// An extra footprint offset of a nozzle, added in vision mode 1.
struct footprint_extra_offset {
  double x = 0;
  double y = 0;
  double a = 0;
  bool pass = true;
};

// The job last queued per nozzle id; emptied at every run start.
inline std::map<int, std::shared_ptr<vision_job>> footprint_jobs;
// Vision mode 1's extra offsets per nozzle id; a nozzle without one is corrected by nothing.
inline std::map<int, footprint_extra_offset> footprint_extra_offsets;
// Failed footprint answers in a row, over runs.
inline std::atomic<int> vj_ng_in_row{0};

// Every nozzle to angle 0, the footprint scenario, then per loaded nozzle: over the fixed camera,
// lit and settled, one job queued for its part (the light off after it with automatic_lighting
// "flash").
void f_do_vision_check();
// The nozzle's job once processed, or empty when none was queued for it. BE_VISION "Vision job {1}
// not ready, after 10 seconds." when it is not processed within 10 seconds of the call.
std::shared_ptr<vision_job> f_vision_result(int nozzle_id);
// The passing zero correction without option automatic_vision or a job; else the job shown, its
// error 1 raised (BE_GENERIC, its text), the failures in a row counted, and the correction: the
// pixel offset turned into millimetres by the footprint target's scale and negated, at the job's
// angle (in mode 1 the nozzle's extra offset added and its pass required too).
place_correction_t f_vision_correction(int nozzle_id);
// Counts a failed answer, resets at a passing one; BE_VISION "Continious VJ NGs." (and back to 0)
// when max_vj_ng are reached. A max_vj_ng of 0 or less switches the limit off.
void f_check_continuous_vj_ng(const vision_job& job);
// Waits for the nozzle's turn; an angle off the wanted one is corrected once, with a warning.
void f_ensure_nozzle_angle(const std::shared_ptr<CZuNozzle>& nozzle, double angle);

}  // namespace brave
