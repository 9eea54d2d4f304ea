// The windows as the screen draws them, on every windowed model: the real program on a display of
// its own (1920 by 1080, the machines' screen), walked through its test driver. Every view of
// panels, every page its selectors reach, the run views during a run, the wait dialog of the
// start-up, the options dialog (with the program's API) and the dialogs of the Help menu and of a run's end are checked as
// they stand: every caption fits in its control's rectangle, by the renderer's measure and by the
// toolkit's own layout of its text, and every edit's text in its text area; every control lies in
// each panel and page around it (unless a scroll bar shows that it scrolls), no two controls of the
// window cover each other, nor a panel of another template; every list shows its rows or a scroll
// bar, every radio group has exactly one choice, the toolbar draws its buttons enabled exactly when
// the layer enables them, and a menu closed over an HTML view leaves no trace. Each radio,
// push-like radio and check box is clicked once, and once its effect shows the captions are as they
// were and every group still has its one choice.
// A PNG of each view and page goes to the build's tests/drawn/<model>/ for a person to look at; the
// dialogs the renderer widened for their captions are listed in the test's properties.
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
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <utility>

namespace fs = boost::filesystem;

namespace {

constexpr const char* wait_caption = "Working, please wait a moment.";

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
  long window() const { return json["window"].asInt(); }
  long parent_window() const { return json["parent_window"].asInt(); }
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

bool exceeds(const Json::Value& size, int width, int height) { return size[0].asInt() > width || size[1].asInt() > height; }

// What is wrong with the window as drawn, one line a fault; empty when nothing is.
std::vector<std::string> drawing_faults(const Json::Value& dump) {
  std::vector<std::string> faults;
  const std::vector<shown_control> controls = visible_controls(dump);
  std::map<long, const shown_control*> by_window;
  for (const shown_control& control : controls) by_window[control.window()] = &control;
  const auto around = [&](const shown_control& control) {
    const auto found = by_window.find(control.parent_window());
    return found == by_window.end() ? nullptr : found->second;
  };
  std::map<std::string, std::pair<int, std::string>> groups;
  for (const shown_control& control : controls) {
    const int width = control.right - control.left;
    const int height = control.bottom - control.top;
    if (control.captioned() && exceeds(control.json["needs"], width, height))
      faults.push_back("the caption needs " + json_to_string(control.json["needs"]) + ": " + control.name());
    if (control.json.isMember("room")) {
      if (control.json["extent"][0].asInt() > control.json["room"][0].asInt())
        faults.push_back("the text needs " + json_to_string(control.json["extent"]) + " of the edit's " +
                         json_to_string(control.json["room"]) + ": " + control.name());
    } else if (control.json.isMember("extent") && exceeds(control.json["extent"], width, height)) {
      faults.push_back("the toolkit lays the caption out in " + json_to_string(control.json["extent"]) + ": " + control.name());
    }
    if (control.json.isMember("rows") && control.json["rows"].asInt() > control.json["rows_shown"].asInt() &&
        !control.json["scroll_bar"].asBool())
      faults.push_back("shows " + control.json["rows_shown"].asString() + " of its " + control.json["rows"].asString() +
                       " rows and no scroll bar: " + control.name());
    // A control lies whole inside every panel and page around it, up to one that scrolls it with
    // its bar showing. (A panel may lie on the thin border of the panel around it.)
    for (const shown_control* outer = around(control); !control.panel() && outer && !outer->json["scroll_bar"].asBool();
         outer = around(*outer))
      if (outer->panel() && !control.inside(*outer))
        faults.push_back("cut by the panel " + outer->name() + ": " + control.name());
    if (control.json.isMember("group")) {
      auto& group = groups[control.json["parent"].asString() + " group " + control.json["group"].asString()];
      group.first += control.json["checked"].asBool();
      group.second += " \"" + control.json["text"].asString() + "\"";
    }
  }
  for (const auto& [group, members] : groups)
    if (members.first != 1) faults.push_back(std::to_string(members.first) + " checked in " + group + ":" + members.second);
  // The controls of the templates, whichever panel holds them: the windows a toolkit control is made
  // of (a list's header and rows) are its own business, and group boxes and pictures lie under the
  // controls they frame.
  std::vector<const shown_control*> shown;
  std::vector<const shown_control*> panels;
  for (const shown_control& control : controls) {
    const shown_control* outer = around(control);
    if (!control.backdrop() && !control.panel() && (!outer || outer->panel())) shown.push_back(&control);
    if (control.panel()) panels.push_back(&control);
  }
  for (std::size_t a = 0; a < shown.size(); ++a)
    for (std::size_t b = a + 1; b < shown.size(); ++b)
      if (shown[a]->covers(*shown[b])) faults.push_back("overlap: " + shown[a]->name() + " and " + shown[b]->name());
  // The panel of a neighbouring template covers a control as much as its controls do.
  const auto holds = [&](const shown_control& panel, const shown_control& control) {
    for (const shown_control* outer = around(control); outer; outer = around(*outer))
      if (outer == &panel) return true;
    return false;
  };
  for (const shown_control* control : shown)
    for (const shown_control* panel : panels)
      if (control->covers(*panel) && !holds(*panel, *control))
        faults.push_back("covered by the panel " + panel->name() + ": " + control->name());
  for (const Json::Value& pane : dump["panes"])
    if (pane.isMember("field") && pane["needs"].asInt() + 8 > pane["field"].asInt())
      faults.push_back("the status pane \"" + pane["text"].asString() + "\" needs " + pane["needs"].asString());
  return faults;
}

// The frame's toolbar against the layer: each button drawn as enabled as the layer has it (in
// strong ink when enabled, greyed when not), Stop enabled exactly while the machine is busy and
// every other button exactly while it is not.
std::vector<std::string> toolbar_faults(const Json::Value& dump, bool busy) {
  constexpr int stop = 32821;
  constexpr int greyed_ink = 64;
  std::vector<std::string> faults;
  if (dump["tools"].empty()) faults.push_back("no toolbar");
  for (const Json::Value& tool : dump["tools"]) {
    const std::string name = "the toolbar's " + tool["id"].asString() + " \"" + tool["text"].asString() + "\"";
    const bool drawn_enabled = tool["sensitive"].asBool() && tool["ink"].asInt() < greyed_ink;
    if (drawn_enabled != tool["enabled"].asBool())
      faults.push_back(name + " is drawn " + (drawn_enabled ? "enabled" : "disabled") + " (ink " + tool["ink"].asString() +
                       ") but " + (tool["enabled"].asBool() ? "enabled" : "disabled"));
    if (tool["enabled"].asBool() != (busy == (tool["id"].asInt() == stop)))
      faults.push_back(name + (busy ? " while busy" : " at idle") + " is " + (tool["enabled"].asBool() ? "enabled" : "disabled"));
  }
  return faults;
}

// What the controls show that a click can change, so that a click's effect can be told from its absence.
std::string choice_state(const Json::Value& dump) {
  std::string state;
  for (const Json::Value& control : dump["controls"])
    state += control["window"].asString() + (control["visible"].asBool() ? "v" : "h") + (control["checked"].asBool() ? "c" : "u") +
             (control["enabled"].asBool() ? "e" : "d") + json_to_string(control["rect"]) + ";";
  return state;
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
  // The close by signal; its box is wide enough for its caption in a title bar, beside the window's
  // icon and the title bar's three buttons (40 pixels each at most).
  void halt(program_child& child) {
    child.send_signal(SIGTERM);
    const Json::Value halted = driver->until("boxes", [](const Json::Value& all) {
      return all.isArray() && !all.empty() && all[all.size() - 1]["text"].asString() == "Machine halted.";
    });
    EXPECT_FALSE(halted.isNull()) << json_to_string(driver->send("boxes"));
    if (const long box = driver->window([](const std::string& title) { return title == "Progent/TX"; }, std::chrono::seconds(2))) {
      const Json::Value shown = dump(box);
      EXPECT_GE(shown["rect"][2].asInt(), shown["title_extent"][0].asInt() + 4 * 40) << "the box \"Machine halted.\" cuts its caption";
      picture(box, "Machine_halted");
    } else {
      ADD_FAILURE() << "the box \"Machine halted.\" is not on the screen";
    }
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

  // The window's picture once something is painted in it: a page paints a while after it has loaded.
  void picture(long window, const std::string& name) {
    const fs::path png = pictures / (file_name_of(name) + ".png");
    const Json::Value saved = driver->until("png " + std::to_string(window) + " " + png.string(),
                                            [](const Json::Value& shot) { return !shot["uniform"].asBool(); }, std::chrono::seconds(20));
    EXPECT_FALSE(saved.isNull()) << png << " shows nothing";
  }

  // The window checked as it stands; its dump. A dialog the renderer widened for its captions is
  // noted.
  Json::Value check(long window, const std::string& where) {
    // What was shown a moment ago has its size once GTK has laid it out.
    Json::Value shown;
    std::vector<std::string> faults;
    driver->until("dump " + std::to_string(window),
                  [&](const Json::Value& now) { return (faults = drawing_faults(shown = now)).empty(); }, std::chrono::seconds(3));
    for (const std::string& fault : faults) ADD_FAILURE() << where << ": " << fault;
    if (shown["widened"].asDouble() > 1) widened[shown["title"].asString()] = shown["widened"].asDouble();
    return shown;
  }
  // The toolbar once it is drawn as it should be, within 10 s.
  void check_toolbar(bool busy, const std::string& where) {
    Json::Value last;
    driver->until("dump " + std::to_string(the_frame()), [&](const Json::Value& now) { return toolbar_faults(last = now, busy).empty(); },
                  std::chrono::seconds(10));
    for (const std::string& fault : toolbar_faults(last, busy)) ADD_FAILURE() << where << ": " << fault;
  }
  void record_widened() {
    std::string list;
    for (const auto& [title, factor] : widened) list += (list.empty() ? "" : ", ") + title + " x" + std::to_string(factor);
    RecordProperty("widened_dialogs", list);
  }

  // The window once a click's effect shows: what it chose shows, or a box or a dialog came (a
  // click on the choice already made changes nothing), and then until two dumps agree on it.
  Json::Value after_click(long window, const shown_control& clicked, const Json::Value& before, Json::ArrayIndex boxes_before,
                          const std::set<long>& windows_before) {
    const std::string command = "dump " + std::to_string(window);
    const bool no_change = clicked.json["checked"].asBool() && clicked.kind() != "wxCheckBox";
    std::string last;
    const bool came = !driver
                           ->until(command,
                                   [&](const Json::Value& now) {
                                     last = choice_state(now);
                                     return no_change || last != choice_state(before) ||
                                            driver->send("boxes").size() != boxes_before || shown_windows() != windows_before;
                                   },
                                   std::chrono::seconds(10))
                           .isNull();
    if (!came) ADD_FAILURE() << "no effect of a click on " << clicked.name();
    return driver->until(command, [&](const Json::Value& now) { return std::exchange(last, choice_state(now)) == last; },
                         std::chrono::seconds(10));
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
      const Json::ArrayIndex boxes_before = driver->send("boxes").size();
      driver->send("click_in " + std::to_string(window) + " " + next->json["parent"].asString() + " " + next->json["id"].asString());
      after_click(window, *next, now, boxes_before, windows_before);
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

  // The start-up's initialisation held while the file exists, by the model's start-up script.
  fs::path hold_the_initialisation() {
    const fs::path held = root / "initialising";
    fs::ofstream(held) << "";
    fs::ofstream(std::string("machine") + GetParam().short_key + "_init.lua")
        << "while true do local held = io.open('" << held.string() << "') if not held then break end held:close() sleep(50) end\n";
    return held;
  }
  // The wait dialog once its page shows the message, checked and pictured; 0 when none came.
  long wait_dialog(const std::string& message, const std::string& name) {
    const long dialog = driver->window([](const std::string& title) { return title == wait_caption; });
    if (dialog == 0) return 0;
    const std::string element = "element " + std::to_string(dialog) + " info";
    if (driver->until(element, [&](const Json::Value& info) { return info["html"].asString() == message; }).isNull()) {
      ADD_FAILURE() << "the wait dialog does not show \"" << message << "\": " << json_to_string(driver->send(element));
      return 0;
    }
    check(dialog, name);
    picture(dialog, name);
    return dialog;
  }

  // The frame's picture where its HTML view stands, once two pictures agree (the page at rest).
  cv::Mat page_picture(long frame) {
    const Json::Value shown = dump(frame);
    cv::Rect page;
    for (const shown_control& control : visible_controls(shown))
      if (control.kind().rfind("wxWebView", 0) == 0)
        page = cv::Rect(control.left - shown["rect"][0].asInt(), control.top - shown["rect"][1].asInt(), control.right - control.left,
                        control.bottom - control.top);
    const fs::path png = root / "page.png";
    cv::Mat last;
    cv::Mat now;
    eventually(
        [&] {
          driver->send("png " + std::to_string(frame) + " " + png.string());
          const cv::Mat picture = cv::imread(png.string());
          if (picture.empty() || page.empty() || (page & cv::Rect(0, 0, picture.cols, picture.rows)) != page) return false;
          last = now;
          now = picture(page).clone();
          return !last.empty() && cv::norm(last, now, cv::NORM_INF) == 0;
        },
        std::chrono::seconds(10));
    return now;
  }
  // A menu opened over the frame's HTML view and closed again leaves the view as it was.
  void menu_leaves_no_trace(long frame) {
    const cv::Mat before = page_picture(frame);
    ASSERT_FALSE(before.empty()) << "no HTML view in the frame";
    driver->send("key alt+v");
    const bool opened = eventually([&] { return cv::norm(before, page_picture(frame), cv::NORM_INF) != 0; }, std::chrono::seconds(5));
    driver->send("key escape");
    EXPECT_TRUE(opened) << "the Views menu did not open over the HTML view";
    EXPECT_TRUE(eventually([&] { return cv::norm(before, page_picture(frame), cv::NORM_INF) == 0; }, std::chrono::seconds(5)))
        << "the closed menu left its trace over the HTML view";
  }

  // The options dialog: its page scrolls inside the dialog with its scroll bar showing.
  void options_dialog(long frame) {
    ASSERT_TRUE(driver->send("menu " + std::to_string(frame) + " Views > Settings").asBool());
    const long dialog = driver->window([](const std::string& title) { return title == "Settings"; });
    ASSERT_NE(dialog, 0);
    // The page fills in from the API after it has loaded: until two answers agree.
    Json::Value last;
    const Json::Value scroll = driver->until("page_scroll " + std::to_string(dialog), [&](const Json::Value& now) {
      return now["ready"].asBool() && std::exchange(last, now) == now;
    });
    check(dialog, "Options");
    picture(dialog, "Options");
    EXPECT_TRUE(!scroll["scrolls"].asBool() || scroll["bar"].asInt() > 0) << "the page scrolls without a scroll bar: " << json_to_string(scroll);
    driver->send("close " + std::to_string(dialog));
    EXPECT_FALSE(driver->until("windows", [&](const Json::Value& all) {
                         for (const Json::Value& window : all)
                           if (window["id"].asInt() == dialog && window["shown"].asBool()) return false;
                         return all.isArray();
                       }).isNull())
        << "the options dialog did not close";
  }

  xvfb_display display{"1920x1080"};
  std::optional<ui_driver> driver;
  fs::path pictures;
  std::map<std::string, double> widened;
};

TEST_P(program_drawn_test, every_panel_view_page_and_help_dialog_fits_its_captions_and_keeps_them_through_a_click_on_each_choice) {
  const auto started = std::chrono::steady_clock::now();
  link_embedded_pages(home);
  const fs::path held = hold_the_initialisation();
  auto child = std::make_unique<program_child>(root / "bin", GetParam().model, std::vector<std::string>{}, std::nullopt,
                                               display.name());
  EXPECT_NE(wait_dialog("Machine is initializing ...", "wait_initializing"), 0);
  fs::remove(held);
  ASSERT_TRUE(child->wait_for_output(program_ready_text)) << child->output().err;
  const long information = frame_of("Information");
  ASSERT_NE(information, 0);
  check_toolbar(false, "idle");
  menu_leaves_no_trace(information);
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
  check_toolbar(false, "idle, after the walk");
  halt(*child);
  record_widened();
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
  check_toolbar(true, "running");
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
  record_widened();
}

// The options dialog's page comes from the program's API on its fixed port: a walk of its own.
class program_drawn_options_test : public program_drawn_test {};

TEST_P(program_drawn_options_test, the_options_dialog_fits_its_captions_and_shows_the_scroll_bar_of_its_page) {
  set_env("am_enable", "true");
  link_embedded_pages(home);
  auto child = start();
  ASSERT_TRUE(child);
  options_dialog(the_frame());
  halt(*child);
  record_widened();
}

INSTANTIATE_TEST_SUITE_P(model, program_drawn_options_test, ::testing::Values(model_case{"tx50a", "50a"}),
                         [](const ::testing::TestParamInfo<model_case>& info) { return std::string(info.param.model); });

// Every model the program starts as: each lays its views out from its own sites, sockets, nozzles,
// clamps and media.
const model_case windowed_models[] = {
    {"tx20", "20"},   {"tx20m", "20m"}, {"tx30", "30"},   {"tx50", "50"}, {"tx50x", "50x"},
    {"tx50e", "50e"}, {"tx50ex", "50ex"}, {"tx50a", "50a"}, {"tx70", "70"},
};

INSTANTIATE_TEST_SUITE_P(models, program_drawn_test, ::testing::ValuesIn(windowed_models),
                         [](const ::testing::TestParamInfo<model_case>& info) { return std::string(info.param.model); });

}  // namespace
