// The frame's commands, panes and run views on the simulated machine, without a toolkit: the
// gating idle and busy, the pane texts, the page dialogs, Action / File and the About box, the
// reload and Home commands, the run bar's questions, journal rows and boxes, the status line's lamp
// and messages, the counter and information panels, the message dialog and the layout of the two
// run views.
#include "automatic/bnw_automatic.h"
#include "avatar/zu_avatar.h"
#include "counting_page.h"
#include "base/botex.h"
#include "base/signals.h"
#include "machine/zu_registry.h"
#include "media/zio_manual_tray.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw.h"
#include "run/bnw_cali.h"
#include "sim_machine.h"
#include "sites/idevice.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "base/paths.h"
#include "options/zio_flow.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "ui/dialogs/input_dialogs.h"
#include "store/running.h"
#include "base/build_info.h"
#include "base/model.h"
#include "test_env.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/run/automatic_view.h"
#include "ui/frame/frame_commands.h"
#include "ui/frame/main_frame.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/run/packconv_view.h"
#include "ui/positioning/positioning_view.h"
#include "ui/panels/camera_panel.h"
#include "ui/positioning/tray_pages.h"
#include "ui/positioning/spot_page.h"
#include "motion/zu_head.h"
#include "vision/zu_vision.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <opencv2/imgcodecs.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace {

using ::testing::HasSubstr;

// Runs the frame on the simulated machine with no real screen. A test boots and builds through
// built_frame, posts messages to `windows` and pumps them, then reads what was drawn from `shown`
// and which boxes were asked from `presenter`. Nothing posted has an effect until a pump serves
// it, so a check placed before the pump sees the old state.
class run_windows_test : public sim_machine_test {
protected:
  // The frame is destroyed before the base class takes its part down, because its interface was
  // built on the booted machine. Swapping the two lines would leave the frame's views alive while
  // the base class tears down.
  void TearDown() override {
    frame.reset();
    sim_machine_test::TearDown();
  }

  // The frame as the program makes it, its interface built on the booted machine.
  CMainFrame& built_frame(const sim_machine_setup& setup = {}) {
    boot(setup);
    boxes.gui_loop_started();
    // Starts from the services the program itself uses and empties four of them, so building a
    // frame here neither initialises, probes home nor closes anything through them, and work
    // handed to the io service is dropped. A test that needs one of these effects must set its own
    // service before Create.
    frame_services services = program_frame_services();
    services.init = [] {};
    services.probe_home = [] {};
    services.close = [] {};
    services.post_to_io_service = [](std::function<void()>) {};
    frame = std::make_unique<CMainFrame>(windows, boxes, shown, services);
    frame->Create();
    // The interface is built by a message, not by Create. Serving it may post further messages, so
    // the loop pumps until a round serves none; a single pump could return with the build half
    // done.
    windows.post(frame->window(), fm_build_interface);
    while (windows.pump() != 0) {}
    return *frame;
  }

  // Takes the path of a menu choice: the command is queued and served by one pump. If it opens a
  // modal dialog, the call comes back after the dialog has ended, so the answer has to be posted
  // from shown.on_dialog or queued in the presenter beforehand.
  void command(int id) {
    windows.post(frame->window(), wm_command, id);
    windows.pump();
  }
  void click(dialog_window& dialog, int id) {
    windows.post(dialog.window(), wm_command, id);
    windows.pump();
  }
  // The new state of the box is posted ahead of the click, because the click's handler works from
  // the state the control then has. Reversed, it would act on the old tick.
  void tick(dialog_window& dialog, int id, bool checked) {
    windows.post(dialog.window(), wm_control_value, id, control_value{"", checked, -1});
    click(dialog, id);
  }
  // Selecting view 3 is what brings the bar into being, and leaving the view drops it. The
  // reference is therefore good only until the view is left or rebuilt; a test that does either
  // must fetch the bar again.
  CDlgAutomaticBar& run_bar() {
    frame->SelectView(3);
    return *frame->parts().automatic_view()->run_bar();
  }
  // Flattens the session journal into one string, rows joined by a blank and each written
  // event/type/from, for example "session_request_stop/session/user". The column name is quoted
  // because FROM is an SQL keyword.
  static std::string journal() {
    return sqlite_scalar(path_work() / "sessions8.db", "SELECT group_concat(event || '/' || type || '/' || \"from\", ' ') FROM event;");
  }

  // Declaration order matters: the renderer and the prompter take `windows` in their initialisers,
  // and the prompter takes the presenter for two of its arguments. Members are destroyed in
  // reverse, so even without TearDown the frame would go before what it refers to.
  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(run_windows_test, the_commands_are_gated_by_the_busy_state) {
  CMainFrame& built = built_frame();
  // Three groups of commands: those open only while idle, those open in both states, and Stop,
  // which is checked by itself below because it is the opposite of the first group.
  const int idle_only[] = {32771, 32772, 32773, 32780, 32782, 32790, 32791, 32792, 32798, 32802, 32815, 32822};
  const int always[] = {32811, 32812, 32813, 32823, 57664, 57665};
  for (const bool busy : {false, true}) {
    // The held job lives for one round of the loop. On the busy round it occupies the machine
    // until the closing brace, where its destructor lets go again.
    std::optional<held_job> job;
    if (busy) job.emplace();
    for (const int id : idle_only) EXPECT_EQ(built.commands().update(id).enabled, !busy) << id << " busy " << busy;
    EXPECT_EQ(built.commands().update(id_tools_stop).enabled, busy) << "busy " << busy;
    for (const int id : always) EXPECT_TRUE(built.commands().update(id).enabled) << id << " busy " << busy;
  }
}

TEST_F(run_windows_test, settings_and_the_information_commands_open_their_pages_and_reload_nothing) {
  built_frame();
  // A reload puts a new aggregate in place of this one and sets the frame's title once more. An
  // unchanged pointer together with an unchanged count of titles is the proof that none took
  // place.
  const auto avatar = zu_avatar();
  const std::size_t titles = shown.titles.size();
  struct row {
    int id;
    const char* caption;
    bool while_busy;
  };
  const row rows[] = {{id_view_settings, "Settings", false},
                      {id_project_info, "Project Information.", true},
                      {id_job_info, "Job Information.", true},
                      {id_session_info, "Session Information", true}};
  std::vector<std::string> opened;
  // Called while the dialog is being shown. The Cancel is posted from here because the command
  // does not return until the dialog ends, so a line after the command would come too late to end
  // it.
  shown.on_dialog = [&](window_handle dialog, const dialog_data& data) {
    opened.push_back(data.caption);
    windows.post(dialog, wm_command, id_cancel);
  };
  for (const row& r : rows)
    for (const bool busy : {false, true}) {
      opened.clear();
      {
        // The inner scope ends the job before the checks, so the busy state covers just the
        // command.
        std::optional<held_job> job;
        if (busy) job.emplace();
        command(r.id);
      }
      // With the table's values, Settings opens when idle and is refused when busy, while the
      // three information pages open in both states. A refused command leaves `opened` empty.
      const bool opens = !busy || r.while_busy;
      EXPECT_EQ(opened, opens ? std::vector<std::string>{r.caption} : std::vector<std::string>{}) << r.id << " busy " << busy;
      EXPECT_TRUE(shown.dialogs_captioned(r.caption).empty()) << r.caption << " ended";
    }
  EXPECT_EQ(zu_avatar(), avatar);
  EXPECT_EQ(shown.titles.size(), titles);
  EXPECT_EQ(frame->state().active_view, 0u) << "Settings opens its dialog, not its view";
  EXPECT_TRUE(presenter.boxes().empty());
}

TEST_F(run_windows_test, conf_io_reloads_however_its_dialog_ends_and_a_failed_reload_still_rebuilds_the_view) {
  built_frame();
  frame->SelectView(3);
  // Each build of the Automatic view's panels makes a new run bar.
  const auto bars_made = [this] {
    // The recorder keeps dialogs that were already destroyed, so this number only grows. That
    // makes "bars + 1" mean exactly one rebuild, even though the old bar is gone by then.
    return std::count_if(shown.dialogs.begin(), shown.dialogs.end(),
                         [](const auto& dialog) { return dialog.second.controls.count(CDlgAutomaticBar::elapsed_edit) != 0; });
  };
  // Cancel and OK are expected to act alike: either way the aggregate is replaced, the run bar
  // rebuilt once and the title set once.
  for (const int ending : {id_cancel, id_ok}) {
    const auto avatar = zu_avatar();
    const auto bars = bars_made();
    const std::size_t titles = shown.titles.size();
    // Emptied for each ending, so the pointer events checked below belong to this reload and not
    // to the build or the round before.
    shown.events.clear();
    shown.on_dialog = [this, ending](window_handle dialog, const dialog_data& data) {
      // Answers the one dialog under test by its caption; anything else shown meanwhile gets no
      // message from here.
      if (data.caption == "Machine I/O") windows.post(dialog, wm_command, ending);
    };
    command(id_conf_io);
    EXPECT_TRUE(shown.dialogs_captioned("Machine I/O").empty());
    EXPECT_NE(zu_avatar(), avatar) << "reloaded, ended by " << ending;
    EXPECT_EQ(bars_made(), bars + 1) << ending;
    EXPECT_EQ(shown.titles.size(), titles + 1) << ending;
    EXPECT_THAT(shown.events, ::testing::Contains("busy pointer"));
    // The pointer must be back to normal as the very last recorded event, after the view and title
    // have been redone.
    EXPECT_EQ(shown.events.back(), "normal pointer");
  }
  EXPECT_TRUE(presenter.boxes().empty());

  // The device server refuses the configuration: its error in a box, then the view and title anew.
  machine->device_server().control("answer?to=conf&status=500");
  // Taken anew, since the loop above replaced the aggregate and added bars and titles. The failed
  // reload must leave this aggregate in place and still add one bar and one title.
  const auto avatar = zu_avatar();
  const auto bars = bars_made();
  const std::size_t titles = shown.titles.size();
  command(id_connect_devices);
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes()[0].box.caption, "Machine exception found.");
  EXPECT_THAT(presenter.boxes()[0].box.text, HasSubstr("500 Internal Server Error"));
  EXPECT_EQ(zu_avatar(), avatar) << "not reloaded";
  EXPECT_EQ(bars_made(), bars + 1);
  EXPECT_EQ(shown.titles.size(), titles + 1);
  EXPECT_EQ(frame->state().active_view, 3u);
}

TEST_F(run_windows_test, action_file_runs_the_chosen_lua_file_as_a_job_and_a_cancelled_choice_runs_nothing) {
  // The speed starts at 0, so the 2 set by the script can only be seen if the script really ran.
  built_frame({"tx50a", "Tray-to-Tray", {}, {{"machine_speed", "0"}}});
  const boost::filesystem::path script = path_temp() / "action.lua";
  {
    // The braces close the stream, which writes the text out before the command hands the file to
    // the job.
    std::ofstream file(script.string());
    file << "option_machine_speed_set(\"2\")\n";
  }
  // No file has been chosen in the recorder yet, and the request then counts as cancelled. The
  // request itself is still recorded, which lets its filter, name and extension be checked.
  command(id_action_file);
  ASSERT_EQ(shown.file_requests.size(), 1u);
  EXPECT_EQ(shown.file_requests[0].filter, "Action Files (*.lua)|*.lua||");
  EXPECT_EQ(shown.file_requests[0].initial_name, "*.lua");
  EXPECT_EQ(shown.file_requests[0].default_extension, "Action/lua");
  EXPECT_FALSE(zubal_busy_p());
  EXPECT_NE(bnw::current_job_name(), "scriptify") << "cancelled: nothing started";

  shown.chosen_file = script.string();
  command(id_action_file);
  // The script runs as a job on its own thread. This call comes before the checks so that the job
  // has ended; without it the speed could still read 0.
  bnw::bnw_release();
  EXPECT_EQ(bnw::current_job_name(), "scriptify");
  EXPECT_EQ(option_machine_speed_value(), 2);
  EXPECT_TRUE(presenter.boxes().empty());
}

TEST_F(run_windows_test, about_shows_the_product_picture_and_its_texts_and_more_selects_the_about_view) {
  built_frame();
  link_embedded_pages(path_system());
  // Holds a copy of what the box showed. The box is closed by the time the command returns, so its
  // controls must be saved from inside the callback.
  dialog_data about;
  shown.on_dialog = [&](window_handle dialog, const dialog_data& data) {
    // The callback fires for each dialog shown, so it leaves alone those with another caption and
    // would not press More on them.
    if (data.caption != "About Zubal") return;
    about = data;
    windows.post(dialog, wm_command, CAboutDlg::more_control);
  };
  command(id_app_about);
  ASSERT_EQ(about.caption, "About Zubal");
  EXPECT_TRUE(shown.dialogs_captioned("About Zubal").empty()) << "More closes the box";
  EXPECT_EQ(frame->state().active_view, 6u);
  EXPECT_EQ(about.controls.at(CAboutDlg::product_control).text,
            boost::algorithm::to_upper_copy(machine_model_norm()) + ", Automated Programmer V" + build_revision());
  EXPECT_EQ(about.controls.at(CAboutDlg::version_control).text,
            build_revision() + " @ " + build_date() + " " + build_time());

  // The picture the box stretches over its client area: a JPEG of 528 x 430 with three channels.
  const std::string picture = about.controls.at(CAboutDlg::picture_control).page;
  EXPECT_EQ(picture, (path_system() / "resources" / "about.jpg").string());
  const cv::Mat image = cv::imread(picture, cv::IMREAD_UNCHANGED);
  // Stops the test here when the file is missing or unreadable, because imread reports that with
  // an empty image and the pixel search below needs a filled one.
  ASSERT_FALSE(image.empty()) << picture;
  EXPECT_EQ(image.cols, 528);
  EXPECT_EQ(image.rows, 430);
  EXPECT_EQ(image.channels(), 3);
  double darkest = 0;
  double brightest = 0;
  // minMaxLoc wants a single channel, so the picture is viewed as one: 430 rows of 528 x 3 = 1584
  // values, without copying. The difference between the two extremes must exceed 100 of the 255
  // possible in eight bits.
  cv::minMaxLoc(image.reshape(1), &darkest, &brightest);
  EXPECT_GT(brightest - darkest, 100) << "a picture, not a plain area";
}

TEST_F(run_windows_test, the_panes_are_empty_before_the_build_and_then_show_the_machine) {
  boot({});
  boxes.gui_loop_started();
  // This frame is only constructed; neither Create nor the build message has run. Each pane must
  // still answer, with an empty text, since a toolkit may ask for its panes before the build.
  frame = std::make_unique<CMainFrame>(windows, boxes, shown, program_frame_services());
  for (const int pane : {7, 2, 1, 107, 4, 3, 5, 6}) EXPECT_EQ(frame->parts().pane_text(pane), "") << pane;
  // Removed before built_frame boots a second time, so the first frame does not live on across
  // that boot.
  frame.reset();

  CMainFrame& built = built_frame({"tx50a", "Tray-to-Tray", {{"fp0r_port", "/dev/ttyS7"}}, {{"machine_speed", "2"}}});
  // Two of the pane's three times get a profile entry and the third gets none. Each number is
  // padded on the right to four characters and a longer one is not cut: 12345 stays whole, 8
  // becomes "8   ", and the missing third reads "0   ".
  site_profile_add(site_operation::status, "A1", {12345, 0, 0});
  site_profile_add(site_operation::ready, "A1", {8, 0, 0});
  frame_commands& parts = built.parts();
  EXPECT_EQ(parts.pane_text(id_indicator_device_times), "12345, 8   , 0   ");
  EXPECT_EQ(parts.pane_text(id_indicator_plc_port), "/dev/ttyS7");
  // The expected text is put together from the options themselves, so the check holds for whatever
  // label and model the configuration gives.
  EXPECT_EQ(parts.pane_text(id_indicator_machine_io), option_machine_io_label_value() + " / " + option_machine_io_model_value());
  EXPECT_EQ(parts.pane_text(id_indicator_speed), "HIGH");
  EXPECT_EQ(parts.pane_text(id_indicator_mode), "REAL");
  EXPECT_EQ(parts.pane_text(id_indicator_multipick), std::to_string(option_automatic_multipick_value()));
  EXPECT_EQ(parts.pane_text(id_indicator_job), "IDLE");
  {
    // The pane goes by the job's name: a job held under the name "cali" shows as CALI, and once
    // the scope ends the pane reads IDLE.
    const held_job calibration("cali");
    EXPECT_EQ(parts.pane_text(id_indicator_job), "CALI");
  }
  EXPECT_EQ(parts.pane_text(id_indicator_job), "IDLE");
  // Level 2 was checked above as HIGH. The two others are set while the frame runs, which shows
  // that the pane reads the option each time it is asked.
  const std::pair<const char*, const char*> speeds[] = {{"0", "SLOW"}, {"1", "MEDIUM"}};
  for (const auto& [level, word] : speeds) {
    option_machine_speed_set(level);
    EXPECT_EQ(parts.pane_text(id_indicator_speed), word);
  }
}

TEST_F(run_windows_test, the_job_pane_reads_cali_while_the_calibration_runs_and_idle_once_it_ended) {
  CMainFrame& built = built_frame();
  // The calibration is held at its beginning until the pane has been read.
  std::atomic<bool> begun{false};
  std::atomic<bool> released{false};
  const boost::signals2::scoped_connection holding(cali::sig_cali_start.connect([&] {
    begun = true;
    // The wait is bounded: 1000 turns of 10 ms make about ten seconds. If the test fails to
    // release it, the calibration goes on by itself instead of hanging the run.
    for (int turn = 0; turn < 1000 && !released; ++turn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }));
  ASSERT_TRUE(cali::f_cali_start());
  // The result is kept rather than asserted, because an early return here would skip the release
  // below and leave the calibration's handler waiting on local variables that are gone.
  const bool held = eventually([&] { return begun.load(); }, std::chrono::seconds(10));
  EXPECT_TRUE(held);
  if (held) {
    EXPECT_EQ(built.parts().pane_text(id_indicator_job), "CALI");
  }
  // The flag must be set before bnw_release; in the other order the test would sit waiting for a
  // job that is itself waiting for the flag, until the handler's ten seconds ran out.
  released = true;
  bnw::bnw_release();
  EXPECT_EQ(built.parts().pane_text(id_indicator_job), "IDLE");
}

TEST_F(run_windows_test, the_flow_pane_names_both_sides) {
  struct row {
    std::uint32_t code;
    bool automatic_tray;
    const char* text;
  };
  // The flag for the automatic tray decides between ATray and MTray and has no effect on tubes or
  // tapes. A side whose bits match no known kind reads N/A, and so does a side with two kinds at
  // once, as the last row shows with tray and tape both set for the output.
  const row rows[] = {
      {ZIO_IN_TRAY | ZIO_OUT_TRAY, true, "ATray to ATray"}, {ZIO_IN_TRAY | ZIO_OUT_TRAY, false, "MTray to MTray"},
      {ZIO_IN_TUBE | ZIO_OUT_TAPE, true, "Tube to Tape"},   {ZIO_IN_TAPE | ZIO_OUT_TUBE, false, "Tape to Tube"},
      {0x8 | 0x80000, true, "N/A to N/A"},                 {ZIO_IN_TRAY | ZIO_OUT_TRAY | ZIO_OUT_TAPE, false, "MTray to N/A"},
  };
  for (const row& r : rows) EXPECT_EQ(flow_pane_text(r.code, r.automatic_tray), r.text) << r.text;
}

TEST_F(run_windows_test, the_plc_pane_says_n_a_on_a_model_without_the_plc_and_demo_mode_shows) {
  // With automatic_pick_place_mode at 1 the mode pane reads DEMO. The frame built without that
  // setting in the pane test above reads REAL.
  CMainFrame& built = built_frame({"tx20", "Tray-to-Tray", {{"automatic_pick_place_mode", "1"}}, {}});
  EXPECT_EQ(built.parts().pane_text(id_indicator_plc_port), "N/A");
  EXPECT_EQ(built.parts().pane_text(id_indicator_mode), "DEMO");
}

TEST_F(run_windows_test, clear_setting_data_cancelled_reloads_nothing_and_confirmed_rolls_back_and_reloads) {
  built_frame();
  const auto avatar = zu_avatar();
  const std::size_t titles = shown.titles.size();
  shown.on_dialog = [this](window_handle dialog, const dialog_data& data) {
    // Ends the dialog by Cancel. Nothing may change then, which the aggregate and the number of
    // titles prove.
    if (data.caption == "Clear setting history.") windows.post(dialog, wm_command, id_cancel);
  };
  command(id_clear_setting_data);
  EXPECT_EQ(zu_avatar(), avatar);
  EXPECT_EQ(shown.titles.size(), titles);

  // Written just before the rollback, so it falls inside the span that is undone. The option goes
  // from 0 to 2 here and must read 0 again afterwards.
  option_machine_speed_set("2");
  // Replaces the earlier callback; the same dialog is now confirmed with its span left as it came
  // up.
  shown.on_dialog = [this](window_handle dialog, const dialog_data& data) {
    if (data.caption == "Clear setting history.") windows.post(dialog, wm_command, id_ok);
  };
  command(id_clear_setting_data);
  EXPECT_NE(zu_avatar(), avatar) << "reloaded";
  EXPECT_EQ(shown.titles.size(), titles + 1);
  EXPECT_EQ(option_machine_speed_value(), 0) << "the last five minutes rolled back";
  EXPECT_THAT(shown.events, ::testing::Contains("busy pointer"));
  EXPECT_EQ(shown.events.back(), "normal pointer");
  EXPECT_TRUE(presenter.boxes().empty());
}

TEST_F(run_windows_test, home_with_a_servo_alarm_shows_it_and_moves_nothing) {
  built_frame();
  machine->card().set_axis_counts(8, 8);
  // Gives axis 2 the status that the Home command reports as its alarm. The axis counts are set
  // first so that the card has an axis 2 to report on.
  machine->card().set_mio_status(2, 2);
  command(id_tools_home);
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes()[0].box.text, "Servo 2 alarm on!");
  EXPECT_EQ(presenter.boxes()[0].box.icon, box_icon::error);
  // The absence of this record in the machine's log stands for "nothing was started": the alarm
  // has to be found before the command does anything to the machine.
  EXPECT_EQ(machine->log_count("Mute"), 0u);
  command(id_tools_probe);
  // The list of boxes is cumulative, so two means that the probe added exactly one more.
  EXPECT_EQ(presenter.boxes().size(), 2u) << "the probe is refused the same way";
  // Clears the alarm again, so the frame and the machine are taken down without it.
  machine->card().set_mio_status(2, 0);
}

TEST_F(run_windows_test, the_run_bar_asks_to_program_from_start_only_after_a_stopped_run_that_moved_the_tray) {
  built_frame();
  const std::shared_ptr<CManualTray> tray = zu_tray();
  ASSERT_TRUE(tray);
  struct row {
    std::optional<int> sign;
    bool tray_moved;
    bool chip_on_nozzle;
    bool asks;
  };
  // The order of the rows matters. A stored sign stays from row to row and nothing here removes
  // it, so the two rows with no sign must come before the first row that writes one. Signs 1 and 2
  // ask when the tray has moved, while sign 0 and a missing move do not. No sign at all counts
  // like a stopped run.
  const row rows[] = {
      {std::nullopt, true, false, true}, {std::nullopt, false, false, false}, {0, true, false, false},
      {1, true, false, true},            {2, true, false, true},             {2, true, true, false},
      {1, false, false, false},
  };
  for (const row& r : rows) {
    if (r.sign) running_set_int64("LAST_BNW_SIGN", *r.sign);
    // A next pick of 0 is the tray's start; 2 stands for a run that has already taken parts from
    // it.
    tray->Set_Pick_Next(r.tray_moved ? 2 : 0);
    // A loaded nozzle suppresses the question even after a stopped run with a moved tray. It is
    // unloaded at the end of the row so that later rows start with empty nozzles.
    if (r.chip_on_nozzle) zu_nozzles().front()->Load(77);
    // On a failure the message prints the row, with -1 standing for a sign that was not stored.
    EXPECT_EQ(run_start_asks(), r.asks) << (r.sign ? *r.sign : -1) << r.tray_moved << r.chip_on_nozzle;
    if (r.chip_on_nozzle) zu_nozzles().front()->Unload();
  }
  // Puts the tray back to its start, so that no moved tray is left behind by the table.
  tray->Set_Pick_Next(0);
}

TEST_F(run_windows_test, the_run_bar_journals_what_the_operator_asked) {
  built_frame();
  CDlgAutomaticBar& bar = run_bar();
  for (const int id : {1121, 1122, 1123, 1124}) EXPECT_TRUE(bar.control(id).enabled) << id;
  EXPECT_EQ(bar.control(1171).text, "");
  // Stop is pressed with no job running. The request is still journalled, and the semaphore is
  // left at BNW_PAUSE.
  click(bar, CDlgAutomaticBar::stop_button);
  EXPECT_EQ(journal(), "session_request_stop/session/user");
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_PAUSE);

  // The answer is queued before the click, because the question comes up while the click is being
  // served.
  presenter.answer_next(box_answer::no);
  click(bar, CDlgAutomaticBar::reset_button);
  EXPECT_EQ(journal(), "session_request_stop/session/user") << "a reset answered No journals nothing";
  presenter.answer_next(box_answer::yes);
  click(bar, CDlgAutomaticBar::reset_button);
  // The question is itself a box, so the outcome is read from the last one and not from a fixed
  // position.
  EXPECT_EQ(presenter.boxes().back().box.text, "Automatic routine is reset successfully.");
  EXPECT_EQ(presenter.boxes().back().box.icon, box_icon::information);
  EXPECT_THAT(journal(), ::testing::EndsWith("session_request_reset/session/user"));
  {
    // With a job holding the machine the reset fails after the operator has confirmed it. The
    // request is journalled even so, which is why the journal must now end with two reset rows.
    const held_job busy;
    presenter.answer_next(box_answer::yes);
    click(bar, CDlgAutomaticBar::reset_button);
    EXPECT_EQ(presenter.boxes().back().box.text, "Failed to reset automatic routine.");
    EXPECT_EQ(presenter.boxes().back().box.icon, box_icon::error);
    EXPECT_THAT(journal(), ::testing::EndsWith("session_request_reset/session/user session_request_reset/session/user"));
  }
}

TEST_F(run_windows_test, start_answered_no_journals_only_the_start_request) {
  built_frame();
  CDlgAutomaticBar& bar = run_bar();
  // The tray is moved by one and no sign is stored, which is the case where the start question
  // comes up.
  zu_tray()->Set_Pick_Next(1);
  presenter.answer_next(box_answer::no);
  click(bar, CDlgAutomaticBar::start_button);
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes()[0].box.text, "Do you want to program from start?");
  EXPECT_EQ(journal(), "session_request_start/session/user");
  // Ends whatever job the Start click left behind before the fixture takes the frame away.
  bnw::bnw_release();
}

TEST_F(run_windows_test, the_check_boxes_write_their_options_confirm_a_switch_off_and_follow_the_api) {
  built_frame({"tx50a", "Tray-to-Tray", {}, {{"automatic_device", "1"}, {"automatic_vision", "1"}}, true});
  CDlgAutomaticBar& bar = run_bar();
  // The box takes its first state from the option, which the setup switched on.
  EXPECT_TRUE(bar.control(CDlgAutomaticBar::device_box).checked);
  // The confirmation cancelled: the box ticked again, the option on.
  shown.on_dialog = [this](window_handle dialog, const dialog_data& data) {
    if (data.caption == "Disabling Device Check.") windows.post(dialog, wm_command, id_cancel);
  };
  // Unticking opens the confirmation before anything is switched off. After a Cancel the box shows
  // a tick again, the option is still on, and the journal holds device_on as its single row.
  tick(bar, CDlgAutomaticBar::device_box, false);
  EXPECT_TRUE(bar.control(CDlgAutomaticBar::device_box).checked);
  EXPECT_TRUE(option_automatic_device_value());
  EXPECT_EQ(journal(), "device_on/device/user");
  // Confirmed with the risk box ticked: off.
  shown.on_dialog = [this](window_handle dialog, const dialog_data& data) {
    if (data.caption != "Disabling Device Check.") return;
    // The risk box has to be ticked before OK arrives, so the two messages are posted in this
    // order.
    windows.post(dialog, wm_control_value, DlgNoDeviceCheckConfirm::risk_control, control_value{"", true, -1});
    windows.post(dialog, wm_command, id_ok);
  };
  tick(bar, CDlgAutomaticBar::device_box, false);
  EXPECT_FALSE(option_automatic_device_value());
  EXPECT_THAT(journal(), ::testing::EndsWith("device_off/device/user"));
  // Vision asks nothing.
  const std::size_t dialogs = shown.dialogs.size();
  tick(bar, CDlgAutomaticBar::vision_box, false);
  EXPECT_EQ(shown.dialogs.size(), dialogs);
  EXPECT_THAT(journal(), ::testing::EndsWith("vision_off/vision/user"));

  // Another writer: the box follows within one message cycle; another option leaves it alone.
  std::thread api([] { option_automatic_vision_set("1"); });
  api.join();
  windows.pump();
  EXPECT_TRUE(bar.control(CDlgAutomaticBar::vision_box).checked);
  // The same change through the machine's HTTP interface: the answer must be 200, and one pump
  // later the tick is gone.
  const http_answer posted =
      http_exchange(machine->api_port(), http_post_form("/api/v3/json/option/automatic_vision", {{"value", "0"}}));
  EXPECT_EQ(posted.status_line, "HTTP/1.1 200 OK") << posted.body;
  windows.pump();
  EXPECT_FALSE(bar.control(CDlgAutomaticBar::vision_box).checked) << "a POST clears it within one message cycle";
  std::thread other([] { option_machine_speed_set("1"); });
  other.join();
  // The pump returns how many messages it served. Zero means that the speed option sent nothing at
  // all to the windows, not just that the box kept its tick.
  EXPECT_EQ(windows.pump(), 0u);
}

TEST_F(run_windows_test, the_run_bar_follows_the_job_thread_and_shows_its_times) {
  built_frame();
  CDlgAutomaticBar& bar = run_bar();
  {
    const held_job job;
    // The job announces its start by a message, so the buttons change in this pump and not when
    // the job is made.
    windows.pump();
    EXPECT_FALSE(bar.control(CDlgAutomaticBar::start_button).enabled);
    EXPECT_TRUE(bar.control(CDlgAutomaticBar::stop_button).enabled);
    EXPECT_FALSE(bar.control(CDlgAutomaticBar::cleanup_button).enabled);
    EXPECT_FALSE(bar.control(CDlgAutomaticBar::reset_button).enabled);
    // The form is year, month name, day and time without a fraction, for example 2024-Mar-05
    // 14:03:09. The pattern is used because the real start time differs on each run.
    EXPECT_THAT(bar.control(CDlgAutomaticBar::start_time_edit).text,
                ::testing::MatchesRegex(R"(^[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$)"));
  }
  windows.pump();
  EXPECT_TRUE(bar.control(CDlgAutomaticBar::start_button).enabled);
  EXPECT_FALSE(bar.control(CDlgAutomaticBar::stop_button).enabled);
  using boost::posix_time::hours;
  using boost::posix_time::seconds;
  // Hours are not folded into days, so 100 hours stay "100:00:00".
  EXPECT_EQ(run_elapsed_text(hours(100)), "100:00:00");
  // Fractions are dropped: 61 seconds and 5 microseconds give one minute and one second.
  EXPECT_EQ(run_elapsed_text(seconds(61) + boost::posix_time::microseconds(5)), "00:01:01");
  // A negative span, as a clock set back could give, keeps a single sign in front of the whole
  // text.
  EXPECT_EQ(run_elapsed_text(-seconds(3)), "-00:00:03");
  EXPECT_EQ(run_start_text(boost::posix_time::time_from_string("2024-03-05 14:03:09.25")), "2024-Mar-05 14:03:09");
}

TEST_F(run_windows_test, the_lamp_shows_the_machine_state_in_its_colours) {
  // Each colour word adds its channel, so green with red gives the same {255, 255, 0} as yellow.
  // "buzz" carries no colour: beside yellow it changes nothing, and alone it leaves the lamp
  // black.
  const std::pair<const char*, rgb_colour> colours[] = {
      {"green", {0, 255, 0}},      {"yellow,buzz", {255, 255, 0}}, {"red", {255, 0, 0}},
      {"green,red", {255, 255, 0}}, {"buzz", {0, 0, 0}},           {"", {0, 0, 0}},
  };
  for (const auto& [text, colour] : colours) EXPECT_EQ(color_from_lamp_text(text), colour) << text;

  built_frame({"tx50a", "Tray-to-Tray", {{"alarm_idle_status", "green"}, {"alarm_busy_status", "yellow,buzz"},
                                         {"alarm_error_status", "red"}}, {}});
  frame->SelectView(3);
  CDlgAutomaticStatus& status = *frame->parts().automatic_view()->status_line();
  // Reads the control again at each use, so every check sees the state after the latest painting.
  const auto lamp = [&] { return status.control(CDlgAutomaticStatus::lamp_control); };
  bnw::alarm_status_idle();
  // PaintLamp is called directly, so the test does not depend on when the status line would
  // repaint by itself.
  status.PaintLamp();
  EXPECT_EQ(lamp().text, "S");
  EXPECT_EQ(lamp().colour, (rgb_colour{0, 255, 0}));
  bnw::alarm_status_busy();
  status.PaintLamp();
  EXPECT_EQ(lamp().text, "R");
  EXPECT_EQ(lamp().colour, (rgb_colour{255, 255, 0}));
  // A job ended by a card failure journals it as the last exception.
  ASSERT_TRUE(bnw::bnw_start([] { BOT_THROW(BE_COMIZOA, "card gone"); }, "failing"));
  // The job has to be over before the lamp is painted, since its exception is journalled as it
  // ends.
  bnw::bnw_release();
  bnw::alarm_status_error();
  status.PaintLamp();
  EXPECT_EQ(lamp().text, "3");
  EXPECT_EQ(lamp().colour, (rgb_colour{255, 0, 0}));
  // State 7 is none of the known ones: the text falls back to "-1" and the colour to white instead
  // of failing.
  EXPECT_EQ(lamp_text(7), "-1");
  EXPECT_EQ(status_lamp_color(7), (rgb_colour{255, 255, 255}));
  bnw::alarm_status_idle();
}

TEST_F(run_windows_test, the_status_code_map_turns_the_lamps_text_into_its_word) {
  // The map comes from the configuration file only and is read at the first painting of the
  // process (each test runs in its own).
  select_model("tx50a");
  boost::filesystem::create_directories(path_work());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the frame is built. The directory is made first because opening a file does not create its
  // folder.
  std::ofstream((path_work() / "machine50a.yaml").string()) << "status_code_map : {SR: Ready, S: Stopped}\n";
  built_frame();
  frame->SelectView(3);
  CDlgAutomaticStatus& status = *frame->parts().automatic_view()->status_line();
  // Ready paints "SR" and idle "S", which the map turns into words. Busy paints "R", which has no
  // entry in the map and so appears unchanged.
  const std::pair<void (*)(), const char*> states[] = {
      {bnw::alarm_status_ready, "Ready"}, {bnw::alarm_status_idle, "Stopped"}, {bnw::alarm_status_busy, "R"}};
  for (const auto& [enter, text] : states) {
    enter();
    status.PaintLamp();
    EXPECT_EQ(status.control(CDlgAutomaticStatus::lamp_control).text, text);
  }
  bnw::alarm_status_idle();
}

TEST_F(run_windows_test, the_status_line_shows_idle_then_what_the_three_signals_carry) {
  built_frame();
  frame->SelectView(3);
  CDlgAutomaticStatus& status = *frame->parts().automatic_view()->status_line();
  const auto message = [&] { return status.control(CDlgAutomaticStatus::message_control).text; };
  EXPECT_EQ(message(), "Idle.");
  // The signal is raised on another thread, as a job would do it. The text does not change until
  // the pump serves the message that this leaves behind.
  std::thread job([] { sig_brave_start(); });
  job.join();
  windows.pump();
  EXPECT_EQ(message(), "Machine is running.");
  std::thread media([] { sig_machine_message("first\nsecond\r\nthird"); });
  media.join();
  windows.pump();
  // A bare line feed becomes a carriage return with line feed, as an edit control needs, while a
  // pair that is already complete is not doubled.
  EXPECT_EQ(message(), "first\r\nsecond\r\nthird");
  // The JSON is filled by a lambda called on the spot so that the exception can be const. Its text
  // has a line feed, which puts the line end conversion to work on the error path too.
  const botex error(BE_MOVE, [] { Json::Value info; info["info"] = "Axis\nstuck"; return info; }(), "run.cpp", 3);
  // The thread borrows `error` by reference; the join on the next line keeps that valid.
  std::thread failed([&] { sig_bnw_error(error); });
  failed.join();
  windows.pump();
  EXPECT_EQ(message(), message_line_ends(botex_message(error)));
  // A new status line starts at "Idle." again.
  frame->SelectView(0);
  // Leaving the view dropped the old status line, so the earlier `status` reference must not be
  // used from here on. The last check fetches the new one.
  frame->SelectView(3);
  EXPECT_EQ(frame->parts().automatic_view()->status_line()->control(CDlgAutomaticStatus::message_control).text, "Idle.");
}

TEST_F(run_windows_test, an_ended_run_fills_the_message_dialog_and_ok_hides_it_with_the_idle_lamps) {
  built_frame();
  CDlgMessage& dialog = *frame->parts().message_dialog();
  EXPECT_FALSE(dialog.data().shown);
  // Two runs end in an error one after the other. The dialog is reused for both, and its text must
  // hold the later one.
  for (const char* text : {"first", "second"}) {
    std::thread job([text] { sig_bnw_error(botex(BE_GENERIC, [text] { Json::Value i; i["info"] = text; return i; }(), "a.cpp", 1)); });
    job.join();
    windows.pump();
  }
  EXPECT_TRUE(dialog.data().shown);
  EXPECT_EQ(dialog.data().caption, "Automatic routine exited.");
  EXPECT_THAT(dialog.control(CDlgMessage::message_control).text, HasSubstr("second"));
  // The lamps are put to busy first; otherwise the idle state checked at the end would prove
  // nothing about the dialog.
  bnw::alarm_status_busy();
  click(dialog, id_cancel);
  EXPECT_FALSE(dialog.data().shown);
  // Closing hides the dialog but does not destroy it, so the next ended run can fill the same one.
  EXPECT_TRUE(dialog.exists());
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_IDLE);
}

TEST_F(run_windows_test, the_counter_shows_ratios_and_units_per_hour) {
  // The ratio is passes out of passes and failures together: 3 / (3 + 1) is 75 percent. No pass
  // out of five gives 0.00%.
  EXPECT_EQ(pass_ratio_text(3, 1), "75.00%");
  EXPECT_EQ(pass_ratio_text(0, 5), "0.00%");
  built_frame();
  const std::map<std::string, std::string> values = counter_panel_values();
  // The job's values are present only while a job is open, yet the list below still begins with a
  // job.pass row. The list has its ten rows whether or not there is a value for each.
  EXPECT_EQ(values.count("job.pass"), this_job_info() ? 1u : 0u);
  EXPECT_EQ(values.count("dynng"), 1u);
  // 120 units in 3600 seconds are 120 per hour.
  EXPECT_EQ(fmt::format("{:.2f}", calc_uph(120, 3600)), "120.00");
  frame->SelectView(3);
  CDlgCounter& counter = *frame->parts().automatic_view()->counter();
  const control_state& list = counter.control(CDlgCounter::list_control);
  ASSERT_EQ(list.rows.size(), 10u);
  EXPECT_EQ(list.rows[0][0], "job.pass");
  EXPECT_EQ(list.rows[9][0], "dynng");
  EXPECT_EQ(list.items, (std::vector<std::string>{"Name", "Value"}));
  // 167 dialog units: 250 pixels, less the scroll bar, 20/48 of it each.
  EXPECT_EQ(list.column_widths, (std::vector<int>{97, 97}));
}

TEST_F(run_windows_test, the_information_rows_come_in_name_order_and_compound_members_show_as_json) {
  Json::Value info;
  info["mode"] = "M8";
  info["count"] = 8;
  info["flag"] = true;
  info["none"] = Json::Value();
  info["sites"] = Json::Value(Json::arrayValue);
  info["sites"].append("A1");
  // Plain members show as bare text: M8 has no quotes and a null is empty. An array is written as
  // JSON, so the A1 inside it keeps its quotes.
  EXPECT_EQ(information_rows(info), (std::vector<std::vector<std::string>>{
                                        {"count", "8"}, {"flag", "true"}, {"mode", "M8"}, {"none", ""}, {"sites", "[\"A1\"]"}}));
  EXPECT_TRUE(information_rows(Json::Value(Json::objectValue)).empty());
}

TEST_F(run_windows_test, the_run_views_lay_out_their_panels_and_keep_one_of_each) {
  built_frame();
  // Selecting the view twice and refreshing it gives three chances to pile up panels; the count
  // further down must still find one run bar.
  frame->SelectView(3);
  frame->SelectView(3);
  frame->RefreshActiveView();
  CAutomaticView& automatic = *frame->parts().automatic_view();
  const int bar_height = automatic.run_bar()->pixel_size().y;
  EXPECT_EQ(automatic.run_bar()->data().at.y, 0);
  // The programmer group 5 below the bar, the row 5 below the group.
  const dialog_window* group = automatic.row().panel(run_panel::device_group);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->data().at.y, bar_height + 5);
  // Traced from the top: the bar, a gap of 5, the programmer group and another gap of 5 give the
  // top of the panel row, and the status line lies 350 below that.
  EXPECT_EQ(automatic.status_line()->data().at.y, bar_height + 5 + group->pixel_size().y + 5 + 350);
  const screen_metrics screen = shown.screen();
  // The usable width is the screen less the frame's border on both sides. A panel at the right
  // edge therefore starts at this value less its own width.
  const int right = screen.width - 2 * screen.frame_width;
  EXPECT_EQ(automatic.programmer_info()->data().at.x, right - automatic.programmer_info()->pixel_size().x);
  EXPECT_EQ(automatic.counter()->data().at.y, automatic.programmer_info()->pixel_size().y);
  // Destroyed windows are still in the recorder and have to be filtered out. What remains is
  // counted by a control that identifies the run bar and by the view it belongs to.
  std::size_t bars = 0;
  for (const auto& [window, data] : shown.dialogs)
    if (!shown.destroyed.count(window) && data.controls.count(CDlgAutomaticBar::elapsed_edit) && data.parent_view == 3) ++bars;
  EXPECT_EQ(bars, 1u);
  EXPECT_EQ(machine->log_count("Camera dialog is not inside automatic view!"), 0u);

  frame->SelectView(4);
  EXPECT_EQ(frame->parts().automatic_view()->run_bar(), nullptr) << "dropped when left";
  CPackconvView& packconv = *frame->parts().packconv_view();
  EXPECT_EQ(packconv.counter()->data().at.x, right - packconv.counter()->pixel_size().x);
  EXPECT_EQ(packconv.counter()->data().at.y, 0);
  // One record each, although view 3 was selected twice and refreshed: choosing the view that is
  // already active does not count as leaving it.
  EXPECT_EQ(machine->log_count("Leaving CAutomaticView."), 1u);
  EXPECT_EQ(machine->log_count("Entering CPackconvView."), 1u);
}

TEST_F(run_windows_test, the_positioning_view_keeps_one_of_each_panel_in_its_place_and_releases_the_page_it_leaves) {
  built_frame();
  CPositionView& positioning = *frame->parts().positioning_view();
  EXPECT_EQ(positioning.head_panel(), nullptr) << "dropped after the build";
  frame->SelectView(2);
  frame->SelectView(2);
  frame->RefreshActiveView();
  const screen_metrics screen = shown.screen();
  CDlgHeadPos& head = *positioning.head_panel();
  EXPECT_EQ(head.data().at.x, screen.width - 2 * screen.frame_width - head.pixel_size().x);
  EXPECT_EQ(head.data().at.y, 0);
  EXPECT_EQ(positioning.camera()->data().at.x, 0);
  EXPECT_EQ(positioning.camera()->data().at.y, 0);
  // The camera panel fills the top left corner, and its size places two others: the scenarios
  // start at its right edge and the selector at its lower edge.
  const pixel_point camera = positioning.camera()->pixel_size();
  EXPECT_EQ(positioning.scenarios()->data().at.x, camera.x);
  EXPECT_EQ(positioning.scenarios()->data().at.y, 0);
  EXPECT_EQ(positioning.selector()->data().at.x, 0);
  EXPECT_EQ(positioning.selector()->data().at.y, camera.y);
  // Each panel is recognised by one of its own controls. Panels nested in another are left out
  // through parent_panel, so a page inside the selector is not mistaken for a second panel.
  for (const int control : {CDlgHeadPos::go_xy_button, CDlgScenarios::socket_button, CDlgMuxPos::hint_text}) {
    std::size_t panels = 0;
    for (const auto& [window, data] : shown.dialogs)
      if (!shown.destroyed.count(window) && data.controls.count(control) && data.parent_view == 2 && !data.parent_panel)
        ++panels;
    EXPECT_EQ(panels, 1u) << control;
  }
  EXPECT_EQ(machine->log_count("Entering CPositionView."), 1u);

  // The page only counts its deactivations. It is registered as the active one so that leaving the
  // view has something to release.
  const auto page = std::make_shared<counting_page>();
  zu_avatar()->set_active(page);
  frame->SelectView(3);
  EXPECT_EQ(page->deactivations, 1);
  EXPECT_EQ(machine->log_count("Leaving CPositionView."), 1u);
  EXPECT_EQ(positioning.head_panel(), nullptr);
  EXPECT_EQ(positioning.camera(), nullptr);
  EXPECT_EQ(positioning.selector(), nullptr);
  EXPECT_EQ(positioning.scenarios(), nullptr);
  // The view is entered and left once more. The count must stay at 1, because the first leave also
  // cleared the aggregate's record of the active page.
  frame->SelectView(2);
  frame->SelectView(0);
  EXPECT_EQ(page->deactivations, 1) << "the aggregate forgot the page";
}

TEST_F(run_windows_test, the_positioning_view_selected_during_a_job_is_disabled_until_it_ends) {
  built_frame();
  {
    const held_job job;
    // Serves the job's start message before the view is selected, so the view is built while the
    // frame already knows that it is busy.
    windows.pump();
    frame->SelectView(2);
    EXPECT_FALSE(frame->views().views()[2].enabled);
    EXPECT_EQ(presenter.boxes().size(), 0u);
  }
  // The end of the job enables the view through a message, without it being selected again.
  // Selecting it afresh below must give the same result.
  windows.pump();
  EXPECT_TRUE(frame->views().views()[2].enabled);
  frame->SelectView(0);
  frame->SelectView(2);
  EXPECT_TRUE(frame->views().views()[2].enabled);
}

TEST_F(run_windows_test, the_package_conversion_bar_follows_the_job_thread_and_reports_its_reset) {
  built_frame();
  frame->SelectView(4);
  CDlgPackconvBar& bar = *frame->parts().packconv_view()->bar();
  {
    const held_job job;
    windows.pump();
    EXPECT_FALSE(bar.control(CDlgPackconvBar::start_button).enabled);
    EXPECT_TRUE(bar.control(CDlgPackconvBar::stop_button).enabled);
    EXPECT_FALSE(bar.control(CDlgPackconvBar::reset_button).enabled);
    EXPECT_EQ(bar.control(CDlgPackconvBar::elapsed_edit).text, "00:00:00");
    EXPECT_FALSE(bar.control(CDlgPackconvBar::start_time_edit).text.empty());
    // The message goes straight to the bar although the button is disabled. The handler still
    // refuses while the job holds the machine, and says so in a box.
    click(bar, CDlgPackconvBar::reset_button);
    EXPECT_EQ(presenter.boxes().back().box.text, "Failed to reset Machine.");
  }
  windows.pump();
  EXPECT_TRUE(bar.control(CDlgPackconvBar::start_button).enabled);
  EXPECT_FALSE(bar.control(CDlgPackconvBar::stop_button).enabled);
  click(bar, CDlgPackconvBar::reset_button);
  EXPECT_EQ(presenter.boxes().back().box.text, "Machine is reset successfully.");
  EXPECT_EQ(presenter.boxes().back().box.icon, box_icon::information);
}

TEST_F(run_windows_test, the_number_input_keeps_its_dialog_open_on_a_typo_and_returns_the_number) {
  built_frame();
  struct row {
    const char* typed;
    bool accepted;
  };
  // A number must take up the whole text. A trailing blank as in "1.5 " and an unfinished exponent
  // as in "2e" are refused, just like letters and an empty text.
  const row rows[] = {{"abc", false}, {"", false}, {"1.5 ", false}, {"2e", false}, {"16", true}};
  for (const row& r : rows) {
    CDlgComboInput input(windows, shown, boxes);
    input.value = 12.5;
    bool was_open_after_ok = false;
    std::string shown_first;
    shown.on_dialog = [&](window_handle dialog, const dialog_data& data) {
      if (data.caption != "Tapeout vertical distance") return;
      // Saves the text the dialog came up with, before the typed one replaces it: the value 12.5
      // must show as "12.5".
      shown_first = data.controls.at(CDlgComboInput::combo_control).text;
      windows.post(dialog, wm_control_value, CDlgComboInput::combo_control, control_value{r.typed, false, -1});
      windows.post(dialog, wm_command, id_ok);
      // Still there after its OK: Cancel ends it.
      windows.post(dialog, wm_command, id_cancel);
    };
    // Runs while the error box is up, and a dialog that still exists then has survived its OK. For
    // "16" no box appears, so the flag keeps its initial false.
    presenter.on_present = [&](const prompt&) { was_open_after_ok = input.exists(); };
    const int result = input.DoModal();
    EXPECT_EQ(shown_first, "12.5") << r.typed;
    EXPECT_EQ(result, r.accepted ? id_ok : id_cancel) << r.typed;
    // A refused text followed by Cancel leaves the old 12.5, while "16" is stored as 16.0.
    EXPECT_EQ(input.value, r.accepted ? 16.0 : 12.5) << r.typed;
    EXPECT_EQ(was_open_after_ok, !r.accepted) << r.typed;
  }
  EXPECT_EQ(presenter.boxes().back().box.text, "\"2e\" is not a number.");
  // The choices are turned into seconds: the first is 5 x 60 = 300, the second 15 x 60 = 900, and
  // the last 86400000, which is 1000 days.
  EXPECT_EQ(rollback_seconds(0), 300u);
  EXPECT_EQ(rollback_seconds(1), 900u);
  EXPECT_LT(rollback_seconds(2), 3600u);
  EXPECT_EQ(rollback_seconds(3), 86400000u);
}

TEST_F(run_windows_test, a_modal_dialog_holds_the_frame_its_close_box_and_its_views_panels_until_it_ends) {
  built_frame();
  CDlgAutomaticBar& bar = run_bar();
  constexpr const char* wait_caption = "Working, please wait a moment.";
  struct row {
    const char* caption;
    std::function<void()> open;
  };
  // Two dialogs opened by commands, and the waiting box, which is opened by the message to home
  // the machine.
  const row rows[] = {
      {"Job Information.", [this] { command(id_job_info); }},
      {"About Zubal", [this] { command(id_app_about); }},
      {wait_caption, [this] {
         windows.post(frame->window(), fm_home_machine);
         windows.pump();
       }},
  };
  for (const row& r : rows) {
    std::vector<std::string> opened;
    bool held = false;
    shown.on_dialog = [&](window_handle dialog, const dialog_data& data) {
      opened.push_back(data.caption);
      // Sampled while the dialog is up: the frame window must be disabled and its commands must be
      // refused as well.
      held = !shown.frames[frame->window()].enabled && !frame->commands().update(id_session_info).enabled;
      // What the operator tries meanwhile comes before the dialog's end.
      windows.post(frame->window(), wm_command, id_session_info);
      windows.post(bar.window(), wm_command, CDlgAutomaticBar::start_button);
      windows.post(frame->window(), wm_close);
      // The waiting box gets no Cancel, because it ends by itself when its work is done.
      if (data.caption != std::string(wait_caption)) windows.post(dialog, wm_command, id_cancel);
    };
    r.open();
    EXPECT_EQ(opened, std::vector<std::string>{r.caption}) << "no second dialog over " << r.caption;
    EXPECT_TRUE(held) << r.caption;
    EXPECT_TRUE(shown.frames[frame->window()].enabled) << "the frame serves again after " << r.caption;
    EXPECT_TRUE(frame->commands().update(id_session_info).enabled);
  }
  EXPECT_THAT(journal(), ::testing::Not(HasSubstr("session_request_start"))) << "the run bar's Start did not run";
  EXPECT_FALSE(zubal_busy_p());
  // The text after the check is evaluated only when the check fails, and then there is a box, so
  // front() has something to return.
  EXPECT_TRUE(presenter.boxes().empty()) << "the close box asked nothing: " << presenter.texts().front();
  EXPECT_TRUE(frame->exists());
}

TEST_F(run_windows_test, both_run_views_show_the_camera_panel_in_its_first_state_after_the_nozzles_and_entering_mutes_the_vision) {
  built_frame();
  // The two views have different types but the same kind of panel row. The function in each table
  // row fetches it, so one set of checks serves both.
  struct row {
    int view;
    run_panel_row& (*panels)(frame_commands&);
  };
  const row rows[] = {{3, [](frame_commands& parts) -> run_panel_row& { return parts.automatic_view()->row(); }},
                      {4, [](frame_commands& parts) -> run_panel_row& { return parts.packconv_view()->row(); }}};
  for (const row& r : rows) {
    frame->SelectView(0);
    // A scenario left running by another view.
    zu_vision()->UseScenario(CZuVision::socket_cell);
    frame->SelectView(r.view);
    windows.pump();
    EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::none) << r.view;
    run_panel_row& panels = r.panels(frame->parts());
    const dialog_window* camera = panels.panel(run_panel::camera);
    ASSERT_NE(camera, nullptr) << r.view;
    const dialog_window* nozzles = panels.panel(run_panel::nozzle_group);
    ASSERT_NE(nozzles, nullptr);
    // The nozzle group starts at the left edge, so its width is where the camera begins. The tray
    // in turn begins where the camera ends.
    EXPECT_EQ(camera->data().at.x, nozzles->pixel_size().x) << r.view;
    EXPECT_EQ(camera->data().at.y, nozzles->data().at.y) << r.view;
    EXPECT_EQ(panels.panel(run_panel::tray)->data().at.x, camera->data().at.x + camera->pixel_size().x) << r.view;
    EXPECT_EQ(camera->control(CDlgAdvision::camera_text).text, "Camera") << r.view;
    EXPECT_EQ(camera->control(CDlgAdvision::width_edit).text, "119") << r.view;
    EXPECT_EQ(camera->control(CDlgAdvision::height_edit).text, "119") << r.view;
    for (const int id : {CDlgAdvision::update_button, CDlgAdvision::train_button})
      EXPECT_FALSE(camera->control(id).enabled) << r.view << " " << id;
  }
  EXPECT_EQ(machine->log_count("Camera dialog is not inside automatic view!"), 0u);
}

TEST_F(run_windows_test, leaving_positioning_puts_back_the_part_a_spot_page_picked_before_its_pages_go) {
  built_frame({"tx50a", "Tray-to-Tray", {}, {}, false, false, true});
  frame->SelectView(2);
  CDlgMuxPos* selector = frame->parts().positioning_view()->selector();
  ASSERT_NE(selector, nullptr);
  // The selector hands out its pages by their button. The cast gives null if another kind of page
  // sits there, and the assertion then ends the test before it is used.
  auto* tray_page = dynamic_cast<CDlgAutoTrayPos*>(selector->page_of(CDlgMuxPos::tray_button));
  ASSERT_NE(tray_page, nullptr);
  CDlgSpotPos* spot = tray_page->corner_page(tray_corners_page::northwest);
  ASSERT_NE(spot, nullptr);
  // Gives the corner a known position before the page is asked to go there and pick.
  zu_tray()->retrieve_northwest()->set_org(50, 60, 7);
  click(*spot, CDlgSpotPos::camera_button);
  click(*spot, CDlgSpotPos::pick_button);
  ASSERT_TRUE(spot->control(CDlgSpotPos::place_button).enabled) << "the page holds the part it picked";
  // Counted after the pick, so the difference below belongs to leaving the view alone. One more
  // means that the part was put back once and not again while the pages were being destroyed.
  const std::size_t places = machine->log_count("Entered into:CZuHead::Place");

  frame->SelectView(3);
  EXPECT_EQ(machine->log_count("Entered into:CZuHead::Place"), places + 1) << "put back once";
  EXPECT_EQ(machine->log_count("Leaving CPositionView."), 1u);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(run_windows_test, a_machine_error_in_a_run_bar_command_is_shown_and_the_bar_serves_on) {
  built_frame();
  CDlgAutomaticBar& bar = run_bar();
  {
    // The reset clears the run's waiting list in the session database, which another writer holds.
    const write_lock_holder locked(path_work() / "sessions8.db");
    ASSERT_TRUE(locked.holds());
    presenter.answer_next(box_answer::yes);
    click(bar, CDlgAutomaticBar::reset_button);
  }
  // The first box is the question and the second the error, hence index 1 below.
  ASSERT_EQ(presenter.boxes().size(), 2u);
  EXPECT_EQ(presenter.boxes()[1].box.caption, "Machine exception found.");
  EXPECT_THAT(presenter.boxes()[1].box.text, HasSubstr("locked"));
  EXPECT_FALSE(zubal_busy_p()) << "the reset let go of the machine";

  // The lock is gone by now. The same bar must carry out the reset, which shows that the error
  // left neither the bar nor the machine stuck.
  presenter.answer_next(box_answer::yes);
  click(bar, CDlgAutomaticBar::reset_button);
  EXPECT_EQ(presenter.boxes().back().box.text, "Automatic routine is reset successfully.");
}

TEST_F(run_windows_test, a_machine_error_in_any_handler_under_the_frame_is_shown_and_the_next_message_is_served) {
  built_frame();
  // A bare window whose handler does nothing but throw. It stands for any handler served by the
  // same message loop.
  const window_handle failing = windows.create([](const window_message&) { BOT_THROW(BE_GENERIC, "handler failed"); });
  windows.post(failing, wm_user);
  // Queued behind the failing message and served in the same pump. View 3 being active afterwards
  // proves that the exception did not end the loop.
  windows.post(frame->window(), wm_command, id_view_automatic);
  windows.pump();
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes()[0].box.caption, "Machine exception found.");
  EXPECT_THAT(presenter.boxes()[0].box.text, HasSubstr("handler failed"));
  EXPECT_EQ(frame->state().active_view, 3u);
  windows.destroy(failing);
}

TEST_F(run_windows_test, connect_devices_reloads_without_a_fatal_record) {
  built_frame();
  // A weak pointer, because a shared one would itself keep the old vision object alive and spoil
  // the check that nobody else holds it.
  const std::weak_ptr<CZuVision> vision = zu_vision();
  command(id_connect_devices);
  EXPECT_TRUE(vision.expired()) << "reloaded, and nobody held the vision object it replaced";
  EXPECT_NE(zu_vision(), nullptr);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
  // The log must hold no record of a failed sole ownership check; on a failure the whole log is
  // printed to show where it came from.
  EXPECT_EQ(machine->log_count("use_count() == 1 failed"), 0u) << machine->log();
}

}  // namespace
