// The real program with its windows on a display of its own (Xvfb), driven through its test driver:
// the wait dialogs of the start-up, the main frame as the interface build leaves it, the close by
// the window and by SIGTERM, a failed boot and a failed homing; a close signal with each kind of box
// or dialog up that waits for an answer (and a wait dialog held by the start-up script), each ended
// as its answer that changes nothing and the program halted in order; the Help menu's dialogs; the
// Automatic view with its panels and a run started and stopped by its buttons, on the simulated
// machine and its peers; the Positioning view's live picture and jogs; the page views and the page
// dialogs with their pages served by the program's API on 8081; the frame held under every modal
// dialog, the camera panel of both run views, a part picked on a spot page put back as Positioning
// is left, a machine error in a run-bar command shown with the program going on, and Connect
// Devices' reload. What the screen shows is read back from the pictures the program saves of its
// windows.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "base/json_utils.h"
#include "device_server.h"
#include "log_capture.h"
#include "pin_check_station.h"
#include "plc_sim.h"
#include "program_machine.h"
#include "simulated_machine.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "test_env.h"
#include "vision_service.h"
#include "xvfb.h"

#include <arpa/inet.h>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <regex>
#include <set>
#include <thread>

namespace fs = boost::filesystem;
using ::testing::HasSubstr;

namespace {

constexpr const char* wait_caption = "Working, please wait a moment.";

// The colour at a point of a window's picture, as "r g b"; "none" outside it.
std::string colour_at(const cv::Mat& picture, int x, int y) {
  if (picture.empty() || x < 0 || y < 0 || y >= picture.rows || x >= picture.cols) return "none";
  const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
  return std::to_string(bgr[2]) + " " + std::to_string(bgr[1]) + " " + std::to_string(bgr[0]);
}

// Where a running process stands: its state and, for each thread, its name and the kernel function it
// waits in; "gone" once it has ended.
std::string process_state(int pid) {
  const fs::path process = "/proc/" + std::to_string(pid);
  if (pid <= 0 || !fs::exists(process / "task")) return "gone";
  std::string text;
  for (const fs::directory_entry& task : fs::directory_iterator(process / "task")) {
    std::string name = read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    text += name + "@" + read_file(task.path() / "wchan") + " ";
  }
  const std::string status = read_file(process / "status");
  const std::size_t state = std::min(status.find("State:"), status.size());
  return status.substr(state, status.find('\n', state) - state) + "; threads: " + text;
}

class program_windows_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    set_env("ZUBAL_UI_DRIVER", driver_socket().c_str());
    driver.emplace(driver_socket());
    enter_directory(root / "started_in");
  }

  fs::path bin() const { return root / "bin"; }
  fs::path driver_socket() const { return root / "driver->sock"; }

  std::unique_ptr<program_child> start(const std::string& model = "tx50a") {
    return std::make_unique<program_child>(bin(), model, std::vector<std::string>{}, std::nullopt, display.name());
  }

  // The simulated machine's peers on loopback: the programmer-device server (whose sites program
  // for `run_ms`), the pin-check station and the vision service. The simulated air sensors hold
  // every part, as on the other simulated machines: by default they miss a pick now and then, and
  // a run would end in "Picking IC failed" at random.
  struct machine_peers {
    explicit machine_peers(int run_ms) : sites("S4", run_ms) {}
    device_server_run sites;
    pin_check_station_run station;
    vision_service_run vision;
  };
  std::unique_ptr<machine_peers> serve_peers(int run_ms = 1200) {
    auto peers = std::make_unique<machine_peers>(run_ms);
    set_env("pgng_uri", peers->sites.uri().c_str());
    set_env("gateguard_uri", peers->station.uri().c_str());
    set_env("cv_uri", peers->vision.uri().c_str());
    set_envs(simulated_air_sensors());
    return peers;
  }
  // The start-up script of the directory the program starts in makes a current job and project.
  static void write_job_and_project(const std::string& short_key = "50a") {
    fs::ofstream("machine" + short_key + "_init.lua")
        << "job_new(json_value('{\"name\": \"J\", \"info\": {}, \"qty\": 10}'))\n"
        << "project_new(json_value('{\"name\": \"P\", \"info\": {}, \"qty\": 10}'))\n";
  }

  // The start-up script holds the initialisation, and the simulated card the homing, while their
  // file exists: each dialog stays until the test has seen it, however slowly its page comes up.
  struct held_start {
    fs::path initialising;
    fs::path homing;
  };
  held_start hold_the_start() {
    held_start held{root / "initialising", root / "homing"};
    fs::ofstream(held.initialising) << "";
    fs::ofstream(held.homing) << "";
    set_env("ZUBAL_HELD_HOMING", held.homing.c_str());
    fs::ofstream("machine50a_init.lua") << "while true do local held = io.open('" << held.initialising.string()
                                        << "') if not held then break end held:close() sleep(50) end\n";
    return held;
  }

  // A wait dialog showing the message in its page; its id, 0 when none came.
  long wait_dialog_says(const std::string& message, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    long found = 0;
    driver->until("windows", [&](const Json::Value& windows) {
      if (!windows.isArray()) return false;
      for (const Json::Value& window : windows) {
        if (!window["shown"].asBool() || window["title"].asString() != wait_caption) continue;
        const std::string id = std::to_string(window["id"].asInt());
        if (driver->send("element " + id + " info")["html"].asString() == message) found = window["id"].asInt();
      }
      return found != 0;
    }, limit);
    return found;
  }

  // Whether a wait dialog showed the message, however briefly; the driver keeps what it was given.
  bool wait_dialog_showed(const std::string& message) {
    return !driver
                ->until("shown",
                        [&](const Json::Value& shown) {
                          if (!shown.isArray()) return false;
                          for (const Json::Value& dialog : shown)
                            if (dialog["caption"].asString() == wait_caption && dialog["elements"]["info"].asString() == message)
                              return true;
                          return false;
                        })
                .isNull();
  }

  long frame_titled(const std::string& view) {
    return driver->window([&](const std::string& title) { return title.find(" - " + view + " (") != std::string::npos; });
  }

  // The boxes shown so far, "<caption> | <text>" each.
  std::vector<std::string> boxes() {
    std::vector<std::string> texts;
    for (const Json::Value& box : driver->send("boxes")) texts.push_back(box["caption"].asString() + " | " + box["text"].asString());
    return texts;
  }
  // Whether a box with the text comes up (and waits for its answer); when none does, the boxes that
  // came instead are the failure's message.
  bool box_shown(const std::string& text) {
    const bool shown = !driver
                            ->until("boxes",
                                    [&](const Json::Value& all) {
                                      return all.isArray() && !all.empty() &&
                                             all[all.size() - 1]["text"].asString() == text &&
                                             !all[all.size() - 1].isMember("answer");
                                    })
                            .isNull();
    if (!shown) ADD_FAILURE() << "no box \"" << text << "\"; the boxes: " << json_to_string(driver->send("boxes"));
    return shown;
  }
  // The close by signal, as a service manager sends it: "Machine halted." closes by itself and the
  // status is 0.
  void halt_by_signal(program_child& child, const std::string& what = "") {
    child.send_signal(SIGTERM);
    EXPECT_TRUE(box_shown("Machine halted.")) << what;
    EXPECT_EQ(child.wait().status, 0) << what;
  }
  // The box shown last, as the driver recorded it; null when none was.
  Json::Value last_box() {
    const Json::Value all = driver->send("boxes");
    return all.isArray() && !all.empty() ? all[all.size() - 1] : Json::Value();
  }
  // Clicks the dialog's OK (control 1); whether it is then off the screen.
  bool close_with_ok(long dialog) {
    driver->send("click " + std::to_string(dialog) + " 1");
    return !driver
                ->until("windows",
                        [&](const Json::Value& all) {
                          if (!all.isArray()) return false;
                          for (const Json::Value& window : all)
                            if (window["id"].asInt() == dialog && window["shown"].asBool()) return false;
                          return true;
                        })
                .isNull();
  }

  // Waits until a box with the text is shown, then closes it with the answer.
  bool answer_box(const std::string& text, const std::string& answer) {
    return box_shown(text) && driver->send("answer " + answer).asBool();
  }
  // The same for the box the program ends with, which may be gone before it replies.
  bool answer_last_box(const std::string& text, const std::string& answer) {
    if (!box_shown(text)) return false;
    driver->send("answer " + answer);
    return true;
  }

  // The colour at a point of a PNG the program saved, as "r g b".
  static std::string pixel(const fs::path& png, int x, int y) { return colour_at(cv::imread(png.string()), x, y); }

  // The window's picture as the program saves it, named after the test's case; empty when none was saved.
  cv::Mat shot(long window, const std::string& name) {
    const fs::path png = root / (name + ".png");
    if (!driver->send("png " + std::to_string(window) + " " + png.string())["saved"].asBool()) return {};
    return cv::imread(png.string());
  }

  // The window's picture once the condition holds of it, shot again until then (a change is painted
  // when the GUI thread next goes idle); the last one when it never did.
  cv::Mat shot_when(long window, const std::string& name, const std::function<bool(const cv::Mat&)>& condition) {
    cv::Mat picture;
    eventually([&] { return !(picture = shot(window, name)).empty() && condition(picture); }, std::chrono::seconds(20));
    return picture;
  }

  Json::Value dump(long window) { return driver->send("dump " + std::to_string(window)); }
  // The dump once the condition holds of it; null when it never did.
  Json::Value dump_when(long window, const std::function<bool(const Json::Value&)>& condition) {
    return driver->until("dump " + std::to_string(window), condition);
  }

  // The frame after the menu's command of that view, its title naming the view; 0 when it did not come.
  long choose_view(long frame, const std::string& menu_text, const std::string& view) {
    if (!driver->send("menu " + std::to_string(frame) + " Views > " + menu_text).asBool()) return 0;
    return frame_titled(view);
  }

  // The program serving its API and its pages on 8081, its frame built; the frame's id.
  long start_serving_pages(std::unique_ptr<program_child>& child) {
    set_env("am_enable", "true");
    set_env("logger_severity", "1");
    link_embedded_pages(home);
    child = start();
    if (!child->wait_for_output(program_ready_text)) return 0;
    return frame_titled("Information");
  }

  // How a page shows that its script has done what changes its layout.
  enum class page_ready { filled, emptied, enabled };

  // The element of the window's page once it is as `ready` says; null when it never was.
  Json::Value element_ready(long window, const std::string& element, page_ready ready = page_ready::filled) {
    return driver->until(
        "element " + std::to_string(window) + " " + element,
        [ready](const Json::Value& found) {
          if (!found.isObject() || !found.isMember("html")) return false;
          switch (ready) {
            case page_ready::filled: return !found["html"].asString().empty();
            case page_ready::emptied: return found["html"].asString().empty();
            case page_ready::enabled: return !found["disabled"].asBool();
          }
          return false;
        },
        std::chrono::seconds(20));
  }

  // The result of the page dialog opened last ("ok", "cancel") once it has ended; empty when it did not.
  std::string last_dialog_result() {
    const Json::Value dialogs = driver->until(
        "dialogs", [](const Json::Value& all) { return all.isArray() && !all.empty() && all[all.size() - 1].isMember("result"); },
        std::chrono::seconds(20));
    return dialogs.isNull() ? "" : dialogs[dialogs.size() - 1]["result"].asString();
  }

  // Clicks the page element once its page can show it where it stays; whether it could.
  bool press(long window, const std::string& element) {
    return !driver
                ->until("press " + std::to_string(window) + " " + element,
                        [](const Json::Value& pressed) { return pressed.isBool() && pressed.asBool(); },
                        std::chrono::seconds(20))
                .isNull();
  }

  // The program's log so far.
  std::string program_log(const std::string& model = "tx50a") const {
    return read_directory(tmpdir / ("progent-" + model) / "logs");
  }

  // What a program that did not come where the test waited was doing and showing: where its
  // threads wait, the boxes, the dialogs' record, its stderr and the end of its log.
  std::string what_it_shows(program_child& child, const std::string& model) {
    const std::string log = program_log(model);
    constexpr std::size_t tail = 6000;
    return "\n" + model + " " + process_state(child.pid()) + "\nboxes: " + json_to_string(driver->send("boxes")) +
           "\nshown: " + json_to_string(driver->send("shown")) + "\nstderr: " + child.output().err + "\nlog tail:\n" +
           log.substr(log.size() > tail ? log.size() - tail : 0);
  }

  xvfb_display display;
  std::optional<ui_driver> driver;
};

TEST_F(program_windows_test, the_start_up_shows_its_two_wait_dialogs_then_the_frame_as_the_build_left_it) {
  const held_start held = hold_the_start();
  auto child = start();
  const long dialog = wait_dialog_says("Machine is initializing ...");
  ASSERT_NE(dialog, 0) << child->wait(1).err;
  // Neither Enter nor Escape ends it.
  driver->send("key escape");
  driver->send("key return");
  EXPECT_EQ(driver->send("dump " + std::to_string(dialog))["title"].asString(), wait_caption);
  // The page paints when the GUI thread next goes idle.
  EXPECT_EQ(colour_at(shot_when(dialog, "wait", [](const cv::Mat& p) { return colour_at(p, 20, 20) == "211 211 211"; }), 20, 20),
            "211 211 211")
      << "the page's lightgray";
  fs::remove(held.initialising);

  EXPECT_NE(wait_dialog_says("Machine is probing HOME position ..."), 0);
  fs::remove(held.homing);
  const long frame = frame_titled("Information");
  ASSERT_NE(frame, 0);
  ASSERT_TRUE(child->wait_for_output(program_ready_text));

  const Json::Value dump = driver->send("dump " + std::to_string(frame));
  EXPECT_THAT(dump["title"].asString(), ::testing::MatchesRegex(R"(^.+ - Information \(8\.1\.0\.0\) \[N/A\] \[N/A\] \[N/A\]$)"));
  std::vector<std::string> menus;
  std::map<std::string, std::vector<std::string>> items;
  for (const Json::Value& menu : dump["menu"]) {
    menus.push_back(menu["text"].asString());
    for (const Json::Value& item : menu["items"]) items[menu["text"].asString()].push_back(item["text"].asString());
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Edit", "&Views", "&Session", "&Tools", "&Help"}));
  EXPECT_EQ(items["&Edit"][1], "IO Conf");
  EXPECT_EQ(items["&Tools"][0], "Action/Stop");
  EXPECT_EQ(dump["panes"].size(), 9u);
  std::map<int, std::pair<std::string, bool>> views;
  for (const Json::Value& control : dump["controls"]) {
    const int id = control["id"].asInt();
    if (id >= 0xE900 && id < 0xE900 + 7) views[id] = {control["name"].asString(), control["shown"].asBool()};
  }
  ASSERT_EQ(views.size(), 7u);
  EXPECT_EQ(views[0xE900], (std::pair<std::string, bool>{"Information", true}));
  int shown = 0;
  for (const auto& [id, view] : views) shown += view.second;
  EXPECT_EQ(shown, 1);
  // About was on screen once before Information: it swapped ids with it and went back.
  EXPECT_EQ(views[0xE900 + 6].first, "About");

  // The status bar's grey in the middle of its first pane, once the frame has painted it.
  Json::Value bar;
  for (const Json::Value& control : dump["controls"])
    if (control["kind"].asString() == "wxStatusBar") bar = control["rect"];
  ASSERT_TRUE(bar.isArray());
  const int x = 300 - dump["rect"][0].asInt();
  const int y = bar[1].asInt() + bar[3].asInt() / 2 - dump["rect"][1].asInt();
  const fs::path frame_png = root / "frame.png";
  driver->until("png " + std::to_string(frame) + " " + frame_png.string(),
                [&](const Json::Value&) { return pixel(frame_png, x, y) == "180 180 180"; }, std::chrono::seconds(10));
  EXPECT_EQ(pixel(frame_png, x, y), "180 180 180") << "the status bar at " << x << " " << y << ": " << json_to_string(bar);

  driver->send("close " + std::to_string(frame));
  ASSERT_TRUE(answer_box("Really quit?", "yes"));
  ASSERT_TRUE(box_shown("Machine halted."));
  EXPECT_FALSE(last_box().isMember("closes_after_ms")) << "after a close from the window the box waits for OK";
  driver->send("answer ok");
  const process_result result = child->wait();
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(program_windows_test, an_unheld_start_up_shows_each_wait_dialogs_message_in_its_page) {
  // Neither work is held: each ends before its dialog's page has loaded, the first page of the
  // process the slowest.
  auto child = start();
  for (const char* message : {"Machine is initializing ...", "Machine is probing HOME position ..."})
    EXPECT_NE(wait_dialog_says(message, std::chrono::seconds(20)), 0) << message;
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  halt_by_signal(*child);
}

TEST_F(program_windows_test, the_windows_close_answered_no_keeps_the_frame_and_sigterm_then_halts_with_a_box_that_closes_itself) {
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = frame_titled("Information");
  ASSERT_NE(frame, 0);
  driver->send("close " + std::to_string(frame));
  ASSERT_TRUE(answer_box("Really quit?", "no"));
  EXPECT_EQ(frame_titled("Information"), frame);

  child->send_signal(SIGTERM);
  ASSERT_TRUE(box_shown("Machine halted."));
  EXPECT_EQ(boxes(), (std::vector<std::string>{" | Really quit?", " | Machine halted."})) << "no question for the signal";
  EXPECT_EQ(last_box()["closes_after_ms"].asInt(), 3000) << "nobody need be there to answer it";
  const process_result result = child->wait();
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(program_windows_test, sigterm_while_the_start_up_script_never_ends_stops_it_and_halts_without_a_frame_build) {
  fs::ofstream("machine50a_init.lua") << "while true do sleep(100) end\n";
  auto child = start();
  ASSERT_NE(wait_dialog_says("Machine is initializing ..."), 0) << child->wait(1).err;
  child->send_signal(SIGTERM);
  ASSERT_TRUE(box_shown("Machine halted."));
  EXPECT_EQ(boxes(), std::vector<std::string>{" | Machine halted."});
  EXPECT_EQ(last_box()["closes_after_ms"].asInt(), 3000);
  const process_result result = child->wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("is ready"), std::string::npos);
}

TEST_F(program_windows_test, a_boot_that_cannot_take_the_discovery_port_shows_its_box_and_no_frame) {
  const int taken = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  set_env("am_enable", "true");
  set_env("discovery_port", std::to_string(ntohs(address.sin_port)).c_str());
  auto child = start();
  const Json::Value failed = driver->until("boxes", [](const Json::Value& all) { return all.isArray() && !all.empty(); });
  ASSERT_FALSE(failed.isNull()) << child->wait(1).err;
  EXPECT_THAT(failed[0]["text"].asString(), ::testing::StartsWith("Std Exception: "));
  EXPECT_THAT(failed[0]["text"].asString(), HasSubstr("in use"));
  for (const Json::Value& window : driver->send("windows"))
    EXPECT_EQ(window["kind"].asString(), "dialog") << "no frame: " << json_to_string(window);
  ASSERT_TRUE(driver->send("answer ok").asBool());
  ASSERT_TRUE(answer_last_box("Machine halted.", "ok"));
  const process_result result = child->wait();
  EXPECT_EQ(result.status, 255);
  close(taken);
}

TEST_F(program_windows_test, a_failed_homing_is_shown_after_its_dialog_and_the_frame_serves_on) {
  // The first nozzle's cylinder sensor on a channel the card has not: it never reports ready, and
  // the homing refuses.
  set_env("nozzle1_cylinder_sensor_i", "200");
  auto child = start();
  ASSERT_TRUE(wait_dialog_showed("Machine is probing HOME position ...")) << child->wait(1).err;
  const Json::Value failed = driver->until("boxes", [](const Json::Value& all) { return all.isArray() && !all.empty(); });
  ASSERT_FALSE(failed.isNull());
  EXPECT_EQ(failed[0]["caption"].asString(), "Bot Exception caught.");
  EXPECT_THAT(failed[0]["text"].asString(), HasSubstr("nozzle_ready() failed / Please check nozzle status."));
  EXPECT_EQ(driver->window([](const std::string& title) { return title == wait_caption; }, std::chrono::seconds(1)), 0)
      << "the dialog closed before the box";
  ASSERT_TRUE(driver->send("answer ok").asBool());
  ASSERT_TRUE(child->wait_for_output(program_ready_text));
  EXPECT_NE(frame_titled("Information"), 0);
  halt_by_signal(*child);
}

// The control of that id among the window's controls (its panels' included); null when none.
Json::Value control_in(const Json::Value& dump, int id) {
  for (const Json::Value& control : dump["controls"])
    if (control["id"].asInt() == id) return control;
  return Json::Value();
}

// Every control of that id, one a panel, in the order of the dump.
std::vector<Json::Value> controls_in(const Json::Value& dump, int id) {
  std::vector<Json::Value> found;
  for (const Json::Value& control : dump["controls"])
    if (control["id"].asInt() == id) found.push_back(control);
  return found;
}

// The control of that id in the panel that holds the control `beside` (panels repeat their ids).
Json::Value control_beside(const Json::Value& dump, int id, int beside) {
  const int panel = control_in(dump, beside)["parent"].asInt();
  for (const Json::Value& control : controls_in(dump, id))
    if (control["parent"].asInt() == panel) return control;
  return Json::Value();
}

// The control's rectangle in the pixels of its window's picture.
cv::Rect picture_rect(const Json::Value& window_dump, const Json::Value& control) {
  const Json::Value& at = control["rect"];
  return {at[0].asInt() - window_dump["rect"][0].asInt(), at[1].asInt() - window_dump["rect"][1].asInt(), at[2].asInt(),
          at[3].asInt()};
}

// The colour a lamp shows, sampled inside its black frame and away from its centred text.
std::string lamp_colour(const cv::Mat& picture, const Json::Value& window_dump, const Json::Value& lamp) {
  const cv::Rect rect = picture_rect(window_dump, lamp);
  return colour_at(picture, rect.x + 4, rect.y + 4);
}

TEST_F(program_windows_test, the_automatic_view_shows_its_panels_and_a_run_that_ends_shows_the_message_dialog) {
  set_env("am_enable", "true");
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  ASSERT_NE(frame_titled("Information"), 0);
  const std::string switched = http_exchange(8081, http_post_form("/api/v3/json/action/switch_view", {{"view", "3"}})).body;
  const long frame = frame_titled("Automatic");
  ASSERT_NE(frame, 0) << switched;

  const Json::Value dump = driver->until("dump " + std::to_string(frame), [](const Json::Value& d) {
    return control_in(d, 1306)["text"].asString() == "Idle.";
  });
  for (const int button : {1121, 1122, 1123, 1124}) {
    EXPECT_TRUE(control_in(dump, button)["enabled"].asBool()) << button;
    EXPECT_TRUE(control_in(dump, button)["shown"].asBool()) << button;
  }
  EXPECT_EQ(control_in(dump, 1171)["text"].asString(), "");
  EXPECT_EQ(control_in(dump, 1172)["text"].asString(), "");
  EXPECT_EQ(control_in(dump, 1235)["text"].asString(), "Counter");
  EXPECT_FALSE(control_in(dump, 1100).isNull()) << "the programmer information list";
  // The counter and information panels stand in the right-hand column.
  EXPECT_GT(control_in(dump, 1218)["rect"][0].asInt(), dump["rect"][2].asInt() / 2);
  const fs::path png = root / "automatic.png";
  EXPECT_TRUE(driver->send("png " + std::to_string(frame) + " " + png.string())["saved"].asBool());

  // Without a current job and project the run ends at once: its exception comes up in the message dialog.
  driver->send("click " + std::to_string(frame) + " 1121");
  const long message = driver->window([](const std::string& title) { return title == "Automatic routine exited."; });
  ASSERT_NE(message, 0);
  EXPECT_THAT(json_to_string(driver->send("dump " + std::to_string(message))), HasSubstr("No"));
  EXPECT_TRUE(close_with_ok(message));

  halt_by_signal(*child);
}

std::string text_in(const Json::Value& dump, int id) { return control_in(dump, id)["text"].asString(); }
bool enabled_in(const Json::Value& dump, int id) { return control_in(dump, id)["enabled"].asBool(); }

// A close signal with a box or dialog up that waits for an answer, each row a test of its own.
class program_boxes_test;
struct box_case {
  const char* name;
  int signal;
  // Starts the program and puts the box or dialog up; whether it came.
  bool (program_boxes_test::*bring_up)();
  // The answer the box that was up ended with; null for a dialog.
  const char* answer;
  // The dialog that was up, gone once the program has halted; null for a box.
  const char* dialog;
  // Whether "Machine halted." comes after the signal (not when it was the box up).
  bool halted_box;
  int status;
};

class program_boxes_test : public program_windows_test, public ::testing::WithParamInterface<box_case> {
public:
  bool really_quit() {
    if (!started_and_ready()) return false;
    driver->send("menu " + std::to_string(m_frame) + " File > Exit");
    return box_shown("Really quit?");
  }
  // A run under way, its sites programming until the test lets them go.
  bool machine_is_busy() {
    m_peers = serve_peers(600000);
    write_job_and_project();
    if (!started_and_ready()) return false;
    const long frame = choose_view(m_frame, "Automatic", "Automatic");
    if (dump_when(frame, [](const Json::Value& d) { return enabled_in(d, 1121); }).isNull()) return false;
    driver->send("click " + std::to_string(frame) + " 1121");
    if (dump_when(frame, [](const Json::Value& d) { return enabled_in(d, 1122); }).isNull()) return false;
    driver->send("close " + std::to_string(frame));
    return box_shown("Machine is busy.");
  }
  // The toolkit's file dialog is no window the driver lists: the frame it holds shows it is up.
  bool action_file() {
    if (!started_and_ready()) return false;
    driver->send("menu " + std::to_string(m_frame) + " File > Action / File");
    return !dump_when(m_frame, [](const Json::Value& d) { return d.isObject() && !d["enabled"].asBool(); }).isNull();
  }
  bool job_info() { return menu_opens("Session > Job Info.", "Job Information."); }
  bool options() { return menu_opens("Views > Settings", "Settings"); }
  bool about() { return menu_opens("Help > About Progent/TX ...", "About "); }
  bool failed_start() {
    set_env("discovery_port", "8081x");
    m_child = start();
    return !driver->until("boxes", [](const Json::Value& all) { return all.isArray() && !all.empty(); }).isNull();
  }
  bool halted_after_the_windows_close() {
    if (!started_and_ready()) return false;
    driver->send("close " + std::to_string(m_frame));
    return answer_box("Really quit?", "yes") && box_shown("Machine halted.") && !last_box().isMember("closes_after_ms");
  }
  bool wait_dialog() {
    fs::ofstream("machine50a_init.lua") << "while true do sleep(100) end\n";
    m_child = start();
    return wait_dialog_says("Machine is initializing ...") != 0;
  }
  // The parts a run's nozzles held when its program was killed, told by the next start.
  bool forgotten_parts() {
    m_killed.emplace(root / "killed", program_machine_setup{},
                     [this](const std::string& name, const char* value) { set_env(name, value); });
    m_killed->start();
    m_killed->connect();
    m_killed->fill_job(string_to_json(R"({"name":"K","qty":{"qty":8,"ctrl":2},"info":{}})"));
    // The first picture comes late: the parts stay on their nozzles meanwhile.
    m_killed->peers().vision_service().script_result(true, 0, 0, 0, 0, 4000);
    if (!m_killed->start_run()) return false;
    if (!eventually([&] { return m_killed->book(parts_on_nozzles) != "0"; }, std::chrono::seconds(60))) return false;
    m_killed->kill();
    m_child = start();
    return !driver
                ->until("boxes",
                        [](const Json::Value& all) {
                          return all.isArray() && !all.empty() &&
                                 all[all.size() - 1]["text"].asString().find(" are forgotten: ") != std::string::npos;
                        })
                .isNull();
  }

protected:
  void TearDown() override {
    m_child.reset();
    m_killed.reset();
    m_peers.reset();
    program_windows_test::TearDown();
  }

  bool started_and_ready() {
    m_child = start();
    if (!m_child->wait_for_output(program_ready_text)) return false;
    m_frame = frame_titled("Information");
    return m_frame != 0;
  }
  bool menu_opens(const std::string& item, const std::string& title_start) {
    if (!started_and_ready()) return false;
    driver->send("menu " + std::to_string(m_frame) + " " + item);
    return driver->window([&](const std::string& title) { return title.rfind(title_start, 0) == 0; }) != 0;
  }
  // Whether a top-level window titled so is on the screen.
  bool window_shown(const std::string& title_start) {
    for (const Json::Value& window : driver->send("windows"))
      if (window["shown"].asBool() && window["title"].asString().rfind(title_start, 0) == 0) return true;
    return false;
  }
  std::string stored(const std::string& sql) const {
    return sqlite_scalar(programdata / "progent-tx50a" / "sessions8.db", sql);
  }

  static constexpr const char* user_stop = "\"info\" : \"User requested a stop\"";
  static constexpr const char* parts_on_nozzles =
      "SELECT count(*) FROM running WHERE name GLOB 'Nozzle[1-4].payload' AND value <> '-1';";
  std::unique_ptr<program_child> m_child;
  long m_frame = 0;
  std::unique_ptr<machine_peers> m_peers;
  std::optional<program_machine> m_killed;
};

// Named in the test's listing by its name.
void PrintTo(const box_case& c, std::ostream* out) { *out << c.name; }

const box_case box_cases[] = {
    {"really_quit", SIGTERM, &program_boxes_test::really_quit, "no", nullptr, true, 0},
    {"machine_is_busy", SIGINT, &program_boxes_test::machine_is_busy, "ok", nullptr, true, 0},
    {"action_file", SIGTERM, &program_boxes_test::action_file, nullptr, nullptr, true, 0},
    {"job_info", SIGINT, &program_boxes_test::job_info, nullptr, "Job Information.", true, 0},
    {"options", SIGTERM, &program_boxes_test::options, nullptr, "Settings", true, 0},
    {"about", SIGINT, &program_boxes_test::about, nullptr, "About ", true, 0},
    {"failed_start", SIGTERM, &program_boxes_test::failed_start, "ok", nullptr, true, 255},
    {"halted_after_the_windows_close", SIGINT, &program_boxes_test::halted_after_the_windows_close, nullptr, nullptr, false,
     0},
    {"wait_dialog", SIGTERM, &program_boxes_test::wait_dialog, nullptr, wait_caption, true, 0},
    {"forgotten_parts", SIGTERM, &program_boxes_test::forgotten_parts, "ok", nullptr, true, 0},
};

TEST_P(program_boxes_test, a_close_signal_ends_the_box_or_dialog_up_as_its_answer_that_changes_nothing_and_halts) {
  const box_case& c = GetParam();
  ASSERT_TRUE((this->*c.bring_up)()) << "windows: " << json_to_string(driver->send("windows"))
                                      << (m_child ? what_it_shows(*m_child, "tx50a") : "");
  const std::size_t boxes_before = boxes().size();
  const auto signalled = std::chrono::steady_clock::now();
  m_child->send_signal(c.signal);
  if (m_peers) {
    EXPECT_TRUE(eventually([&] { return program_log().find(user_stop) != std::string::npos; }, std::chrono::seconds(30)))
        << "the run stopped as a stop by signal stops it" << what_it_shows(*m_child, "tx50a");
    // The halt waits for the sites still programming: they end now.
    for (const char* site : {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"})
      m_peers->sites.control(std::string("site?name=") + site + "&run_ms=0");
  }
  if (c.halted_box && box_shown("Machine halted.")) {
    EXPECT_EQ(last_box()["closes_after_ms"].asInt(), 3000);
    const Json::Value all = driver->send("boxes");
    ASSERT_EQ(all.size(), boxes_before + 1) << "no box but the last after the signal: " << json_to_string(all);
    if (c.answer) {
      EXPECT_EQ(all[static_cast<Json::ArrayIndex>(boxes_before - 1)]["answer"].asString(), c.answer);
    }
    if (c.dialog) {
      EXPECT_FALSE(window_shown(c.dialog)) << c.dialog << " is still up";
    }
  }
  // Within the halt: a program that stays up fails here, before the test's own time runs out.
  const process_result result = m_child->wait(30);
  RecordProperty("signal_to_end_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now() - signalled)
                                                          .count()));
  EXPECT_EQ(result.status, c.status) << result.err;
  if (c.bring_up == &program_boxes_test::wait_dialog) {
    EXPECT_EQ(result.out.find("is ready"), std::string::npos);
  }
  if (m_peers) {
    EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "1") << "the run's books";
    EXPECT_EQ(stored("SELECT count(*) FROM session9 WHERE stop_at IS NOT NULL AND stop_at <> '';"), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(up, program_boxes_test, ::testing::ValuesIn(box_cases),
                         [](const ::testing::TestParamInfo<box_case>& info) { return std::string(info.param.name); });


// "hh:mm:ss" in seconds; -1 for any other text.
int elapsed_seconds(const std::string& text) {
  std::smatch parts;
  if (!std::regex_match(text, parts, std::regex(R"((\d\d+):(\d\d):(\d\d))"))) return -1;
  return std::stoi(parts[1]) * 3600 + std::stoi(parts[2]) * 60 + std::stoi(parts[3]);
}

TEST_F(program_windows_test, start_runs_the_automatic_routine_with_stop_on_and_the_elapsed_time_ticking_until_stop_ends_it) {
  // The sites' programming outlasts the test: the run waits for its sites until Stop.
  const auto peers = serve_peers(600000);
  write_job_and_project();
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = choose_view(frame_titled("Information"), "Automatic", "Automatic");
  ASSERT_NE(frame, 0);
  ASSERT_FALSE(dump_when(frame, [](const Json::Value& d) { return text_in(d, 1306) == "Idle." && enabled_in(d, 1121); }).isNull());

  driver->send("click " + std::to_string(frame) + " 1121");
  const Json::Value running = dump_when(frame, [](const Json::Value& d) { return !enabled_in(d, 1121) && enabled_in(d, 1122); });
  ASSERT_FALSE(running.isNull()) << "Start off and Stop on";
  EXPECT_FALSE(enabled_in(running, 1123)) << "Cleanup";
  EXPECT_FALSE(enabled_in(running, 1124)) << "Reset";
  EXPECT_THAT(text_in(running, 1171), ::testing::MatchesRegex("[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  // Two readings of the elapsed time, one on each side of a tick.
  const Json::Value ticked = dump_when(frame, [](const Json::Value& d) { return elapsed_seconds(text_in(d, 1172)) >= 1; });
  if (ticked.isNull()) {
    const Json::Value now = dump(frame);
    FAIL() << "elapsed \"" << text_in(now, 1172) << "\", Start enabled " << enabled_in(now, 1121) << ", status line: "
           << text_in(now, 1306);
  }
  const std::string first = text_in(ticked, 1172);
  const Json::Value again = dump_when(frame, [&](const Json::Value& d) { return text_in(d, 1172) != first; });
  ASSERT_FALSE(again.isNull()) << "the elapsed time stands at " << first;
  EXPECT_GT(elapsed_seconds(text_in(again, 1172)), elapsed_seconds(first)) << text_in(again, 1172);
  EXPECT_EQ(text_in(again, 1306), "Machine is running.");
  // The status lamp "R" in the model's busy colour, green on tx50a.
  const Json::Value busy = dump_when(frame, [](const Json::Value& d) { return text_in(d, 1327) == "R"; });
  ASSERT_FALSE(busy.isNull()) << text_in(dump(frame), 1327);
  const auto lamp = [&](const cv::Mat& picture) { return lamp_colour(picture, busy, control_in(busy, 1327)); };
  EXPECT_EQ(lamp(shot_when(frame, "running", [&](const cv::Mat& p) { return lamp(p) == "0 255 0"; })), "0 255 0");

  driver->send("click " + std::to_string(frame) + " 1122");
  const long message = driver->window([](const std::string& title) { return title == "Automatic routine exited."; });
  ASSERT_NE(message, 0);
  EXPECT_THAT(text_in(dump(message), 1310), HasSubstr("User requested a stop"));
  EXPECT_FALSE(shot(message, "stopped").empty());
  EXPECT_TRUE(close_with_ok(message));
  EXPECT_FALSE(dump_when(frame, [](const Json::Value& d) { return enabled_in(d, 1121) && !enabled_in(d, 1122); }).isNull())
      << "Start on and Stop off";
  // The program's halt waits for the sites still programming: they end now.
  for (const char* site : {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"})
    peers->sites.control(std::string("site?name=") + site + "&run_ms=0");

  halt_by_signal(*child);
}

// Whether the picture is blue at the point, as the About picture's sky.
bool blue_at(const cv::Mat& picture, int x, int y) {
  if (picture.empty() || x >= picture.cols || y >= picture.rows) return false;
  const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
  return bgr[0] > bgr[2] + 40 && bgr[0] > bgr[1];
}

TEST_F(program_windows_test, the_help_menu_opens_about_and_mio_and_a_disabled_item_does_nothing) {
  // The About picture is in <home>/resources.
  link_embedded_pages(home);
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = frame_titled("Information");
  ASSERT_NE(frame, 0);
  const std::string menu = "menu " + std::to_string(frame) + " ";
  EXPECT_THAT(driver->send(menu + "Tools > Action/Stop")["error"].asString(), HasSubstr("disabled")) << "no job runs";

  ASSERT_TRUE(driver->send(menu + "Help > About Progent/TX ...").asBool());
  const long about = driver->window([](const std::string& title) { return title.rfind("About ", 0) == 0; });
  ASSERT_NE(about, 0);
  EXPECT_EQ(text_in(dump(about), 1288), "PROGENT-TX50A, Automated Programmer V8.1.0.0");
  EXPECT_TRUE(blue_at(shot_when(about, "about", [](const cv::Mat& p) { return blue_at(p, 20, 20); }), 20, 20))
      << "the picture behind the texts";
  EXPECT_TRUE(close_with_ok(about)) << "OK over the picture";

  // Mio Status, chosen by its command id.
  ASSERT_TRUE(driver->send(menu + "32823").asBool());
  const long mio = driver->window([](const std::string& title) { return title == "Mio"; });
  ASSERT_NE(mio, 0);
  const Json::Value snapshot = dump(mio);
  EXPECT_THAT(text_in(snapshot, 1322), HasSubstr(" I/O:  0  1  2"));
  EXPECT_THAT(text_in(snapshot, 1323), ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_FALSE(shot(mio, "mio").empty());
  EXPECT_TRUE(close_with_ok(mio));

  halt_by_signal(*child);
}

// The most red pixel of a row of the picture (its column) or of a column (its row), and how much
// redder than green and blue it is.
struct reddest {
  int at = -1;
  int redness = 0;
};
reddest reddest_on(const cv::Mat& picture, int line, bool along_row) {
  reddest found;
  const int length = along_row ? picture.cols : picture.rows;
  for (int i = 0; i < length; ++i) {
    const cv::Vec3b bgr = along_row ? picture.at<cv::Vec3b>(line, i) : picture.at<cv::Vec3b>(i, line);
    const int redness = bgr[2] - std::max(bgr[0], bgr[1]);
    if (redness > found.redness) found = {i, redness};
  }
  return found;
}

TEST_F(program_windows_test, the_positioning_view_shows_the_live_picture_with_its_cross_centred_and_jogs_by_click_and_by_key) {
  set_env("am_enable", "true");
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = choose_view(frame_titled("Information"), "Positioning", "Positioning");
  ASSERT_NE(frame, 0);
  // The carried camera's live view, as a teaching page's scenario starts it.
  const http_answer used =
      http_exchange(8081, http_post_form("/api/v3/json/action/vision_use_scenario", {{"scenario", "socket_cell"}}));
  const Json::Value live = dump_when(frame, [](const Json::Value& d) { return text_in(d, 1179) == "socket_cell"; });
  ASSERT_FALSE(live.isNull()) << used.raw;

  // The cross over the first picture drawn: its upper arm on a row near the top, its left arm on a
  // column near the left edge.
  const cv::Rect box = picture_rect(live, control_in(live, 1177));
  const auto arms = [&](const cv::Mat& p) {
    return std::pair{reddest_on(p(box), box.height / 8, true), reddest_on(p(box), box.width / 8, false)};
  };
  const cv::Mat first = shot_when(frame, "live_first", [&](const cv::Mat& p) {
    const auto [vertical, horizontal] = arms(p);
    return vertical.redness > 40 && horizontal.redness > 40;
  });
  ASSERT_FALSE(first.empty());
  const auto [vertical, horizontal] = arms(first);
  EXPECT_GT(vertical.redness, 40);
  EXPECT_NEAR(vertical.at, box.width / 2, 2);
  EXPECT_GT(horizontal.redness, 40);
  EXPECT_NEAR(horizontal.at, box.height / 2, 2);
  // The synthetic camera's square moves and turns from one picture to the next.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const cv::Mat later = shot_when(frame, "live_later", [&](const cv::Mat& p) { return cv::norm(first(box), p(box), cv::NORM_INF) > 0; });
  EXPECT_GT(cv::norm(first(box), later(box), cv::NORM_INF), 0) << "the live picture stands still";

  // The head panel's fields (the camera panel has an x and y field of the same ids).
  const auto field = [](const Json::Value& d, int id) { return control_beside(d, id, 1052)["text"].asString(); };
  const Json::Value before = dump(frame);
  driver->send("click " + std::to_string(frame) + " 1052");
  const Json::Value left = dump_when(frame, [&](const Json::Value& d) { return field(d, 1115) != field(before, 1115); });
  ASSERT_FALSE(left.isNull()) << "x stands at " << field(before, 1115);
  EXPECT_EQ(field(left, 1115), fmt::format("{:.2f}", std::stod(field(before, 1115)) + 0.02)) << "Left is X plus";
  EXPECT_EQ(field(left, 1116), field(before, 1116));

  // Space on the focused Up jogs z as a click on it does, by the checked 0.05 mm.
  ASSERT_TRUE(driver->send("focus " + std::to_string(frame) + " 1054").asBool());
  driver->send("key space");
  const Json::Value keyed = dump_when(frame, [&](const Json::Value& d) { return field(d, 1005) != field(left, 1005); });
  ASSERT_FALSE(keyed.isNull()) << "z stands at " << field(left, 1005);
  driver->send("click " + std::to_string(frame) + " 1054");
  const Json::Value clicked = dump_when(frame, [&](const Json::Value& d) { return field(d, 1005) != field(keyed, 1005); });
  ASSERT_FALSE(clicked.isNull());
  const double by_key = std::stod(field(keyed, 1005)) - std::stod(field(left, 1005));
  const double by_click = std::stod(field(clicked, 1005)) - std::stod(field(keyed, 1005));
  EXPECT_NEAR(std::fabs(by_key), 0.05, 1e-9);
  EXPECT_NEAR(by_key, by_click, 1e-9);
  EXPECT_EQ(field(clicked, 1115), field(left, 1115));

  halt_by_signal(*child);
}

// Whether the control and every panel around it are shown (a dump gives each one's own state).
bool on_screen(const Json::Value& dump, int id) {
  Json::Value control = control_in(dump, id);
  if (control.isNull()) return false;
  for (; !control.isNull(); control = control_in(dump, control["parent"].asInt()))
    if (!control["shown"].asBool()) return false;
  return true;
}

// The controls of that id inside the panel, at any depth, left to right and then top to bottom.
std::vector<Json::Value> controls_under(const Json::Value& dump, int panel, int id) {
  std::vector<Json::Value> found;
  for (const Json::Value& control : controls_in(dump, id)) {
    Json::Value around = control_in(dump, control["parent"].asInt());
    bool inside = control["parent"].asInt() == panel;
    for (; !inside && !around.isNull(); around = control_in(dump, around["parent"].asInt())) inside = around["parent"].asInt() == panel;
    if (inside) found.push_back(control);
  }
  std::stable_sort(found.begin(), found.end(), [](const Json::Value& a, const Json::Value& b) {
    return std::pair{a["rect"][0].asInt(), a["rect"][1].asInt()} < std::pair{b["rect"][0].asInt(), b["rect"][1].asInt()};
  });
  return found;
}
std::vector<std::string> texts_under(const Json::Value& dump, int panel, int id) {
  std::vector<std::string> texts;
  for (const Json::Value& control : controls_under(dump, panel, id)) texts.push_back(control["text"].asString());
  return texts;
}

// Where the panel stands inside the panel around it, in pixels.
cv::Point offset_in(const Json::Value& dump, int panel) {
  const Json::Value inner = control_in(dump, panel);
  const Json::Value outer = control_in(dump, inner["parent"].asInt());
  return {inner["rect"][0].asInt() - outer["rect"][0].asInt(), inner["rect"][1].asInt() - outer["rect"][1].asInt()};
}

// The lamps' colours in the picture.
std::set<std::string> lamp_colours(const cv::Mat& picture, const Json::Value& dump, const std::vector<Json::Value>& lamps) {
  std::set<std::string> colours;
  for (const Json::Value& lamp : lamps) colours.insert(lamp_colour(picture, dump, lamp));
  return colours;
}

TEST_F(program_windows_test, the_devices_page_and_the_nozzle_group_stand_as_laid_out_and_a_clamps_on_switches_it_over_the_plc) {
  struct model_case {
    const char* model;
    plc_simulator::protocol link;
    const char* clamp;     // switched on by its page's "On"
    const char* on_frame;  // what the PLC then receives
  };
  const model_case cases[] = {
      {"tx50a", plc_simulator::protocol::mewtocol, "Clamp_C2", "%01#WCSY00051**\r"},
      {"tx30", plc_simulator::protocol::one_byte, "Clamp_B2", "\x06"},
  };
  // Both probe at a rally point: its page and the reject corner's follow the nozzles'.
  const std::vector<std::string> nozzle_pages = {"Ref. Point", "Nozzle1", "Nozzle2", "Nozzle3", "Nozzle4", "Rally/Point", "NG/Corner"};
  constexpr int devices_button = 1098;
  constexpr int ref_point_button = 1097;
  const int site_buttons[] = {1056, 1057, 1058, 1059, 1062, 1063, 1064, 1065};
  const std::vector<std::string> tags = {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"};
  const std::string red = "255 0 0";
  const std::string green = "0 255 0";
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.model);
    plc_simulator plc(c.link);
    set_env("fp0r_mounted", "real");
    set_env("fp0r_port", plc.slave_path().c_str());
    auto child = start(c.model);
    ASSERT_TRUE(child->wait_for_output(program_ready_text)) << "not ready" << what_it_shows(*child, c.model);
    const long frame = choose_view(frame_titled("Information"), "Positioning", "Positioning");
    ASSERT_NE(frame, 0) << what_it_shows(*child, c.model);

    // The Devices page: D1 to D8 labelled with the sites' tags, the first site's sockets, and the
    // clamps at (0, 200) in two rows, a column a site letter, every lamp red (off).
    ASSERT_FALSE(dump_when(frame, [](const Json::Value& d) { return on_screen(d, devices_button); }).isNull());
    driver->send("click " + std::to_string(frame) + " " + std::to_string(devices_button));
    const Json::Value devices = dump_when(frame, [&](const Json::Value& d) { return on_screen(d, site_buttons[0]); });
    ASSERT_FALSE(devices.isNull()) << "the Devices page did not come" << what_it_shows(*child, c.model);
    const int group = control_in(devices, site_buttons[0])["parent"].asInt();
    for (std::size_t k = 0; k < tags.size(); ++k) {
      EXPECT_TRUE(on_screen(devices, site_buttons[k])) << "D" << k + 1;
      EXPECT_EQ(text_in(devices, site_buttons[k]), tags[k]) << "D" << k + 1;
    }
    EXPECT_EQ(text_in(devices, 1067), "A1[S1]");
    std::vector<std::string> sockets_shown;
    for (const Json::Value& title : controls_under(devices, group, 1087))
      if (on_screen(devices, title["parent"].asInt())) sockets_shown.push_back(title["text"].asString());
    EXPECT_EQ(sockets_shown, (std::vector<std::string>{"A1:S1", "A1:S2", "A1:S3", "A1:S4"}));
    const std::vector<Json::Value> clamp_names = controls_under(devices, group, 1180);
    ASSERT_EQ(clamp_names.size(), 8u);
    const int clamps = control_in(devices, clamp_names.front()["parent"].asInt())["parent"].asInt();
    EXPECT_NEAR(offset_in(devices, clamps).x, 0, 2);
    EXPECT_NEAR(offset_in(devices, clamps).y, 200, 2);
    EXPECT_EQ(texts_under(devices, clamps, 1180), (std::vector<std::string>{"Clamp_A1", "Clamp_A2", "Clamp_B1", "Clamp_B2", "Clamp_C1",
                                                                            "Clamp_C2", "Clamp_D1", "Clamp_D2"}))
        << "column by column, 1 over 2";
    const std::vector<Json::Value> lamps = controls_under(devices, clamps, 1181);
    const cv::Mat off = shot_when(frame, std::string("devices_") + c.model,
                                  [&](const cv::Mat& p) { return lamp_colours(p, devices, lamps) == std::set<std::string>{red}; });
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(lamp_colours(off, devices, lamps), std::set<std::string>{red});
    const cv::Rect page = picture_rect(devices, control_in(devices, group)) & cv::Rect(0, 0, off.cols, off.rows);
    EXPECT_TRUE(cv::imwrite((root / (std::string("devices_page_") + c.model + ".png")).string(), off(page)));

    // "On" of the clamp: the PLC receives its frame and its lamp turns green, the others' stay red.
    int clamp_page = 0;
    for (const Json::Value& name : clamp_names)
      if (name["text"].asString() == c.clamp) clamp_page = name["parent"].asInt();
    ASSERT_NE(clamp_page, 0) << "no page for " << c.clamp;
    const std::size_t frames_before = plc.frame_texts().size();
    ASSERT_TRUE(driver->send("click_in " + std::to_string(frame) + " " + std::to_string(clamp_page) + " 1182").asBool());
    const auto frames_since = [&] {
      const std::vector<std::string> all = plc.frame_texts();
      return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(frames_before, all.size())), all.end());
    };
    EXPECT_TRUE(eventually([&] { return frames_since() == std::vector<std::string>{c.on_frame}; }))
        << frames_since().size() << " frames" << what_it_shows(*child, c.model);
    const std::vector<Json::Value> its_lamp = controls_under(devices, clamp_page, 1181);
    const cv::Mat on = shot_when(frame, std::string("clamp_on_") + c.model,
                                 [&](const cv::Mat& p) { return lamp_colours(p, devices, its_lamp) == std::set<std::string>{green}; });
    EXPECT_EQ(lamp_colours(on, devices, its_lamp), std::set<std::string>{green}) << what_it_shows(*child, c.model);
    std::set<std::string> others;
    for (const Json::Value& lamp : lamps)
      if (lamp["parent"].asInt() != clamp_page) others.insert(lamp_colour(on, devices, lamp));
    EXPECT_EQ(others, std::set<std::string>{red});

    // The nozzle group of "Ref. Point": its pages side by side, the manual control group at (0, 220)
    // with its lamps following the nozzles from the opening's dark.
    driver->send("click " + std::to_string(frame) + " " + std::to_string(ref_point_button));
    const Json::Value nozzles = dump_when(frame, [](const Json::Value& d) { return on_screen(d, 1244); });
    ASSERT_FALSE(nozzles.isNull()) << "the nozzle group did not come" << what_it_shows(*child, c.model);
    EXPECT_FALSE(on_screen(nozzles, site_buttons[0])) << "the Devices page went";
    const int nozzle_group = control_in(nozzles, control_in(nozzles, 1244)["parent"].asInt())["parent"].asInt();
    std::vector<Json::Value> titles;
    for (const int id : {1244, 1108, 1109})
      for (const Json::Value& title : controls_under(nozzles, nozzle_group, id)) titles.push_back(title);
    std::sort(titles.begin(), titles.end(), [](const Json::Value& a, const Json::Value& b) { return a["rect"][0].asInt() < b["rect"][0].asInt(); });
    std::vector<std::string> title_texts;
    for (const Json::Value& title : titles) {
      title_texts.push_back(title["text"].asString());
      EXPECT_EQ(title["rect"][1].asInt(), titles.front()["rect"][1].asInt()) << title["text"].asString() << " in the row";
    }
    EXPECT_EQ(title_texts, nozzle_pages);
    const std::vector<Json::Value> nozzle_controls = controls_under(nozzles, nozzle_group, 1126);
    ASSERT_FALSE(nozzle_controls.empty());
    const int control_group = control_in(nozzles, nozzle_controls.front()["parent"].asInt())["parent"].asInt();
    EXPECT_NEAR(offset_in(nozzles, control_group).x, 0, 2);
    EXPECT_NEAR(offset_in(nozzles, control_group).y, 220, 2);
    std::vector<Json::Value> nozzle_lamps = controls_under(nozzles, control_group, 1165);
    for (const Json::Value& lamp : controls_under(nozzles, control_group, 1166)) nozzle_lamps.push_back(lamp);
    EXPECT_EQ(nozzle_lamps.size(), 2 * nozzle_controls.size());
    const cv::Mat shown = shot_when(frame, std::string("nozzles_") + c.model, [&](const cv::Mat& p) {
      return lamp_colours(p, nozzles, nozzle_lamps).count("64 64 64") == 0;
    });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(lamp_colours(shown, nozzles, nozzle_lamps), std::set<std::string>{red}) << "cylinders in place and air held";
    const cv::Rect nozzle_page = picture_rect(nozzles, control_in(nozzles, nozzle_group)) & cv::Rect(0, 0, shown.cols, shown.rows);
    EXPECT_TRUE(cv::imwrite((root / (std::string("nozzle_group_") + c.model + ".png")).string(), shown(nozzle_page)));
    EXPECT_EQ(boxes(), std::vector<std::string>{});

    halt_by_signal(*child);
  }
}

// The texts of every control of that id, sorted.
std::multiset<std::string> texts_in(const Json::Value& dump, int id) {
  std::multiset<std::string> texts;
  for (const Json::Value& control : controls_in(dump, id)) texts.insert(control["text"].asString());
  return texts;
}

TEST_F(program_windows_test, the_automatic_view_holds_every_panel_of_the_model_with_its_lamps_and_tray_grid_in_their_colours) {
  const auto peers = serve_peers();
  struct lamps {
    int id;
    const char* what;
    const char* colour;
  };
  const lamps idle_lamps[] = {{1150, "site status: ready", "0 255 255"},
                              {1167, "socket part: none", "64 64 64"},
                              {1168, "nozzle part: none", "64 64 64"},
                              {1327, "machine status: idle", "255 255 0"}};
  // Both models: eight sites of four sockets, four nozzles and the tray.
  for (const char* model : {"tx50a", "tx30"}) {
    auto child = start(model);
    ASSERT_TRUE(child->wait_for_output(program_ready_text)) << "not ready" << what_it_shows(*child, model);
    const long frame = choose_view(frame_titled("Information"), "Automatic", "Automatic");
    ASSERT_NE(frame, 0) << "no Automatic view" << what_it_shows(*child, model);
    const Json::Value view = dump_when(frame, [](const Json::Value& d) { return text_in(d, 1306) == "Idle."; });
    ASSERT_FALSE(view.isNull()) << "not idle" << what_it_shows(*child, model);
    EXPECT_EQ(texts_in(view, 1159), (std::multiset<std::string>{"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"})) << model;
    std::multiset<std::string> sockets;
    for (const char* socket : {"S1", "S2", "S3", "S4"})
      for (int site = 0; site < 8; ++site) sockets.insert(socket);
    EXPECT_EQ(texts_in(view, 1109), sockets) << model;
    EXPECT_EQ(texts_in(view, 1126), (std::multiset<std::string>{"Nozzle ( Nozzle1 )", "Nozzle ( Nozzle2 )",
                                                                 "Nozzle ( Nozzle3 )", "Nozzle ( Nozzle4 )"}))
        << model;
    EXPECT_THAT(text_in(view, 1108), ::testing::StartsWith("AT[20 x 10 : ")) << model;
    EXPECT_THAT(text_in(view, 1235), ::testing::StartsWith("Counter")) << model;
    EXPECT_EQ(text_in(view, 1226), "Device Configuration Information") << model;

    // The sites turn ready once they have asked their server: the picture is taken again until then.
    const auto colours_of = [&](const cv::Mat& picture, const lamps& row) {
      std::set<std::string> colours;
      for (const Json::Value& lamp : controls_in(view, row.id)) colours.insert(lamp_colour(picture, view, lamp));
      return colours;
    };
    const auto all_as_idle = [&](const cv::Mat& picture) {
      for (const lamps& row : idle_lamps)
        if (colours_of(picture, row) != std::set<std::string>{row.colour}) return false;
      return true;
    };
    const cv::Mat picture = shot_when(frame, std::string("automatic_") + model, all_as_idle);
    ASSERT_FALSE(picture.empty()) << model;
    for (const lamps& row : idle_lamps)
      EXPECT_EQ(colours_of(picture, row), std::set<std::string>{row.colour}) << model << ": " << row.what;

    // A full input tray: every cell teal, to be picked, in the dark rounded field on the grid's gray.
    const cv::Rect grid = picture_rect(view, control_beside(view, -1, 1108));
    std::map<std::string, int> grid_colours;
    for (int y = grid.y; y < grid.y + grid.height; ++y)
      for (int x = grid.x; x < grid.x + grid.width; ++x) ++grid_colours[colour_at(picture, x, y)];
    EXPECT_GT(grid_colours["0 128 128"], grid.area() / 3) << model;
    EXPECT_GT(grid_colours["40 40 40"], 0) << model << ": the field between the cells";
    EXPECT_EQ(colour_at(picture, grid.x, grid.y), "128 128 128") << model << ": outside the rounded corner";
    EXPECT_EQ(grid_colours["255 0 0"], 0) << model << ": no reject";

    halt_by_signal(*child, model);
  }
}

TEST_F(program_windows_test, each_page_dialog_ends_with_ok_or_cancel_by_its_pages_buttons_and_with_cancel_from_its_caption) {
  std::unique_ptr<program_child> child;
  ASSERT_NE(start_serving_pages(child), 0) << child->output().err;
  using enum page_ready;
  struct row {
    const char* dialog;
    const char* caption;
    const char* ready_element;  // once it is as `ready` says, the page's script has laid it out
    page_ready ready;
    const char* ended_by;  // a page element pressed, or "caption"
    const char* result;
  };
  for (const row& r : {row{"auto_height_warning", "Warning!", "ButtonOK", filled, "ButtonOK", "ok"},
                       row{"auto_height_warning", "Warning!", "ButtonCancel", filled, "ButtonCancel", "cancel"},
                       row{"auto_height_warning", "Warning!", "ButtonOK", filled, "caption", "cancel"},
                       row{"session_info", "Session Information", "msg", filled, "caption", "cancel"},
                       row{"project_info", "Project Information.", "msg", filled, "caption", "cancel"},
                       row{"job_info", "Job Information.", "msg", emptied, "ButtonOK", "ok"},
                       row{"machine_conf", "Machine I/O", "confirm", enabled, "ButtonOK", "ok"},
                       row{"settings", "Settings", "confirm", enabled, "ButtonOK", "ok"}}) {
    const std::string what = std::string(r.dialog) + " by " + r.ended_by;
    ASSERT_TRUE(driver->send("dialog " + std::string(r.dialog)).asBool()) << what;
    const long dialog = driver->window([&](const std::string& title) { return title == r.caption; });
    ASSERT_NE(dialog, 0) << what;
    ASSERT_FALSE(element_ready(dialog, r.ready_element, r.ready).isNull()) << what;
    if (std::string(r.ended_by) == "caption") driver->send("close " + std::to_string(dialog));
    else ASSERT_TRUE(press(dialog, r.ended_by)) << what;
    EXPECT_EQ(last_dialog_result(), r.result) << what;
    EXPECT_FALSE(driver
                     ->until("windows",
                             [&](const Json::Value& windows) {
                               if (!windows.isArray()) return false;
                               for (const Json::Value& window : windows)
                                 if (window["title"].asString() == r.caption) return false;
                               return true;
                             })
                     .isNull())
        << what << ": the dialog is gone";
  }
  halt_by_signal(*child);
}

TEST_F(program_windows_test, a_page_that_clicks_its_own_ok_after_a_save_ends_its_dialog_and_an_override_keeps_the_buttons) {
  set_env("addon_export_session_info", "http://127.0.0.1:8081/autoheight_warning.html");
  std::unique_ptr<program_child> child;
  ASSERT_NE(start_serving_pages(child), 0) << child->output().err;
  ASSERT_TRUE(driver->send("dialog settings").asBool());
  const long settings = driver->window([](const std::string& title) { return title == "Settings"; });
  ASSERT_NE(settings, 0);
  ASSERT_FALSE(element_ready(settings, "confirm", page_ready::enabled).isNull()) << "the options did not arrive";
  ASSERT_TRUE(press(settings, "confirm"));
  EXPECT_EQ(last_dialog_result(), "ok");
  EXPECT_EQ(occurrences(program_log(), "Url: /api/v3/json/other/options_s\n"), 1u);

  ASSERT_TRUE(driver->send("dialog session_info").asBool());
  const long session = driver->window([](const std::string& title) { return title == "Session Information"; });
  ASSERT_NE(session, 0);
  EXPECT_EQ(element_ready(session, "ButtonCancel")["html"].asString(), "Not ready yet") << "the override's page";
  ASSERT_TRUE(press(session, "ButtonCancel"));
  EXPECT_EQ(last_dialog_result(), "cancel");
  halt_by_signal(*child);
}

TEST_F(program_windows_test, the_page_views_show_their_pages_an_override_in_its_view_only_and_about_asks_again_at_each_switch) {
  set_env("addon_export_reports", "http://127.0.0.1:8081/project.html");
  std::unique_ptr<program_child> child;
  const long frame = start_serving_pages(child);
  ASSERT_NE(frame, 0) << child->output().err;
  const std::map<std::string, std::string> pages = {{"Information", "http://127.0.0.1:8081/information.html"},
                                                    {"Settings", "http://127.0.0.1:8081/settings_view.html"},
                                                    {"Reports", "http://127.0.0.1:8081/project.html"},
                                                    {"About", "http://127.0.0.1:8081/help.html"}};
  std::map<std::string, std::string> shown;
  driver->until(
      "dump " + std::to_string(frame),
      [&](const Json::Value& dump) {
        shown.clear();
        for (const Json::Value& control : dump["controls"])
          if (control.isMember("url")) shown[control["name"].asString()] = control["url"].asString();
        return shown == pages;
      },
      std::chrono::seconds(20));
  EXPECT_EQ(shown, pages);
  EXPECT_THAT(element_ready(frame, "content")["html"].asString(), HasSubstr(">PROGENT-TX50A,8.1.0.0<"))
      << "the Information view, shown";

  // The About page's two requests, as the log records the exchanges that name it as their referer;
  // the Information page asks help_about too.
  const auto asked_both = [&](std::size_t times) {
    return eventually([&] {
      const std::string log = program_log();
      return occurrences(log, "Url: /api/v3/json/other/configs\n") == times &&
             occurrences(log, "referer: http://127.0.0.1:8081/help.html\n") == 2 * times;
    });
  };
  const auto switch_to = [](int view) {
    return http_exchange(8081, http_post_form("/api/v3/json/action/switch_view", {{"view", std::to_string(view)}}));
  };
  // The build shows About once before Information.
  ASSERT_TRUE(asked_both(1));
  EXPECT_EQ(switch_to(6).status_line, "HTTP/1.1 200 OK");
  EXPECT_TRUE(asked_both(2));
  switch_to(0);
  switch_to(6);
  EXPECT_TRUE(asked_both(3));
  halt_by_signal(*child);
}

TEST_F(program_windows_test, m_camera_on_a_socket_page_leaves_the_keyboard_focus_with_the_site_page_it_stands_in) {
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = choose_view(frame_titled("Information"), "Positioning", "Positioning");
  ASSERT_NE(frame, 0);
  // Whether the control and the panels it stands in show, up to the view.
  const auto on_screen = [](const Json::Value& d, int id) {
    Json::Value control = control_in(d, id);
    for (int depth = 0; depth < 16 && !control.isNull(); ++depth, control = control_in(d, control["parent"].asInt()))
      if (!control["shown"].asBool()) return false;
    return true;
  };
  // The selector's Devices shows the first site's page with a page per socket.
  driver->send("click " + std::to_string(frame) + " 1098");
  const Json::Value devices = dump_when(frame, [&](const Json::Value& d) { return on_screen(d, 1106); });
  ASSERT_FALSE(devices.isNull());
  // The first M. Camera of the dump is the one a click on 1106 finds: the first socket's.
  const int socket_page = control_in(devices, 1106)["parent"].asInt();
  const int site_page = control_in(devices, socket_page)["parent"].asInt();
  ASSERT_NE(site_page, 0);

  driver->send("click " + std::to_string(frame) + " 1106");
  const Json::Value focused =
      driver->until("focused", [&](const Json::Value& f) { return f.isObject() && f["id"].asInt() == site_page; });
  EXPECT_FALSE(focused.isNull()) << "the focus is on " << json_to_string(driver->send("focused"));
  EXPECT_TRUE(boxes().empty()) << boxes().front();

  halt_by_signal(*child);
}

// Whether the frame takes input, and what choosing a menu item (by its command id) answers meanwhile.
struct frame_hold {
  bool enabled;
  std::string menu_error;
};

TEST_F(program_windows_test, every_modal_dialog_holds_the_frame_whose_menu_then_does_nothing_and_frees_it_as_it_ends) {
  const held_start held = hold_the_start();
  auto child = start();
  const auto hold_of = [&](long frame, const char* item) {
    return frame_hold{dump(frame)["enabled"].asBool(),
                      driver->send("menu " + std::to_string(frame) + " " + item)["error"].asString()};
  };

  ASSERT_NE(wait_dialog_says("Machine is initializing ..."), 0) << child->wait(1).err;
  // The frame before its interface build, under its first title.
  const long frame = driver->window([](const std::string& title) { return title == "Progent/TX"; });
  ASSERT_NE(frame, 0);
  const frame_hold initialising_hold = hold_of(frame, "57664");
  EXPECT_FALSE(initialising_hold.enabled) << "under the initialisation's dialog";
  EXPECT_THAT(initialising_hold.menu_error, HasSubstr("disabled")) << "About";
  fs::remove(held.initialising);

  ASSERT_NE(wait_dialog_says("Machine is probing HOME position ..."), 0);
  for (const char* item : {"32791", "32792", "32790"}) {
    const frame_hold homing_hold = hold_of(frame, item);
    EXPECT_FALSE(homing_hold.enabled) << "under the homing's dialog";
    EXPECT_THAT(homing_hold.menu_error, HasSubstr("disabled")) << item;
  }
  fs::remove(held.homing);
  ASSERT_TRUE(child->wait_for_output(program_ready_text));
  ASSERT_EQ(frame_titled("Information"), frame);
  EXPECT_TRUE(dump(frame)["enabled"].asBool());

  // About, a dialog of its own, and Job Info., a page dialog: neither lets the other open over it.
  struct row {
    const char* item;
    std::function<bool(const std::string&)> titled;
    const char* other;
  };
  const row rows[] = {
      {"57664", [](const std::string& title) { return title.rfind("About ", 0) == 0; }, "32812"},
      {"32812", [](const std::string& title) { return title == "Job Information."; }, "32813"},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(driver->send("menu " + std::to_string(frame) + " " + r.item).asBool()) << r.item;
    const long dialog = driver->window(r.titled);
    ASSERT_NE(dialog, 0) << r.item;
    const frame_hold held = hold_of(frame, r.other);
    EXPECT_FALSE(held.enabled) << r.item;
    EXPECT_THAT(held.menu_error, HasSubstr("disabled")) << r.other << " over " << r.item;
    driver->send("close " + std::to_string(dialog));
    EXPECT_FALSE(dump_when(frame, [](const Json::Value& d) { return d["enabled"].asBool(); }).isNull())
        << "free again after " << r.item;
  }
  EXPECT_TRUE(boxes().empty()) << boxes().front();

  halt_by_signal(*child);
}

TEST_F(program_windows_test, both_run_views_show_the_camera_panel_in_its_first_state) {
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  long frame = frame_titled("Information");
  for (const auto& [item, view] : {std::pair{"Automatic", "Automatic"}, std::pair{"PackConv", "Package Conversion"}}) {
    frame = choose_view(frame, item, view);
    ASSERT_NE(frame, 0) << view;
    const Json::Value shown = dump_when(frame, [](const Json::Value& d) { return on_screen(d, 1180); });
    ASSERT_FALSE(shown.isNull()) << view;
    EXPECT_EQ(text_in(shown, 1180), "Camera") << view;
    EXPECT_EQ(control_beside(shown, 1120, 1180)["text"].asString(), "119") << view << ": W";
    EXPECT_EQ(control_beside(shown, 1119, 1180)["text"].asString(), "119") << view << ": H";
    EXPECT_TRUE(on_screen(shown, 1177)) << view << ": the picture box";
  }
  EXPECT_EQ(program_log().find("Camera dialog is not inside automatic view!"), std::string::npos);

  halt_by_signal(*child);
}

TEST_F(program_windows_test, a_part_picked_on_a_spot_page_is_put_back_when_positioning_is_left) {
  set_env("logger_severity", "0");
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = choose_view(frame_titled("Information"), "Positioning", "Positioning");
  ASSERT_NE(frame, 0);
  // The spot page on screen: the parent of the first M. Camera shown.
  int spot = 0;
  const Json::Value pages = dump_when(frame, [&](const Json::Value& d) {
    for (const Json::Value& control : controls_in(d, 1106))
      if (on_screen(d, control["parent"].asInt()) && control["shown"].asBool()) spot = control["parent"].asInt();
    return spot != 0;
  });
  ASSERT_NE(spot, 0) << json_to_string(dump(frame));
  const std::string in_spot = "click_in " + std::to_string(frame) + " " + std::to_string(spot) + " ";
  const auto button = [&](const Json::Value& d, int id) {
    for (const Json::Value& control : controls_in(d, id))
      if (control["parent"].asInt() == spot) return control;
    return Json::Value();
  };
  driver->send(in_spot + "1106");
  ASSERT_FALSE(dump_when(frame, [&](const Json::Value& d) { return button(d, 1019)["enabled"].asBool(); }).isNull())
      << "Pick after M. Camera";
  driver->send(in_spot + "1019");
  ASSERT_FALSE(dump_when(frame, [&](const Json::Value& d) { return button(d, 1020)["enabled"].asBool(); }).isNull())
      << "Place once the part is held; boxes: " << json_to_string(driver->send("boxes"));

  ASSERT_NE(choose_view(frame, "Automatic", "Automatic"), 0);
  const std::string log = program_log();
  const std::size_t picked = log.rfind("Entered into:CZuHead::Pick");
  ASSERT_NE(picked, std::string::npos);
  EXPECT_NE(log.find("Entered into:CZuHead::Place", picked), std::string::npos) << "put back";
  EXPECT_TRUE(boxes().empty()) << boxes().front();

  halt_by_signal(*child);
}

TEST_F(program_windows_test, a_machine_error_in_the_run_bars_reset_is_shown_and_the_program_goes_on) {
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = choose_view(frame_titled("Information"), "Automatic", "Automatic");
  ASSERT_NE(frame, 0);
  ASSERT_FALSE(dump_when(frame, [](const Json::Value& d) { return enabled_in(d, 1124); }).isNull());
  {
    // The reset clears the run's waiting list in the session database, which another writer holds.
    write_lock_holder locked(programdata / "progent-tx50a" / "sessions8.db");
    ASSERT_TRUE(locked.holds());
    driver->send("click " + std::to_string(frame) + " 1124");
    ASSERT_TRUE(answer_box("Automatic routine state will be erased! Are you sure?", "yes"));
    const Json::Value shown = driver->until("boxes", [](const Json::Value& all) {
      return all.isArray() && all.size() >= 2 && !all[all.size() - 1].isMember("answer");
    });
    ASSERT_FALSE(shown.isNull()) << "no box after the question: " << what_it_shows(*child, "tx50a");
    EXPECT_EQ(shown[shown.size() - 1]["caption"].asString(), "Machine exception found.");
    EXPECT_THAT(shown[shown.size() - 1]["text"].asString(), HasSubstr("locked"));
    locked.release();
    ASSERT_TRUE(driver->send("answer ok").asBool());
  }
  // The program goes on: the same command now resets.
  driver->send("click " + std::to_string(frame) + " 1124");
  ASSERT_TRUE(answer_box("Automatic routine state will be erased! Are you sure?", "yes"));
  ASSERT_TRUE(answer_box("Automatic routine is reset successfully.", "ok"));

  halt_by_signal(*child);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST_F(program_windows_test, connect_devices_reloads_the_machine_and_logs_no_fatal_record) {
  const auto peers = serve_peers();
  set_env("logger_severity", "0");
  auto child = start();
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long frame = frame_titled("Information");
  ASSERT_NE(frame, 0);
  constexpr const char* reloaded = "Exited from:zubal_auto_conf";
  const std::size_t reloads_before = occurrences(program_log(), reloaded);
  ASSERT_TRUE(driver->send("menu " + std::to_string(frame) + " Edit > Connect Devices").asBool());
  ASSERT_TRUE(eventually([&] { return occurrences(program_log(), reloaded) > reloads_before; }, std::chrono::seconds(20)));
  // The frame serves again once the reload has ended and the view is built anew.
  EXPECT_FALSE(dump_when(frame, [](const Json::Value& d) { return d["enabled"].asBool(); }).isNull());
  EXPECT_EQ(frame_titled("Information"), frame);
  const std::string log = program_log();
  EXPECT_EQ(log.find("use_count() == 1 failed"), std::string::npos) << log.substr(log.rfind("Entered into:zubal_auto_conf"));
  EXPECT_TRUE(boxes().empty()) << boxes().front();

  halt_by_signal(*child);
}

}  // namespace
