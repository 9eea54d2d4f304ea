/*
 * Supplies pictures from a synthetic camera, a webcam or a vendor library behind one driver
 * interface, and wraps the chosen driver in a machine camera with a light and template training.
 * CZuCamera::Open has make_driver read the configuration and pick the driver; the scenario,
 * Capture and Train calls need that driver until Close deletes it. Vendor drivers are reached only
 * through cam_dll_table, whose index functions tell which device belongs to a role. pair_cameras
 * and scenario_exposure are helpers for those libraries. The synthetic cameras share one random
 * engine, guarded by its own mutex.
 */
#include "vision/zu_camera.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/paths.h"
#include "base/utils.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "store/config.h"
#include "vision/visiton_t.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <ctime>
#include <exception>
#include <mutex>
#include <random>
#include <utility>

// Its functions start out empty, and make_driver tests the two it needs before calling them.
cam_dll_table_t cam_dll_table;

// ---- the synthetic camera -------------------------------------------------------------------------------

namespace {

struct fake_cam_engine {
  std::mutex lock;
  std::mt19937 rng;  // the default seed, never reseeded
};
// The engine is built on first use and shared by all synthetic cameras, so two of them take turns
// drawing from one sequence.
fake_cam_engine& fake_cam_rng() {
  static fake_cam_engine engine;
  return engine;
}

// A uniform integer in [low, high] by buckets of equal size: a draw in the incomplete last bucket
// is drawn again, so that every value is as likely and the sequence does not depend on the
// standard library's distribution.
int draw_uniform(std::mt19937& rng, int low, int high) {
  // Needs high >= low. For -6 to 6, n is 13 and the bucket 330382099; draws from 4294967287
  // upwards are repeated. A draw of 2000000000 falls into bucket 6 and gives 0.
  const std::uint32_t n = static_cast<std::uint32_t>(high - low + 1);
  const std::uint32_t bucket = 4294967295u / n;
  std::uint32_t value = 0;
  do value = static_cast<std::uint32_t>(rng());
  while (value >= n * bucket);
  return static_cast<int>(value / bucket) + low;
}

}  // namespace

cv::Mat CFakeCam::Capture() {
  cv::Mat picture(512, 512, CV_8UC3, cv::Scalar(255, 255, 255));
  int angle = 0;
  int dx = 0;
  int dy = 0;
  {
    fake_cam_engine& engine = fake_cam_rng();
    const std::lock_guard<std::mutex> hold(engine.lock);
    // These two results are dropped, but they advance the engine; without them the angles and
    // offsets that follow would change. The order of the other three, angle, dy, dx, fixes the
    // sequence just as much.
    draw_uniform(engine.rng, -6, 6);
    draw_uniform(engine.rng, -6, 6);
    angle = draw_uniform(engine.rng, -20, 20);
    dy = draw_uniform(engine.rng, -6, 6);
    dx = draw_uniform(engine.rng, -6, 6);
  }
  // Drawn outside the lock, since the picture is local. At 20 degrees and 6 pixels off centre the
  // square reaches about 88 pixels from the middle, well inside the 512-pixel picture.
  fill_dark_square(picture, cv::RotatedRect(cv::Point2f(256.0f + dx, 256.0f + dy), cv::Size2f(128.0f, 128.0f),
                                            static_cast<float>(angle)));
  return picture;
}

// ---- the webcam -----------------------------------------------------------------------------------------

int CWebcam::Open() {
  // The video devices of this system are V4L2's; OpenCV's search through every other back end
  // (FireWire, GStreamer, ...) would only find the same device slower.
  m_capture.open(0, cv::CAP_V4L2);
  return m_capture.isOpened() ? 0 : -1;
}

int CWebcam::Close() {
  m_capture.release();
  return 0;
}

cv::Mat CWebcam::Capture() {
  if (!m_capture.isOpened()) BOT_THROW(BE_GENERIC, "webcam is not opened.");
  cv::Mat frame;
  m_capture.read(frame);
  return frame;
}

// ---- what the vendor libraries share ---------------------------------------------------------------------

int scenario_exposure(const std::string& scenario) {
  using exposure_option = std::int32_t (*)();
  // The table holds functions, not values, so each call reads the option as it stands then. A new
  // scenario needs a row here, or its exposure lookup raises.
  static constexpr std::pair<const char*, exposure_option> exposures[] = {
      {"socket_cell", option_vision_scenario_socket_cell_et_value},
      {"identity", option_vision_scenario_identity_et_value},
      {"footprint", option_vision_scenario_footprint_et_value},
      {"output_cell", option_vision_scenario_output_cell_et_value},
      {"input_cell", option_vision_scenario_input_cell_et_value},
      {"ref_point", option_vision_scenario_ref_point_et_value},
      {"bare_nozzle", option_vision_scenario_bare_nozzle_et_value},
      {"ng_corner", option_vision_scenario_ng_corner_et_value},
      {"rally_point", option_vision_scenario_rally_point_et_value},
      {"cpk_mark", option_vision_scenario_cpk_mark_et_value},
  };
  for (const auto& [name, option] : exposures)
    if (scenario == name) return option();
  BOT_THROW(BE_GENERIC, translate_str("No such scenario."));
}

// The word "empty" is meant for log lines; role_sn returns no value instead, so callers can tell a
// missing camera from a serial number.
std::string paired_sn(const std::optional<found_camera>& role) { return role ? role->sn : "empty"; }

std::optional<int> role_index(const std::optional<found_camera>& role) {
  return role ? std::optional<int>(role->index) : std::nullopt;
}

std::optional<std::string> role_sn(const std::optional<found_camera>& role) {
  return role ? std::optional<std::string>(role->sn) : std::nullopt;
}

void pair_cameras(const std::vector<found_camera>& found, camera_pairing& pairing) {
  const std::string carried_sn = conf_camera_carried_sn();
  const std::string fixed_sn = conf_camera_fixed_sn();
  if (found.size() > 2) {
    BOT_LOG(info) << fmt::format("configured camera carried({}), fixed({}).", carried_sn, fixed_sn);
    for (const found_camera& camera : found) {
      // The two tests are independent and the loop runs to the end, which is why a later camera
      // with the same serial number replaces an earlier one.
      BOT_LOG(info) << fmt::format("pairing id({}), sn({})", camera.index, camera.sn);
      if (camera.sn == carried_sn) pairing.carried = camera;
      if (camera.sn == fixed_sn) pairing.fixed = camera;
    }
  } else if (found.size() == 2) {
    for (std::size_t carried = 0; carried < 2; ++carried) {
      if (found[carried].sn != carried_sn) continue;
      pairing.carried = found[carried];
      // 1 - carried is the other of the two: 0 gives 1 and 1 gives 0. The configured fixed serial
      // number is not consulted, so a replaced fixed camera is still paired.
      pairing.fixed = found[1 - carried];
      break;
    }
  } else if (found.size() == 1) {
    if (found[0].sn == carried_sn) pairing.carried = found[0];
    else pairing.fixed = found[0];
  }
  BOT_LOG(info) << fmt::format("carried_camera_sn: {}", paired_sn(pairing.carried));
  BOT_LOG(info) << fmt::format("fixed_camera_sn: {}", paired_sn(pairing.fixed));
}

// ---- machine cameras -------------------------------------------------------------------------------------

CZuCamera::CZuCamera(const camera_wiring& wiring) : m_wiring(wiring), m_name(wiring.name) {}

CZuCamera::~CZuCamera() = default;

// The size is checked before the kind, so even a fake or webcam setup, which does not use it,
// needs a valid one. Separators are not merged: "640x480" gives two pieces, while "640 x 480"
// gives four and is refused.
std::unique_ptr<IAdvCam> CZuCamera::make_driver() {
  std::vector<std::string> pieces;
  const std::string size = m_wiring.size();
  boost::split(pieces, size, boost::is_any_of("xX "));
  if (pieces.size() != 2) BOT_THROW(BE_GENERIC, "abnormal camera size.");
  const std::int32_t width = conv::stoi(pieces[0]);
  const std::int32_t height = conv::stoi(pieces[1]);
  // A negative number would reach the vendor drivers as a picture of four billion pixels a line.
  if (width < 0 || height < 0) BOT_THROW(BE_GENERIC, "abnormal camera size.");

  const std::string kind = m_wiring.kind();
  if (kind == "webcam") return std::make_unique<CWebcam>();
  if (kind == "fake") return std::make_unique<CFakeCam>();
  if (kind != "usb") BOT_THROW(BE_GENERIC, translate_format(m_wiring.kind_error, {kind}));

  // The wiring's member pointer selects carried_index or fixed_index, so one piece of code serves
  // both roles.
  const auto& index_of = cam_dll_table.*m_wiring.index;
  if (!index_of || !cam_dll_table.new_camera) BOT_THROW(BE_GENERIC, "camera dll is not found.");
  // Without a paired device any index would open some other camera, or the other role's.
  const std::optional<int> index = index_of();
  if (!index) BOT_THROW(BE_GENERIC, fmt::format("{} camera is not paired with a connected camera.", m_name));
  // The table hands over a raw pointer; wrapping it at once makes this camera its owner.
  return std::unique_ptr<IAdvCam>(
      cam_dll_table.new_camera(*index, static_cast<unsigned>(width), static_cast<unsigned>(height)));
}

int CZuCamera::Open() {
  // A second driver would leave the first one's device open.
  if (m_driver) return 0;
  // If make_driver raises, m_driver stays null and the next Open starts from the beginning.
  m_driver = make_driver();
  m_driver->Open();
  return 0;
}

int CZuCamera::Close() {
  if (!m_driver) return 0;
  m_driver->Close();
  m_driver.reset();
  return 0;
}

int CZuCamera::UseScenario(const std::string& scenario) {
  if (!m_driver) BOT_THROW(BE_GENERIC, fmt::format("{} camera is not open.", m_name));
  return m_driver->UseScenario(scenario);
}

// A reading other than 1 counts as off.
bool CZuCamera::IsLightOn() { return comizoa_read_output(m_wiring.light_output()) == 1; }

int CZuCamera::Light(bool on) {
  // Compares with the output as read from the card, not with a remembered state, so a change made
  // elsewhere is noticed.
  if (IsLightOn() == on) return 0;
  return api_comizoa._cmmDoPutOne(m_wiring.light_output(), on ? 1 : 0);
}

// The camera must be open. The target is changed last, so an error in capturing, cropping or
// writing the debug pictures leaves the old template in place.
int CZuCamera::Train(const std::shared_ptr<visiton_t>& target, int width, int height) {
  if (!m_driver) BOT_THROW(BE_GENERIC, fmt::format("{} camera is not open.", m_name));
  const cv::Mat picture = m_driver->Capture();
  cv::Mat grey;
  try {
    if (picture.channels() > 1) cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    else grey = picture;
  } catch (const std::exception& e) {
    // A failed conversion is only logged here. If grey is still empty, cropping a positive size
    // from it raises, so no template is set.
    BOT_LOG(error) << e.what();
  } catch (...) {
    BOT_LOG(error) << "~";
  }
  // The template is kept long after this picture; its own copy holds only its pixels.
  const cv::Mat templ = grey(cv::Rect((grey.cols - width) / 2, (grey.rows - height) / 2, width, height)).clone();
  if (conf_logger_severity() == 0) {
    // The names count whole seconds, so two trainings within the same second write to the same
    // files.
    const std::string seconds = std::to_string(static_cast<long long>(std::time(nullptr)));
    cv::imwrite((path_output() / (seconds + ".capture.jpg")).string(), grey);
    cv::imwrite((path_output() / (seconds + ".templ.jpg")).string(), templ);
  }
  target->set_template(templ);
  return 0;
}
