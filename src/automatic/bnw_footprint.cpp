/*
 * Photographs the parts on the nozzles in one sweep and evaluates the pictures later, part by
 * part. f_do_vision_check fills footprint_jobs by nozzle id; f_vision_correction, called when a
 * part is to be placed, waits for that entry through f_vision_result and turns the answer into an
 * offset, an angle and a pass flag. The sweep must therefore come before the placing. The counter
 * vj_ng_in_row links the answers of successive parts.
 */
#include "automatic/bnw_footprint.h"

#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/Parcel.h"
#include "machine/holder.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/axis_ratio.h"
#include "options/options.h"
#include "run/bnw.h"
#include "run/bnw_packconv.h"
#include "store/config.h"
#include "vision/visiton_t.h"
#include "vision/zu_camera.h"
#include "vision/zu_vision.h"
#include "vision/zu_vp.h"

#include <chrono>
#include <string>

namespace {

constexpr std::chrono::seconds footprint_wait{10};

void switch_to_footprint(CZuVision& vision) {
  if (vision.CurrentScenario() == CZuVision::footprint) return;
  BOT_LOG(debug) << "= switching scenario to footprint";
  vision.SwitchScenario(CZuVision::footprint);
  BOT_LOG(debug) << "= switched scenario to footprint";
}

// Over the fixed camera, lit and settled, counted from after the angle check.
void present_to_camera(const std::shared_ptr<CZuNozzle>& nozzle, CZuCamera& camera) {
  // The angle check after the move waits for the turn to end, so the part is at angle 0 before the
  // settling time starts.
  brave::checkpoint_mark("vc_camera_to+");
  zu_head()->CameraTo(std::make_shared<zu_point_t>(*nozzle), 0, axis_ratio_t{1.0, 0.8, 0.8});
  brave::checkpoint_mark("vc_camera_to-");
  brave::f_ensure_nozzle_angle(nozzle, 0.0);
  const auto t0 = std::chrono::steady_clock::now();
  if (!camera.IsLightOn()) {
    camera.Light(true);
    sleep_for_unless_fake(std::chrono::milliseconds(conf_fixed_camera_light_stable_time()));
  }
  // The light's wait counts towards the settling time: with 100 ms to settle and 60 ms spent on
  // the light, 40 ms remain.
  sleep_for_unless_fake(t0 + std::chrono::milliseconds(conf_fixed_camera_stable_time()) - std::chrono::steady_clock::now());
}

// The default entry passes with zero offsets, so a nozzle missing from the map is not rejected for
// it.
brave::footprint_extra_offset extra_offset_of(int nozzle_id) {
  const auto found = brave::footprint_extra_offsets.find(nozzle_id);
  return found == brave::footprint_extra_offsets.end() ? brave::footprint_extra_offset{} : found->second;
}

void log_failed(const vision_job& job) {
  BOT_LOG(warning) << "blind?? I couldn't find anything.";
  BOT_LOG(warning) << "angle: " << job.a;
  BOT_LOG(warning) << "module: " << job.module;
  BOT_LOG(warning) << "offset: " << job.x << job.y;
  BOT_LOG(warning) << "pass: " << job.r;
  BOT_LOG(warning) << "processed: " << job.processed;
  BOT_LOG(warning) << "quality: " << job.q;
}

}  // namespace

namespace brave {

void f_do_vision_check() {
  const scope_tracer tracer("brave::f_do_vision_check");
  const zu_nozzle_list nozzles = zu_nozzles();
  // Turns the empty nozzles too, and before the first move, so the turning overlaps the travel.
  for (const auto& nozzle : nozzles) nozzle->RotateZero();
  const auto vision = zu_vision();
  const auto camera = zu_fixed_camera();
  if (!vision || !camera) BOT_THROW(BE_VISION, "The machine has no fixed camera to check the footprints.");
  switch_to_footprint(*vision);
  for (const auto& nozzle : nozzles) {
    const auto part = nozzle->GetPayload();
    if (!part) continue;
    present_to_camera(nozzle, *camera);
    footprint_jobs[nozzle->GetNozzleId()] = vision->QueueJob(part->id());
    // With the light off again, present_to_camera lights it anew for the next loaded nozzle and
    // waits its stable time once more.
    if (conf_automatic_lighting() == "flash") camera->Light(false);
  }
}

std::shared_ptr<vision_job> f_vision_result(int nozzle_id) {
  const scope_tracer tracer("brave::f_vision_result");
  const auto found = footprint_jobs.find(nozzle_id);
  if (found == footprint_jobs.end() || !found->second) return nullptr;
  const auto& job = found->second;
  const auto queue = zu_procqueue();
  BOT_LOG(debug) << "wait for processed: " << nozzle_id;
  // A missing queue is reported like a timeout, so a caller that gets a job back can rely on the
  // queue being there.
  if (!queue || !queue->wait_processed(job, footprint_wait))
    BOT_THROW(BE_VISION, translate_format("Vision job {1} not ready, after 10 seconds.", {std::to_string(nozzle_id)}));
  BOT_LOG(debug) << "there is the processed: " << nozzle_id;
  return job;
}

place_correction_t f_vision_correction(int nozzle_id) {
  if (!conf_automatic_vision()) return {};
  const auto waited = f_vision_result(nozzle_id);
  if (!waited) return {};
  if (const auto vision = zu_vision()) vision->ShowJob(waited);
  const vision_job job = zu_procqueue()->answer_of(waited);
  // Raised before the failures are counted, so a job that ended in an error leaves vj_ng_in_row as
  // it was.
  if (job.error == 1) {
    BOT_LOG(error) << "vision error/string: " << job.error_string;
    BOT_THROW(BE_GENERIC, job.error_string);
  }
  f_check_continuous_vj_ng(job);
  BOT_LOG(debug) << "rs pass: " << job.r;
  BOT_LOG(debug) << "rs x: " << job.x;
  BOT_LOG(debug) << "rs y: " << job.y;
  BOT_LOG(debug) << "rs a: " << job.a;
  const bool mode_1 = option_automatic_vision_mode_value() == 1;
  // Outside mode 1 the neutral entry keeps the formula below the same and cannot fail the part.
  const footprint_extra_offset extra = mode_1 ? extra_offset_of(nozzle_id) : footprint_extra_offset{0, 0, 0, true};
  if (mode_1) {
    BOT_LOG(debug) << "svo pass: " << extra.pass;
    BOT_LOG(debug) << "svo x: " << extra.x;
    BOT_LOG(debug) << "svo y: " << extra.y;
    BOT_LOG(debug) << "svo a: " << extra.a;
  }
  // A failed part is told by the pass flag, not by an exception; the run ends here only through
  // the count above.
  if (!job.r || !extra.pass) {
    log_failed(job);
    return {zu_point_t{}, 0, false};
  }
  const cv::Point2d mm = visiton_footprint()->to_mm(cv::Point2d(job.x, job.y));
  // The offset is negated to move the part back: 0.12 mm measured in x with an extra of 0.02 gives
  // -0.10. The angles are added: 1.5 and 0.5 give 2.0.
  return {zu_point_t{-mm.x + extra.x, -mm.y + extra.y, 0}, job.a + extra.a, true};
}

void f_check_continuous_vj_ng(const vision_job& job) {
  const int in_row = job.r ? (vj_ng_in_row = 0) : ++vj_ng_in_row;
  const int limit = conf_max_vj_ng();
  // Without a limit every answer, a passing one too, would end the run.
  if (limit <= 0 || in_row < limit) return;
  // The counter outlives the run, so it is cleared before the throw; otherwise the first failure
  // of the next run would end that one as well. With a limit of 3, two failures pass and the third
  // ends the run.
  vj_ng_in_row = 0;
  BOT_THROW(BE_VISION, translate_str("Continious VJ NGs."));
}

void f_ensure_nozzle_angle(const std::shared_ptr<CZuNozzle>& nozzle, double angle) {
  smoking::f_check_nozzle_angle(nozzle, angle);
}

}  // namespace brave
