/*
 * Photographs emptied sockets and judges later, off the job thread, whether each was seen empty.
 * f_post_socket_jobs moves the camera, queues two vision jobs per socket and passes the pair to
 * f_socket_job_check, which posts the check to the I/O service. There a socket_check waits for the
 * identity job and then the socket-cell job, looking again by timer, and judges both answers. It
 * leaves a note on the site only when something failed, and lives as long as a pending timer
 * handler refers to it.
 */
#include "automatic/bnw_socket_check.h"

#include "automatic/brave_shared.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/locale.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "vision/zu_camera.h"
#include "vision/zu_vision.h"
#include "vision/zu_vp.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include <chrono>

namespace {

using clock_type = std::chrono::steady_clock;

// Granted anew to each of the two jobs, so one check can last about 20 s. At 20 ms between looks
// that is at most about 500 looks per job.
constexpr std::chrono::seconds job_wait{10};
constexpr std::chrono::milliseconds look_again{20};

// One socket's check while its waits go on: which job it waits for and until when.
class socket_check : public std::enable_shared_from_this<socket_check> {
public:
  // The site is null when the socket's owner is gone or is not a CZuDevice; the check still runs,
  // but its notes are dropped.
  explicit socket_check(std::shared_ptr<brave::socket_job> job)
      : m_job(std::move(job)),
        m_site(std::dynamic_pointer_cast<CZuDevice>(m_job->socket->GetZio().lock())),
        m_id(m_job->identity ? m_job->identity->id : m_job->socket->GetLastPayload()),
        m_timer(io_service_get()) {}

  // The object must already be owned by a shared_ptr, since look calls shared_from_this.
  void start() { wait_for(m_job->identity); }

private:
  bool waiting_identity() const { return m_waited == 0; }

  void wait_for(const std::shared_ptr<vision_job>& job) {
    m_waiting = job;
    m_deadline = clock_type::now() + job_wait;
    BOT_LOG(debug) << "wait for processed: " << m_id;
    look();
  }

  void look() {
    const auto queue = zu_procqueue();
    // The answer is tested before the deadline, so one found on a late look still counts. A
    // missing job or queue times out at once instead of after 10 s.
    if (m_waiting && queue && queue->answer_of(m_waiting).processed) {
      BOT_LOG(debug) << "there is the processed: " << m_id;
      return waited();
    }
    if (!m_waiting || !queue || clock_type::now() >= m_deadline) return timed_out();
    m_timer.expires_after(look_again);
    // The captured pointer keeps the object alive between looks. A cancelled timer reports an
    // error, and the check then ends without a judgement.
    m_timer.async_wait([self = shared_from_this()](const boost::system::error_code& result) {
      if (!result) self->look();
    });
  }

  void timed_out() {
    if (waiting_identity()) {
      BOT_LOG(error) << fmt::format("vision job {} not ready.", m_id);
      note("id: timed out;");
    } else {
      BOT_LOG(error) << translate_format("vision job {1} not ready.", {std::to_string(m_id)});
      note("skt: timed out;");
    }
    // A timeout does not end the check: after the identity job the socket-cell job is still waited
    // for, and judge runs in the end.
    waited();
  }

  void waited() {
    // The first wait to end, answered or not, starts the second; the second leads to the
    // judgement.
    if (m_waited++ == 0) return wait_for(m_job->socket_cell);
    judge();
  }

  void judge() {
    const auto identity = answer(m_job->identity);
    const auto cell = answer(m_job->socket_cell);
    const double id_threshold = conf_cv_identity_threshold();
    const double skt_threshold = conf_cv_socket_threshold();
    const auto verdict = brave::socket_check_note(identity, cell, id_threshold, skt_threshold);
    if (!verdict) return;
    note(verdict->text);
    const auto& job = verdict->of_identity ? m_job->identity : m_job->socket_cell;
    BOT_LOG(error) << (verdict->of_identity ? "id: " : "skt: ")
                   << fmt::format("{}: {}; {} <> thresholds: {}, {}", m_site ? m_site->ZioTag() : std::string(), m_job->socket->GetSlotName(),
                                  brave::f_vision_job_text(job), id_threshold, skt_threshold);
  }

  // A job never made, or never processed, keeps the defaults of a job: error 1, no text.
  static vision_job answer(const std::shared_ptr<vision_job>& job) {
    // Without a queue the job's own fields are read directly.
    const auto queue = zu_procqueue();
    if (!job) return vision_job{};
    return queue ? queue->answer_of(job) : *job;
  }

  void note(const std::string& text) {
    if (m_site) m_site->set_vision_readystatus(m_job->socket->GetSlotName(), text);
  }

  // Must stay the first member: members are initialised in the order of declaration, and m_site
  // and m_id are read through it.
  std::shared_ptr<brave::socket_job> m_job;
  std::shared_ptr<CZuDevice> m_site;
  std::int64_t m_id;
  boost::asio::steady_timer m_timer;
  std::shared_ptr<vision_job> m_waiting;
  clock_type::time_point m_deadline;
  // Waits ended so far: 0 during the identity wait, 1 during the socket-cell wait.
  int m_waited = 0;
};

std::shared_ptr<vision_job> queue_job(CZuVision& vision, CZuVision::SCENARIO scenario, std::int64_t id) {
  // The scenario is set on the vision object itself, so it must be switched before each job is
  // queued.
  vision.SwitchScenario(scenario);
  return vision.QueueJob(id);
}

void light_and_settle(CZuCamera& camera) {
  // Taken before the light is switched, so the time spent on the light counts towards the fixed
  // settling: of 100 ms, 30 ms spent there leave 70 ms to sleep.
  const auto t0 = clock_type::now();
  if (!camera.IsLightOn()) {
    camera.Light(true);
    sleep_for_unless_fake(std::chrono::milliseconds(conf_carried_camera_light_stable_time()));
  }
  sleep_for_unless_fake(t0 + std::chrono::milliseconds(conf_fixed_camera_stable_time()) - clock_type::now());
}

}  // namespace

namespace brave {

void f_post_socket_jobs(std::vector<std::shared_ptr<CSocket>> sockets) {
  if (sockets.empty()) return;
  const auto camera = zu_carried_camera();
  const auto vision = zu_vision();
  for (const auto& socket : sockets) {
    checkpoint_mark("vc_camera_to+");
    zu_head()->CameraTo(std::make_shared<zu_point_t>(socket->x, socket->y, socket->z), 0, axis_ratio_t(1.0, 0.8, 0.8));
    checkpoint_mark("vc_camera_to-");
    if (camera) light_and_settle(*camera);
    const std::int64_t id = socket->GetLastPayload();
    auto job = std::make_shared<socket_job>();
    job->socket = socket;
    // Without a vision object both jobs stay null; the check is posted all the same, times out at
    // once and leaves its notes.
    if (vision) {
      job->identity = queue_job(*vision, CZuVision::identity, id);
      job->socket_cell = queue_job(*vision, CZuVision::socket_cell, id);
    }
    f_socket_job_check(job);
    if (camera && conf_automatic_lighting() == "flash") camera->Light(false);
  }
}

void f_socket_job_check(const std::shared_ptr<socket_job>& job) {
  // The job is captured by value, so it outlives the caller's pointer.
  boost::asio::post(io_service_get(), [job] { std::make_shared<socket_check>(job)->start(); });
}

std::optional<socket_note> socket_check_note(const vision_job& identity, const vision_job& socket_cell,
                                             double identity_threshold, double socket_threshold) {
  // Both errors come before either quality, so a socket-cell error is reported ahead of a weak
  // identity. The qualities are tested in opposite directions, and a value equal to its threshold
  // passes. With thresholds 0.8 and 0.3, qualities 0.9 and 0.2 give no note, while 0.9 and 0.4
  // give the socket-cell note.
  if (identity.error != 0) return socket_note{"id: " + identity.error_string, true};
  if (socket_cell.error != 0) return socket_note{"skt: " + socket_cell.error_string, false};
  if (identity.q < identity_threshold) return socket_note{"id: not satisfied;", true};
  if (socket_cell.q > socket_threshold) return socket_note{"skt: not satisfied;", false};
  return std::nullopt;
}

std::string f_vision_job_text(const std::shared_ptr<vision_job>& job) {
  if (!job) return "empty job";
  return fmt::format("{}, {}, {}, {}, {}, {}, {}", job->x, job->y, job->a, job->q, job->r, job->error,
                     job->error_string);
}

}  // namespace brave
