/*
 * Keeps a template picture and a pixel scale for each vision target, reading them from the
 * settings store on first use and writing them back when they are replaced. The process-wide map
 * hands out shared pointers through the generated accessors, and its mutex guards the map alone,
 * not the targets in it. A picture goes to the store as JPEG and then Base64 and comes back the
 * reverse way; the default template takes the same road. bnw_visiton_init must fill the map before
 * bnw_visiton_reload has anything to load.
 */
#include "vision/visiton_t.h"

#include "base/debug.h"
#include "base/model.h"
#include "base/utils.h"
#include "options/labeled_keys.h"
#include "store/settings.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <map>
#include <mutex>
#include <vector>

namespace {

std::mutex visiton_lock;
std::map<std::string, std::shared_ptr<visiton_t>> visiton_map;

// JPEG loses detail, so a picture set in memory and the same picture decoded later from the store
// can differ slightly in their pixel values.
std::string jpeg_base64(const cv::Mat& image) {
  std::vector<uchar> file;
  cv::imencode(".jpg", image, file);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

// The placeholder a fresh machine works with: the square the synthetic camera shows, upright.
const std::string& default_template_text() {
  static const std::string text = [] {
    cv::Mat picture(180, 180, CV_8UC3, cv::Scalar(255, 255, 255));
    // Half a side is 64, so the square spans 16 to 144 on both axes of the 180-pixel picture.
    fill_dark_square(picture, cv::RotatedRect(cv::Point2f(80.0f, 80.0f), cv::Size2f(128.0f, 128.0f), 0.0f));
    return jpeg_base64(picture);
  }();
  return text;
}

// Even a lookup needs the lock, because operator[] inserts an empty entry for an unknown name;
// bnw_visiton_reload skips such entries.
std::shared_ptr<visiton_t> visiton_entry(const std::string& name) {
  const std::lock_guard<std::mutex> hold(visiton_lock);
  return visiton_map[name];
}

}  // namespace

void fill_dark_square(cv::Mat& picture, const cv::RotatedRect& square) {
  std::array<cv::Point2f, 4> corners;
  // The corners come in order around the rectangle, which is what fillConvexPoly needs to see a
  // convex outline.
  square.points(corners.data());
  std::array<cv::Point, 4> polygon;
  for (std::size_t i = 0; i < corners.size(); ++i) polygon[i] = cv::Point(cvRound(corners[i].x), cvRound(corners[i].y));
  cv::fillConvexPoly(picture, polygon.data(), static_cast<int>(polygon.size()), cv::Scalar(10, 10, 10), cv::LINE_8, 0);
}

visiton_t::visiton_t(std::string target_name) : name(std::move(target_name)) {}

std::string visiton_t::template_key() const { return join_with_dot({"visiton", name}); }

std::string visiton_t::scale_key() const { return fmt::format("{}.{}", name, "scale"); }

const cv::Mat& visiton_t::get_template() {
  if (!m_template) load_template();
  return *m_template;
}

void visiton_t::set_template(const cv::Mat& image) {
  // The member changes before the encoding, so an image that cannot be encoded raises with the
  // store untouched but the new picture already in use.
  m_template = image;
  set_labeled_string(template_key(), jpeg_base64(image));
}

std::pair<double, double> visiton_t::get_scale() {
  if (!m_scale) load_scale();
  return *m_scale;
}

void visiton_t::set_scale(double x, double y) {
  // Memory keeps the full precision: 0.01234 stays 0.01234 here but is stored as 0.012, which the
  // next load_scale then brings back.
  m_scale = std::make_pair(x, y);
  settings_set_string(scale_key(), fmt::format("{:.3f} {:.3f}", x, y));
}

// With a scale of (0.02, 0.03), an offset of (100, -50) pixels becomes (2, -1.5) mm; signs are
// kept.
cv::Point2d visiton_t::to_mm(const cv::Point2d& offset) {
  const auto [x, y] = get_scale();
  return {offset.x * x, offset.y * y};
}

void visiton_t::reload() {
  load_template();
  load_scale();
}

void visiton_t::load_scale() {
  const std::string text = settings_get_string(scale_key(), machine_facts().visiton_scale);
  std::vector<std::string> fields;
  // Adjacent separators are not merged: two blanks between the numbers give an empty second field,
  // which strict_double refuses.
  boost::split(fields, text, boost::is_any_of(" \t"));
  if (fields.size() < 2) throw boost::bad_lexical_cast();
  m_scale = std::make_pair(strict_double(fields[0]), strict_double(fields[1]));
}

void visiton_t::load_template() {
  const std::string bytes = base64_decode(get_labeled_string(template_key(), default_template_text()));
  // The codec refuses an empty buffer outright; no bytes are no picture either.
  const std::vector<uchar> file(bytes.begin(), bytes.end());
  const cv::Mat image = file.empty() ? cv::Mat() : cv::imdecode(file, cv::IMREAD_UNCHANGED);
  // An empty image also fills the optional, so get_template does not try the store again until a
  // reload.
  m_template = image;
  // The log below dereferences the scale. During a reload it still shows the earlier scale, since
  // load_scale runs afterwards.
  if (!m_scale) load_scale();
  BOT_LOG(debug) << "node: " << template_key() << "\n"
                 << "scale: " << m_scale->first << ", " << m_scale->second << "\n"
                 << "channels(): " << image.channels() << "\n"
                 << "step: " << image.step[0] << "\n"
                 << "depth(): " << image.depth() << "\n"
                 << "dims: " << image.dims << "\n"
                 << "rows: " << image.rows << "\n"
                 << "cols: " << image.cols << "\n";
}

void bnw_visiton_init() {
  const std::lock_guard<std::mutex> hold(visiton_lock);
#define VISITON_MAKE(target) visiton_map[#target] = std::make_shared<visiton_t>(#target);
  VISITON_TARGETS(VISITON_MAKE)
#undef VISITON_MAKE
}

void bnw_visiton_reload() {
  std::vector<std::shared_ptr<visiton_t>> targets;
  {
    // The reloads read the settings store; the map is not held across them.
    const std::lock_guard<std::mutex> hold(visiton_lock);
    // The copied pointers keep the targets alive even if visiton_clear empties the map during the
    // reloads.
    for (const auto& [name, target] : visiton_map) targets.push_back(target);
  }
  for (const auto& target : targets)
    if (target) target->reload();
}

void visiton_clear() {
  // Declared outside the locked block, so targets whose last owner was the map are destroyed after
  // the lock is released.
  std::map<std::string, std::shared_ptr<visiton_t>> gone;
  {
    const std::lock_guard<std::mutex> hold(visiton_lock);
    gone.swap(visiton_map);
  }
}

#define VISITON_DEFINE_ACCESSOR(target) \
  std::shared_ptr<visiton_t> visiton_##target() { return visiton_entry(#target); }
VISITON_TARGETS(VISITON_DEFINE_ACCESSOR)
#undef VISITON_DEFINE_ACCESSOR
