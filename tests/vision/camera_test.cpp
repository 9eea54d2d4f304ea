// The camera drivers that need no vendor library: the synthetic camera's pictures and the webcam
// without a device.
#include "vision_fixture.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>


namespace {

// The picture the synthetic camera draws for a square at the centre and angle.
cv::Mat synthetic_picture(float x, float y, float angle) {
  // The picture starts out white, and only the square is drawn, by the fixture's helper.
  cv::Mat picture(512, 512, CV_8UC3, cv::Scalar(255, 255, 255));
  fill_dark_square(picture, cv::RotatedRect(cv::Point2f(x, y), cv::Size2f(128.0f, 128.0f), angle));
  return picture;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  // Checked first because cv::compare raises an error for pictures of different size or type.
  if (a.size() != b.size() || a.type() != b.type()) return false;
  cv::Mat differ;
  // Each three-channel row is viewed as one channel of triple width, since countNonZero accepts a
  // single channel only.
  cv::compare(a.reshape(1), b.reshape(1), differ, cv::CMP_NE);
  return cv::countNonZero(differ) == 0;
}

TEST(fake_cam, the_first_pictures_after_the_start_are_always_the_same) {
  // The engine starts with the process; ctest gives every test a process of its own.
  CFakeCam camera;
  const struct {
    float x;
    float y;
    float angle;
  } expected[] = {{251, 260, 17}, {254, 258, -11}, {257, 252, -9}};
  for (const auto& square : expected) {
    // Each capture moves on to the next square, so the list must be compared in this order and
    // from a fresh start.
    const cv::Mat picture = camera.Capture();
    EXPECT_TRUE(same_pixels(picture, synthetic_picture(square.x, square.y, square.angle)))
        << square.x << " " << square.y << " " << square.angle;
  }
}

TEST(fake_cam, every_picture_is_white_but_for_a_dark_square_near_the_centre) {
  CFakeCam camera;
  EXPECT_EQ(camera.Kind(), "Fake");
  EXPECT_EQ(camera.Open(), 0);
  for (int n = 0; n < 20; ++n) {
    const cv::Mat picture = camera.Capture();
    ASSERT_EQ(picture.rows, 512);
    ASSERT_EQ(picture.cols, 512);
    ASSERT_EQ(picture.type(), CV_8UC3);
    cv::Mat dark;
    cv::inRange(picture, cv::Scalar(10, 10, 10), cv::Scalar(10, 10, 10), dark);
    cv::Mat white;
    cv::inRange(picture, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white);
    // The two counts fill the picture only if no edge pixel has a blended shade: together they
    // must make 262144.
    EXPECT_EQ(cv::countNonZero(dark) + cv::countNonZero(white), 512 * 512) << "only the two colours";
    const cv::Moments m = cv::moments(dark, true);
    // With the binary flag each dark pixel weighs the same, so m10 / m00 is the mean column and
    // m01 / m00 the mean row.
    EXPECT_NEAR(m.m10 / m.m00, 256.0, 6.6) << n;
    EXPECT_NEAR(m.m01 / m.m00, 256.0, 6.6) << n;
    // The full area is 16384 pixels; the drawn one may differ by 512, as a turned edge falls
    // unevenly on the grid.
    EXPECT_NEAR(cv::countNonZero(dark), 128 * 128, 128 * 4) << n;
    std::vector<cv::Point> at;
    cv::findNonZero(dark, at);
    // A square's angle is known up to quarter turns.
    double turned = std::fmod(cv::minAreaRect(at).angle, 90.0);
    // Folds the angle into -45 to 45 degrees: 73 becomes -17, and -80 becomes 10.
    if (turned > 45.0) turned -= 90.0;
    if (turned < -45.0) turned += 90.0;
    EXPECT_LE(std::abs(turned), 20.5) << n;
  }
  EXPECT_EQ(camera.Close(), 0);
}

TEST(fake_cam, any_scenario_name_is_taken) {
  CFakeCam fake;
  CWebcam webcam;
  for (const char* scenario : {"socket_cell", "none", "no such scenario", ""}) {
    EXPECT_EQ(fake.UseScenario(scenario), 0) << scenario;
    EXPECT_EQ(webcam.UseScenario(scenario), 0) << scenario;
  }
}

TEST(webcam, a_capture_without_an_open_device_is_refused) {
  CWebcam camera;
  EXPECT_EQ(camera.Kind(), "Webcam");
  EXPECT_EQ(raised_by([&] { camera.Capture(); }), "1 webcam is not opened.") << "never opened";
  // On a machine that has this device the open may succeed, so the failing open is tried only
  // without it.
  if (!boost::filesystem::exists("/dev/video0")) {
    EXPECT_EQ(camera.Open(), -1);
    EXPECT_EQ(raised_by([&] { camera.Capture(); }), "1 webcam is not opened.") << "failed to open";
  }
  EXPECT_EQ(camera.Close(), 0);
  EXPECT_EQ(raised_by([&] { camera.Capture(); }), "1 webcam is not opened.") << "closed";
}

}  // namespace
