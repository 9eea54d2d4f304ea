/*
 * Shows the pictures, target state and results of a vision object in a dialog and lets the
 * operator teach pattern size and scale. Notifications and live pictures reach the panel through
 * callbacks, which store the newest data under m_lock and post the window a message; the message
 * handlers take the data out and fill the controls, so the callbacks touch no control. The buttons
 * go the other way: they check the edits and call the vision object, which is fetched anew through
 * Object() and may be gone. OnInitDialog must have run before anything arrives, and OnDestroy cuts
 * both sources.
 */
#include "ui/panels/camera_panel.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/utils.h"
#include "ui/window/ui_catch.h"
#include "vision/visiton_t.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/string.hpp>
#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// The spins count thousandths of a mm per pixel, so 0 to 100 covers scales of 0.000 to 0.100, and
// the start of 60 stands for 0.060.
constexpr int spin_low = 0;
constexpr int spin_high = 100;
constexpr int spin_start = 60;
constexpr int default_pattern_side = 119;
// Upper limit for a typed pattern side while there is no live picture to take the limit from.
constexpr int unknown_image_side = 512;
// Side of the aiming box in mm; draw_aim_overlay divides it by the scale, so 0.05 mm per pixel
// gives 40 pixels.
constexpr double aim_box_mm = 2.0;

struct template_row {
  int id;
  control_kind kind;
  const char* caption;
  dialog_rect rect;
};

// Rectangles are left, top, width, height: the SX edit at 16 is 30 wide, so its spin starts at 46.
// The controls are stored by id, so each row needs an id of its own. The rows with bare numbers
// are fixed captions that the code does not touch again.
const template_row camera_template[] = {
    {CDlgAdvision::camera_text, control_kind::text, "Camera", {4, 2, 90, 8}},
    {CDlgAdvision::magnifier_check, control_kind::check_box, "Magnifier", {100, 1, 60, 10}},
    {CDlgAdvision::target_text, control_kind::text, "N/A", {192, 2, 90, 8}},
    {CDlgAdvision::image_box, control_kind::picture, "", {4, 12, 132, 126}},
    {CDlgAdvision::pattern_box, control_kind::picture, "", {150, 12, 132, 126}},
    {1233, control_kind::text, "W", {4, 144, 10, 8}},
    {CDlgAdvision::width_edit, control_kind::edit, "", {16, 142, 30, 12}},
    {1234, control_kind::text, "H", {52, 144, 10, 8}},
    {CDlgAdvision::height_edit, control_kind::edit, "", {64, 142, 30, 12}},
    {CDlgAdvision::update_button, control_kind::button, "Update", {100, 141, 40, 14}},
    {CDlgAdvision::train_button, control_kind::button, "Train", {144, 141, 40, 14}},
    {CDlgAdvision::calc_button, control_kind::button, "Calc", {188, 141, 40, 14}},
    {1231, control_kind::text, "SX", {4, 162, 10, 8}},
    {CDlgAdvision::sx_edit, control_kind::edit, "", {16, 160, 30, 12}},
    {CDlgAdvision::sx_spin, control_kind::spin, "", {46, 160, 10, 12}},
    {1232, control_kind::text, "SY", {62, 162, 10, 8}},
    {CDlgAdvision::sy_edit, control_kind::edit, "", {74, 160, 30, 12}},
    {CDlgAdvision::sy_spin, control_kind::spin, "", {104, 160, 10, 12}},
    {CDlgAdvision::apply_button, control_kind::button, "Apply", {120, 159, 40, 14}},
    {1227, control_kind::text, "X", {4, 182, 8, 8}},
    {CDlgAdvision::x_edit, control_kind::edit, "", {14, 180, 50, 12}},
    {1228, control_kind::text, "Y", {70, 182, 8, 8}},
    {CDlgAdvision::y_edit, control_kind::edit, "", {80, 180, 50, 12}},
    {1229, control_kind::text, "A", {136, 182, 8, 8}},
    {CDlgAdvision::a_edit, control_kind::edit, "", {146, 180, 50, 12}},
    {1230, control_kind::text, "S", {202, 182, 8, 8}},
    {CDlgAdvision::s_edit, control_kind::edit, "", {212, 180, 70, 12}},
};

// The controls that change or use the teaching, switched together by set_teaching_enabled. The
// magnifier is left out because it alters only the display and works without a target.
constexpr int teaching_buttons[] = {CDlgAdvision::apply_button, CDlgAdvision::train_button, CDlgAdvision::update_button,
                                    CDlgAdvision::calc_button, CDlgAdvision::sx_spin, CDlgAdvision::sy_spin};

// Builds the first state of the panel: edits read-only and teaching controls disabled, which lasts
// until OnVisionState reports a target in teaching mode.
dialog_data camera_data() {
  dialog_data data;
  data.size = {0, 0, 286, 208};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  for (const template_row& row : camera_template) {
    control_state control = template_control(row.kind, row.caption, row.rect);
    if (row.kind == control_kind::edit) control.read_only = true;
    data.controls[row.id] = std::move(control);
  }
  for (const int id : teaching_buttons) data.controls[id].enabled = false;
  return data;
}

std::string advision_failure(const std::string& detail) {
  return translate_str("Advision") + translate_str(" / ") + detail;
}

struct vision_state {
  bool has_target = false;
  std::string target;
  std::string camera;
  int width = 0;
  int height = 0;
  double sx = 0;
  double sy = 0;
};

// The archive holds bare values without names, so the order and types read here must match those
// of the writer exactly. Text that is no valid archive makes Boost throw, and the exception passes
// to the caller.
vision_state parse_state(const std::string& text) {
  vision_state state;
  std::istringstream in(text);
  boost::archive::text_iarchive archive(in);
  archive >> state.has_target >> state.target >> state.camera >> state.width >> state.height >> state.sx >> state.sy;
  return state;
}

struct vision_result {
  double x = 0;
  double y = 0;
  double a = 0;
  bool r = false;
  double q = 0;
};

vision_result parse_result(const std::string& text) {
  vision_result result;
  std::istringstream in(text);
  boost::archive::text_iarchive archive(in);
  archive >> result.x >> result.y >> result.a >> result.r >> result.q;
  return result;
}

// Three decimals match the spin's step of one thousandth: 60 is shown as 0.060.
std::string scale_text(double value) { return fmt::format("{:0.3f}", value); }

}  // namespace

// Gives OpenCV's short type name for error texts: three channels of 8-bit unsigned become 8UC3.
// The table follows the order of OpenCV's depth codes, from CV_8U as 0, and must keep it.
std::string mat_type_name(int type) {
  static const char* const depths[] = {"8U", "8S", "16U", "16S", "32S", "32F", "64F", "User"};
  const int depth = CV_MAT_DEPTH(type);
  const int channels = CV_MAT_CN(type);
  return std::string(depths[depth]) + "C" + static_cast<char>('1' + channels - 1);
}

// Accepts one or three channels of any depth and throws a botex for an empty picture or another
// channel count. A picture that is already CV_8UC3 comes back sharing its pixels with the
// argument, so a caller must not draw into the result.
cv::Mat to_bgr8(const cv::Mat& picture) {
  if (picture.rows == 0 || picture.cols == 0)
    BOT_THROW(BE_GENERIC, advision_failure(translate_str("NOT A VALID IMAGE.")));
  cv::Mat converted = picture;
  // Converts without scaling: values are rounded and saturated, so a 16-bit 300 becomes 255.
  if (converted.depth() != CV_8U) converted.convertTo(converted, CV_MAKETYPE(CV_8U, converted.channels()));
  if (converted.channels() == 1) {
    cv::Mat grey;
    cv::merge(std::vector<cv::Mat>{converted, converted, converted}, grey);
    converted = grey;
  }
  if (converted.type() != CV_8UC3)
    BOT_THROW(BE_GENERIC, advision_failure("CV_8UC3 != m.flags(" + mat_type_name(converted.type()) + ")"));
  return converted;
}

// Centres the picture on a black square, cuts out the middle by the magnification and packs it as
// RGB. A 640 x 480 picture gets bands of 80 rows above and below; at magnification 2 the part
// shown is 320 x 320 from (160, 160). The magnification must be at least 1, or the part would
// reach beyond the picture.
picture_bitmap box_bitmap(const cv::Mat& picture, float magnification) {
  cv::Mat square = picture;
  if (picture.cols != picture.rows) {
    const int side = std::max(picture.cols, picture.rows);
    // The square must have the picture's own type: copyTo then writes into the region of it,
    // whereas another type would make copyTo allocate a new matrix and leave the square black.
    square = cv::Mat::zeros(side, side, picture.type());
    picture.copyTo(square(cv::Rect((side - picture.cols) / 2, (side - picture.rows) / 2, picture.cols, picture.rows)));
  }
  const cv::Mat bgr = to_bgr8(square);
  const float w = static_cast<float>(bgr.cols);
  const float h = static_cast<float>(bgr.rows);
  const int part_w = static_cast<int>(w / magnification);
  const int part_h = static_cast<int>(h / magnification);
  const int left = static_cast<int>(0.5f * (w - w / magnification));
  const int top = static_cast<int>(0.5f * (h - h / magnification));
  cv::Mat rgb;
  cv::cvtColor(bgr(cv::Rect(left, top, part_w, part_h)), rgb, cv::COLOR_BGR2RGB);
  picture_bitmap bitmap{rgb.cols, rgb.rows, {}};
  bitmap.rgb.reserve(static_cast<std::size_t>(rgb.cols) * static_cast<std::size_t>(rgb.rows) * 3);
  // Copied row by row because a matrix may have padding at the end of its rows, while the bitmap
  // has none.
  for (int row = 0; row < rgb.rows; ++row) bitmap.rgb.insert(bitmap.rgb.end(), rgb.ptr(row), rgb.ptr(row) + rgb.cols * 3);
  return bitmap;
}

// Draws into the given image: a cross through the centre, the pattern frame of width x height
// pixels, and the aiming box if the scale is known.
void draw_aim_overlay(cv::Mat& image, cv::Point2d scale, int width, int height) {
  const cv::Scalar red(0, 0, 255);
  const int w = image.cols;
  const int h = image.rows;
  // Without a target the scale is 0 and 2 mm has no size: the cross then runs through.
  const bool sized = scale.x > 0 && scale.y > 0;
  // The arms stop at the edges of the aiming box to leave the aimed spot visible: with 640 columns
  // and a box of 40, they end at 300 and 340.
  const int bw = sized ? static_cast<int>(aim_box_mm / scale.x) : 0;
  const int bh = sized ? static_cast<int>(aim_box_mm / scale.y) : 0;
  cv::line(image, {0, h / 2}, {(w - bw) / 2, h / 2}, red, 1, cv::LINE_8);
  cv::line(image, {w, h / 2}, {(w + bw) / 2, h / 2}, red, 1, cv::LINE_8);
  cv::line(image, {w / 2, 0}, {w / 2, (h - bh) / 2}, red, 1, cv::LINE_8);
  cv::line(image, {w / 2, h}, {w / 2, (h + bh) / 2}, red, 1, cv::LINE_8);
  cv::rectangle(image, cv::Rect((w - width) / 2, (h - height) / 2, width, height), red, 1, cv::LINE_8);
  if (sized) cv::rectangle(image, cv::Rect((w - bw) / 2, (h - bh) / 2, bw, bh), red, 1, cv::LINE_8);
}

CDlgAdvision::CDlgAdvision(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuVision> vision,
                           mode shows)
    : dialog_window(windows, shown, camera_data()), CFrontEnd(std::move(vision)), m_boxes(boxes), m_mode(shows) {}

// The window goes while the panel's members still exist, since its handlers use them through this.
CDlgAdvision::~CDlgAdvision() { DestroyWindow(); }

// The camera and target texts are left out: OnVisionState writes the current names there, and a
// caption would overwrite them.
void CDlgAdvision::Retranslate() {
  retranslate_controls(*this, {{update_button, "Update"},
                               {train_button, "Train"},
                               {calc_button, "Calc"},
                               {apply_button, "Apply"},
                               {magnifier_check, "Magnifier"}});
}

void CDlgAdvision::OnInitDialog() {
  Retranslate();
  control_of(width_edit).text = std::to_string(default_pattern_side);
  control_of(height_edit).text = std::to_string(default_pattern_side);
  // The spins get their range and start value here, but the scale edits stay empty until a state
  // arrives or a spin is turned.
  for (const int spin : {sx_spin, sy_spin}) {
    control_state& control = control_of(spin);
    control.low = spin_low;
    control.high = spin_high;
    control.selection = spin_start;
  }
  changed();
  // Both callbacks keep a plain this, so they must be cut in OnDestroy before the panel goes.
  Connect([this](record notification) { OnSignal(std::move(notification)); });
  m_imageConn.connect(sig_vision_image, [this](const cv::Mat& image, const cv::Mat& pattern, const cv::Point2d& scale) {
    OnLivePicture(image, pattern, scale);
  });
  on_message(wm_vision_state, [this](const window_message&) { OnVisionState(); });
  on_message(wm_vision_redraw, [this](const window_message&) { OnVisionRedraw(); });
  on_message(wm_vision_result, [this](const window_message&) { OnVisionResult(); });
  on_message(wm_live_picture, [this](const window_message&) { OnLiveFrame(); });
  // The four buttons call the vision object or may show a box, so errors they throw are caught and
  // shown through m_boxes. The magnifier and the spins only change the panel itself.
  on_command(update_button, [this] { ui_catch(m_boxes, command_clauses, [this] { OnBnClickedUpdate(); }); });
  on_command(train_button, [this] { ui_catch(m_boxes, command_clauses, [this] { OnBnClickedTrain(); }); });
  on_command(calc_button, [this] { ui_catch(m_boxes, command_clauses, [this] { OnBnClickedCalc(); }); });
  on_command(apply_button, [this] { ui_catch(m_boxes, command_clauses, [this] { OnBnClickedApply(); }); });
  on_command(magnifier_check, [this] { OnBnClickedMagnifier(); });
  // Besides the scale text, this puts the size edits back to the size in use, so a size typed but
  // not yet sent with Update is dropped.
  on_command(sx_spin, [this] {
    OnDeltapos(sx_spin, sx_edit);
    control_of(width_edit).text = std::to_string(m_width);
    control_of(height_edit).text = std::to_string(m_height);
    changed();
  });
  on_command(sy_spin, [this] { OnDeltapos(sy_spin, sy_edit); });
}

void CDlgAdvision::OnDestroy() {
  m_imageConn.disconnect();
  Disconnect();
}

// Stores the text and posts a message without payload. If two results come before the GUI thread
// handles the first, both messages show the second, which is the newer one. A notification without
// text is ignored, even one about pictures. The lock is released before the post.
void CDlgAdvision::OnSignal(record notification) {
  if (!notification.text) return;
  unsigned message = 0;
  switch (notification.code) {
    case VISION_SIG_PICTURES: message = wm_vision_redraw; break;
    case VISION_SIG_RESULT: {
      const std::lock_guard lock(m_lock);
      m_resultText = *notification.text;
      message = wm_vision_result;
      break;
    }
    case VISION_SIG_STATE: {
      const std::lock_guard lock(m_lock);
      m_stateText = *notification.text;
      message = wm_vision_state;
      break;
    }
    default: return;
  }
  PostMessage(message);
}

// Keeps only the newest picture and at most one message under way, so a fast camera cannot flood
// the GUI thread: later pictures replace the waiting one without another post.
void CDlgAdvision::OnLivePicture(const cv::Mat& image, const cv::Mat& pattern, const cv::Point2d& scale) {
  const std::lock_guard lock(m_lock);
  const bool pending = m_latest.has_value();
  // Cloned because a cv::Mat shares its pixels, and the sender may reuse its buffer before the GUI
  // thread draws.
  m_latest = live_frame{image.clone(), pattern.clone(), scale};
  // If the post fails, the picture must be dropped: left in place it would count as pending, and
  // no later picture would ever be posted.
  if (!pending && !PostMessage(wm_live_picture)) m_latest.reset();
}

void CDlgAdvision::OnLiveFrame() {
  std::optional<live_frame> frame;
  {
    const std::lock_guard lock(m_lock);
    // The swap empties m_latest, which lets the next picture post again. Drawing happens outside
    // the lock so that the sending thread does not wait for it.
    frame.swap(m_latest);
  }
  if (!frame || !exists()) return;
  show_pictures(frame->pattern, frame->image, frame->scale);
}

// Fetches the pictures from the vision object itself, unlike the live path, which carries its own.
// The scale stays 0 when there is no visiton, and the overlay then has no aiming box.
void CDlgAdvision::OnVisionRedraw() {
  const std::shared_ptr<CZuVision> vision = Object();
  if (!exists() || !vision) return;
  std::optional<cv::Mat> pattern;
  if (vision->PeekTemplate()) pattern = vision->GetTemplate();
  std::optional<cv::Mat> image;
  cv::Point2d scale(0, 0);
  if (vision->PeekImage()) {
    image = vision->GetImage();
    if (vision->GetVisiton().lock()) {
      std::pair<double, double> ratio;
      vision->GetRatio(ratio);
      scale = {ratio.first, ratio.second};
    }
  }
  show_pictures(pattern, image, scale);
}

// A picture that is not given leaves its box as it was. The pattern is set first, so it is still
// updated when the camera image fails.
void CDlgAdvision::show_pictures(const std::optional<cv::Mat>& pattern, const std::optional<cv::Mat>& image,
                                 cv::Point2d scale) {
  // A picture that cannot be shown skips the frame; the next one may.
  try {
    if (pattern) control_of(pattern_box).bitmap = std::make_shared<picture_bitmap>(box_bitmap(*pattern, 1.0f));
    if (image) {
      // The overlay is drawn on a clone because the image may share its pixels with the vision
      // object. It is drawn before the magnification, so the lines grow with the picture.
      cv::Mat aimed = image->clone();
      draw_aim_overlay(aimed, scale, m_width, m_height);
      control_of(image_box).bitmap = std::make_shared<picture_bitmap>(box_bitmap(aimed, m_zoom));
    }
  } catch (const botex& failure) {
    BOT_LOG(error) << botex_message(failure);
  }
  changed();
}

// The scale edits are not switched and stay read-only, so a scale is changed only with the spins;
// the size edits can be typed in.
void CDlgAdvision::set_teaching_enabled(bool enabled) {
  for (const int id : teaching_buttons) control_of(id).enabled = enabled;
  control_of(width_edit).read_only = !enabled;
  control_of(height_edit).read_only = !enabled;
}

void CDlgAdvision::OnVisionState() {
  if (!exists()) return;
  std::string text;
  {
    const std::lock_guard lock(m_lock);
    text = m_stateText;
  }
  const vision_state state = parse_state(text);
  // The view that opens the panel silences the vision object: until a target comes, an idle state
  // has nothing to show and the panel stays in its first state.
  if (!state.has_target && !m_target_shown) return;
  m_target_shown = true;
  // Everything first falls back to inactive, then a target overrides it. A lost target thus cannot
  // leave buttons enabled or an old name on show.
  set_teaching_enabled(false);
  control_of(target_text).text = "N/A";
  control_of(camera_text).text = "Inactive";
  if (state.has_target) {
    control_of(target_text).text = state.target;
    control_of(camera_text).text = state.camera;
    if (m_mode == teaching) set_teaching_enabled(true);
    // The spin takes whole thousandths, cut off, while the edit is rounded: 0.0626 gives 62 in the
    // spin and 0.063 in the edit.
    control_of(sx_spin).selection = static_cast<int>(1000 * state.sx);
    control_of(sy_spin).selection = static_cast<int>(1000 * state.sy);
    control_of(sx_edit).text = scale_text(state.sx);
    control_of(sy_edit).text = scale_text(state.sy);
  }
  m_width = state.width;
  m_height = state.height;
  control_of(width_edit).text = std::to_string(m_width);
  control_of(height_edit).text = std::to_string(m_height);
  changed();
}

void CDlgAdvision::OnVisionResult() {
  if (!exists()) return;
  std::string text;
  {
    const std::lock_guard lock(m_lock);
    text = m_resultText;
  }
  const vision_result result = parse_result(text);
  control_of(x_edit).text = fmt::format("{:4.2f}", result.x);
  control_of(y_edit).text = fmt::format("{:4.2f}", result.y);
  control_of(a_edit).text = fmt::format("{:4.2f}", result.a);
  // Shows the flag as 1 or 0 with the figure in brackets, such as 1(0.9876).
  control_of(s_edit).text = fmt::format("{}({:0.4f})", result.r ? 1 : 0, result.q);
  changed();
}

// Reads an integer from 1 to high out of an edit. On failure it has already told the operator and
// returns nothing, so the caller just stops.
std::optional<int> CDlgAdvision::ranged_integer(int edit, int high) {
  const std::string text = control(edit).text;
  std::optional<int> value;
  try {
    std::size_t used = 0;
    value = conv::stoi(text, &used);
    // Only blanks and tabs may follow the number: "119 " is accepted, "119px" is not.
    if (text.find_first_not_of(" \t", used) != std::string::npos) value.reset();
  } catch (const std::exception&) {
  }
  if (!value) {
    m_boxes.box(message_kind::error, "", translate_str("Please enter an integer."));
    return std::nullopt;
  }
  if (*value >= 1 && *value <= high) return value;
  m_boxes.box(message_kind::error, "",
              translate_format("Please enter an integer between {1} and {2}.", {"1", std::to_string(high)}));
  return std::nullopt;
}

// Both sides are checked before either is stored, so a bad height leaves the old size whole. With
// a live picture of 640 x 480 the limits are 640 for the width and 480 for the height.
void CDlgAdvision::OnBnClickedUpdate() {
  const std::shared_ptr<CZuVision> vision = Object();
  const std::optional<cv::Mat> live = vision ? vision->PeekImage() : std::nullopt;
  const std::optional<int> width = ranged_integer(width_edit, live ? live->cols : unknown_image_side);
  if (!width) return;
  const std::optional<int> height = ranged_integer(height_edit, live ? live->rows : unknown_image_side);
  if (!height) return;
  m_width = *width;
  m_height = *height;
  if (!vision) {
    BOT_LOG(fatal) << "check false failed. " << "no vision";
    return;
  }
  vision->UseTemplateSize(m_width, m_height);
}

void CDlgAdvision::OnBnClickedTrain() {
  const std::shared_ptr<CZuVision> vision = Object();
  if (!vision) {
    BOT_LOG(fatal) << "check false failed. " << "no vision";
    return;
  }
  vision->Train();
}

// The locals only receive the call's outputs and are dropped; the result edits are filled by
// OnVisionResult alone.
void CDlgAdvision::OnBnClickedCalc() {
  const std::shared_ptr<CZuVision> vision = Object();
  if (!vision) return;
  cv::Point2d offset;
  double a = 0, q = 0;
  bool r = false;
  vision->Calc(offset, a, r, q, -1);
}

void CDlgAdvision::OnBnClickedApply() {
  const std::shared_ptr<CZuVision> vision = Object();
  if (!vision) return;
  // The condition below is written as a negated "greater than 0" so that NaN fails it too;
  // infinity is greater than 0 and needs the isfinite test.
  const double sx = conv::atof(control(sx_edit).text);
  const double sy = conv::atof(control(sy_edit).text);
  // A scale of 0 or less would turn every pixel distance into nonsense for the target's jobs.
  if (!(sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy))) {
    m_boxes.box(message_kind::error, "", translate_str("The scale must be a positive number of mm per pixel."));
    return;
  }
  vision->UseRatio(sx, sy);
}

// Only stores the factor: the camera image changes with the next picture shown, and the pattern is
// not magnified.
void CDlgAdvision::OnBnClickedMagnifier() { m_zoom = control(magnifier_check).checked ? 2.0f : 1.0f; }

// Turns the spin's count into the scale text, 61 into 0.061. The vision object learns of it only
// when Apply is pressed.
void CDlgAdvision::OnDeltapos(int spin, int edit) {
  control_state& control = control_of(spin);
  control_of(edit).text = scale_text(static_cast<float>(control.selection) / 1000.0f);
  control.selection = std::clamp(control.selection, control.low, control.high);
  changed();
}
