// The vision object: the machine's one point of control for its sight. It holds the current
// scenario (the camera that takes the pictures and the vision target that gives template and
// scale), switches scenarios, runs the live view, calculates through vision jobs, trains templates
// and publishes its state and results through its VISION_SIG signal.
//
// Threads: callers come from the GUI thread, the API server thread, the job thread and the
// detached threads of UseScenarioAsync; the live view's ticks run on the shared I/O service.
// Locks, in the only order they may be taken: m_scenario_lock, m_timer_lock, m_image_lock,
// m_template_lock. The weak camera and target are read without a lock; they are written only
// under the scenario lock. Slots of the signals run on the raising thread under the raiser's
// locks and must not call back into the vision object. Message boxes go through the notifier
// after every lock is released.
#pragma once

#include "machine/backend.h"
#include "vision/zu_vp.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/signal.hpp>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class CZuCamera;
class visiton_t;

enum VISION_SIG : int {
  VISION_SIG_PICTURES = 0,
  VISION_SIG_RESULT = 1,
  VISION_SIG_STATE = 2,
};

class CZuVision : public CBackEnd<VISION_SIG>, public std::enable_shared_from_this<CZuVision> {
public:
  enum SCENARIO : int {
    none = 0,
    ng_corner = 1,
    rally_point = 2,
    identity = 3,
    footprint = 4,
    socket_cell = 5,
    input_cell = 6,
    output_cell = 7,
    ref_point = 8,
    bare_nozzle = 9,
    cpk_mark = 10,
  };

  struct Ack {
    double x = 0;
    double y = 0;
    double a = 0;
    double q = 0;
    bool r = false;
  };

  // The live view's period, from the re-arming of one tick to the next.
  static constexpr std::chrono::milliseconds live_period{66};
  // How long a calculation waits for its job at most.
  static constexpr std::chrono::seconds job_wait{10};

  CZuVision() = default;
  ~CZuVision() override = default;

  // Full switch: reset, target and camera of the scenario, live view armed, light on, state
  // published. BE_GENERIC "no such scenario" outside 0 to 10, after the reset. 0.
  int UseScenario(SCENARIO s);
  // UseScenario on a detached thread that keeps the object alive and logs what it raises. 0.
  int UseScenarioAsync(SCENARIO s);
  // Target and camera only; the live view and the light stay as they are.
  void SwitchScenario(SCENARIO s);
  // Scenario none and reset: no camera, target or live picture, the light off, the live view
  // stopped, the idle state published.
  void Mute();
  int Close();
  std::optional<SCENARIO> CurrentScenario();

  // The conversions need the current target: BE_GENERIC "no vision target is selected." without one.
  int PixelToMm(const cv::Point2d& pixels, cv::Point2d& mm);
  int UseRatio(double x, double y);
  int GetRatio(std::pair<double, double>& scale);
  void UseSize(int width, int height) { m_image_size = {width, height}; }
  void UseTemplateSize(int width, int height) { m_template_size = {width, height}; }
  std::pair<int, int> TemplateSize() const { return m_template_size; }

  // ---- calculations: a picture of the scenario's camera sent as a vision job and waited for.
  // BE_VISION "vj==0" at once without camera, target or open driver; "Vision job <id> not ready."
  // when the job does not come back within job_wait; a failed job publishes its result and then
  // raises "vj->error != VJ_OK, " and its error text.
  int Calc(cv::Point2d& offset, double& a, bool& r, double& q, std::int64_t id);
  Ack CalcAck(std::int64_t id);
  // The picture as taken, then a new one turned by 180 degrees; the same template and id.
  std::pair<Ack, Ack> Calc_180(std::int64_t id);
  int CalcWithScenario(SCENARIO s, double& x, double& y, double& a, double& q, bool& r, std::int64_t id);
  // The queued job, or empty without camera, target or open driver; does not wait.
  std::shared_ptr<vision_job> QueueJob(std::int64_t id);
  // A waited-for job's pictures and result on the window side; nothing while the live view is armed,
  // and nothing but a log record for an empty job.
  void ShowJob(const std::shared_ptr<vision_job>& job);

  // ---- live view, pictures and training
  cv::Mat GetImage();
  cv::Mat GetTemplate();
  std::optional<cv::Mat> PeekImage() const { return m_image; }
  std::optional<cv::Mat> PeekTemplate() const { return m_template; }
  std::weak_ptr<visiton_t> GetVisiton() const { return m_visiton; }
  // 0 when the camera trained the target's template; -1 (with a notified message, which also goes
  // to *failure when given) otherwise.
  int Train(std::string* failure = nullptr);

private:
  using job_maker = std::function<std::shared_ptr<vision_job>(std::int64_t)>;
  using picture_transform = std::function<cv::Mat(const cv::Mat&)>;

  void Reset();
  void UseVisiton(SCENARIO s);
  void UseCamera(SCENARIO s);
  void LightOn();
  void LightOff();
  void PublishState();
  void PublishResult(const std::string& text);
  void StartLive();
  void ArmTimer();
  void OnLiveTimer(const boost::system::error_code& result);
  std::shared_ptr<visiton_t> target_or_raise(const char* check_line);

  std::shared_ptr<vision_job> MakeJob180(std::int64_t id, const picture_transform& transform);
  Ack CalcJob(const job_maker& maker, std::int64_t id);
  // The job's answer once processed; nothing for an empty job.
  std::optional<vision_job> WaitJob(const std::shared_ptr<vision_job>& job);

  std::pair<int, int> m_template_size{128, 128};
  std::pair<int, int> m_image_size{512, 512};
  std::weak_ptr<CZuCamera> m_camera;
  std::weak_ptr<visiton_t> m_visiton;
  std::string m_name;
  std::optional<cv::Mat> m_image;
  std::optional<cv::Mat> m_template;
  std::optional<SCENARIO> m_current;
  std::shared_ptr<boost::asio::steady_timer> m_timer;
  std::mutex m_image_lock;
  std::mutex m_template_lock;
  std::mutex m_scenario_lock;
  std::mutex m_timer_lock;
};

// The scenario's name, empty outside 0 to 10; the scenario of a name, none for any other text.
std::string scenario_name(int s);
CZuVision::SCENARIO scenario_from_name(const std::string& name);

// Raised by every target switch with the new scenario.
extern boost::signals2::signal<void(CZuVision::SCENARIO)> sig_vision_scenario;
// Raised by the live view with every picture: the picture, the template, the scale (1, 1 without
// a target). The arguments are the vision object's own, valid during the call only.
extern boost::signals2::signal<void(const cv::Mat&, const cv::Mat&, const cv::Point2d&)> sig_vision_image;
// Raised when the live view stops by itself.
extern boost::signals2::signal<void()> sig_vision_live_stopped;
