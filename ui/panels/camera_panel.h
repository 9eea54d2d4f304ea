// CDlgAdvision: the camera panel. On the left the live camera picture with a red aiming overlay (a
// cross through the centre that stops at a box of 2 mm at the target's scale, and the pattern
// frame), optionally magnified two times; on the right the trained pattern; below them the pattern
// size, the target's scale in mm per pixel and the last result. In teaching mode the operator sets
// the pattern size (Update), trains a pattern, runs one calculation and corrects the scale (Apply,
// refused for a scale that is not a positive number); in display mode it only shows. It opens in
// its first state (the template's texts, W and H 119) and keeps it until the vision object has a
// target: the idle state that the hosting view's silencing publishes changes nothing.
//
// The vision notifications and the live pictures arrive on other threads: they keep their payload
// (the latest live frame replaces one not yet drawn) under the panel's lock and post one message;
// everything is drawn on the GUI thread.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"
#include "vision/zu_vision.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The depth name, "C" and the channel count of an OpenCV type, e.g. "8UC4".
std::string mat_type_name(int type);
// The picture as 8-bit three-channel; BE_GENERIC for an empty one or one that cannot become so.
cv::Mat to_bgr8(const cv::Mat& picture);
// What a picture box shows of the picture: letterboxed into a black square, converted, and its
// central part of 1 / magnification in each direction.
picture_bitmap box_bitmap(const cv::Mat& picture, float magnification);
// The red cross and 2 mm box at the scale (mm per pixel; both skipped for a scale that is not
// positive), and the pattern frame of width x height, centred in the image.
void draw_aim_overlay(cv::Mat& image, cv::Point2d scale, int width, int height);

class CDlgAdvision : public dialog_window, public CFrontEnd<CZuVision, VISION_SIG>, public CDlgPs {
public:
  enum mode : unsigned char { teaching = 0, display = 1 };

  static constexpr int camera_text = 1180;
  static constexpr int target_text = 1179;
  static constexpr int magnifier_check = 1217;
  static constexpr int image_box = 1177;
  static constexpr int pattern_box = 1011;
  static constexpr int width_edit = 1120;
  static constexpr int height_edit = 1119;
  static constexpr int update_button = 1112;
  static constexpr int train_button = 1114;
  static constexpr int calc_button = 1113;
  static constexpr int apply_button = 1123;
  static constexpr int sx_edit = 1121;
  static constexpr int sy_edit = 1122;
  static constexpr int sx_spin = 1279;
  static constexpr int sy_spin = 1280;
  static constexpr int x_edit = 1115;
  static constexpr int y_edit = 1116;
  static constexpr int a_edit = 1117;
  static constexpr int s_edit = 1118;
  // Panel messages: wm_user + 1 state, + 2 redraw from the vision object, + 3 result, + 4 the
  // latest live frame.
  static constexpr unsigned wm_vision_state = wm_user + 1;
  static constexpr unsigned wm_vision_redraw = wm_user + 2;
  static constexpr unsigned wm_vision_result = wm_user + 3;
  static constexpr unsigned wm_live_picture = wm_user + 4;

  CDlgAdvision(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuVision> vision, mode shows);
  ~CDlgAdvision() override;

  void OnSignal(record notification) override;
  void Retranslate() override;
  // Any thread: keeps copies of the frame, replacing one not drawn yet, and posts one redraw.
  void OnLivePicture(const cv::Mat& image, const cv::Mat& pattern, const cv::Point2d& scale);

  void OnBnClickedUpdate();
  void OnBnClickedTrain();
  void OnBnClickedCalc();
  void OnBnClickedApply();
  void OnBnClickedMagnifier();

private:
  struct live_frame {
    cv::Mat image;
    cv::Mat pattern;
    cv::Point2d scale;
  };

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnVisionState();
  void OnVisionRedraw();
  void OnVisionResult();
  void OnLiveFrame();
  void OnDeltapos(int spin, int edit);
  void show_pictures(const std::optional<cv::Mat>& pattern, const std::optional<cv::Mat>& image, cv::Point2d scale);
  // The edit's integer within 1 to `high`; the platform's range message otherwise.
  std::optional<int> ranged_integer(int edit, int high);
  void set_teaching_enabled(bool enabled);

  prompter& m_boxes;
  const mode m_mode;
  float m_zoom = 1.0f;
  int m_width = 119;
  int m_height = 119;
  // Whether a state with a target has been shown: the states before it leave the first state.
  bool m_target_shown = false;
  std::mutex m_lock;
  std::string m_resultText;                // m_lock
  std::string m_stateText;                 // m_lock
  std::optional<live_frame> m_latest;      // m_lock
  waiting_connection m_imageConn;
};
