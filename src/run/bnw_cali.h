// Calibration and automatic positioning: taught positions re-taught by the camera the head
// carries. The calibration run ("cali") walks the sockets of every site whose adapter belongs to
// the current project and the key cells of the inputs in use, centres the camera over each by
// vision and stores the head's x and y as the slot's new position; every slot's old and new
// position go into the result object cali_info, which is never cleared. The automatic-positioning
// run ("fancy_auto_pos") does the same to a list of slots the teaching windows pick, and keeps no
// result. The height calibration (bnw_everest) shares the result object's form and its slot step.
//
// Threads: the starters run on their caller's thread (API, Lua, GUI); the bodies on the job thread,
// which raises the signals; f_cali_info on any thread. A result object takes its own lock for
// every access, so a copy taken while the job thread writes is a whole one.
#pragma once

#include "vision/zu_vision.h"

#include <boost/signals2/signal.hpp>
#include <json/value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSlot;

// One result object of a run mode: {"begin", "end", "error", "error_message", "<tag>": {"<slot
// name>": entry}}. Starts null; nothing is ever removed from it.
class run_result {
public:
  Json::Value copy() const;
  // The top-level key.
  void set(const std::string& key, const Json::Value& value);
  // The slot's entry under its medium's tag, the other entries of the medium kept.
  void set_entry(const std::string& tag, const std::string& name, const Json::Value& entry);
  // "begin" or "end" := now, seconds since 1970 UTC.
  void stamp(const std::string& key);

private:
  mutable std::mutex m_mutex;
  Json::Value m_value;
};

// One slot's step into the result: {"error": "no_used"} for a switched-off slot, which the step
// does not touch; otherwise the measurement, then {"orig_ord", "new_ord", "delta"}. A botex of the
// measurement records {"error": "no_pass"} with the top-level "error" and "error_message" and goes
// on unchanged.
void f_measure_slot(run_result& result, const std::shared_ptr<CSlot>& slot, const std::function<void()>& measure);
// BE_NONERROR "User requested a stop" (logged at debug first) when the run-control word is
// BNW_PAUSE; a run mode asks it once per slot.
void f_stop_if_paused();

namespace cali {

// Raised by the calibration body as it begins and as it ends (also by an exception).
extern boost::signals2::signal<void()> sig_cali_start;
extern boost::signals2::signal<void()> sig_cali_stop;

// The centring gives up after this many pictures of one slot.
inline constexpr int center_iterations_max = 20;

// Job "cali" with the word BNW_RUN; false, the word untouched, while the machine is busy.
bool f_cali_start();
// A copy of the result object, null before the first run.
Json::Value f_cali_info();
// The calibration body: returns when every slot is done, else throws what ended it.
void _cali_loop_();
// Job "fancy_auto_pos" over the slots in their order with the scenario; refused (logged, nothing
// moved, the word untouched) while the machine is busy.
void f_fancy_auto_pos_start(const std::vector<std::shared_ptr<CSlot>>& slots, CZuVision::SCENARIO scenario);

}  // namespace cali
