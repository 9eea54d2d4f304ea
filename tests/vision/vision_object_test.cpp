// The vision object: scenarios and their published state, the calculations through the queue to
// the simulated vision service, the live view on the shared I/O service, the training and the
// chip-in-slot check with the head on the simulated card, over the cells of feeders, trays and
// programmer sites.
#include "base/notifier.h"
#include "pipeline_fixture.h"
#include "media/zio_automatic_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout_io.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "options/options.h"
#include "sites/zu_device.h"
#include "sites/zu_device_tx20.h"
#include "store/db_s.h"
#include "vision/cv_utils.h"
#include "vision/zu_carried_camera.h"
#include "vision/zu_fixed_camera.h"
#include "vision/zu_vision.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/string.hpp>

#include <sched.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// The fields of a published state text, in the order the archive holds them. A default one, with
// empty names, is what last_state() answers when no state was published; it differs from the idle
// state, whose names are "N/A", so a missing signal can't pass for an idle one.
struct state_t {
  bool present = false;
  std::string target, camera;
  int width = 0, height = 0;
  double sx = 0, sy = 0;
  // Compares the doubles exactly: the expected scales come from get_scale() of the same target, so
  // no tolerance is needed.
  bool operator==(const state_t&) const = default;
};

// Lets a failed EXPECT_EQ print the fields of both states instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const state_t& s) {
  return out << "(" << s.present << ", " << s.target << ", " << s.camera << ", " << s.width << ", " << s.height << ", "
             << s.sx << ", " << s.sy << ")";
}

// Reads a VISION_SIG_STATE text. A boost text archive carries no field names, so the order of the
// extractions is the format: swapping width and height here would go unnoticed and give wrong
// values.
state_t state_of(const std::string& text) {
  std::istringstream in(text);
  boost::archive::text_iarchive archive(in);
  state_t s;
  archive >> s.present >> s.target >> s.camera >> s.width >> s.height >> s.sx >> s.sy;
  return s;
}

// The fields of a published VISION_SIG_RESULT text.
struct result_t {
  double x = 0, y = 0, a = 0;
  bool r = false;
  double q = 0;
};

// The archive holds r before q, while the calls of the vision object differ among themselves:
// Calc() takes a, r, q and CalcWithScenario() takes a, q, r.
result_t result_of(const std::string& text) {
  std::istringstream in(text);
  boost::archive::text_iarchive archive(in);
  result_t res;
  archive >> res.x >> res.y >> res.a >> res.r >> res.q;
  return res;
}

// What the vision object and the program-wide signals told, in order, and the messages notified.
struct vision_ear {
  // Connects the ear to the object's own signal, the three program-wide signals and the notifier.
  // The slots run on whichever thread emits, the live view's among them, so each takes the mutex
  // before it touches a list or a counter.
  void listen(CZuVision& vision) {
    connections.emplace_back(vision.sig.connect([this](sig_s<VISION_SIG> s) {
      const std::lock_guard lock(mutex);
      codes.push_back(s.code);
      // A signal without text still adds an entry, which keeps codes and texts the same length:
      // texts[i] belongs to codes[i], as last_state() relies on.
      texts.push_back(s.text.value_or(""));
    }));
    connections.emplace_back(sig_vision_scenario.connect([this](CZuVision::SCENARIO s) {
      const std::lock_guard lock(mutex);
      scenarios.push_back(s);
    }));
    connections.emplace_back(sig_vision_image.connect([this](const cv::Mat& image, const cv::Mat&, const cv::Point2d& scale) {
      const std::lock_guard lock(mutex);
      // Keeps only the count, the scale and the size, not the picture, so a long live view costs
      // no memory.
      ++frames;
      last_scale = scale;
      last_size = image.size();
      changed.notify_all();
    }));
    connections.emplace_back(sig_vision_live_stopped.connect([this] {
      const std::lock_guard lock(mutex);
      ++stops;
      changed.notify_all();
    }));
    notifier_set([this](message_kind, const std::string& caption, const std::string& text) {
      const std::lock_guard lock(mutex);
      messages.push_back(caption + ": " + text);
      changed.notify_all();
    });
  }
  // The notifier's function holds this ear's address and is no scoped connection, so it has to be
  // taken out by hand before the ear is gone.
  ~vision_ear() { notifier_set({}); }

  // Waits (at most 10 s) until the predicate holds under the lock; its value then.
  template <typename P>
  bool wait(P predicate) {
    // The predicate runs with the mutex held and may read the fields directly. It must not call
    // last_state(), which would lock the same non-recursive mutex again. Frames, stops and
    // messages wake the waiter; a predicate on the scenarios or codes is looked at again on one of
    // those, or when the time is up.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), predicate);
  }
  // The newest published state, found by searching backwards past results and pictures that came
  // after it.
  state_t last_state() {
    const std::lock_guard lock(mutex);
    // The decrement stands in the condition so that the unsigned index can't wrap: with three
    // codes the body sees 2, 1, 0, and with none it isn't entered.
    for (std::size_t i = codes.size(); i-- > 0;)
      if (codes[i] == VISION_SIG_STATE) return state_of(texts[i]);
    return {};
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VISION_SIG> codes;
  std::vector<std::string> texts;
  std::vector<CZuVision::SCENARIO> scenarios;
  std::vector<std::string> messages;
  int frames = 0;
  int stops = 0;
  cv::Point2d last_scale;
  cv::Size last_size;
  // Declared last and so destroyed first: the slots are disconnected while the mutex and the lists
  // they write still exist.
  std::vector<boost::signals2::scoped_connection> connections;
};

// Adds the cameras, the vision object and an ear to the pipeline. Tests call start_vision() first;
// the ear hears everything from the object's creation on.
class vision_object_test : public pipeline_test {
protected:
  // Goes from the user to what it uses: the live view is ended and the object released while
  // camera and queue still exist, then the registries let go of the cameras, then the camera
  // closes, and the base class stops the queue and the database last.
  void TearDown() override {
    // The pointer is null when a test ended before start_vision() or released the object itself,
    // as the asynchronous test does.
    if (vision) vision->Mute();
    vision.reset();
    zu_carried_camera_set(nullptr);
    zu_fixed_camera_set(nullptr);
    if (carried) carried->Close();
    carried.reset();
    pipeline_test::TearDown();
  }

  // The pipeline, the ten targets and the carried camera of the kind, open (none for an empty
  // kind); the vision object.
  void start_vision(const char* carried_kind = "fake", const std::string& cv_save = "") {
    // The kind has to be in the configuration before the camera below is made and opened. An empty
    // kind adds no line at all.
    start_pipeline(cv_save, true, carried_kind[0] ? std::string("camera_carried_mounted: ") + carried_kind + "\n" : "");
    bnw_visiton_init();
    bnw_visiton_reload();
    if (carried_kind[0]) {
      carried = std::make_shared<CZuCarriedCamera>();
      carried->Open();
      zu_carried_camera_set(carried);
    }
    vision = std::make_shared<CZuVision>();
    // Connected before any scenario is selected, so the first published state is already heard.
    ear.listen(*vision);
  }

  std::shared_ptr<CZuCamera> carried;
  std::shared_ptr<CZuVision> vision;
  vision_ear ear;
};

// The position of a name in the list is the scenario's value: "none" is 0 and "cpk_mark" is 10. A
// scenario added to the enumeration needs its name here at the same position and a higher loop
// bound.
TEST(vision_scenarios, names_and_values_convert_both_ways) {
  const char* const names[] = {"none", "ng_corner", "rally_point", "identity", "footprint", "socket_cell",
                               "input_cell", "output_cell", "ref_point", "bare_nozzle", "cpk_mark"};
  for (int s = 0; s <= 10; ++s) {
    EXPECT_EQ(scenario_name(s), names[s]);
    EXPECT_EQ(scenario_from_name(names[s]), s);
  }
  // Values on both sides of the range 0 to 10 give an empty name and don't raise.
  EXPECT_EQ(scenario_name(11), "");
  EXPECT_EQ(scenario_name(-1), "");
  // The names are case-sensitive, and an unknown one gives the same value as "none", so a caller
  // can't tell a misspelt name from a deliberate none.
  EXPECT_EQ(scenario_from_name("Socket_cell"), CZuVision::none);
}

TEST_F(vision_object_test, use_scenario_publishes_the_carried_camera_and_the_target) {
  start_vision();
  // No value before the first selection, which is different from the scenario none that Mute()
  // leaves behind.
  EXPECT_EQ(vision->CurrentScenario(), std::nullopt);
  vision->UseScenario(CZuVision::socket_cell);
  const auto [sx, sy] = visiton_socket_cell()->get_scale();
  // 180 x 180 is the target's template size; the scale is read from the target, so the test
  // doesn't depend on the stored ratio.
  EXPECT_EQ(ear.last_state(), (state_t{true, "socket_cell", "Carried", 180, 180, sx, sy}));
  EXPECT_EQ(ear.scenarios, std::vector<CZuVision::SCENARIO>{CZuVision::socket_cell});
  EXPECT_TRUE(carried->IsLightOn());
  EXPECT_EQ(vision->CurrentScenario(), CZuVision::socket_cell);

  vision->Mute();
  // Mute() publishes a full idle state with zero sizes, so a listener that draws the template
  // frame can clear it from this one signal.
  EXPECT_EQ(ear.last_state(), (state_t{false, "N/A", "N/A", 0, 0, 0, 0}));
  EXPECT_EQ(ear.scenarios.back(), CZuVision::none);
  EXPECT_FALSE(carried->IsLightOn());
  EXPECT_EQ(vision->CurrentScenario(), CZuVision::none);
  EXPECT_FALSE(vision->PeekTemplate());
}

// The switch gives up the old camera, target and live view although the new value is refused, but
// CurrentScenario() still answers the former one. That answer is therefore no proof that the
// object is working.
TEST_F(vision_object_test, a_scenario_out_of_range_leaves_the_object_idle) {
  start_vision();
  vision->UseScenario(CZuVision::identity);
  // 11 is the first value past cpk_mark, which is 10.
  EXPECT_EQ(raised_by([&] { vision->UseScenario(static_cast<CZuVision::SCENARIO>(11)); }), "1 no such scenario");
  EXPECT_FALSE(carried->IsLightOn());
  EXPECT_FALSE(vision->GetVisiton().lock());
  EXPECT_EQ(vision->CurrentScenario(), CZuVision::identity);
  EXPECT_TRUE(ear.wait([&] { return ear.stops >= 1; }));
}

// Only a carried camera is registered here, and footprint does without it. The state still has the
// template size 180 x 180 because the target exists, unlike the state after Mute(), where the
// sizes are 0.
TEST_F(vision_object_test, footprint_without_a_fixed_camera_is_not_present) {
  start_vision();
  vision->SwitchScenario(CZuVision::footprint);
  EXPECT_EQ(ear.last_state(), (state_t{false, "N/A", "N/A", 180, 180, 0, 0}));
  EXPECT_EQ(vision->CurrentScenario(), CZuVision::footprint);
}

// Two levels of missing parts: without a target the three conversions raise botex code 1, while
// with a target and no camera they do their work and leave a line in the log.
TEST_F(vision_object_test, the_conversions_need_a_target_and_only_log_a_missing_camera) {
  start_vision("");
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { cv::Point2d mm; vision->PixelToMm({1, 1}, mm); },
           [&] { vision->UseRatio(0.05, 0.05); },
           [&] { std::pair<double, double> scale; vision->GetRatio(scale); }})
    EXPECT_NE(raised_by(call).find("1 "), std::string::npos);
  EXPECT_EQ(raised_by([&] { vision->UseRatio(0.05, 0.05); }), "1 UseRatio: no vision target is selected.");

  vision->SwitchScenario(CZuVision::socket_cell);
  zu_carried_camera_set(nullptr);
  vision->SwitchScenario(CZuVision::socket_cell);
  // With the target selected, the ratio is stored in it despite the missing camera, as GetRatio()
  // shows below.
  vision->UseRatio(0.05, 0.04);
  EXPECT_GE(log_count("check pCamera failed. "), 1u);
  std::pair<double, double> scale;
  vision->GetRatio(scale);
  EXPECT_EQ(scale, std::make_pair(0.05, 0.04));
  cv::Point2d mm;
  // 100 x 0.05 = 5 and -50 x 0.04 = -2: each axis has its own ratio and the sign is kept.
  vision->PixelToMm({100, -50}, mm);
  EXPECT_EQ(mm, cv::Point2d(5, -2));
}

// The return value 0 says only that the switch was started. Scenario 12 doesn't exist, yet the
// caller learns nothing of it; the failure appears in the log alone.
TEST_F(vision_object_test, use_scenario_async_returns_at_once_and_logs_what_the_switch_raises) {
  start_vision();
  EXPECT_EQ(vision->UseScenarioAsync(static_cast<CZuVision::SCENARIO>(12)), 0);
  EXPECT_EQ(vision->UseScenarioAsync(CZuVision::input_cell), 0);
  EXPECT_TRUE(ear.wait([&] { return !ear.scenarios.empty() && ear.scenarios.back() == CZuVision::input_cell; }));
  // Both threads have ended once the scenario lock is free again.
  EXPECT_TRUE(vision->CurrentScenario().has_value());
  vision.reset();
  // The log line is written on another thread, so it is polled for at most 100 x 50 ms = 5 s.
  for (int i = 0; i < 100 && log_count("UseScenarioAsync(12)") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(log_count("UseScenarioAsync(12): Found an error with message:\nno such scenario"), 1u);
}

// ---- calculations ------------------------------------------------------------------------------------

TEST_F(vision_object_test, calc_sends_the_picture_and_the_template_and_returns_the_answer) {
  start_vision();
  vision->SwitchScenario(CZuVision::socket_cell);
  // The arguments are r, x, y, a, q. The values are binary fractions (0.0625 is 1/16), which pass
  // through text and back without rounding, so the comparisons can be exact.
  service.script_result(true, 3.5, -4, 1.25, 0.0625);
  const CZuVision::Ack ack = vision->CalcAck(7);
  EXPECT_EQ(std::make_tuple(ack.x, ack.y, ack.a, ack.q, ack.r), std::make_tuple(3.5, -4.0, 1.25, 0.0625, true));

  const Json::Value jobs = service.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["path"].asString(), "/scenarios/socket_cell");
  // The parts of the request come in a fixed order: the job id, the captured picture, the
  // template.
  EXPECT_EQ(jobs[0]["parts"][0]["text"].asString(), "7");
  EXPECT_EQ(jobs[0]["parts"][1]["filename"].asString(), "capture.jpg");
  EXPECT_EQ(jobs[0]["parts"][2]["filename"].asString(), "template.jpg");
  // The result is the last signal of a calculation, published as well as returned.
  ASSERT_EQ(ear.codes.back(), VISION_SIG_RESULT);
  const result_t published = result_of(ear.texts.back());
  EXPECT_EQ(std::make_tuple(published.x, published.y, published.a, published.r, published.q),
            std::make_tuple(3.5, -4.0, 1.25, true, 0.0625));
}

// Nothing is scripted, so the simulator computes the answer from the pictures sent.
TEST_F(vision_object_test, the_computed_answer_finds_the_synthetic_square) {
  start_vision();
  vision->SwitchScenario(CZuVision::identity);
  cv::Point2d offset;
  // r starts false and q at 1, the values that fail the checks below, so a call that leaves its
  // outputs untouched can't pass.
  double a = 0, q = 1;
  bool r = false;
  EXPECT_EQ(vision->Calc(offset, a, r, q, 1), 0);
  EXPECT_TRUE(r);
  EXPECT_LT(q, 0.5);
  EXPECT_LT(std::abs(offset.x), 40);
  EXPECT_LT(std::abs(offset.y), 40);
}

// Listeners are told of the failure by a result with r false before the caller gets the exception,
// so a display doesn't keep the previous answer.
TEST_F(vision_object_test, a_failed_job_publishes_its_result_and_then_raises) {
  start_vision();
  vision->SwitchScenario(CZuVision::socket_cell);
  service.script("status=404");
  const std::string raised = raised_by([&] { vision->CalcAck(7); });
  // rfind() with position 0 finds the text only at the very start: a prefix test, because the rest
  // of the message isn't fixed here.
  EXPECT_EQ(raised.rfind("7 vj->error != VJ_OK, Found a computer vision error with message:\nCV ERROR: code: {22}, ", 0),
            0u)
      << raised;
  ASSERT_EQ(ear.codes.back(), VISION_SIG_RESULT);
  EXPECT_FALSE(result_of(ear.texts.back()).r);
}

// One call does what UseScenario() and a calculation do together: camera, light and live view are
// on afterwards, and the answer comes back through the references.
TEST_F(vision_object_test, calc_with_scenario_selects_the_scenario_with_its_live_view_and_answers) {
  start_vision();
  service.script_result(true, 2.5, -1.5, 0.75, 0.125);
  double x = 0, y = 0, a = 0, q = 0;
  bool r = false;
  EXPECT_EQ(vision->CalcWithScenario(CZuVision::output_cell, x, y, a, q, r, 11), 0);
  EXPECT_EQ(std::make_tuple(x, y, a, q, r), std::make_tuple(2.5, -1.5, 0.75, 0.125, true));
  const Json::Value jobs = service.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["path"].asString(), "/scenarios/output_cell");
  EXPECT_EQ(jobs[0]["parts"][0]["text"].asString(), "11");
  const auto [sx, sy] = visiton_output_cell()->get_scale();
  EXPECT_EQ(ear.last_state(), (state_t{true, "output_cell", "Carried", 180, 180, sx, sy}));
  EXPECT_EQ(vision->CurrentScenario(), CZuVision::output_cell);
  EXPECT_TRUE(carried->IsLightOn());
  EXPECT_TRUE(ear.wait([&] { return ear.frames >= 1; }));

  // The scenario is switched before the calculation fails, and the outputs keep what they held.
  service.script("status=404");
  EXPECT_EQ(raised_by([&] { vision->CalcWithScenario(CZuVision::identity, x, y, a, q, r, 12); })
                .rfind("7 vj->error != VJ_OK, Found a computer vision error with message:\nCV ERROR: code: {22}, ", 0),
            0u);
  // The failed calculation doesn't take the switch back: the object stays in identity.
  EXPECT_EQ(vision->CurrentScenario(), CZuVision::identity);
  // The scenario none has no camera, so no job is made and the call raises without asking the
  // service.
  EXPECT_EQ(raised_by([&] { vision->CalcWithScenario(CZuVision::none, x, y, a, q, r, 13); }), "7 vj==0");
  EXPECT_EQ(std::make_tuple(x, y, a, q, r), std::make_tuple(2.5, -1.5, 0.75, 0.125, true));
  // Jobs 11 and 12 reached the service, the second answered with the failure; 13 did not.
  EXPECT_EQ(service.jobs().size(), 2u);
}

// Without a picture there is no job to wait for: the empty job pointer raises straight away and
// the service sees nothing.
TEST_F(vision_object_test, calc_without_a_camera_fails_at_once) {
  start_vision();
  vision->UseScenario(CZuVision::none);
  EXPECT_EQ(raised_by([&] { vision->CalcAck(7); }), "7 vj==0");
  EXPECT_TRUE(service.jobs().empty());
}

// Tells a job that was made but not processed (code 7, "not ready") from one that could not be
// made ("vj==0").
TEST_F(vision_object_test, a_dropped_job_is_not_ready_after_the_wait) {
  start_vision();
  vision->SwitchScenario(CZuVision::socket_cell);
  stop_queue();
  // Room for no job and no thread started, so nothing can process the job. The old queue was
  // stopped first, and TearDown() stops this one through the same member.
  queue = std::make_shared<CProcQueue>(1, 0);
  zu_procqueue_set(queue);
  EXPECT_EQ(raised_by([&] { vision->CalcAck(7); }), "7 Vision job 7 not ready.");
}

// Both jobs carry the id 9, so the service's answers are told apart by their order, not by the id.
TEST_F(vision_object_test, calc_180_sends_two_pictures_with_the_same_id_the_second_turned) {
  start_vision();
  vision->SwitchScenario(CZuVision::identity);
  const auto [first, second] = vision->Calc_180(9);
  const Json::Value jobs = service.jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]["parts"][0]["text"].asString(), "9");
  EXPECT_EQ(jobs[1]["parts"][0]["text"].asString(), "9");
  // The templates have the same size in both jobs: only the picture is turned.
  EXPECT_EQ(jobs[0]["parts"][2]["size"], jobs[1]["parts"][2]["size"]);
  EXPECT_TRUE(first.r);
  EXPECT_TRUE(second.r);
}

// A camera whose every picture is the same: white, with a dark 64 x 64 square whose centre lies 72
// pixels right of the picture's centre and 28 above it.
class still_camera : public IAdvCam {
public:
  std::string Kind() override { return "Still"; }
  int Open() override { return 0; }
  int UseScenario(const std::string&) override { return 0; }
  int Close() override { return 0; }
  cv::Mat Capture() override {
    // A new picture for each call, so a caller that draws on or turns its copy can't change the
    // next capture.
    cv::Mat picture(512, 512, CV_8UC3, cv::Scalar(255, 255, 255));
    // The square's centre is at 296 + 32 = 328 and 196 + 32 = 228; the picture's is at 256, 256.
    // That makes the offsets 72 and -28, y counted downwards.
    picture(cv::Rect(296, 196, 64, 64)).setTo(cv::Scalar(10, 10, 10));
    return picture;
  }
};

TEST_F(vision_object_test, calc_180_finds_the_part_of_the_second_picture_where_half_a_turn_takes_it) {
  // The table has to be filled before start_vision(), which opens the "usb" camera through it. The
  // fixture empties the table again in its TearDown().
  cam_dll_table.carried_index = [] { return std::optional<int>(1); };
  cam_dll_table.new_camera = [](int, unsigned, unsigned) -> IAdvCam* { return new still_camera; };
  start_vision("usb");
  // The square with a margin, the same after half a turn.
  cv::Mat templ(96, 96, CV_8UC1, cv::Scalar(255));
  // 16 + 64 + 16 = 96 in both directions, so the square's centre is the template's centre and the
  // offset found needs no correction.
  templ(cv::Rect(16, 16, 64, 64)).setTo(cv::Scalar(10));
  visiton_identity()->set_template(templ);
  vision->SwitchScenario(CZuVision::identity);
  const auto [first, second] = vision->Calc_180(9);
  ASSERT_TRUE(first.r);
  ASSERT_TRUE(second.r);
  EXPECT_NEAR(first.x, 72, 1);
  EXPECT_NEAR(first.y, -28, 1);
  // Half a turn takes (72, -28) to (-72, 28). Mirroring about one axis alone would change one sign
  // only, which is why both coordinates are checked.
  EXPECT_NEAR(second.x, -72, 1) << "turned about the vertical axis too";
  EXPECT_NEAR(second.y, 28, 1) << "turned about the horizontal axis too";
}

// SwitchScenario() by itself starts no live view, so the job may be shown; after UseScenario() the
// running live view owns the picture and ShowJob() only logs.
TEST_F(vision_object_test, show_job_shows_a_waited_job_only_while_the_live_view_is_off) {
  start_vision();
  vision->SwitchScenario(CZuVision::socket_cell);
  service.script_result(true, 1, 2, 3, 0.25);
  const vision_job_p job = vision->QueueJob(4);
  ASSERT_TRUE(job);
  // QueueJob() returns without waiting. The caller waits on the queue first, so that ShowJob()
  // finds the answer in the job.
  ASSERT_TRUE(queue->wait_processed(job, std::chrono::seconds(10)));
  ear.codes.clear();
  vision->ShowJob(job);
  EXPECT_EQ(ear.codes, (std::vector<VISION_SIG>{VISION_SIG_PICTURES, VISION_SIG_RESULT}));
  EXPECT_EQ(vision->GetImage().size(), cv::Size(512, 512));
  // The picture shown is the job's grey one, with a single channel.
  EXPECT_EQ(vision->GetImage().channels(), 1);

  vision->UseScenario(CZuVision::socket_cell);
  ear.codes.clear();
  vision->ShowJob(job);
  EXPECT_EQ(log_count("oops, timer is still on."), 1u);
  EXPECT_TRUE(ear.codes.empty());
}

// QueueJob() answers an empty pointer when there is no camera, and ShowJob() must accept it: no
// signal goes out and the stored picture stays absent.
TEST_F(vision_object_test, show_job_of_the_empty_job_of_no_camera_is_logged_and_ignored) {
  start_vision("");
  vision->SwitchScenario(CZuVision::socket_cell);
  const vision_job_p job = vision->QueueJob(4);
  ASSERT_FALSE(job);
  ear.codes.clear();
  vision->ShowJob(job);
  EXPECT_EQ(log_count("ShowJob: no job to show."), 1u);
  EXPECT_TRUE(ear.codes.empty());
  EXPECT_FALSE(vision->PeekImage());
}

// ---- live view and training -----------------------------------------------------------------------------

TEST_F(vision_object_test, the_live_view_sends_frames_until_mute_cancels_it) {
  start_vision();
  vision->UseScenario(CZuVision::socket_cell);
  // Three frames and not one: the tick has to arm its successor for the count to get this far.
  ASSERT_TRUE(ear.wait([&] { return ear.frames >= 3; }));
  const auto [sx, sy] = visiton_socket_cell()->get_scale();
  EXPECT_EQ(ear.last_scale, cv::Point2d(sx, sy));
  EXPECT_EQ(ear.last_size, cv::Size(512, 512));
  vision->Mute();
  ASSERT_TRUE(ear.wait([&] { return ear.stops >= 1; }));
  EXPECT_EQ(log_count("this timer is cancelled."), 1u);
  const int frames = ear.frames;
  // Another period passes without a frame or a second stop.
  std::this_thread::sleep_for(CZuVision::live_period * 3);
  EXPECT_EQ(ear.frames, frames);
  EXPECT_EQ(ear.stops, 1);
}

// The view is started even though none has no camera; the first tick finds that out, logs it and
// stops. The stop leaves the object usable, as the next scenario shows.
TEST_F(vision_object_test, the_live_view_without_camera_stops_at_its_first_tick_and_starts_again) {
  start_vision();
  vision->UseScenario(CZuVision::none);
  ASSERT_TRUE(ear.wait([&] { return ear.stops >= 1; }));
  EXPECT_EQ(log_count("no camera registered."), 1u);
  vision->UseScenario(CZuVision::identity);
  EXPECT_TRUE(ear.wait([&] { return ear.frames >= 1; }));
}

// The camera alone is enough for frames. Without a target the scale falls back to 1, 1 and the
// template is a 512 x 512 placeholder, not the 128 x 128 one that GetTemplate() gives before any
// scenario.
TEST_F(vision_object_test, the_live_view_without_a_target_sends_the_placeholder_at_scale_one) {
  start_vision();
  visiton_clear();
  vision->UseScenario(CZuVision::socket_cell);
  ASSERT_TRUE(ear.wait([&] { return ear.frames >= 1; }));
  EXPECT_EQ(ear.last_scale, cv::Point2d(1, 1));
  EXPECT_EQ(vision->GetTemplate().size(), cv::Size(512, 512));
  EXPECT_FALSE(ear.last_state().present);
}

TEST_F(vision_object_test, switch_scenario_keeps_the_live_view_going_with_the_new_target) {
  start_vision();
  vision->UseScenario(CZuVision::socket_cell);
  ASSERT_TRUE(ear.wait([&] { return ear.frames >= 1; }));
  vision->SwitchScenario(CZuVision::identity);
  // Counted under the lock, since the live view goes on adding frames meanwhile.
  const int before = [&] {
    const std::lock_guard lock(ear.mutex);
    return ear.frames;
  }();
  const auto [sx, sy] = visiton_identity()->get_scale();
  // One frame may still have been under way with the old target when the count was read, so two
  // more are asked for, together with the new target's scale.
  EXPECT_TRUE(ear.wait([&] { return ear.frames >= before + 2 && ear.last_scale == cv::Point2d(sx, sy); }));
  EXPECT_EQ(ear.stops, 0);
  EXPECT_TRUE(carried->IsLightOn());
}

// Every thread of the process on one processor while it lives, as on a machine with a single core.
class one_core {
public:
  // Pins the threads that exist now; a thread started later inherits the mask of the thread that
  // creates it.
  one_core() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    // The first processor this thread may use. In a container with a restricted set that need not
    // be number 0, and asking for a forbidden one would fail.
    int cpu = 0;
    while (!CPU_ISSET(cpu, &mine)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // On Linux this directory has one entry per thread of the process, named by its thread id.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const pid_t tid = std::stoi(task.path().filename().string());
      cpu_set_t was;
      CPU_ZERO(&was);
      // A thread can end between the listing and this call; it is then left out.
      if (sched_getaffinity(tid, sizeof was, &was) != 0) continue;
      // The former mask is kept for each thread by itself, since they need not have had the same
      // one.
      m_restore.emplace_back(tid, was);
      sched_setaffinity(tid, sizeof one, &one);
    }
  }
  ~one_core() {
    // The result is ignored: a thread that has ended meanwhile has nothing to restore.
    for (auto& [tid, was] : m_restore) sched_setaffinity(tid, sizeof was, &was);
  }
  // A copy would restore the masks a second time, at the end of its own life.
  one_core(const one_core&) = delete;
  one_core& operator=(const one_core&) = delete;

private:
  std::vector<std::pair<pid_t, cpu_set_t>> m_restore;
};

// A tick that falls due while a scenario switch holds the live view, and runs only once the switch
// has armed its own tick, must not leave two chains of ticks behind: after any number of switches
// on one loaded core the pictures still come once a period.
TEST_F(vision_object_test, the_live_view_keeps_its_period_through_scenario_switches) {
  start_vision();
  // Read on the thread that shows the pictures and written by the test. It is declared before the
  // connection, so the slot is disconnected before the flag is gone.
  std::atomic<bool> loaded{true};
  // A picture that takes longer than a period to show: the next tick is always due meanwhile.
  const boost::signals2::scoped_connection slow =
      sig_vision_image.connect([&](const cv::Mat&, const cv::Mat&, const cv::Point2d&) {
        if (loaded) std::this_thread::sleep_for(CZuVision::live_period + std::chrono::milliseconds(20));
      });
  {
    // The pinning covers only the switches; the counting below runs on the processors the threads
    // had before.
    const one_core pinned;
    for (int i = 0; i < 12; ++i) {
      // Begins with identity for i = 0 and alternates, so each round really changes the target.
      // The pause of two periods lets ticks fall due while a slow picture is still being shown.
      vision->UseScenario(i % 2 ? CZuVision::socket_cell : CZuVision::identity);
      std::this_thread::sleep_for(CZuVision::live_period * 2);
    }
  }
  loaded = false;
  // Lets the last slow picture and any late tick run out, so that they don't count in the window.
  std::this_thread::sleep_for(CZuVision::live_period * 3);
  const auto frames_now = [&] {
    const std::lock_guard lock(ear.mutex);
    return ear.frames;
  };
  const int before = frames_now();
  const auto window = std::chrono::seconds(2);
  std::this_thread::sleep_for(window);
  const int shown = frames_now() - before;
  // The upper bound alone would also accept a live view that had stopped.
  EXPECT_GE(shown, 1) << "the live view goes on";
  // The quotient is the number of whole periods in the window, and 2 more allow for the frames at
  // its edges. Were the period 100 ms, the bound would be 20 + 2 = 22, while two chains of ticks
  // would show about 40.
  EXPECT_LE(shown, window / CZuVision::live_period + 2) << "one picture a period";
}

// Opening this camera raises nothing in start_vision(); the failure comes with the first capture,
// on the live view's thread, where no caller could catch it. Hence the message and the log line.
TEST_F(vision_object_test, a_capture_failure_stops_the_live_view_and_is_notified) {
  start_vision("webcam");
  vision->UseScenario(CZuVision::socket_cell);
  // Waits for both, because the stop signal and the message are separate events and the checks
  // below need the two of them.
  ASSERT_TRUE(ear.wait([&] { return ear.stops >= 1 && !ear.messages.empty(); }));
  EXPECT_EQ(ear.messages, std::vector<std::string>{"Progent/tx camera: Found an error with message:\nwebcam is not opened."});
  EXPECT_EQ(log_count("Carried, Found an error with message:\nwebcam is not opened."), 1u);
  EXPECT_EQ(log_count("this timer is cancelled."), 1u);
  EXPECT_EQ(ear.frames, 0);
}

// The vision object with the carried camera a Galaxy camera of the test build of the library (its
// tests run with that library on the search path).
class gx_vision_test : public vision_object_test {
protected:
  // The order matters: the library is loaded before its controls are reached, the simulated camera
  // is set before the probe looks for it, and the table is filled before the camera is opened.
  void start_galaxy_vision() {
    start_vision("");
    // configure() replaces the whole file, so the lines of the pipeline, cv_uri among them, have
    // to be written again.
    configure(pipeline_yaml("") +
              "camera_carried_mounted: usb\ncamera_fixed_mounted: fake\ncamera_carried_sn: \"C1\"\n");
    mer::mer_init();
    gx_sim().set_cameras({{"C1"}});
    mer::probe_cameras();
    cam_dll_table = mer::dll_table();
    carried = std::make_shared<CZuCarriedCamera>();
    carried->Open();
    zu_carried_camera_set(carried);
  }
};

// A camera library that lets an exception of its own out of a capture ends the live view as any
// other camera failure does; the program goes on.
TEST_F(gx_vision_test, a_capture_failing_with_no_standard_exception_stops_the_live_view_and_is_notified) {
  start_galaxy_vision();
  // One planned frame that throws; the view must stop there and not ask for a second one.
  gx_sim().plan_frames({gx_sim_frame::thrown});
  vision->UseScenario(CZuVision::socket_cell);
  ASSERT_TRUE(ear.wait([&] { return ear.stops >= 1 && !ear.messages.empty(); }));
  // The caption differs from that of a failure with a standard exception, and the text is fixed,
  // as there is no what() to quote.
  EXPECT_EQ(ear.messages, std::vector<std::string>{"Progent/tx camera failure.: unknown exception"});
  EXPECT_EQ(log_count("Carried, unknown exception"), 1u);
  EXPECT_EQ(log_count("this timer is cancelled."), 1u);
  EXPECT_EQ(ear.frames, 0);
}

// Before any scenario the two getters still answer a picture, so a display needs no check for an
// empty one: 512 x 512 for the image, 128 x 128 for the template, both in one flat colour.
TEST_F(vision_object_test, pictures_and_templates_have_placeholders) {
  start_vision();
  for (const auto& [picture, side] : {std::make_pair(vision->GetImage(), 512), std::make_pair(vision->GetTemplate(), 128)}) {
    EXPECT_EQ(picture.size(), cv::Size(side, side));
    cv::Mat off;
    cv::absdiff(picture, cv::Scalar(128, 0, 0), off);
    // countNonZero() takes a single channel only; reshape(1) lays the three channels side by side,
    // so a deviation in one of them is counted.
    EXPECT_EQ(cv::countNonZero(off.reshape(1)), 0);
  }
}

// Train() has two ways to fail: a missing camera or target gives -1 and a notified message, while
// an error of the camera itself goes through to the caller as an exception.
TEST_F(vision_object_test, train_answers_minus_one_without_camera_and_cuts_the_template_with_one) {
  start_vision();
  EXPECT_EQ(vision->Train(), -1);
  EXPECT_EQ(ear.messages, std::vector<std::string>{"vision error: oops, no camera registered."});

  vision->SwitchScenario(CZuVision::identity);
  // Width first, then height. The size applies to the next Train(), which gives the cut template
  // to the object and to the target alike.
  vision->UseTemplateSize(100, 60);
  EXPECT_EQ(vision->Train(), 0);
  EXPECT_EQ(vision->GetTemplate().size(), cv::Size(100, 60));
  EXPECT_EQ(visiton_identity()->get_template().size(), cv::Size(100, 60));

  // A template larger than the picture: the camera's failure reaches the caller, the template stays.
  vision->UseTemplateSize(1024, 1024);
  // "what: " is the mark raised_by() gives a standard exception that is no botex. The 1024 x 1024
  // cut doesn't fit the 512 x 512 picture.
  EXPECT_EQ(raised_by([&] { vision->Train(); }).rfind("what: ", 0), 0u);
  EXPECT_EQ(vision->GetTemplate().size(), cv::Size(100, 60));

  visiton_clear();
  vision->SwitchScenario(CZuVision::identity);
  std::string failure;
  // The optional string receives the same text as the message, without the caption.
  EXPECT_EQ(vision->Train(&failure), -1);
  EXPECT_EQ(ear.messages.back(), "vision error: oops, no visiton registered.");
  EXPECT_EQ(failure, "oops, no visiton registered.");
}

}  // namespace

// ---- chip in slot ---------------------------------------------------------------------------------------

namespace {

// The vision machine with the head on the simulated card (homed), the vision object in the
// registry, the session database open and a tape feeder in and out whose first cells the camera
// looks at.
class chip_in_slot_test : public vision_object_test {
protected:
  // The registries let go of the object and the head first. The feeders are released before the
  // session database closes, because their cursors are kept there.
  void TearDown() override {
    zu_vision_set(nullptr);
    zu_head_set(nullptr);
    set_machine_safe(false);
    tape_in.reset();
    tape_out.reset();
    db_s_close();
    vision_object_test::TearDown();
  }

  void start_chip_check() {
    start_vision("fake", "");
    // Replaces the file that start_vision() wrote, so the pipeline's lines and the camera's kind
    // are repeated next to the head's.
    configure(pipeline_yaml("") + "camera_carried_mounted: fake\n" +
              "head_axis_x_pitch: 10\nhead_axis_y_pitch: 10\nhead_axis_z_pitch: 10\n"
              "head_axis_x_ppt: 10000\nhead_axis_y_ppt: 10000\nhead_axis_z_ppt: 10000\n"
              "physical_limit: 500 500 50\nsafe_z: 10\nzero_z: 0\n");
    // The feeders keep their cursors in the running store of the session database.
    db_s_init();
    // Made after the configuration above, which holds the pitches, pulses and limits of its axes.
    head = std::make_shared<CZuHead>();
    zu_head_set(head);
    head->setup_axes();
    set_machine_safe(true);
    zu_vision_set(vision);
    tape_in = made<CTapeIn_air>("TapeIn1/air", "TapeIn1");
    tape_out = made<CTapeOut_io>("TapeOut/io", "TapeOut");
    // Counts the beginnings of steps only: the comparison adds 1 for that code and 0 for the
    // feeder's other signals.
    steps = tape_in->sig.connect([this](sig_s<ZIO_SIG> s) { step_count += s.code == ZIO_SIG_STEP_BEGIN; });
  }

  // Builds a medium and makes its cells usable: the configuration is loaded before the reset.
  // Tests that need only the type of a medium construct it directly.
  template <typename Medium>
  static std::shared_ptr<Medium> made(const std::string& name, const std::string& tag) {
    auto medium = std::make_shared<Medium>(name, tag);
    medium->conf_load();
    medium->Reset();
    return medium;
  }

  // The cell with the lowest key. The map must not be empty, so the medium needs its configuration
  // loaded first.
  static std::shared_ptr<CSlot> first_cell(const CZio& medium) { return medium.GetSlotMap().begin()->second; }

  // The answers of the two calculations of one check: the cell's target (empty when x is small
  // and the match good), then the identity target (a part when x is small and the match good).
  void script_empty() { service.script_result(true, 0, 0, 0, 0); }
  // Takes two answers where script_empty() takes one. An x of 50 isn't below the first bound, so
  // the check goes on to identity, whose perfect match says that a part is there.
  void script_part() {
    service.script_result(true, 50, 0, 0, 0);
    service.script_result(true, 0, 0, 0, 0);
  }

  std::shared_ptr<CZuHead> head;
  std::shared_ptr<CTapeIn> tape_in;
  std::shared_ptr<CTapeOut> tape_out;
  boost::signals2::scoped_connection steps;
  std::atomic<int> step_count{0};
};

// The scenario depends on the type of the medium, not on its name or the cell's: trays use
// identity, feeders in input_cell, feeders out output_cell, programmer sites socket_cell.
TEST_F(chip_in_slot_test, the_scenario_follows_the_cells_medium) {
  start_chip_check();
  const std::pair<std::shared_ptr<CZio>, CZuVision::SCENARIO> rows[] = {
      {std::make_shared<CManualTray>("MT", "Tray"), CZuVision::identity},
      {std::make_shared<CAutoTray>("AT", "Tray"), CZuVision::identity},
      {tape_in, CZuVision::input_cell},
      {made<CTubeIn>("TubeIn1", "TubeIn1"), CZuVision::input_cell},
      {tape_out, CZuVision::output_cell},
      {made<CTubeOut>("TubeOut1", "TubeOut1"), CZuVision::output_cell},
      {std::make_shared<CZuDevice>("A1", nullptr), CZuVision::socket_cell},
      {std::make_shared<CZuDevice_vardex>("A2"), CZuVision::socket_cell},
  };
  for (const auto& [medium, scenario] : rows)
    EXPECT_EQ(cv_scenario_for_slot(std::make_shared<CSlot>(medium, "S1")), scenario) << medium->ZioName();
  // A cell without a medium gives none and doesn't raise.
  EXPECT_EQ(cv_scenario_for_slot(std::make_shared<CSlot>(nullptr, "S1")), CZuVision::none);
}

// The first calculation says empty when x and y stay under 50 and q under 0.1; otherwise the
// second says part when they stay under 10, 10 and 0.1. A value on the bound fails: 49.9 is empty,
// 50 goes on to identity, and 10 there leaves the check undecided, which raises.
TEST_F(chip_in_slot_test, the_two_calculations_decide_on_strict_bounds) {
  start_chip_check();
  struct row {
    std::vector<std::array<double, 4>> answers;  // r (1 or 0), x, y, q of each calculation
    const char* outcome;
  };
  const std::vector<row> rows = {
      {{{1, 49.9, -49.9, 0.0999}}, "empty"},
      {{{1, 50, 0, 0}, {1, 9.9, -9.9, 0}}, "part"},
      {{{1, 0, 50, 0}, {1, 0, 0, 0.0999}}, "part"},
      {{{1, 0, 0, 0.1}, {1, 0, 0, 0}}, "part"},
      {{{1, 50, 0, 0}, {1, 10, 0, 0}}, "1 I am not sure if there is chip inside the slot."},
      {{{1, 50, 0, 0}, {1, 0, 0, 0.1}}, "1 I am not sure if there is chip inside the slot."},
      {{{0, 0, 0, 0}}, "1 Calc() failed"},
      {{{1, 50, 0, 0}, {0, 0, 0, 0}}, "1 Calc() failed"},
  };
  for (const auto& r : rows) {
    // Each row scripts just the answers its check takes. One left over would be given to the next
    // row and shift its outcome.
    for (const auto& a : r.answers) service.script_result(a[0] != 0, a[1], a[2], 0, a[3]);
    std::string outcome;
    const std::string raised = raised_by([&] { outcome = cv_check_chip_in_slot(first_cell(*tape_out)) ? "part" : "empty"; });
    // When the check raised, outcome is still empty and the exception's text is compared instead.
    EXPECT_EQ(raised == "accepted" ? outcome : raised, r.outcome) << r.answers.size() << " " << r.answers[0][1];
  }
}

TEST_F(chip_in_slot_test, the_sockets_of_a_site_are_looked_at_in_the_socket_cell_scenario) {
  start_chip_check();
  // Set before the sites load their configuration; each then has four sockets, as asserted below.
  option_machine_io_model_set_value("S4");
  const std::shared_ptr<CZuDevice> sites[] = {std::make_shared<CZuDevice>("A1", nullptr),
                                              std::make_shared<CZuDevice_vardex>("A2")};
  for (const auto& site : sites) {
    site->conf_load();
    ASSERT_EQ(site->GetSlotMap().size(), 4u) << site->ZioTag();
    // The service keeps the jobs of the first site too, so the second is judged from this index
    // on.
    const Json::ArrayIndex before = service.jobs().size();
    script_empty();
    EXPECT_FALSE(cv_check_chip_in_slot(first_cell(*site))) << site->ZioTag();
    script_part();
    // The last socket this time, so both ends of the map are looked at.
    EXPECT_TRUE(cv_check_chip_in_slot(site->GetSlotMap().rbegin()->second)) << site->ZioTag();
    script_empty();
    EXPECT_EQ(raised_by([&] { cv_make_chip_inside_slot(first_cell(*site)); }), "1 I can not make a chip inside the slot.");

    std::vector<std::string> paths;
    const Json::Value jobs = service.jobs();
    for (Json::ArrayIndex i = before; i < jobs.size(); ++i) paths.push_back(jobs[i]["path"].asString());
    // One job for the empty check, two for the check that finds a part, one for the attempt to
    // make a chip: four in all, and identity appears once.
    EXPECT_EQ(paths, (std::vector<std::string>{"/scenarios/socket_cell", "/scenarios/socket_cell",
                                               "/scenarios/identity", "/scenarios/socket_cell"}))
        << site->ZioTag();
  }
  EXPECT_EQ(step_count, 0);
}

// Three steps go with four empty looks, so one of the looks is not followed by a step. The jobs
// are 4 for the empty looks and 2 for the one that finds the part, 6 together.
TEST_F(chip_in_slot_test, a_tape_whose_part_comes_after_three_steps_is_made_ready) {
  start_chip_check();
  for (int empty = 0; empty < 4; ++empty) script_empty();
  script_part();
  cv_make_chip_inside_slot(first_cell(*tape_in));
  EXPECT_EQ(step_count, 3);
  EXPECT_EQ(service.jobs().size(), 6u);
}

// Five looks with a step between them make four steps; after the fifth empty look the tape isn't
// moved again.
TEST_F(chip_in_slot_test, a_tape_that_stays_empty_gives_up_after_four_steps) {
  start_chip_check();
  for (int empty = 0; empty < 5; ++empty) script_empty();
  EXPECT_EQ(raised_by([&] { cv_make_chip_inside_slot_reelin(first_cell(*tape_in)); }),
            "1 I can not make a chip inside the slot in 5 times.");
  EXPECT_EQ(step_count, 4);
}

// Only a tape feeder in can be stepped to bring a part. For a tube the general function raises
// after one look, and the reelin function does so for a tape feeder out, with a message of its
// own.
TEST_F(chip_in_slot_test, an_empty_cell_of_any_other_medium_cannot_be_made_ready) {
  start_chip_check();
  script_empty();
  EXPECT_EQ(raised_by([&] { cv_make_chip_inside_slot(first_cell(*made<CTubeIn>("TubeIn1", "TubeIn1"))); }),
            "1 I can not make a chip inside the slot.");
  EXPECT_EQ(step_count, 0);
  script_empty();
  EXPECT_EQ(raised_by([&] { cv_make_chip_inside_slot_reelin(first_cell(*tape_out)); }),
            "1 I can not make a chip inside the slot/reelin");
  // One look for each of the two calls: no retry where no step is possible.
  EXPECT_EQ(service.jobs().size(), 2u);
  script_part();
  // The look comes before the question of the medium: with a part already in the cell, even a
  // feeder that can't be stepped is accepted.
  EXPECT_NO_THROW(cv_make_chip_inside_slot_reelin(first_cell(*tape_out)));
}

}  // namespace
