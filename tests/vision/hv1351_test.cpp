// The HV1351 cameras against the test build of "HVDAILT.DLL": the load, the probe and its pairing,
// and the driver through the machine camera with every call it makes.
#include "options/options.h"
#include "vision/zu_carried_camera.h"
#include "vision_fixture.h"

#include <thread>
#include <vector>

namespace {

// Both helpers run a real probe: open_carried goes through probe, so the device number its camera
// opens comes from the pairing. The tests read "accepted" as the outcome of a call that raised
// nothing.
class hv_library_test : public vision_test {
protected:
  // The library loaded afresh with these cameras connected, then probed.
  std::string probe(const std::vector<std::string>& cameras, const camera_roles& r) {
    // The roles must be in place before probe_cameras runs, because the pairing compares the
    // serial numbers it reads with the configured ones.
    configure(r);
    // The slot is bound only while the library is loaded, so the first probe of a test skips the
    // release and later ones make it.
    if (api_hv1351.BeginHVDevice) hv::hv_uninit();
    hv::hv_init();
    // The list is kept in the library's own state, so it is set after the load and before the
    // probe asks for the total.
    hv_sim().set_cameras(cameras);
    return raised_by(hv::probe_cameras);
  }

  // The carried camera, open on the device the probe paired with it.
  std::unique_ptr<CZuCarriedCamera> open_carried() {
    // "C1" is the only camera and so becomes number 1. The fixed role is mounted as fake, which
    // keeps its absence from ending the probe with an error.
    EXPECT_EQ(probe({"C1"}, {.carried_sn = "C1", .fixed_mounted = "fake"}), "accepted");
    // The table picks the driver family and is set before the machine camera is made and opened.
    cam_dll_table = hv::dll_table();
    auto camera = std::make_unique<CZuCarriedCamera>();
    camera->Open();
    return camera;
  }
};

TEST_F(hv_library_test, the_library_is_loaded_by_name_with_all_its_entries_and_released) {
  start("tx20");
  EXPECT_EQ(bound_hv1351_slots(), 0);
  EXPECT_EQ(hv::hv_init(), 0);
  EXPECT_EQ(bound_hv1351_slots(), 27);
  EXPECT_EQ(hv::hv_uninit(), 0);
  EXPECT_EQ(bound_hv1351_slots(), 0);
  std::int32_t count = 0;
  // A call through an emptied slot raises an error naming the entry, where a plain null function
  // pointer would crash.
  EXPECT_EQ(raised_by([&] { api_hv1351.HVGetDeviceTotal(&count); }), "1 HVGetDeviceTotal of HVDAILT.DLL is not bound.");
  EXPECT_EQ(raised_by([] { api_hv1351.HVCommand(); }), "1 HVCommand of HVDAILT.DLL is not bound.");
  // A second unload with nothing bound has to be harmless, since hv_uninit has already emptied the
  // slots.
  api_hv1351_unload();
  EXPECT_GE(log_count("Entered into:hv::hv_init"), 1u);
  EXPECT_GE(log_count("Exited from:hv::hv_uninit"), 1u);
}

TEST_F(hv_library_test, the_probe_pairs_the_cameras_by_their_number) {
  start("tx20");
  // An index is the library's camera number, counted from 1, and an empty optional means that the
  // role got no camera. With cameras A and B and carried "B", number 2 is carried and the other
  // one, 1, becomes fixed although "Z" matches neither. With carried "Z" nothing is paired, even
  // though "A" is the fixed serial number.
  const struct {
    std::vector<std::string> cameras;
    camera_roles configured;
    const char* outcome;
    std::optional<int> carried;
    std::optional<int> fixed;
  } cases[] = {
      {{}, {.carried_sn = "C1"}, "1 Fixed camera is not found;\ncarried: empty[C1], fixed: empty;", {}, {}},
      {{}, {.carried_mounted = "fake", .fixed_mounted = "fake"}, "accepted", {}, {}},
      // One camera that is not the carried one is the fixed one, whatever camera_fixed_sn says.
      {{"X9"}, {.carried_sn = "C1", .fixed_sn = "F1"}, "1 Carried camera is not found;\ncarried: empty[C1], fixed: X9;",
       {}, 1},
      {{"X9"}, {.carried_sn = "C1", .carried_mounted = "fake"}, "accepted", {}, 1},
      {{" SN1 "}, {.carried_sn = "SN1", .fixed_mounted = "fake"}, "accepted", 1, {}},
      {{"SN1"}, {.carried_sn = " SN1 ", .carried_mounted = "fake"}, "accepted", {}, 1},
      // Of two, the carried serial number alone decides.
      {{"A", "B"}, {.carried_sn = "B", .fixed_sn = "Z"}, "accepted", 2, 1},
      {{"A", "B"}, {.carried_sn = "A"}, "accepted", 1, 2},
      {{"A", "B"},
       {.carried_sn = "Z", .fixed_sn = "A"},
       "1 Fixed camera is not found;\ncarried: empty[Z], fixed: empty;",
       {},
       {}},
      // Of three or more, each role takes the last camera of its serial number.
      {{"A", "B", "C"}, {.carried_sn = "C", .fixed_sn = "A"}, "accepted", 3, 1},
      {{"A", "B", "A"}, {.carried_sn = "A", .fixed_sn = "A"}, "accepted", 3, 3},
      {{"A", "B", "C"},
       {.carried_sn = "B", .fixed_sn = "Z"},
       "1 Fixed camera is not found;\ncarried: B[B], fixed: empty;",
       2,
       {}},
  };
  // The cases share one test, so their order matters: the one with carried "Z" expects both
  // indices empty right after a case that paired 1 and 2, and a leftover index would show.
  for (const auto& c : cases) {
    const std::string label = testing::PrintToString(c.cameras) + " carried " + c.configured.carried_sn;
    EXPECT_EQ(probe(c.cameras, c.configured), c.outcome) << label;
    EXPECT_EQ(hv::carried_camera_index(), c.carried) << label;
    EXPECT_EQ(hv::fixed_camera_index(), c.fixed) << label;
    // BeginHVDevice raises this count and EndHVDevice lowers it, so zero must hold for the refused
    // cases as well as the accepted ones.
    EXPECT_EQ(hv_sim().devices_open(), 0) << "every device read is ended: " << label;
  }
  // These two read what the last case of the table left behind, so a case added at the end changes
  // them.
  EXPECT_EQ(hv::carried_camera_sn(), "B") << "trimmed as found";
  EXPECT_EQ(hv::fixed_camera_sn(), std::nullopt);
  // The log shows the serial number with its spaces as the device gave it, while the pairing above
  // matched it trimmed.
  EXPECT_GE(log_count("Camera Serial Number is [ SN1 ] at : 1"), 1u);
  EXPECT_GE(log_count("pairing id(3), sn(C)"), 1u);
}

TEST_F(hv_library_test, a_failing_call_of_the_probe_ends_the_device_it_read) {
  start("tx20");
  hv::hv_init();
  hv_sim().set_cameras({"C1", "F1"});
  // An armed failure lasts until its status is set to 0, so each part lifts its own before arming
  // the next.
  hv_sim().fail_entry("HVGetDeviceTotal", 3);
  EXPECT_EQ(raised_by(hv::probe_cameras), "1 Botex / HVGetDeviceTotal != STATUS_OK");
  hv_sim().fail_entry("HVGetDeviceTotal", 0);
  // By the time this entry fails the device has been begun, so the zero count below shows that the
  // error path ends it too.
  hv_sim().fail_entry("HVGetDeviceInfo", 4);
  EXPECT_EQ(raised_by(hv::probe_cameras), "1 Botex / status != STATUS_OK");
  EXPECT_EQ(hv_sim().devices_open(), 0);
  hv_sim().fail_entry("HVGetDeviceInfo", 0);
  hv_sim().fail_entry("BeginHVDevice", 5);
  EXPECT_EQ(raised_by(hv::probe_cameras), "1 Botex / status != STATUS_OK");
}

TEST_F(hv_library_test, a_scenario_sets_the_window_the_gains_the_speed_and_its_exposure) {
  set_env("camera_speed", "3");
  start("tx20");
  // The exposure comes from this option and must appear as the last argument of HVAECControl.
  option_set_text(*option_find("vision_scenario_footprint_et"), "77");
  const auto camera = open_carried();
  ASSERT_NE(camera->Driver(), nullptr);
  EXPECT_EQ(camera->Driver()->Kind(), "CamDaheng");
  // Recording starts after the open, which keeps the calls of the load, the probe and the open out
  // of the journal.
  hv_sim().record_calls(true);
  EXPECT_EQ(camera->UseScenario("footprint"), 0);
  // Kept apart from the exposure call because the refused name below sends these same nine calls
  // and then no exposure.
  const std::vector<std::string> window = {
      "HVSetResolution(*, 1)",   "HVSetOutputWindow(*, 64, 0, 512, 512)", "HVADCControl(*, 0, 1)",
      "HVAGCControl(*, 16, 8)",  "HVAGCControl(*, 17, 8)",                "HVAGCControl(*, 18, 8)",
      "HVAGCControl(*, 19, 8)",  "HVSetBlanking(*, 0, 0)",                "HVSetSnapSpeed(*, 3)",
  };
  std::vector<std::string> expected = window;
  expected.push_back("HVAECControl(*, 1, 77)");
  EXPECT_EQ(hv_sim().take_calls(), expected);

  // A name outside the scenarios is refused once the rest has been sent.
  EXPECT_EQ(raised_by([&] { camera->UseScenario("none"); }), "1 No such scenario.");
  EXPECT_EQ(hv_sim().take_calls(), window);
  // Every failure of a setting is ignored.
  hv_sim().fail_entry("HVSetOutputWindow", 9);
  EXPECT_EQ(camera->UseScenario("bare_nozzle"), 0);
}

TEST_F(hv_library_test, a_capture_is_the_grey_frame_in_three_channels) {
  set_env("camera_carried_size", "640x480");
  start("tx20");
  const auto camera = open_carried();
  const cv::Mat picture = camera->Driver()->Capture();
  ASSERT_EQ(picture.size(), cv::Size(512, 512)) << "whatever size is configured";
  ASSERT_EQ(picture.type(), CV_8UC3);
  const std::pair<int, int> points[] = {{0, 0}, {0, 300}, {17, 5}, {511, 511}};
  for (const auto& [r, c] : points) {
    // This is the first snap since the reset, so n is 1. Row 17, column 5 gives 51 + 5 + 1 = 57,
    // and row 511, column 511 gives 2045 mod 256 = 253.
    const std::uint8_t grey = static_cast<std::uint8_t>((3 * r + c + 1) % 256);
    EXPECT_EQ(picture.at<cv::Vec3b>(r, c), cv::Vec3b(grey, grey, grey)) << r << "," << c;
  }
  hv_sim().fail_entry("HVSnapShot", 2);
  EXPECT_EQ(raised_by([&] { camera->Driver()->Capture(); }), "1 Failed to capture image.");
  // Recording starts just before the close, so the journal proves that ending the device is the
  // one call it makes.
  hv_sim().record_calls(true);
  EXPECT_EQ(camera->Close(), 0);
  EXPECT_EQ(hv_sim().take_calls(), std::vector<std::string>{"EndHVDevice(*)"});
  EXPECT_EQ(hv_sim().devices_open(), 0);
}

// Four threads take ten captures each through one driver. The library fills the buffer outside its
// own lock and yields every 64 rows, so captures that did not wait for each other would be likely
// to meet and be counted.
TEST_F(hv_library_test, captures_on_several_threads_take_turns_with_the_one_frame_buffer) {
  start("tx20");
  const auto camera = open_carried();
  IAdvCam* driver = camera->Driver();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([driver] {
      // Nothing catches an exception in these threads, so a capture that raised here would end the
      // whole test program.
      for (int n = 0; n < 10; ++n) driver->Capture();
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(hv_sim().overlapping_snaps(), 0);
}

TEST_F(hv_library_test, a_driver_needs_its_device_and_its_buffer) {
  start("tx20");
  hv::hv_init();
  hv_sim().set_cameras({"C1"});
  // The driver is made directly for number 1, without a probe, and holds no buffer until Open
  // succeeds.
  const std::unique_ptr<IAdvCam> driver(hv::new_camera(1, 1024, 1024));
  EXPECT_EQ(raised_by([&] { driver->Capture(); }), "1 Internal camera memory issue;");
  EXPECT_EQ(driver->Close(), 0) << "nothing to end";
  hv_sim().fail_entry("BeginHVDevice", 6);
  EXPECT_EQ(raised_by([&] { driver->Open(); }), "1 status != STATUS_OK");
  hv_sim().fail_entry("BeginHVDevice", 0);
  EXPECT_EQ(driver->Open(), 0);
  hv_sim().fail_entry("EndHVDevice", 7);
  EXPECT_EQ(raised_by([&] { driver->Close(); }), "1 status != STATUS_OK");
  EXPECT_NO_THROW(driver->Capture()) << "a failed close keeps the device and its buffer";
  hv_sim().fail_entry("EndHVDevice", 0);
  // Only a close that succeeds gives up the buffer, so the capture after it raises the same error
  // as the one before Open.
  EXPECT_EQ(driver->Close(), 0);
  EXPECT_EQ(raised_by([&] { driver->Capture(); }), "1 Internal camera memory issue;");
}

}  // namespace
