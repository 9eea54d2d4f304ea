// The windows as the screen draws them, on every windowed model: the real program on a display of
// its own (1920 by 1080, the machines' screen), walked through its test driver. Every view of
// panels, every page its selectors reach, the run views during a run and the dialogs of the Help
// menu and of a run's end are checked as they stand: every caption fits in its control's rectangle
// and the control in its panel, no two controls cover each other, every radio group has exactly
// one choice; each radio, push-like radio and check box is clicked once, after which the captions
// are as they were and every group still has its one choice. A PNG of each view and page goes to
// the build's tests/drawn/<model>/ for a person to look at.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "base/json_utils.h"
#include "device_server.h"
#include "pin_check_station.h"
#include "simulated_machine.h"
#include "test_env.h"
#include "vision_service.h"
#include "xvfb.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <thread>

namespace fs = boost::filesystem;

namespace {

struct model_case {
  const char* model;
  const char* short_key;  // of its start-up script
};

// A control as the dump gives it, with what the checks need of it.
struct shown_control {
  Json::Value json;
  std::string key;  // "<parent>/<id>": ids repeat from panel to panel
  int left = 0, top = 0, right = 0, bottom = 0;

  explicit shown_control(const Json::Value& control)
      : json(control), key(control["parent"].asString() + "/" + control["id"].asString()) {
    const Json::Value& r = control["rect"];
    left = r[0].asInt();
    top = r[1].asInt();
    right = left + r[2].asInt();
    bottom = top + r[3].asInt();
  }
  std::string kind() const { return json["kind"].asString(); }
  std::string name() const {
    return kind() + " " + json["id"].asString() + " \"" + json["text"].asString() + "\" in " + json["parent"].asString() + " " +
           json_to_string(json["rect"]);
  }
  bool captioned() const { return json.isMember("needs"); }
  // Group boxes and pictures lie under the controls they frame.
  bool backdrop() const { return json["name"].asString() == "group" || json["name"].asString() == "picture"; }
  // The views place their panels in pixels of their own; a panel's controls are its template's.
  bool panel() const { return kind() == "wxPanel"; }
  bool covers(const shown_control& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  bool inside(const shown_control& outer) const {
    return left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
  }
};

std::vector<shown_control> visible_controls(const Json::Value& dump) {
  std::vector<shown_control> found;
  for (const Json::Value& control : dump["controls"])
    if (control["visible"].asBool() && control["rect"][2].asInt() > 0 && control["rect"][3].asInt() > 0) found.emplace_back(control);
  return found;
}

// What is wrong with the window as drawn, one line a fault; empty when nothing is.
std::vector<std::string> drawing_faults(const Json::Value& dump) {
  std::vector<std::string> faults;
  const std::vector<shown_control> controls = visible_controls(dump);
  std::map<std::string, const shown_control*> by_id;
  for (const shown_control& control : controls) by_id[control.json["id"].asString()] = &control;
  std::map<std::string, std::pair<int, std::string>> groups;
  for (const shown_control& control : controls) {
    if (control.captioned()) {
      const Json::Value& needs = control.json["needs"];
      if (needs[0].asInt() > control.right - control.left || needs[1].asInt() > control.bottom - control.top)
        faults.push_back("the caption needs " + json_to_string(needs) + ": " + control.name());
      const auto parent = by_id.find(control.json["parent"].asString());
      if (parent != by_id.end() && !control.inside(*parent->second)) faults.push_back("cut by its panel: " + control.name());
    }
    if (control.json.isMember("group")) {
      auto& group = groups[control.json["parent"].asString() + " group " + control.json["group"].asString()];
      group.first += control.json["checked"].asBool();
      group.second += " \"" + control.json["text"].asString() + "\"";
    }
  }
  for (const auto& [group, members] : groups)
    if (members.first != 1) faults.push_back(std::to_string(members.first) + " checked in " + group + ":" + members.second);
  // The windows a toolkit control is made of (a list's header and rows) are its own business.
  const auto of_a_template = [&](const shown_control& control) {
    const auto parent = by_id.find(control.json["parent"].asString());
    return parent == by_id.end() || parent->second->panel();
  };
  for (std::size_t a = 0; a < controls.size(); ++a)
    for (std::size_t b = a + 1; b < controls.size(); ++b) {
      const shown_control& one = controls[a];
      const shown_control& other = controls[b];
      if (one.json["parent"] == other.json["parent"] && !one.backdrop() && !other.backdrop() && !one.panel() &&
          !other.panel() && of_a_template(one) && one.covers(other))
        faults.push_back("overlap: " + one.name() + " and " + other.name());
    }
  for (const Json::Value& pane : dump["panes"])
    if (pane.isMember("field") && pane["needs"].asInt() + 8 > pane["field"].asInt())
      faults.push_back("the status pane \"" + pane["text"].asString() + "\" needs " + pane["needs"].asString());
  return faults;
}

// The captions of the window's buttons, boxes and radios by key.
std::map<std::string, std::string> captions(const Json::Value& dump) {
  std::map<std::string, std::string> found;
  for (const Json::Value& control : dump["controls"]) {
    const std::string kind = control["kind"].asString();
    if (kind == "wxButton" || kind == "wxToggleButton" || kind == "wxCheckBox" || kind == "wxRadioButton")
      found[shown_control(control).key] = control["text"].asString();
  }
  return found;
}

std::string file_name_of(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

class program_drawn_test : public temp_env_test, public ::testing::WithParamInterface<model_case> {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    set_env("ZUBAL_UI_DRIVER", (root / "driver.sock").c_str());
    driver.emplace(root / "driver.sock");
    enter_directory(root / "started_in");
    pictures = fs::path(ZUBAL_DRAWN_DIR) / GetParam().model;
    fs::create_directories(pictures);
  }

  // The program once it is ready; null when it did not come.
  std::unique_ptr<program_child> start() {
    auto child = std::make_unique<program_child>(root / "bin", GetParam().model, std::vector<std::string>{}, std::nullopt,
                                                 display.name());
    if (child->wait_for_output(program_ready_text)) return child;
    ADD_FAILURE() << "not ready: " << child->output().err;
    return nullptr;
  }
  void halt(program_child& child) {
    child.send_signal(SIGTERM);
    const Json::Value halted = driver->until("boxes", [](const Json::Value& all) {
      return all.isArray() && !all.empty() && all[all.size() - 1]["text"].asString() == "Machine halted.";
    });
    EXPECT_FALSE(halted.isNull()) << json_to_string(driver->send("boxes"));
    driver->send("answer ok");
    EXPECT_EQ(child.wait().status, 0);
  }

  long the_frame() {
    for (const Json::Value& window : driver->send("windows"))
      if (window["kind"].asString() == "frame") return window["id"].asInt();
    return 0;
  }
  long frame_of(const std::string& view) {
    return driver->window([&](const std::string& title) { return title.find(" - " + view + " (") != std::string::npos; });
  }
  // The frame once the Views menu's item has shown its view.
  long choose_view(const std::string& item, const std::string& view) {
    driver->send("menu " + std::to_string(the_frame()) + " Views > " + item);
    return frame_of(view);
  }
  Json::Value dump(long window) { return driver->send("dump " + std::to_string(window)); }

  // Edit > Connect Devices, as an operator does before a job: the sites' layout, the label and the
  // project from the device server, in place of the model's built-in layout (tx20's M8, which its
  // sites do not take) and of the project the start-up script made (P). Waits until the frame's
  // title names the new project.
  void connect_devices() {
    const long frame = the_frame();
    // Not before the machine's initialisation has ended: its wait dialog holds the frame.
    ASSERT_FALSE(driver->until("dump " + std::to_string(frame), [](const Json::Value& d) { return d["enabled"].asBool(); })
                     .isNull())
        << "the initialisation did not end";
    ASSERT_TRUE(driver->send("menu " + std::to_string(frame) + " Edit > Connect Devices").asBool());
    ASSERT_NE(driver->window([](const std::string& title) { return title.find(") [P] [") == std::string::npos; }), 0)
        << "the project did not come from the device server";
  }

  void picture(long window, const std::string& name) {
    const fs::path png = pictures / (file_name_of(name) + ".png");
    EXPECT_TRUE(driver->send("png " + std::to_string(window) + " " + png.string())["saved"].asBool()) << png;
  }

  // The window checked as it stands; its dump.
  Json::Value check(long window, const std::string& where) {
    // A change shows once the GUI thread has gone idle, which the driver's next answer waits for.
    const Json::Value shown = dump(window);
    for (const std::string& fault : drawing_faults(shown)) ADD_FAILURE() << where << ": " << fault;
    return shown;
  }

  // Answers whatever box a click brought up, and closes a dialog it opened.
  void dismiss_what_came(const std::set<long>& windows_before) {
    const Json::Value all = driver->send("boxes");
    if (all.isArray() && !all.empty() && !all[all.size() - 1].isMember("answer")) driver->send("answer no");
    for (const Json::Value& window : driver->send("windows"))
      if (window["shown"].asBool() && window["kind"].asString() == "dialog" && !windows_before.count(window["id"].asInt()))
        driver->send("close " + window["id"].asString());
  }
  std::set<long> shown_windows() {
    std::set<long> ids;
    for (const Json::Value& window : driver->send("windows"))
      if (window["shown"].asBool()) ids.insert(window["id"].asInt());
    return ids;
  }

  // Clicks every radio, push-like radio and check box the window shows, once each, as the pages
  // they choose bring up others; the window is checked after each click.
  void walk(long window, const std::string& view) {
    std::set<std::string> clicked;
    Json::Value now = check(window, view);
    for (int step = 0; step < 300; ++step) {
      std::optional<shown_control> next;
      for (const shown_control& control : visible_controls(now)) {
        const std::string kind = control.kind();
        if ((kind == "wxRadioButton" || kind == "wxToggleButton" || kind == "wxCheckBox") && control.json["enabled"].asBool() &&
            !clicked.count(control.key)) {
          next = control;
          break;
        }
      }
      if (!next) return;
      clicked.insert(next->key);
      const std::map<std::string, std::string> before = captions(now);
      const std::set<long> windows_before = shown_windows();
      driver->send("click_in " + std::to_string(window) + " " + next->json["parent"].asString() + " " + next->json["id"].asString());
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      dismiss_what_came(windows_before);
      const std::string where = view + ", after a click on " + next->name();
      now = check(window, where);
      for (const auto& [key, text] : captions(now))
        if (before.count(key) && before.at(key) != text)
          ADD_FAILURE() << where << ": the caption of " << key << " went from \"" << before.at(key) << "\" to \"" << text << "\"";
      if (next->kind() == "wxToggleButton") picture(window, view + "_" + next->json["text"].asString());
    }
    ADD_FAILURE() << view << ": the walk did not end";
  }

  // A dialog of the Help menu, checked, pictured and closed.
  void help_dialog(long frame, const std::string& item, const std::function<bool(const std::string&)>& titled, const std::string& name) {
    ASSERT_TRUE(driver->send("menu " + std::to_string(frame) + " Help > " + item).asBool()) << item;
    const long dialog = driver->window(titled);
    ASSERT_NE(dialog, 0) << item;
    check(dialog, name);
    picture(dialog, name);
    driver->send("click " + std::to_string(dialog) + " 1");
    EXPECT_FALSE(driver->until("windows", [&](const Json::Value& all) {
                         for (const Json::Value& window : all)
                           if (window["id"].asInt() == dialog && window["shown"].asBool()) return false;
                         return all.isArray();
                       }).isNull())
        << name << " did not close";
  }

  xvfb_display display{"1920x1080"};
  std::optional<ui_driver> driver;
  fs::path pictures;
};

TEST_P(program_drawn_test, every_panel_view_page_and_help_dialog_fits_its_captions_and_keeps_them_through_a_click_on_each_choice) {
  const auto started = std::chrono::steady_clock::now();
  link_embedded_pages(home);
  auto child = start();
  ASSERT_TRUE(child);
  ASSERT_NE(frame_of("Information"), 0);
  for (const auto& [item, view] : {std::pair{"Positioning", "Positioning"}, std::pair{"Automatic", "Automatic"},
                                   std::pair{"PackConv", "Package Conversion"}}) {
    const long frame = choose_view(item, view);
    ASSERT_NE(frame, 0) << view;
    picture(frame, view);
    walk(frame, view);
  }
  const long frame = the_frame();
  help_dialog(frame, "About Progent/TX ...", [](const std::string& title) { return title.rfind("About ", 0) == 0; }, "About");
  help_dialog(frame, "Mio Status ...", [](const std::string& title) { return title == "Mio"; }, "Mio");
  check(frame, "the frame");
  halt(*child);
  RecordProperty("walk_seconds", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()));
}

TEST_P(program_drawn_test, the_run_views_during_a_run_and_the_message_of_its_end_fit_their_captions) {
  // The sites program for longer than the test: the run waits for them until Stop.
  device_server_run sites(simulated_site_layout(GetParam().model), 600000);
  pin_check_station_run station;
  vision_service_run vision;
  set_env("pgng_uri", sites.uri().c_str());
  set_env("gateguard_uri", station.uri().c_str());
  set_env("cv_uri", vision.uri().c_str());
  set_envs(simulated_air_sensors());
  fs::ofstream(std::string("machine") + GetParam().short_key + "_init.lua")
      << "job_new(json_value('{\"name\": \"J\", \"info\": {}, \"qty\": 10}'))\n"
      << "project_new(json_value('{\"name\": \"P\", \"info\": {}, \"qty\": 10}'))\n";
  auto child = start();
  ASSERT_TRUE(child);
  connect_devices();
  const long frame = choose_view("Automatic", "Automatic");
  ASSERT_NE(frame, 0);
  // The run goes on while Stop can be pressed; the run status tells why it ended.
  const auto control_in = [](const Json::Value& shown, int id) {
    for (const Json::Value& control : shown["controls"])
      if (control["id"].asInt() == id) return control;
    return Json::Value();
  };
  const auto running = [&](const Json::Value& shown) { return control_in(shown, 1122)["enabled"].asBool(); };
  driver->send("click " + std::to_string(frame) + " 1121");
  ASSERT_FALSE(driver->until("dump " + std::to_string(frame), running).isNull()) << "the run did not start";
  // A start refused at once (an untaught socket) would leave an idle view to be checked.
  const Json::Value shown = check(frame, "Automatic, running");
  ASSERT_TRUE(running(shown)) << "the run ended as it started: " << control_in(shown, 1306)["text"].asString();
  picture(frame, "Automatic_running");
  // The view can be left during a run where the menu allows it.
  if (const Json::Value chosen = driver->send("menu " + std::to_string(frame) + " Views > PackConv"); chosen.isBool()) {
    const long conversion = frame_of("Package Conversion");
    check(conversion, "Package Conversion, running");
    picture(conversion, "Package_Conversion_running");
    choose_view("Automatic", "Automatic");
  }
  driver->send("click " + std::to_string(frame) + " 1122");
  const long message = driver->window([](const std::string& title) { return title == "Automatic routine exited."; });
  ASSERT_NE(message, 0);
  check(message, "the run's end");
  picture(message, "run_end");
  driver->send("click " + std::to_string(message) + " 1");
  for (const char* site : {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"}) sites.control(std::string("site?name=") + site + "&run_ms=0");
  halt(*child);
}

// Every model the program starts as: each lays its views out from its own sites, sockets, nozzles,
// clamps and media.
const model_case windowed_models[] = {
    {"tx20", "20"},   {"tx20m", "20m"}, {"tx30", "30"},   {"tx50", "50"}, {"tx50x", "50x"},
    {"tx50e", "50e"}, {"tx50ex", "50ex"}, {"tx50a", "50a"}, {"tx70", "70"},
};

INSTANTIATE_TEST_SUITE_P(models, program_drawn_test, ::testing::ValuesIn(windowed_models),
                         [](const ::testing::TestParamInfo<model_case>& info) { return std::string(info.param.model); });

}  // namespace
