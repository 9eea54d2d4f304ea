// The Galaxy cameras against the test build of "GxIAPI.DLL": the load, the enumeration and its
// pairing, and the driver with every call it makes, the frames of the library's frame thread among
// them: late, missing, short and failed ones, and those of another camera, which no capture tells
// from its own.
#include "vision/zu_carried_camera.h"
#include "vision/zu_fixed_camera.h"
#include "vision_fixture.h"

#include <fmt/format.h>

#include <vector>

namespace {

// The features as the library numbers them.
constexpr int offset_x = 0x100003EC;
constexpr int offset_y = 0x100003ED;
constexpr int width = 0x100003EE;
constexpr int height = 0x100003EF;
constexpr int acquisition_mode = 0x30000BB8;
constexpr int trigger_mode = 0x30000BBD;
constexpr int trigger_source = 0x30000BC5;
constexpr int acquisition_start = 0x70000BB9;
constexpr int acquisition_stop = 0x70000BBA;
constexpr int exposure_time = 0x20000BC1;
constexpr int gain_selector = 0x30001389;
constexpr int gain = 0x20001393;

// The pixel the library's frame f has at row r and column c.
std::uint8_t frame_pixel(int f, int r, int c) { return static_cast<std::uint8_t>((r + c + 10 * f) % 256); }

// True when the picture is frame f of the library in three channels.
bool is_frame(const cv::Mat& picture, int f) {
  // Checked first because at<cv::Vec3b> is only valid on a picture of this type. The size is not
  // compared here, so tests that care about it check it themselves.
  if (picture.type() != CV_8UC3) return false;
  // A sample of every 7th row and 5th column is enough, since neighbouring frames differ by 10 at
  // each pixel.
  for (int r = 0; r < picture.rows; r += 7)
    for (int c = 0; c < picture.cols; c += 5) {
      // Frame 2 at row 7, column 5 must hold 7 + 5 + 20 = 32, where frame 1 would hold 22.
      const std::uint8_t grey = frame_pixel(f, r, c);
      if (picture.at<cv::Vec3b>(r, c) != cv::Vec3b(grey, grey, grey)) return false;
    }
  return true;
}

// Each probe starts from a newly loaded library, and open_carried builds on it, so a driver test
// also passes through the enumeration and the pairing.
class gx_library_test : public vision_test {
protected:
  // The library loaded afresh with these cameras connected, then the enumeration.
  std::string probe(const std::vector<gx_sim_camera>& cameras, const camera_roles& r) {
    configure(r);
    // A bound slot means that an earlier probe of the same test left the library loaded. The first
    // probe finds the slot empty and goes straight to the load.
    if (api_mercurius.GXInitLib) mer::mer_uninit();
    mer::mer_init();
    // The cameras have to be connected before probe_cameras, which updates the device list and
    // reads it once.
    gx_sim().set_cameras(cameras);
    return raised_by(mer::probe_cameras);
  }

  // The carried camera of the size, open on camera "C1", the only one connected.
  std::unique_ptr<CZuCarriedCamera> open_carried(const char* size = "500x500") {
    // Set before the camera object is made. The text is width by height: "400x300" gives a picture
    // of cv::Size(400, 300).
    set_env("camera_carried_size", size);
    // The fixed role is mounted as fake, so a single camera is enough for the probe to be
    // accepted.
    EXPECT_EQ(probe({{"C1"}}, {.carried_sn = "C1", .fixed_mounted = "fake"}), "accepted");
    cam_dll_table = mer::dll_table();
    auto camera = std::make_unique<CZuCarriedCamera>();
    // Going through raised_by turns an error from Open into a failed expectation that shows its
    // text.
    EXPECT_EQ(raised_by([&] { camera->Open(); }), "accepted");
    return camera;
  }
};

TEST_F(gx_library_test, the_library_is_loaded_by_name_with_all_its_entries_and_started) {
  start();
  EXPECT_EQ(mer::mer_init(), 0);
  EXPECT_EQ(bound_mercurius_slots(), 57);
  gx_sim().record_calls(true);
  EXPECT_EQ(mer::mer_uninit(), 0);
  // The library is closed while its slots are still bound, and only then are they emptied, as the
  // count of 0 below shows.
  EXPECT_EQ(gx_sim().take_calls(), std::vector<std::string>{"GXCloseLib()"});
  EXPECT_EQ(bound_mercurius_slots(), 0);
  EXPECT_EQ(raised_by([] { api_mercurius.GXInitLib(); }), "1 GXInitLib of GxIAPI.DLL is not bound.");
  // Unloading once more, with no slot bound, must do no harm.
  api_mercurius_unload();
  EXPECT_GE(log_count("init mercurius."), 1u);
  EXPECT_GE(log_count("Entered into:mer::mer_init"), 1u);

  // A library that does not start stays loaded; one that does not stop too.
  gx_sim().fail_entry("GXInitLib", 3);
  // The error comes after the binding, which is why all 57 slots are already filled when the start
  // fails.
  EXPECT_EQ(raised_by(mer::mer_init), "1 Found a camera problem: GXInitLib() failed.");
  EXPECT_EQ(bound_mercurius_slots(), 57);
  gx_sim().fail_entry("GXCloseLib", 4);
  // The release stops at the failed GXCloseLib and does not go on to empty the slots.
  EXPECT_EQ(raised_by(mer::mer_uninit), "1 Found a camera problem: GXCloseLib() failed.");
  EXPECT_EQ(bound_mercurius_slots(), 57);
  gx_sim().fail_entry("GXCloseLib", 0);
}

TEST_F(gx_library_test, the_enumeration_pairs_the_cameras_by_their_number) {
  start();
  const std::string long_sn(32, '7');
  // An index counts from 1, and an empty optional means no camera for that role. What was paired
  // before a refusal stays: "C1" alone gives carried 1 although the probe raises for the missing
  // fixed camera. With two cameras and carried "Z", neither role gets one, even though "A" is the
  // fixed serial number.
  const struct {
    std::vector<gx_sim_camera> cameras;
    camera_roles configured;
    const char* outcome;
    std::optional<int> carried;
    std::optional<int> fixed;
  } cases[] = {
      {{}, {.carried_sn = "C1"}, "1 Carried camera is not found.", {}, {}},
      {{}, {.carried_mounted = "fake"}, "1 Fixed camera is not found.", {}, {}},
      {{{"X9"}}, {.carried_sn = "C1", .fixed_sn = "F1", .carried_mounted = "fake"}, "accepted", {}, 1},
      {{{"C1"}}, {.carried_sn = "C1"}, "1 Fixed camera is not found.", 1, {}},
      // Of two, the carried serial number alone decides.
      {{{"A"}, {"B"}}, {.carried_sn = "B", .fixed_sn = "Z"}, "accepted", 2, 1},
      {{{"A"}, {"B"}}, {.carried_sn = "Z", .fixed_sn = "A"}, "1 Carried camera is not found.", {}, {}},
      // Of three or more, each role takes the last camera of its serial number.
      {{{"A"}, {"B"}, {"A"}}, {.carried_sn = "A", .fixed_sn = "A"}, "accepted", 3, 3},
      // A serial number that fills its field has no zero after it.
      {{{"A"}, {"B"}, {long_sn}}, {.carried_sn = long_sn.c_str(), .fixed_sn = "A"}, "accepted", 3, 1},
  };
  // The cases share the pairing state, so one that expects an empty index also checks that the
  // index of the case before it was cleared.
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.cameras.size()) + " cameras, carried " + c.configured.carried_sn;
    EXPECT_EQ(probe(c.cameras, c.configured), c.outcome) << label;
    EXPECT_EQ(mer::carried_camera_index(), c.carried) << label;
    EXPECT_EQ(mer::fixed_camera_index(), c.fixed) << label;
  }
  // The last case of the table decides these values. The 32 characters must come back whole,
  // without any character read from beyond the field.
  EXPECT_EQ(mer::carried_camera_sn(), long_sn);
  EXPECT_EQ(mer::fixed_camera_sn(), "A");
  // These lines come from different cases of the table. The log counts places in the list from 0
  // and cameras from 1, so the third camera appears both as accessStatus[2] and as id(3).
  for (const char* line : {"probing usb30 cameras", "found camera(s): 3.", "found 3 usb30 cameras", "szSN[1]: B.",
                           "szVendorName[0]: Simulated.", "accessStatus[2]: 1.", "found 2 usb30 cameras",
                           "configured camera carried(A), fixed(A).", "pairing id(3), sn(A)",
                           "carried_camera_sn: empty", "fixed_camera_sn: X9"})
    EXPECT_GE(log_count(line), 1u) << line;

  gx_sim().fail_entry("GXUpdateDeviceList", 2);
  // The probe is called directly, without the helper's reload, so the pairing of the last case is
  // the one that has to survive both failures.
  EXPECT_EQ(raised_by(mer::probe_cameras), "1 Found a camera problem: GXUpdateDeviceList() failed.");
  gx_sim().fail_entry("GXUpdateDeviceList", 0);
  gx_sim().fail_entry("GXGetAllDeviceBaseInfo", 3);
  EXPECT_EQ(raised_by(mer::probe_cameras), "1 Found a camera problem: GXGetAllDeviceBaseInfo() failed.");
  EXPECT_EQ(mer::fixed_camera_index(), 1) << "what was paired before stays";
}

TEST_F(gx_library_test, open_centres_the_requested_size_on_the_sensor_and_starts_acquiring) {
  start();
  // Recording is on before the helper runs, because the open happens inside it. The calls of the
  // load and the enumeration are recorded too and are dropped below.
  gx_sim().record_calls(true);
  const auto camera = open_carried("500x500");
  ASSERT_NE(camera->Driver(), nullptr);
  EXPECT_EQ(camera->Driver()->Kind(), "Mercurius");
  std::vector<std::string> opened;
  bool after_open = false;
  for (const std::string& call : gx_sim().take_calls()) {
    // Once the first GXOpenDevice is seen the flag stays set, so that call and everything after it
    // is kept.
    after_open = after_open || call.rfind("GXOpenDevice", 0) == 0;
    if (after_open) opened.push_back(call);
  }
  // The order is part of the test. Both offsets go to 0 before the size is set, since an old
  // offset plus a larger size could reach past the sensor, and the final offsets follow the size.
  // The callback is registered before acquisition starts, so it is in place for the first frame.
  const std::vector<std::string> expected = {
      "GXOpenDevice(*, *)",
      fmt::format("GXGetInt(*, {}, *)", 0x100003E8),
      fmt::format("GXGetInt(*, {}, *)", 0x100003E9),
      fmt::format("GXSetInt(*, {}, 0)", offset_x),
      fmt::format("GXSetInt(*, {}, 0)", offset_y),
      fmt::format("GXSetInt(*, {}, 500)", width),
      fmt::format("GXSetInt(*, {}, 500)", height),
      fmt::format("GXSetInt(*, {}, 384)", offset_x),
      fmt::format("GXSetInt(*, {}, 262)", offset_y),
      fmt::format("GXSetEnum(*, {}, 2)", acquisition_mode),
      fmt::format("GXSetEnum(*, {}, 1)", trigger_mode),
      fmt::format("GXSetEnum(*, {}, 0)", trigger_source),
      fmt::format("GXGetEnum(*, {}, *)", acquisition_mode),
      fmt::format("GXGetEnum(*, {}, *)", trigger_mode),
      fmt::format("GXGetInt(*, {}, *)", 0x100007D0),
      "GXRegisterCaptureCallback(*, null, *)",
      fmt::format("GXSendCommand(*, {})", acquisition_start),
  };
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(gx_sim().opens(), std::vector<std::string>{"1 3 4"});
  // Centring 500 on 1280 gives (1280 - 500) / 2 = 390, and 390 & 0xfffffff0 is 384, so the change
  // is logged. Vertically (1024 - 500) / 2 = 262 is already even, and the mask 0xfffffffe leaves
  // it alone.
  EXPECT_EQ(log_count("ox != ox & 0xfffffff0"), 1u);
  EXPECT_EQ(log_count("oy != oy & 0xfffffffe"), 0u);
  // The log gives the sensor, the requested size and the offset before the masking, hence 390 here
  // and 384 in the call.
  EXPECT_EQ(log_count("width:1280/500/390"), 1u);
  EXPECT_EQ(log_count("height:1024/500/262"), 1u);
  EXPECT_EQ(log_count("opening camera: 1"), 1u);
}

TEST_F(gx_library_test, open_refuses_a_missing_camera_a_bad_index_and_the_librarys_failures) {
  start();
  mer::mer_init();
  // The drivers in this test are made straight from an index, so Open meets cameras that no probe
  // has paired.
  const std::unique_ptr<IAdvCam> first(mer::new_camera(1, 500, 500));
  // No failure is armed here: the update succeeds with status 0 but finds no device, and Open
  // refuses that under the same text, hence code 0.
  EXPECT_EQ(raised_by([&] { first->Open(); }), "1 Found a camera problem: GXUpdateDeviceList() failed, code: 0.")
      << "no camera connected";
  gx_sim().set_cameras({{"C1"}});
  // Camera numbers start at 1. The driver itself refuses 0, after updating the list and before
  // opening anything.
  const std::unique_ptr<IAdvCam> none(mer::new_camera(0, 500, 500));
  gx_sim().record_calls(true);
  EXPECT_EQ(raised_by([&] { none->Open(); }), "1 Found a camera problem: Daheng camera index error: index == 0.");
  EXPECT_EQ(gx_sim().take_calls(), (std::vector<std::string>{"GXUpdateDeviceList(*, 1000)"})) << "nothing opened";

  // One camera is connected, so number 2 passes the driver's own check and it is the library that
  // refuses it, with -4.
  const std::unique_ptr<IAdvCam> absent(mer::new_camera(2, 500, 500));
  EXPECT_EQ(raised_by([&] { absent->Open(); }),
            "1 Found a camera problem: GXOpenDevice() failed, code: -4. with camera id: 2");
  // Each entry fails with the same status, so the texts differ only in the entry's name and show
  // which call stopped Open.
  const struct {
    const char* entry;
    const char* text;
  } failures[] = {
      {"GXGetInt", "1 Found a camera problem: GXGetInt() failed, code: 5."},
      {"GXSetInt", "1 Found a camera problem: GXSetInt() failed, code: 5."},
      {"GXGetEnum", "1 Found a camera problem: GXGetEnum() failed, code: 5."},
      {"GXRegisterCaptureCallback", "1 Found a camera problem: GXRegisterCaptureCallback() failed, code: 5."},
      {"GXSendCommand", "1 Found a camera problem: GXSendCommand() failed, code: 5."},
  };
  for (const auto& f : failures) {
    // A new driver for every round keeps a half finished Open from reaching the next one.
    const std::unique_ptr<IAdvCam> camera(mer::new_camera(1, 500, 500));
    gx_sim().fail_entry(f.entry, 5);
    EXPECT_EQ(raised_by([&] { camera->Open(); }), f.text);
    // The failure is lifted before the close, which itself needs GXSendCommand to stop the
    // acquisition.
    gx_sim().fail_entry(f.entry, 0);
    // The device stays open after a failed Open, until a Close.
    EXPECT_EQ(camera->Close(), 0) << f.entry;
  }
}

TEST_F(gx_library_test, a_scenario_sets_its_gain_and_its_exposure) {
  start();
  const auto camera = open_carried();
  // This is written after the camera is open and still takes effect, so the gain is looked up when
  // the scenario is used and not when the driver opens.
  vision_test::configure("mercurius_senario_gain:\n  footprint: 7.5\n");
  gx_sim().record_calls(true);
  EXPECT_EQ(camera->UseScenario("footprint"), 0);
  // The range and the present value are read before the gain is set. These reads are the same for
  // every name, so both expectations start with them.
  const std::vector<std::string> gain_calls = {
      fmt::format("GXSetEnum(*, {}, 0)", gain_selector),
      fmt::format("GXGetFloatRange(*, {}, *)", gain),
      fmt::format("GXGetFloat(*, {}, *)", gain),
  };
  const std::vector<std::string> exposure_reads = {
      fmt::format("GXGetFloatRange(*, {}, *)", exposure_time),
      fmt::format("GXGetFloat(*, {}, *)", exposure_time),
  };
  // The gain is finished before the exposure begins, so the whole list is compared in order.
  std::vector<std::string> expected = gain_calls;
  expected.push_back(fmt::format("GXSetFloat(*, {}, 7.5)", gain));
  expected.insert(expected.end(), exposure_reads.begin(), exposure_reads.end());
  expected.push_back(fmt::format("GXSetFloat(*, {}, 100)", exposure_time));
  EXPECT_EQ(gx_sim().take_calls(), expected);
  EXPECT_GE(log_count("GX_FLOAT_GAIN set: 7.5 for footprint"), 1u);

  // A name outside the scenarios gets the gain of no entry, then is refused before its exposure.
  EXPECT_EQ(raised_by([&] { camera->UseScenario("none"); }), "1 No such scenario.");
  // The refusal comes late: the gain of 12 has already been sent and the exposure's range and
  // value read. Only the exposure's own GXSetFloat is absent.
  expected = gain_calls;
  expected.push_back(fmt::format("GXSetFloat(*, {}, 12)", gain));
  expected.insert(expected.end(), exposure_reads.begin(), exposure_reads.end());
  EXPECT_EQ(gx_sim().take_calls(), expected);

  // A setting that fails raises an error here with the entry's name and code, whereas the HV1351
  // driver carries on and returns 0.
  gx_sim().fail_entry("GXSetFloat", 6);
  EXPECT_EQ(raised_by([&] { camera->UseScenario("ng_corner"); }),
            "1 Found a camera problem: GXSetFloat() failed, code: 6.");
  gx_sim().fail_entry("GXSetFloat", 0);
  // The range is read ahead of the set, so this failure ends the scenario before any value is
  // sent.
  gx_sim().fail_entry("GXGetFloatRange", 7);
  EXPECT_EQ(raised_by([&] { camera->UseScenario("ng_corner"); }),
            "1 Found a camera problem: GXGetFloatRange() failed, code: 7.");
}

TEST_F(gx_library_test, a_capture_is_the_frame_of_its_own_trigger) {
  start();
  const auto camera = open_carried("400x300");
  IAdvCam* driver = camera->Driver();
  const cv::Mat first = driver->Capture();
  EXPECT_EQ(first.size(), cv::Size(400, 300));
  // The library numbers its frames by trigger, so the first capture must hold frame 1 and the
  // second frame 2.
  EXPECT_TRUE(is_frame(first, 1));
  const cv::Mat second = driver->Capture();
  EXPECT_TRUE(is_frame(second, 2));
  // Looked at again after the second capture, because a picture that shared its memory with the
  // frame slot would now show frame 2.
  EXPECT_TRUE(is_frame(first, 1)) << "a picture keeps its pixels when the next frame comes";
}

TEST_F(gx_library_test, a_frame_that_never_comes_times_out_and_the_next_capture_works) {
  start();
  const auto camera = open_carried();
  IAdvCam* driver = camera->Driver();
  // The plan applies to the coming triggers in order, and triggers beyond its end get normal
  // frames.
  gx_sim().plan_frames({gx_sim_frame::missing});
  EXPECT_EQ(raised_by([&] { driver->Capture(); }), "1 Found a camera problem: Grab timed out");
  // The missing frame used up number 1, so the next trigger brings frame 2.
  EXPECT_TRUE(is_frame(driver->Capture(), 2));
}

// Frames are not matched to triggers: the first frame that arrives while a capture waits is its
// picture, whichever trigger it answers.
TEST_F(gx_library_test, a_late_frame_of_an_earlier_trigger_ends_the_capture_that_waits) {
  start();
  const auto camera = open_carried();
  IAdvCam* driver = camera->Driver();
  // Frame 1 comes only after trigger 2, whose own frame never comes.
  gx_sim().plan_frames({gx_sim_frame::held, gx_sim_frame::missing});
  EXPECT_EQ(raised_by([&] { driver->Capture(); }), "1 Found a camera problem: Grab timed out");
  // The second trigger lets the held frame 1 out, and this capture takes it although its own frame
  // 2 never comes. The plan is then used up, so the third trigger brings frame 3.
  EXPECT_TRUE(is_frame(driver->Capture(), 1));
  EXPECT_TRUE(is_frame(driver->Capture(), 3));
  gx_sim().drain_frames();
  // Three triggers gave two deliveries, frames 1 and 3.
  EXPECT_EQ(gx_sim().frames_delivered(), 2);
}

TEST_F(gx_library_test, a_short_or_failed_frame_is_refused_and_the_next_capture_works) {
  start();
  const auto camera = open_carried();
  IAdvCam* driver = camera->Driver();
  gx_sim().plan_frames({gx_sim_frame::short_one, gx_sim_frame::failed});
  // A short frame is refused with -2 and a failed one with 7. Both arrive and end the wait, so the
  // error is not a time out.
  EXPECT_EQ(raised_by([&] { driver->Capture(); }), "1 Found a camera problem: Grab failed, code: -2.");
  EXPECT_EQ(raised_by([&] { driver->Capture(); }), "1 Found a camera problem: Grab failed, code: 7.");
  // The two refused frames took numbers 1 and 2.
  EXPECT_TRUE(is_frame(driver->Capture(), 3));
  gx_sim().fail_entry("GXSendCommand", 8);
  // A trigger that cannot be sent is reported as a failed grab with the status of GXSendCommand.
  EXPECT_EQ(raised_by([&] { driver->Capture(); }), "1 Found a camera problem: Grab failed, code: 8.");
  gx_sim().fail_entry("GXSendCommand", 0);
  EXPECT_TRUE(is_frame(driver->Capture(), 4)) << "a trigger that failed makes no frame";
}

TEST_F(gx_library_test, a_late_frame_of_the_other_camera_ends_this_ones_capture) {
  set_env("camera_carried_size", "500x500");
  set_env("camera_fixed_size", "400x300");
  start();
  // The carried serial number matches number 2, so number 1 becomes the fixed camera without its
  // serial number being configured.
  EXPECT_EQ(probe({{"F1"}, {"C1"}}, {.carried_sn = "C1"}), "accepted");
  cam_dll_table = mer::dll_table();
  CZuCarriedCamera carried;
  CZuFixedCamera fixed;
  // Both cameras are open at once, with different sizes, so the size of a picture tells which
  // camera made it.
  carried.Open();
  fixed.Open();
  // The fixed camera's frame 1 comes after the carried camera's trigger 1, whose frame never comes.
  gx_sim().plan_frames({gx_sim_frame::held, gx_sim_frame::missing});
  EXPECT_EQ(raised_by([&] { fixed.Driver()->Capture(); }), "1 Found a camera problem: Grab timed out");
  // The carried camera's trigger lets out the frame held back from the fixed one. The waiting
  // capture accepts it, so the picture is 400 x 300 and not 500 x 500.
  const cv::Mat picture = carried.Driver()->Capture();
  EXPECT_EQ(picture.size(), cv::Size(400, 300)) << "the frame slot is one for all Galaxy cameras";
  EXPECT_TRUE(is_frame(picture, 1));
  // Nothing is held back any more, so this capture gets a frame from its own camera.
  EXPECT_EQ(carried.Driver()->Capture().size(), cv::Size(500, 500));
  EXPECT_EQ(fixed.Close(), 0);
  EXPECT_EQ(carried.Close(), 0);
}

TEST_F(gx_library_test, close_stops_unregisters_and_closes_once) {
  start();
  const auto camera = open_carried();
  IAdvCam* driver = camera->Driver();
  // Recording starts after the open, so the journal holds the closing calls alone.
  gx_sim().record_calls(true);
  gx_sim().fail_entry("GXUnregisterCaptureCallback", 3);
  EXPECT_EQ(raised_by([&] { driver->Close(); }),
            "1 Found a camera problem: GXUnregisterCaptureCallback() failed, code: 3.");
  gx_sim().fail_entry("GXUnregisterCaptureCallback", 0);
  EXPECT_EQ(driver->Close(), 0) << "the device stayed after the failure";
  const std::vector<std::string> closing = {fmt::format("GXSendCommand(*, {})", acquisition_stop),
                                            "GXUnregisterCaptureCallback(*)", "GXCloseDevice(*)"};
  // The first close stops and then raises at the unregistering, so GXCloseDevice is not reached.
  // The second begins again with the stop, which makes two calls followed by the full three.
  std::vector<std::string> expected = {closing[0], closing[1]};
  expected.insert(expected.end(), closing.begin(), closing.end());
  EXPECT_EQ(gx_sim().take_calls(), expected);
  EXPECT_EQ(driver->Close(), 0);
  EXPECT_TRUE(gx_sim().take_calls().empty()) << "a closed camera calls nothing";
  // The driver has been closed three times by now: once failing, once succeeding and once with
  // nothing left to do.
  EXPECT_EQ(log_count("~stop"), 3u);
  // The machine camera still closes without an error after its driver has been closed directly.
  EXPECT_EQ(camera->Close(), 0);
}

}  // namespace
