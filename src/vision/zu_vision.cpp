/*
 * Switches between vision scenarios, each pairing a target with a camera, and runs the live view,
 * the measurements and the training on the current pair. A measurement captures a picture, makes a
 * job with the target's template and scale, waits for the queue and publishes the answer as a
 * signal. The live view is a chain of one-shot timers, each tick arming the next before it
 * captures. Camera and target are held weakly and looked up again at each use. Where locks are
 * nested, the order is scenario, timer, image, template; keep to it to avoid deadlocks.
 */
#include "vision/zu_vision.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/notifier.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "vision/visiton_t.h"
#include "vision/zu_camera.h"

#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sstream>
#include <thread>

boost::signals2::signal<void(CZuVision::SCENARIO)> sig_vision_scenario;
// Carries picture, template and scale. It is emitted from a live tick with the timer, image and
// template locks held, so slots should be brief and must not keep the references.
boost::signals2::signal<void(const cv::Mat&, const cv::Mat&, const cv::Point2d&)> sig_vision_image;
// Emitted when a live tick ends the chain, which includes a wait cancelled by a scenario switch; a
// new chain may already be running by then.
boost::signals2::signal<void()> sig_vision_live_stopped;

namespace {

enum class camera_role { none, carried, fixed };

// The target is a function rather than a pointer because bnw_visiton_init replaces the targets at
// run time; each switch looks up the one in force.
struct scenario_row {
  const char* name;
  camera_role camera;
  std::shared_ptr<visiton_t> (*target)();
};

// The row number is the SCENARIO value: scenario_of indexes with it and scenario_from_name casts
// it back. Rows must therefore stay in the order of the enumerators.
const scenario_row scenarios[] = {
    {"none", camera_role::none, nullptr},
    {"ng_corner", camera_role::carried, visiton_ng_corner},
    {"rally_point", camera_role::carried, visiton_rally_point},
    {"identity", camera_role::carried, visiton_identity},
    {"footprint", camera_role::fixed, visiton_footprint},
    {"socket_cell", camera_role::carried, visiton_socket_cell},
    {"input_cell", camera_role::carried, visiton_input_cell},
    {"output_cell", camera_role::carried, visiton_output_cell},
    {"ref_point", camera_role::carried, visiton_ref_point},
    {"bare_nozzle", camera_role::fixed, visiton_bare_nozzle},
    {"cpk_mark", camera_role::carried, visiton_cpk_mark},
};

// Raises for a number outside the table, whereas scenario_name answers the same number with an
// empty string.
const scenario_row& scenario_of(int s) {
  if (s < 0 || s >= static_cast<int>(std::size(scenarios))) BOT_THROW(BE_GENERIC, "no such scenario");
  return scenarios[s];
}

// What the windows show in place of a picture or a template that is not there.
cv::Mat placeholder(int side) { return cv::Mat(side, side, CV_8UC3, cv::Scalar(128, 0, 0)); }

std::string result_text(const vision_job& job) {
  std::ostringstream text;
  {
    // The archive is closed by its block before the text is taken. A reader must extract in this
    // order, x, y, a, r, q; Ack has q before r.
    boost::archive::text_oarchive archive(text);
    archive << job.x << job.y << job.a << job.r << job.q;
  }
  return text.str();
}

// The job's answer as the worker left it: read under the queue's result lock.
vision_job answer_of(const vision_job_p& job) {
  // Once the queue is gone, the job is copied directly, without a lock.
  if (const std::shared_ptr<CProcQueue> queue = zu_procqueue()) return queue->answer_of(job);
  return *job;
}

void notify_vision_error(const std::string& text) {
  notify_message(message_kind::error, "vision error", text);
}

}  // namespace

std::string scenario_name(int s) {
  return s >= 0 && s < static_cast<int>(std::size(scenarios)) ? scenarios[s].name : "";
}

// An unknown name gives none, so a caller cannot tell it from the name "none" itself.
CZuVision::SCENARIO scenario_from_name(const std::string& name) {
  for (int s = 0; s < static_cast<int>(std::size(scenarios)); ++s)
    if (name == scenarios[s].name) return static_cast<CZuVision::SCENARIO>(s);
  return CZuVision::none;
}

// ---- scenarios ---------------------------------------------------------------------------------------

int CZuVision::UseScenario(SCENARIO s) {
  const std::lock_guard lock(m_scenario_lock);
  // Comes first because it switches off the light of the camera still selected; after UseCamera
  // that camera would be out of reach.
  Reset();
  UseVisiton(s);
  UseCamera(s);
  // Under none the timer is armed too, but its first tick finds no camera and ends the chain.
  StartLive();
  LightOn();
  PublishState();
  // Set last, so a switch that raises leaves the earlier scenario recorded.
  m_current = s;
  return 0;
}

// Returns 0 before the switch has taken place, so the result says nothing about its success. The
// object must be owned by a shared pointer, or shared_from_this raises.
int CZuVision::UseScenarioAsync(SCENARIO s) {
  // The thread outlives the call: it keeps the object, and nobody is left to hear its failure.
  std::thread([self = shared_from_this(), s] {
    try {
      self->UseScenario(s);
    } catch (const botex& e) {
      BOT_LOG(error) << "UseScenarioAsync(" << s << "): " << botex_message(e);
    } catch (const std::exception& e) {
      BOT_LOG(error) << "UseScenarioAsync(" << s << "): " << e.what();
    }
  }).detach();
  return 0;
}

// Unlike UseScenario, this leaves the timer and the lights as they are. A live view already
// running goes on with the new camera, because each tick looks the camera up again.
void CZuVision::SwitchScenario(SCENARIO s) {
  const std::lock_guard lock(m_scenario_lock);
  UseVisiton(s);
  UseCamera(s);
  PublishState();
  m_current = s;
}

void CZuVision::Mute() {
  const std::lock_guard lock(m_scenario_lock);
  // Clears the template and announces none while the camera is still set; Reset then turns off its
  // light and lets it go. The state published afterwards has no target, no camera and a template
  // size of 0 x 0.
  UseVisiton(none);
  Reset();
  PublishState();
  m_current = none;
}

int CZuVision::Close() {
  Mute();
  return 0;
}

// Has no value until a first switch has completed, and waits while a switch is in progress.
std::optional<CZuVision::SCENARIO> CZuVision::CurrentScenario() {
  const std::lock_guard lock(m_scenario_lock);
  return m_current;
}

void CZuVision::Reset() {
  {
    const std::lock_guard lock(m_timer_lock);
    if (m_timer) {
      m_timer->cancel();
      // Cancelling cannot recall a tick that has already expired and is waiting for this lock; the
      // null pointer makes such a tick stop.
      m_timer.reset();
    }
  }
  // Must run before m_camera is released, since LightOff finds the lamp through it.
  LightOff();
  {
    const std::lock_guard lock(m_image_lock);
    m_camera.reset();
    m_image.reset();
  }
  m_name = "N/A";
  m_visiton.reset();
}

void CZuVision::UseVisiton(SCENARIO s) {
  const scenario_row& row = scenario_of(s);
  m_name = row.name;
  const std::shared_ptr<visiton_t> target = row.target ? row.target() : nullptr;
  m_visiton = target;
  {
    const std::lock_guard lock(m_template_lock);
    // A copy of its own, so the pictures handed to the windows share no pixels with the target.
    if (target) m_template = target->get_template().clone();
    else m_template.reset();
    // Train later cuts a template of this size. ShowJob and the live placeholder replace
    // m_template without touching it, so the size still belongs to the target.
    m_template_size = m_template ? std::make_pair(m_template->cols, m_template->rows) : std::make_pair(0, 0);
  }
  sig_vision_scenario(s);
}

void CZuVision::UseCamera(SCENARIO s) {
  // Held while the camera changes scenario: a live tick captures under the same lock, so it cannot
  // take a picture halfway through the change.
  const std::lock_guard lock(m_image_lock);
  const scenario_row& row = scenario_of(s);
  switch (row.camera) {
    case camera_role::none: m_camera.reset(); break;
    case camera_role::fixed: m_camera = zu_fixed_camera(); break;
    case camera_role::carried: m_camera = zu_carried_camera(); break;
  }
  if (const std::shared_ptr<CZuCamera> camera = m_camera.lock()) camera->UseScenario(row.name);
}

void CZuVision::LightOn() {
  if (const std::shared_ptr<CZuCamera> camera = m_camera.lock()) camera->Light(true);
}

void CZuVision::LightOff() {
  if (const std::shared_ptr<CZuCamera> camera = m_camera.lock()) camera->Light(false);
}

// Names and scale are sent only when both camera and target exist; otherwise they are "N/A" and 0.
// The reader must extract the fields in the order written here.
void CZuVision::PublishState() {
  const std::shared_ptr<CZuCamera> camera = m_camera.lock();
  const std::shared_ptr<visiton_t> target = m_visiton.lock();
  const bool present = camera && target;
  const std::string target_name = present ? target->name : "N/A";
  const std::string camera_name = present ? camera->Name() : "N/A";
  const auto scale = present ? target->get_scale() : std::make_pair(0.0, 0.0);
  std::ostringstream text;
  {
    boost::archive::text_oarchive archive(text);
    archive << present << target_name << camera_name << m_template_size.first << m_template_size.second
            << scale.first << scale.second;
  }
  sig(make_sig(VISION_SIG_STATE, 0, text.str()));
}

void CZuVision::PublishResult(const std::string& text) { sig(make_sig(VISION_SIG_RESULT, 0, text)); }

// The scale belongs to the target alone, so a missing camera is logged without raising, and only a
// missing target raises.
std::shared_ptr<visiton_t> CZuVision::target_or_raise(const char* check_line) {
  if (!m_camera.lock()) BOT_LOG(fatal) << "check pCamera failed. ";
  std::shared_ptr<visiton_t> target = m_visiton.lock();
  if (!target) {
    BOT_LOG(fatal) << "check pVisiton failed. ";
    BOT_THROW(BE_GENERIC, std::string(check_line) + ": no vision target is selected.");
  }
  return target;
}

int CZuVision::PixelToMm(const cv::Point2d& pixels, cv::Point2d& mm) {
  mm = target_or_raise("PixelToMm")->to_mm(pixels);
  return 0;
}

// The new scale also goes to the settings store, so it outlasts this run.
int CZuVision::UseRatio(double x, double y) {
  target_or_raise("UseRatio")->set_scale(x, y);
  return 0;
}

int CZuVision::GetRatio(std::pair<double, double>& scale) {
  scale = target_or_raise("GetRatio")->get_scale();
  return 0;
}

// ---- calculations ------------------------------------------------------------------------------------

std::shared_ptr<vision_job> CZuVision::MakeJob180(std::int64_t id, const picture_transform& transform) {
  const std::shared_ptr<CZuCamera> camera = m_camera.lock();
  const std::shared_ptr<visiton_t> target = m_visiton.lock();
  if (!camera || !target || !camera->Driver()) return nullptr;
  const cv::Mat picture = camera->Driver()->Capture();
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  if (transform) grey = transform(grey);
  return make_vision_job(grey, target->get_template(), target->get_scale(), m_name, target->name, id);
}

// A null job gives no value, while a missing queue or a wait longer than job_wait raises, so the
// caller can tell the two apart.
std::optional<vision_job> CZuVision::WaitJob(const std::shared_ptr<vision_job>& job) {
  if (!job) return std::nullopt;
  const std::shared_ptr<CProcQueue> queue = zu_procqueue();
  if (!queue || !queue->wait_processed(job, job_wait))
    BOT_THROW(BE_VISION, translate_format("Vision job {1} not ready.", {std::to_string(job->id)}));
  return queue->answer_of(job);
}

CZuVision::Ack CZuVision::CalcJob(const job_maker& maker, std::int64_t id) {
  if (!maker) throw std::bad_function_call();
  const std::optional<vision_job> done = WaitJob(maker(id));
  if (!done) BOT_THROW(BE_VISION, "vj==0");
  // Published before the error check, so listeners also receive the answer of a job that failed. A
  // job that timed out has raised earlier and publishes nothing.
  PublishResult(result_text(*done));
  if (done->error != VJ_OK) BOT_THROW(BE_VISION, "vj->error != VJ_OK, " + done->error_string);
  return {done->x, done->y, done->a, done->q, done->r};
}

// CalcAck raises on failure before anything is assigned, so the caller's variables then keep their
// values.
int CZuVision::Calc(cv::Point2d& offset, double& a, bool& r, double& q, std::int64_t id) {
  const Ack ack = CalcAck(id);
  offset = {ack.x, ack.y};
  a = ack.a;
  r = ack.r;
  q = ack.q;
  return 0;
}

CZuVision::Ack CZuVision::CalcAck(std::int64_t id) {
  return CalcJob([this](std::int64_t job_id) { return MakeJob180(job_id, {}); }, id);
}

// Takes two separate pictures, measuring the first as it is and the second turned by 180 degrees,
// both under the same id. If the first measurement raises, the second is not taken.
std::pair<CZuVision::Ack, CZuVision::Ack> CZuVision::Calc_180(std::int64_t id) {
  const auto with = [this](picture_transform transform) {
    // The transform is captured by value, because the returned maker runs after this lambda's
    // parameter is gone.
    return [this, transform](std::int64_t job_id) { return MakeJob180(job_id, transform); };
  };
  const Ack first = CalcJob(with([](const cv::Mat& picture) { return picture.clone(); }), id);
  const Ack second = CalcJob(with([](const cv::Mat& picture) {
                               cv::Mat turned;
                               // Flip code -1 mirrors both axes, a half turn without
                               // interpolation: in a 512 x 512 picture, pixel (10, 20) moves to
                               // (501, 491).
                               cv::flip(picture, turned, -1);
                               return turned;
                             }),
                             id);
  return {first, second};
}

int CZuVision::CalcWithScenario(SCENARIO s, double& x, double& y, double& a, double& q, bool& r, std::int64_t id) {
  // The scenario stays selected afterwards, with light and live view on, until another call
  // changes it.
  UseScenario(s);
  // The light and the camera settle.
  sleep_unless_fake(std::chrono::seconds(1));
  const Ack ack = CalcAck(id);
  x = ack.x;
  y = ack.y;
  a = ack.a;
  q = ack.q;
  r = ack.r;
  return 0;
}

// Does not wait for the answer; the caller passes the job to WaitJob or ShowJob, both of which
// accept null.
std::shared_ptr<vision_job> CZuVision::QueueJob(std::int64_t id) { return MakeJob180(id, {}); }

void CZuVision::ShowJob(const std::shared_ptr<vision_job>& job) {
  if (!job) {
    // QueueJob's answer without a camera or a target: there is nothing to show.
    BOT_LOG(warning) << "ShowJob: no job to show.";
    return;
  }
  {
    const std::lock_guard lock(m_timer_lock);
    // While the live view has a timer, its next tick would replace the shown picture, so the job
    // is turned away.
    if (m_timer) {
      BOT_LOG(warning) << "oops, timer is still on.";
      return;
    }
  }
  const vision_job shown = answer_of(job);
  {
    // Image lock before template lock, as in OnLiveTimer; the opposite order could deadlock with a
    // tick.
    const std::lock_guard image_lock(m_image_lock);
    m_image = shown.img;
    const std::lock_guard template_lock(m_template_lock);
    m_template = shown.templ;
    sig(make_sig(VISION_SIG_PICTURES, 0, ""));
  }
  PublishResult(result_text(shown));
}

// ---- live view and training ---------------------------------------------------------------------------

void CZuVision::StartLive() {
  const std::lock_guard lock(m_timer_lock);
  if (!m_timer) ArmTimer();
}

// Callers hold m_timer_lock, as StartLive and OnLiveTimer do, because m_timer is replaced here.
// Each timer fires once, so the live view lasts only as long as every tick arms another.
void CZuVision::ArmTimer() {
  // Replacing the timer releases the one before, which cancels its wait: a tick that ran only after
  // a scenario switch had armed its own ends that chain, so one chain of ticks is left.
  m_timer = std::make_shared<boost::asio::steady_timer>(io_service_get(), live_period);
  // The wait holds neither its timer nor a vision object that its owner has let go.
  m_timer->async_wait([weak = weak_from_this()](const boost::system::error_code& result) {
    if (const std::shared_ptr<CZuVision> self = weak.lock()) self->OnLiveTimer(result);
  });
}

void CZuVision::OnLiveTimer(const boost::system::error_code& result) {
  // Held through capture and display, so Reset waits for a running tick to finish before it lets
  // the camera go.
  std::unique_lock timer_lock(m_timer_lock);
  const auto stopped = [](const char* why) {
    BOT_LOG(debug) << why;
    sig_vision_live_stopped();
  };
  if (result) return stopped("this timer is cancelled.");
  if (!m_timer) return stopped("someone resets the timer.");
  const std::shared_ptr<CZuCamera> camera = m_camera.lock();
  if (!camera || !camera->Driver()) return stopped("no camera registered.");
  // Armed before the capture, so the period runs from the start of the tick and not from the end
  // of a slow capture.
  ArmTimer();

  // A failing camera ends the live view, never the program; the operator hears of it once every
  // lock is released.
  std::optional<std::pair<const char*, std::string>> failure;
  {
    // On failure m_image keeps the previous picture, which is then shown once more below.
    const std::lock_guard image_lock(m_image_lock);
    try {
      m_image = camera->Driver()->Capture();
    } catch (const botex& e) {
      failure.emplace("Progent/tx camera", botex_message(e));
    } catch (...) {
      // A camera library may let out anything: the tick runs on the shared I/O service, which it
      // must not leave.
      failure.emplace("Progent/tx camera failure.", current_failure_text().value_or("unknown exception"));
    }
  }
  if (failure) {
    BOT_LOG(error) << fmt::format("{}, {}", camera->Name(), failure->second);
    // Takes back the timer armed above. Its wait still calls OnLiveTimer, which then reports
    // through sig_vision_live_stopped that the view has ended.
    m_timer->cancel();
    m_timer.reset();
  }

  const std::shared_ptr<visiton_t> target = m_visiton.lock();
  const auto scale = target ? target->get_scale() : std::make_pair(1.0, 1.0);
  {
    const std::lock_guard image_lock(m_image_lock);
    const std::lock_guard template_lock(m_template_lock);
    // The placeholder is stored, so GetTemplate returns this 512-pixel picture from now on instead
    // of its own 128-pixel one.
    if (!m_template) m_template = placeholder(512);
    if (m_image) sig_vision_image(*m_image, *m_template, cv::Point2d(scale.first, scale.second));
  }
  timer_lock.unlock();
  if (failure) notify_message(message_kind::error, translate_str(failure->first), failure->second);
}

cv::Mat CZuVision::GetImage() {
  // The copy is made under the lock, so the caller's picture is independent of later ticks.
  const std::lock_guard lock(m_image_lock);
  return m_image ? m_image->clone() : placeholder(512);
}

cv::Mat CZuVision::GetTemplate() {
  const std::lock_guard lock(m_template_lock);
  return m_template ? m_template->clone() : placeholder(128);
}

// A missing camera or target gives -1, a notification and, if failure is not null, the text.
// Errors raised by the camera, such as one that is not open, pass through to the caller.
int CZuVision::Train(std::string* failure) {
  const auto fail = [failure](const char* text) {
    if (failure) *failure = text;
    notify_vision_error(text);
    return -1;
  };
  const std::shared_ptr<CZuCamera> camera = m_camera.lock();
  const std::shared_ptr<visiton_t> target = m_visiton.lock();
  if (!camera) return fail("oops, no camera registered.");
  if (!target) return fail("oops, no visiton registered.");
  const auto [width, height] = m_template_size;
  if (camera->Train(target, width, height) == 0) {
    const std::lock_guard lock(m_template_lock);
    // Refreshes the copy the windows show. The new template was cut to m_template_size, so that
    // size stays valid.
    m_template = target->get_template().clone();
    return 0;
  }
  BOT_LOG(error) << translate_str("train failed.");
  BOT_LOG(error) << translate_format("camera: {1}", {camera->Name()});
  BOT_LOG(error) << translate_format("visionee: {1}", {target->name});
  BOT_LOG(error) << translate_format("x: {1}", {std::to_string(width)});
  BOT_LOG(error) << translate_format("y: {1}", {std::to_string(height)});
  return fail("oops, failed to train.");
}
