// The machine cameras: the configured size and kind, the driver they make, the lights on the
// simulated card, and the training of a template.
#include "vision/zu_carried_camera.h"
#include "vision/zu_fixed_camera.h"
#include "options/labeled_keys.h"
#include "vision_fixture.h"

#include <boost/filesystem/directory.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <regex>
#include <vector>

namespace {

using machine_camera_test = vision_test;

TEST_F(machine_camera_test, the_size_is_two_numbers_split_at_x_or_a_blank) {
  // The fake kind needs no camera library, so the outcome of Open depends on the size alone.
  set_env("camera_carried_mounted", "fake");
  start();
  // The text must split into exactly two pieces: "640xx480" has an empty one in the middle and
  // "1x2x3" has one too many. Each piece goes through stoi, which skips leading white space and
  // stops at the first character that is no digit, so a leading tab and "480mm" pass. "abc" and a
  // number beyond int fail in stoi itself, with its own text, while -640 converts and is then
  // refused as a size.
  const struct {
    const char* size;
    const char* outcome;
  } cases[] = {
      {"1024x1024", "accepted"},
      {"640X480", "accepted"},
      {"640 480", "accepted"},
      {"\\t640x480", "accepted"},
      {"640xx480", "1 abnormal camera size."},
      {"640", "1 abnormal camera size."},
      {"1x2x3", "1 abnormal camera size."},
      {"", "1 abnormal camera size."},
      {"abcx480", "what: invalid stoi argument"},
      {"640x480mm", "accepted"},
      {"99999999999x480", "what: stoi argument out of range"},
      {"-640x480", "1 abnormal camera size."},
  };
  for (const auto& c : cases) {
    configure(std::string("camera_carried_size: \"") + c.size + "\"\n");
    // A new camera for each row, because one that is already open would keep its driver and not
    // read the size again.
    CZuCarriedCamera camera;
    EXPECT_EQ(raised_by([&] { camera.Open(); }), c.outcome) << c.size;
    // A refused size must not leave a driver behind.
    EXPECT_EQ(camera.Driver() != nullptr, std::string(c.outcome) == "accepted") << c.size;
  }
}

TEST_F(machine_camera_test, the_kind_makes_the_driver_exactly_as_spelt) {
  start();
  // "usb" is a known kind, so it passes the spelling check and fails only later, at the library.
  // The other refusals quote the configured text back, even when it is empty.
  const struct {
    const char* kind;
    const char* outcome;
    const char* driver;
  } cases[] = {
      {"fake", "accepted", "Fake"},
      {"webcam", "accepted", "Webcam"},
      {"USB", "1 abnormal carried camera cfg: USB, valid cfg are: usb, fake webcam;", nullptr},
      {"Fake", "1 abnormal carried camera cfg: Fake, valid cfg are: usb, fake webcam;", nullptr},
      {"", "1 abnormal carried camera cfg: , valid cfg are: usb, fake webcam;", nullptr},
      {"usb", "1 camera dll is not found.", nullptr},
  };
  for (const auto& c : cases) {
    set_env("camera_carried_mounted", c.kind);
    // Changing the environment is not enough after start: the configuration has to be loaded again
    // before Open sees the new kind.
    conf_load();
    CZuCarriedCamera camera;
    EXPECT_EQ(raised_by([&] { camera.Open(); }), c.outcome) << c.kind;
    // Asserted because the next check dereferences the driver.
    ASSERT_EQ(camera.Driver() != nullptr, c.driver != nullptr) << c.kind;
    if (c.driver) {
      EXPECT_EQ(camera.Driver()->Kind(), c.driver);
    }
    // Close also succeeds after an Open that failed.
    EXPECT_EQ(camera.Close(), 0);
    EXPECT_EQ(camera.Driver(), nullptr);
  }
  // The fixed camera reads its own setting and names itself in the message; the carried camera's
  // kind has no say here.
  set_env("camera_fixed_mounted", "Fake");
  conf_load();
  CZuFixedCamera fixed;
  EXPECT_EQ(fixed.Name(), "Fixed");
  EXPECT_EQ(raised_by([&] { fixed.Open(); }), "1 abnormal fixed camera cfg: Fake, valid cfg are: usb, fake webcam;");
}

TEST_F(machine_camera_test, a_closed_camera_has_no_driver_and_refuses_a_scenario) {
  set_env("camera_carried_mounted", "fake");
  start();
  CZuCarriedCamera camera;
  EXPECT_EQ(camera.Name(), "Carried");
  EXPECT_EQ(camera.Driver(), nullptr);
  EXPECT_EQ(camera.Close(), 0) << "closing a closed camera";
  // Both calls need the driver, so they are refused before Open. Train is refused too, although
  // its target is valid.
  EXPECT_EQ(raised_by([&] { camera.UseScenario("footprint"); }), "1 Carried camera is not open.");
  EXPECT_EQ(raised_by([&] { camera.Train(std::make_shared<visiton_t>("footprint"), 10, 10); }),
            "1 Carried camera is not open.");

  EXPECT_EQ(camera.Open(), 0);
  // The camera owns the driver. This plain pointer serves only to compare identity and must not be
  // used once Close has run.
  IAdvCam* driver = camera.Driver();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(camera.UseScenario("footprint"), 0);
  EXPECT_EQ(camera.Open(), 0);
  EXPECT_EQ(camera.Driver(), driver) << "an open camera keeps its driver";
  EXPECT_EQ(camera.Close(), 0);
  EXPECT_EQ(camera.Driver(), nullptr);
}

TEST_F(machine_camera_test, a_usb_camera_that_the_probe_did_not_pair_is_refused) {
  set_env("camera_carried_mounted", "usb");
  set_env("camera_fixed_mounted", "usb");
  start();
  // The Galaxy set without a probe: its library is not even loaded, and no index is guessed.
  cam_dll_table = mer::dll_table();
  CZuCarriedCamera carried;
  // With a camera library set, Open gets past the "camera dll is not found" refusal that the kind
  // test expects, and stops at the missing pairing instead.
  EXPECT_EQ(raised_by([&] { carried.Open(); }), "1 Carried camera is not paired with a connected camera.");
  CZuFixedCamera fixed;
  EXPECT_EQ(raised_by([&] { fixed.Open(); }), "1 Fixed camera is not paired with a connected camera.");
  EXPECT_EQ(carried.Driver(), nullptr);
}

TEST_F(machine_camera_test, the_light_is_written_only_when_it_changes) {
  start();
  const struct {
    std::shared_ptr<CZuCamera> camera;
    std::int32_t output;
  } cameras[] = {{std::make_shared<CZuCarriedCamera>(), conf_carried_camera_light_o()},
                 {std::make_shared<CZuFixedCamera>(), conf_fixed_camera_light_o()}};
  for (const auto& [camera, output] : cameras) {
    // Recording begins anew for each camera, so that its list holds the writes to its own output.
    comizoa_sim::control().record_calls(true);
    EXPECT_FALSE(camera->IsLightOn());
    // The light starts off, so this call writes nothing. Of the four requests off, on, on, off
    // only the second and the fourth change the state, which gives the two writes expected below:
    // 1, then 0.
    EXPECT_EQ(camera->Light(false), 0);
    EXPECT_EQ(camera->Light(true), 0);
    EXPECT_TRUE(camera->IsLightOn());
    EXPECT_EQ(camera->Light(true), 0);
    EXPECT_EQ(camera->Light(false), 0);
    EXPECT_FALSE(camera->IsLightOn());
    std::vector<std::string> writes;
    // The record can hold other calls to the card, so only those that begin with cmmDoPutOne are
    // compared.
    for (const std::string& call : comizoa_sim::control().take_calls())
      if (call.rfind("cmmDoPutOne", 0) == 0) writes.push_back(call);
    EXPECT_EQ(writes, (std::vector<std::string>{"cmmDoPutOne(" + std::to_string(output) + ", 1)",
                                                "cmmDoPutOne(" + std::to_string(output) + ", 0)"}))
        << camera->Name();
  }
}

// The training's picture files in the output directory: "<stem>.capture.jpg" and "<stem>.templ.jpg".
std::vector<std::string> training_files() {
  std::vector<std::string> names;
  for (const auto& entry : boost::filesystem::directory_iterator(path_output()))
    if (entry.path().extension() == ".jpg") names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order. Once sorted, the capture of a stem comes before
  // its templ, which the training test relies on when it takes files[0] as the capture.
  std::sort(names.begin(), names.end());
  return names;
}

// The test framework makes a new fixture object for each test, so each one trains a target that
// has had no template set.
class training_test : public vision_test {
protected:
  // The synthetic carried camera, open, on a machine whose log threshold is the severity.
  std::unique_ptr<CZuCarriedCamera> open_synthetic(const char* severity) {
    // Both variables are set before start, so that the machine comes up with them and no second
    // conf_load is needed.
    set_env("camera_carried_mounted", "fake");
    set_env("logger_severity", severity);
    start();
    auto camera = std::make_unique<CZuCarriedCamera>();
    camera->Open();
    return camera;
  }

  const std::shared_ptr<visiton_t> target = std::make_shared<visiton_t>("footprint");
};

TEST_F(training_test, the_middle_of_a_grey_picture_is_cut_and_at_trace_both_are_kept) {
  const auto camera = open_synthetic("0");
  // The arguments are width, then height: 180 columns and 140 rows.
  EXPECT_EQ(camera->Train(target, 180, 140), 0);

  const cv::Mat& templ = target->get_template();
  EXPECT_EQ(templ.cols, 180);
  EXPECT_EQ(templ.rows, 140);
  EXPECT_EQ(templ.channels(), 1);
  // The synthetic square lies within 6 pixels of the centre: the middle of the cut is dark, its
  // corners are white.
  EXPECT_EQ(templ.at<std::uint8_t>(70, 90), 10);
  EXPECT_EQ(templ.at<std::uint8_t>(0, 0), 255);
  EXPECT_FALSE(get_labeled_string(target->template_key(), "").empty()) << "stored";

  const std::vector<std::string> files = training_files();
  // Asserted because the lines below index both files.
  ASSERT_EQ(files.size(), 2u);
  std::smatch stem;
  // The digits are captured to show that both files of one training carry the same stem.
  ASSERT_TRUE(std::regex_match(files[0], stem, std::regex(R"((\d+)\.capture\.jpg)"))) << files[0];
  EXPECT_EQ(files[1], stem[1].str() + ".templ.jpg");
  // IMREAD_UNCHANGED keeps the single channel; by default imread would return three and hide that
  // the file is grey.
  const cv::Mat capture = cv::imread((path_output() / files[0]).string(), cv::IMREAD_UNCHANGED);
  EXPECT_EQ(capture.size(), cv::Size(512, 512));
  EXPECT_EQ(capture.channels(), 1);
  EXPECT_EQ(cv::imread((path_output() / files[1]).string(), cv::IMREAD_UNCHANGED).size(), cv::Size(180, 140));
}

TEST_F(training_test, a_template_larger_than_the_picture_leaves_the_target_as_it_was) {
  const auto camera = open_synthetic("3");
  EXPECT_EQ(camera->Train(target, 64, 64), 0);
  // This second header shares the pixels and keeps them allocated, so an equal pointer below
  // proves that the target still has the same buffer, not a new one at a reused address.
  const cv::Mat before = target->get_template();
  // The synthetic picture is 512 pixels wide, so 513 is the first width that cannot be cut from
  // it.
  EXPECT_THROW(camera->Train(target, 513, 64), cv::Exception);
  EXPECT_EQ(target->get_template().data, before.data);
  // This covers the successful training above as well as the failed one.
  EXPECT_TRUE(training_files().empty()) << "nothing is saved above trace";
}

}  // namespace
