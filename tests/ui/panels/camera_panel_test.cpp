// The camera panel on the simulated machine, without a toolkit: the fields before and after the
// vision object's state, the scale steps and Apply, Update's range check, the result fields, the
// pictures made square, converted and magnified, the aiming overlay, and the live frames coalesced
// into one redraw.
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "sim_machine.h"
#include "ui/panels/camera_panel.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/archive/text_oarchive.hpp>
#include <fmt/format.h>
#include <opencv2/core.hpp>

#include <sstream>

namespace {

// Packs the five values in the order a result signal is read back: x, y, angle, flag, score. A
// changed order or type here would put numbers in the wrong fields, or fail to load, rather than
// fail to compile.
std::string result_payload(double x, double y, double a, bool r, double q) {
  std::ostringstream text;
  {
    // The inner block ends the archive's life before the text is read, so whatever its destructor
    // still writes is already in the stream.
    boost::archive::text_oarchive archive(text);
    archive << x << y << a << r << q;
  }
  return text.str();
}

// The pixel of the bitmap as (red, green, blue).
std::array<int, 3> pixel(const picture_bitmap& bitmap, int x, int y) {
  // Rows lie one after another without padding, three bytes a pixel: in a bitmap 640 wide, (320,
  // 10) starts at (10 * 640 + 320) * 3 = 20160. The caller keeps x and y inside the bitmap.
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + static_cast<std::size_t>(x)) * 3;
  return {bitmap.rgb[at], bitmap.rgb[at + 1], bitmap.rgb[at + 2]};
}

class camera_panel_test : public sim_machine_test {
protected:
  void SetUp() override {
    sim_machine_test::SetUp();
    boot({"tx50a", "Tray-to-Tray", {}, {}});
    boxes.gui_loop_started();
  }
  void TearDown() override {
    panel.reset();
    // The panel is gone by now, so nothing that Mute publishes can reach it, and the base class
    // has not yet taken the machine down. The pointer is tested because a boot that failed may
    // have left no vision object.
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
    sim_machine_test::TearDown();
  }

  // A second call builds the new panel while the old one still exists. The assignment then
  // destroys the old one, and only after that is the new one created on the window system.
  CDlgAdvision& make(CDlgAdvision::mode shows = CDlgAdvision::teaching) {
    panel = std::make_unique<CDlgAdvision>(windows, shown, boxes, zu_vision(), shows);
    panel->Create();
    return *panel;
  }
  void click(int id) {
    // Posting only queues the message. Without the pump the panel would not have handled the press
    // when the test looks at the fields.
    windows.post(panel->window(), wm_command, id);
    windows.pump();
  }
  void type(int edit, const std::string& text) {
    windows.post(panel->window(), wm_control_value, edit, control_value{text, false, -1});
    windows.pump();
  }
  void step(int spin, int by) {
    // The new position goes into the queue ahead of the command sent by click, so the panel
    // already holds it when it handles the step. From 25, a step of 1 gives 26.
    windows.post(panel->window(), wm_control_value, spin, control_value{"", false, panel->control(spin).selection + by});
    click(spin);
  }
  std::string field(int id) const { return panel->control(id).text; }
  bool enabled(int id) const { return panel->control(id).enabled; }
  // The socket cell's target selected, with its scale set first.
  void select_target(double scale) {
    zu_vision()->UseScenario(CZuVision::socket_cell);
    zu_vision()->UseRatio(scale, scale);
    zu_vision()->Mute();
    zu_vision()->UseScenario(CZuVision::socket_cell);
    windows.pump();
  }

  // The order matters: the renderer and the prompter hold references to members above them, and
  // the panel, declared last, is destroyed before everything it refers to.
  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::unique_ptr<CDlgAdvision> panel;
};

// The controls whose enabled flag follows the target and the mode. The edit fields are not among
// them; display mode makes the width field read-only instead.
constexpr int teaching_controls[] = {CDlgAdvision::update_button, CDlgAdvision::train_button, CDlgAdvision::calc_button,
                                     CDlgAdvision::apply_button,  CDlgAdvision::sx_spin,      CDlgAdvision::sy_spin};

TEST_F(camera_panel_test, before_any_state_the_template_texts_show_and_the_buttons_are_off) {
  make();
  EXPECT_EQ(field(CDlgAdvision::camera_text), "Camera");
  EXPECT_EQ(field(CDlgAdvision::target_text), "N/A");
  EXPECT_EQ(field(CDlgAdvision::width_edit), "119");
  EXPECT_EQ(field(CDlgAdvision::height_edit), "119");
  for (const int id : {CDlgAdvision::sx_edit, CDlgAdvision::x_edit, CDlgAdvision::s_edit}) EXPECT_EQ(field(id), "") << id;
  for (const int id : teaching_controls) EXPECT_FALSE(enabled(id)) << id;
  // The spin has a starting position although the SX field is still empty. The first state
  // replaces it, for example with 25 for a scale of 0.025.
  EXPECT_EQ(panel->control(CDlgAdvision::sx_spin).selection, 60);
}

TEST_F(camera_panel_test, a_state_with_target_enables_teaching_only_in_teaching_mode_and_one_without_disables_it) {
  // Both modes run on one machine. Each round ends muted, so the second panel also starts without
  // a target.
  for (const CDlgAdvision::mode shows : {CDlgAdvision::teaching, CDlgAdvision::display}) {
    make(shows);
    select_target(0.025);
    EXPECT_EQ(field(CDlgAdvision::target_text), "socket_cell");
    EXPECT_EQ(field(CDlgAdvision::camera_text), "Carried");
    EXPECT_EQ(field(CDlgAdvision::sx_edit), "0.025");
    // The spin counts in thousandths of a mm per pixel: 0.025 * 1000 = 25.
    EXPECT_EQ(panel->control(CDlgAdvision::sx_spin).selection, 25);
    EXPECT_EQ(field(CDlgAdvision::width_edit), "180");
    for (const int id : teaching_controls) EXPECT_EQ(enabled(id), shows == CDlgAdvision::teaching) << id;
    EXPECT_EQ(panel->control(CDlgAdvision::width_edit).read_only, shows == CDlgAdvision::display);

    zu_vision()->Mute();
    windows.pump();
    EXPECT_EQ(field(CDlgAdvision::target_text), "N/A");
    EXPECT_EQ(field(CDlgAdvision::camera_text), "Inactive");
    EXPECT_EQ(field(CDlgAdvision::width_edit), "0") << "the state's pattern size, with or without a target";
    for (const int id : teaching_controls) EXPECT_FALSE(enabled(id)) << id;
  }
}

TEST_F(camera_panel_test, a_scale_step_shows_the_next_thousandth_and_apply_sends_it) {
  make();
  select_target(0.025);
  // Typed but not sent with Update, so the vision object still has 180, and the step below brings
  // that back.
  type(CDlgAdvision::width_edit, "77");
  step(CDlgAdvision::sx_spin, 1);
  EXPECT_EQ(field(CDlgAdvision::sx_edit), "0.026");
  EXPECT_EQ(field(CDlgAdvision::width_edit), "180") << "an SX step discards unapplied typing in W";
  step(CDlgAdvision::sy_spin, -1);
  EXPECT_EQ(field(CDlgAdvision::sy_edit), "0.024");
  click(CDlgAdvision::apply_button);
  // The scale is read back from the vision object and not from the fields, which shows that Apply
  // sent both values: SX as first, SY as second.
  std::pair<double, double> scale;
  zu_vision()->GetRatio(scale);
  EXPECT_DOUBLE_EQ(scale.first, 0.026);
  EXPECT_DOUBLE_EQ(scale.second, 0.024);
  EXPECT_TRUE(presenter.boxes().empty());
}

TEST_F(camera_panel_test, apply_refuses_a_scale_that_is_not_a_positive_number) {
  make();
  select_target(0.025);
  // Zero and a negative number parse but are out of range; the letters and the empty text do not
  // parse at all. A refusal leaves the scale at 0.025, so each round starts from the same value.
  for (const char* typed : {"0", "-0.01", "abc", ""}) {
    type(CDlgAdvision::sx_edit, typed);
    click(CDlgAdvision::apply_button);
    std::pair<double, double> scale;
    zu_vision()->GetRatio(scale);
    EXPECT_DOUBLE_EQ(scale.first, 0.025) << typed;
    EXPECT_EQ(presenter.texts().back(), " | The scale must be a positive number of mm per pixel.") << typed;
  }
}

TEST_F(camera_panel_test, update_sends_a_pattern_size_within_the_live_image_and_refuses_one_outside) {
  make();
  select_target(0.025);
  // The upper limit comes from the live image, which may not have arrived yet; 512 stands in for
  // its width until then.
  const int image_width = zu_vision()->PeekImage() ? zu_vision()->PeekImage()->cols : 512;
  // With an image 512 wide this types 600, which is over the limit. The height of 50 is valid, yet
  // the refusal must leave both sides at 180, so nothing is applied by halves.
  type(CDlgAdvision::width_edit, std::to_string(image_width + 88));
  type(CDlgAdvision::height_edit, "50");
  click(CDlgAdvision::update_button);
  EXPECT_EQ(presenter.texts().back(), fmt::format(" | Please enter an integer between 1 and {}.", image_width));
  EXPECT_EQ(zu_vision()->TemplateSize(), std::make_pair(180, 180));
  type(CDlgAdvision::width_edit, "6x");
  click(CDlgAdvision::update_button);
  EXPECT_EQ(presenter.texts().back(), " | Please enter an integer.");
  // A leading blank is accepted, while the trailing letter above was not. The height is still the
  // 50 typed at the start, since the refusals did not clear it, so the result is 64 by 50.
  type(CDlgAdvision::width_edit, " 64");
  click(CDlgAdvision::update_button);
  EXPECT_EQ(zu_vision()->TemplateSize(), std::make_pair(64, 50));
}

TEST_F(camera_panel_test, a_result_shows_two_decimals_and_the_flag_with_the_score) {
  make();
  zu_vision()->sig(make_sig(VISION_SIG_RESULT, 0, result_payload(3.14159, -2.5, 90, true, 0.5)));
  // A result without a payload follows at once. The fields must keep the values of the first one.
  zu_vision()->sig(sig_s<VISION_SIG>{VISION_SIG_RESULT, 0, std::nullopt});
  windows.pump();
  EXPECT_EQ(field(CDlgAdvision::x_edit), "3.14");
  EXPECT_EQ(field(CDlgAdvision::y_edit), "-2.50");
  EXPECT_EQ(field(CDlgAdvision::a_edit), "90.00");
  EXPECT_EQ(field(CDlgAdvision::s_edit), "1(0.5000)");
}

TEST_F(camera_panel_test, calc_shows_the_service_answer_through_the_result_message) {
  make();
  select_target(0.025);
  // The flag comes first here, whereas result_payload has it fourth. The last number is the score,
  // shown with four decimals behind the flag.
  machine->vision_service().script_result(true, 1.25, -0.5, 2.5, 0.75);
  click(CDlgAdvision::calc_button);
  // The click has already pumped once; this pump takes the result message if it was queued after
  // that.
  windows.pump();
  EXPECT_EQ(field(CDlgAdvision::x_edit), "1.25");
  EXPECT_EQ(field(CDlgAdvision::s_edit), "1(0.7500)");
}

TEST_F(camera_panel_test, pictures_are_made_square_converted_and_magnified_from_their_centre) {
  // OpenCV takes rows before columns and stores blue, green, red, so this is 640 wide and 480 high
  // with red 30. Made square, it gets (640 - 480) / 2 = 80 black rows above and below: row 10 is
  // black, row 320 is picture.
  cv::Mat wide(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
  const picture_bitmap whole = box_bitmap(wide, 1.0f);
  EXPECT_EQ(std::make_pair(whole.width, whole.height), std::make_pair(640, 640));
  EXPECT_EQ(pixel(whole, 320, 10), (std::array<int, 3>{0, 0, 0})) << "letterboxed";
  EXPECT_EQ(pixel(whole, 320, 320), (std::array<int, 3>{30, 20, 10})) << "red, green, blue";
  // Twice the magnification keeps half the side, 640 / 2 = 320, cut from the middle. Its corner is
  // (160, 160) of the square, already below the 80 black rows.
  const picture_bitmap magnified = box_bitmap(wide, 2.0f);
  EXPECT_EQ(std::make_pair(magnified.width, magnified.height), std::make_pair(320, 320));
  EXPECT_EQ(pixel(magnified, 0, 0), (std::array<int, 3>{30, 20, 10})) << "only the central part";

  // 300 does not fit in eight bits and is clipped to 255, not scaled down; the single channel
  // becomes three equal ones.
  cv::Mat deep(4, 4, CV_16UC1, cv::Scalar(300));
  EXPECT_EQ(pixel(box_bitmap(deep, 1.0f), 1, 1), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(raised_by([] { to_bgr8(cv::Mat(4, 4, CV_8UC4)); }), "1 Advision / CV_8UC3 != m.flags(8UC4)");
  EXPECT_EQ(raised_by([] { to_bgr8(cv::Mat()); }), "1 Advision / NOT A VALID IMAGE.");
  EXPECT_EQ(mat_type_name(CV_32FC2), "32FC2");
}

TEST_F(camera_panel_test, the_overlay_stops_the_cross_at_the_2_mm_box_and_without_a_scale_runs_through) {
  // at() takes the row first, hence y before x, and red is the last of the three channels.
  const auto red_at = [](const cv::Mat& image, int x, int y) { return image.at<cv::Vec3b>(y, x) == cv::Vec3b(0, 0, 255); };
  cv::Mat scaled(400, 400, CV_8UC3, cv::Scalar(0, 0, 0));
  // At 0.025 mm per pixel the 2 mm box is 2 / 0.025 = 80 pixels wide, from 160 to 240 around the
  // centre at 200. The 20-pixel pattern frame has its left edge at 190; the point tested there
  // lies at row 195, off the line of the cross.
  draw_aim_overlay(scaled, {0.025, 0.025}, 20, 20);
  EXPECT_TRUE(red_at(scaled, 10, 200)) << "the cross";
  EXPECT_FALSE(red_at(scaled, 200, 200)) << "its gap inside the box";
  EXPECT_TRUE(red_at(scaled, 160, 200)) << "the 80-pixel box";
  EXPECT_TRUE(red_at(scaled, 190, 195)) << "the pattern frame";
  cv::Mat unscaled(400, 400, CV_8UC3, cv::Scalar(0, 0, 0));
  draw_aim_overlay(unscaled, {0, 0}, 20, 20);
  EXPECT_TRUE(red_at(unscaled, 200, 200));
  // This point would be on the left edge of the 80-pixel box and is away from the cross, so red
  // here would mean that a box was drawn without a scale.
  EXPECT_FALSE(red_at(unscaled, 160, 180));
}

TEST_F(camera_panel_test, live_frames_faster_than_the_window_are_replaced_and_drawn_once) {
  make();
  // Clears what the creation queued, so that the count below covers the live frames alone.
  windows.pump();
  for (const int level : {50, 100, 150})
    panel->OnLivePicture(cv::Mat(40, 40, CV_8UC3, cv::Scalar(level, level, level)), cv::Mat(10, 10, CV_8UC1), {0.1, 0.1});
  EXPECT_EQ(windows.pump(), 1u);
  const std::shared_ptr<const picture_bitmap> image = panel->control(CDlgAdvision::image_box).bitmap;
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 2, 2), (std::array<int, 3>{150, 150, 150})) << "the latest frame";
  EXPECT_TRUE(panel->control(CDlgAdvision::pattern_box).bitmap);
  panel.reset();
  // Raises the signal itself, not the panel's method: a connection that outlived the panel would
  // call into a destroyed object or queue a message.
  sig_vision_image(cv::Mat(40, 40, CV_8UC3), cv::Mat(10, 10, CV_8UC3), cv::Point2d(0.1, 0.1));
  EXPECT_EQ(windows.pump(), 0u) << "nothing reaches a panel that is gone";
}

TEST_F(camera_panel_test, the_live_view_of_the_synthetic_camera_reaches_the_image_box) {
  make();
  select_target(0.025);
  // Frames come in their own time, so the loop stops at the first picture and gives up after 200
  // rounds of up to 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && !panel->control(CDlgAdvision::image_box).bitmap; ++i) {
    windows.wait_for_work(std::chrono::milliseconds(50));
    windows.pump();
  }
  ASSERT_TRUE(panel->control(CDlgAdvision::image_box).bitmap);
  EXPECT_GT(panel->control(CDlgAdvision::image_box).bitmap->width, 0);
}

}  // namespace
