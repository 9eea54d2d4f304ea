// The main frame without a toolkit: the thirteen bridges, the start-up chain (initialisation dialog,
// interface build, homing dialog), the view selections of the build, the title, the machine error
// message and the close.
#include "base/botex.h"
#include "base/signals.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/config.h"
#include "settings_fixture.h"
#include "test_env.h"
#include "ui/frame/main_frame.h"
#include "ui/dialogs/wait_dialog.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

namespace {

// Gives a botex its info object; the homing test looks for this text in the box that is shown.
Json::Value info_of(const char* text) {
  Json::Value info;
  info["info"] = text;
  return info;
}

// Runs a real frame against recorded services. The tests raise the signals, let the window system
// deliver the messages and then compare the service calls, the rendered state and the boxes.
class main_frame_test : public settings_file_test {
protected:
  // The run views read their options as the build makes them.
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings("tx50a");
    conf_init();
    // Boxes and dialog events share one list, and each box is noted with caption and text.
    presenter.on_present = [this](const prompt& box) { shown.events.push_back("box " + box.caption + " | " + box.text); };
    boxes.gui_loop_started();
  }
  void TearDown() override {
    // The frame goes first, then the threads are joined: a std::thread destroyed while still
    // joinable ends the whole program.
    frame.reset();
    for (auto& thread : io_threads) thread.join();
    settings_file_test::TearDown();
  }

  // The machine as the frame sees it: each service records its call; the I/O service is a thread.
  frame_services services() {
    // The initialisers are matched by position, so their order must be that of the members of
    // frame_services. Every call builds a new set over the same fixture state, which lets the
    // tests use services() themselves to post.
    return {
        [this] {
          // Records the call, signals the begin, and then signals the end unless a test has set
          // `init_end`. The wait dialog stays open until this function returns, so an `init_end`
          // that waits keeps it open.
          call("init");
          services().post_to_io_service([] { sig_init_begin(); });
          if (init_end) init_end();
          else services().post_to_io_service([] { sig_init_done(); });
        },
        [this] { call("probe_home"); if (homing_failure) homing_failure(); },
        [this] { call("make_normal"); },
        [this] {
          call("before_homing");
          // Taken at the moment the homing is prepared: 1 means that the initialisation's dialog
          // had closed and the homing's had not yet.
          closed_at_homing = std::count(shown.events.begin(), shown.events.end(), "closed Working, please wait a moment.");
        },
        [this] { return busy.load(); },
        [this] { call("close"); },
        [this](std::function<void()> handler) {
          // The GUI thread and a dialog's worker may both post, so the list of threads is guarded
          // by the same mutex as the calls. Each handler gets a thread of its own, which
          // TearDown() joins.
          const std::lock_guard lock(m_mutex);
          io_threads.emplace_back(std::move(handler));
        },
    };
  }
  // The services are called from the GUI thread and from the workers of the wait dialogs, hence
  // the lock.
  void call(const std::string& name) {
    const std::lock_guard lock(m_mutex);
    calls.push_back(name);
  }
  // Returns a copy made under the lock, so a test can compare it while a worker still adds calls.
  std::vector<std::string> called() {
    const std::lock_guard lock(m_mutex);
    return calls;
  }

  // The assignment builds the new frame before it destroys an old one. A test that wants a second
  // frame therefore resets the first, so that two frames never receive the same signals. The
  // returned reference is valid until then.
  CMainFrame& make_frame() {
    frame = std::make_unique<CMainFrame>(windows, boxes, shown, services());
    // Set before Create(), so that no start can be missed.
    frame->on_started([this] { started = true; });
    frame->Create();
    return *frame;
  }

  // The start-up as the application hands it to the frame; the initialisation raises the begin and
  // the end through the I/O service, as zubal_init does.
  void start_up() {
    make_frame();
    services().post_to_io_service([] { sig_machine_init(); });
    // Delivers messages on this thread until the frame reports its start. `started` must be false
    // on entry, or the wait is over before the start-up has run.
    windows.run_until([this] { return started; });
  }

  // Refers to the renderer's record of the frame, not to a copy: a test that compares before and
  // after has to copy it. at() throws when nothing was rendered for the window.
  const frame_state& state() { return shown.frames.at(frame->window()); }

  // The window system and the presenter come before the renderer and the prompter, which are built
  // from them; the frame comes after all of these and is destroyed before them.
  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::unique_ptr<CMainFrame> frame;
  // Runs inside the probe_home service after the call is recorded; a test sets it to throw.
  std::function<void()> homing_failure;
  // How the initialisation raises its end, when not at once through the I/O service.
  std::function<void()> init_end;
  // The wait dialogs closed when the homing began, counted on the GUI thread.
  long closed_at_homing = -1;
  std::atomic<bool> busy{false};
  bool started = false;
  std::mutex m_mutex;
  std::vector<std::string> calls;
  std::vector<std::thread> io_threads;
};

// One level of a menu only, without the items below it. An entry without text keeps its place as
// an empty string, as in the Tools menu below.
std::vector<std::string> texts_of(const std::vector<menu_item>& items) {
  std::vector<std::string> texts;
  for (const menu_item& item : items) texts.push_back(item.text);
  return texts;
}

TEST_F(main_frame_test, the_start_up_initialises_builds_the_interface_and_homes_in_that_order) {
  start_up();
  EXPECT_EQ(called(), (std::vector<std::string>{"init", "make_normal", "before_homing", "probe_home"}));
  // Two wait dialogs, each with its message.
  std::vector<std::string> messages;
  // Dialogs without a page control are passed over; the order of the messages is the order in
  // which the renderer's collection gives its dialogs.
  for (const auto& [window, dialog] : shown.dialogs)
    if (dialog.controls.count(CHtmlWaitDlg::page_control))
      messages.push_back(dialog.controls.at(CHtmlWaitDlg::page_control).elements.at("info"));
  EXPECT_EQ(messages, (std::vector<std::string>{"Machine is initializing ...", "Machine is probing HOME position ..."}));
  EXPECT_TRUE(frame->interface_built());
  EXPECT_TRUE(frame->exists());

  // The indices below follow the menu just listed: 1 is Edit, 4 is Tools and 5 is Help.
  const frame_state& built = state();
  EXPECT_EQ(texts_of(built.menu), (std::vector<std::string>{"&File", "&Edit", "&Views", "&Session", "&Tools", "&Help"}));
  EXPECT_EQ(texts_of(built.menu[1].items), (std::vector<std::string>{"Connect Devices", "IO Conf", "Clear setting data"}));
  EXPECT_EQ(texts_of(built.menu[4].items), (std::vector<std::string>{"Action/Stop", "", "Home", "", "Probe"}));
  EXPECT_EQ(texts_of(built.menu[5].items), (std::vector<std::string>{"Mio Status ...", "About Progent/TX ..."}));
  // The same id is posted as a command in the test of the close.
  EXPECT_EQ(built.menu[0].items[1].id, id_app_exit);
  // ASSERT, as index 8 is read below.
  ASSERT_EQ(built.panes.size(), 9u);
  EXPECT_EQ(built.panes[1].width_chars, 27);
  EXPECT_EQ(built.panes[8].id, 6);
  ASSERT_TRUE(built.status_background);
  EXPECT_EQ(built.status_background->red, 180);
  std::vector<std::string> names;
  for (const view_state& view : built.views) names.push_back(view.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Information", "Settings", "Positioning", "Automatic", "Package Conversion",
                                             "Reports", "About"}));
  // About once, then Information: the title is written first by these two switches.
  ASSERT_EQ(shown.titles.size(), 3u);
  EXPECT_EQ(shown.titles[0], "Progent/TX");
  EXPECT_THAT(shown.titles[1], ::testing::HasSubstr(" - About ("));
  EXPECT_THAT(shown.titles[2], ::testing::HasSubstr(" - Information ("));
  EXPECT_EQ(built.active_view, 0u);
  EXPECT_TRUE(built.views[0].shown);
  EXPECT_FALSE(built.views[6].shown);
  // The current view holds the first pane id; a refused selection must leave it there.
  EXPECT_EQ(built.views[0].window_id, pane_first_id);
  EXPECT_TRUE(presenter.boxes().empty());
}

TEST_F(main_frame_test, the_page_views_show_their_embedded_pages_unless_their_key_names_an_address) {
  set_env("addon_export_reports", "http://10.0.0.9/reports.html");
  // Must come before the start-up, since the views take their addresses when the interface is
  // built.
  conf_init();
  start_up();
  std::vector<std::string> addresses;
  for (const view_state& view : state().views) addresses.push_back(view.address);
  // The three empty entries are Positioning, Automatic and Package Conversion, which are not page
  // views.
  EXPECT_EQ(addresses, (std::vector<std::string>{"http://127.0.0.1:8081/information.html",
                                                 "http://127.0.0.1:8081/settings_view.html", "", "", "",
                                                 "http://10.0.0.9/reports.html", "http://127.0.0.1:8081/help.html"}));
}

// The homing follows both the interface build and the end of the initialisation dialog, whichever
// comes last, and its dialog opens once the initialisation's has closed.
TEST_F(main_frame_test, a_build_while_the_initialisation_dialog_is_open_homes_after_the_dialog) {
  // Signals the end first and then holds the work until the interface is built, so the build falls
  // into the time the dialog is open. The wait has a limit of ten seconds, so that a missing build
  // fails the test instead of hanging it.
  init_end = [this] {
    services().post_to_io_service([] { sig_init_done(); });
    eventually([this] { return frame->interface_built(); }, std::chrono::seconds(10));
  };
  start_up();
  EXPECT_EQ(called(), (std::vector<std::string>{"init", "make_normal", "before_homing", "probe_home"}));
  // A homing begun from within the build would find 0 closed dialogs here.
  EXPECT_EQ(closed_at_homing, 1);
}

TEST_F(main_frame_test, a_build_after_the_initialisation_dialog_has_closed_homes_after_the_build) {
  // The reverse order: the work returns at once and the dialog can close, while the end signal
  // that leads to the build comes 300 ms later.
  init_end = [this] {
    services().post_to_io_service([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      sig_init_done();
    });
  };
  start_up();
  EXPECT_EQ(called(), (std::vector<std::string>{"init", "make_normal", "before_homing", "probe_home"}));
  EXPECT_EQ(closed_at_homing, 1);
}

TEST_F(main_frame_test, the_title_without_records_names_model_view_and_build) {
  start_up();
  // regex_match() compares the whole title. The model may be any text, and each of the three
  // missing records must appear as its own "N/A".
  EXPECT_TRUE(std::regex_match(state().title, std::regex(R"(^.+ - Information \(8\.1\.0\.0\) \[N/A\] \[N/A\] \[N/A\]$)")))
      << state().title;
}

TEST_F(main_frame_test, a_machine_error_before_the_build_is_kept_but_not_shown_and_after_it_is_shown) {
  std::vector<std::string> viewed;
  make_frame().set_machine_error_viewer([&](const botex& e) { viewed.push_back(botex_message(e)); });
  const botex error(BE_MOVE, info_of("first"), "run.cpp", 1);
  // Raised on another thread, as a running job would. The join before pump() makes sure that
  // whatever the signal posted is already in the queue.
  std::thread job([&] { sig_bnw_error(error); });
  job.join();
  windows.pump();
  EXPECT_TRUE(viewed.empty());
  // Kept although no viewer was called; ASSERT guards the dereference that follows.
  ASSERT_TRUE(frame->last_machine_error());
  EXPECT_EQ(botex_message(*frame->last_machine_error()), botex_message(error));

  frame.reset();
  // The second start-up waits for this flag again.
  started = false;
  start_up();
  std::vector<std::string> after;
  // The viewer belongs to the frame, so the new frame needs one of its own.
  frame->set_machine_error_viewer([&](const botex& e) { after.push_back(botex_message(e)); });
  std::thread later([&] { sig_bnw_error(botex(BE_MOVE, info_of("second"), "run.cpp", 2)); });
  later.join();
  windows.pump();
  // Compared with the message of a botex built from the same arguments, and as a whole list: the
  // first error must not be shown late.
  EXPECT_EQ(after, std::vector<std::string>{botex_message(botex(BE_MOVE, info_of("second"), "run.cpp", 2))});
}

TEST_F(main_frame_test, a_view_index_outside_the_table_and_messages_before_the_build_change_nothing) {
  make_frame();
  // The frame exists but has no views yet, so both the signals and the direct call must come to
  // nothing.
  sig_view_select(3);
  sig_view_refresh();
  windows.pump();
  EXPECT_TRUE(state().views.empty());
  EXPECT_EQ(shown.titles, std::vector<std::string>{"Progent/TX"});
  EXPECT_FALSE(frame->SelectView(0));

  frame.reset();
  start_up();
  // A copy on purpose, since state() itself would change along with the frame.
  const frame_state before = state();
  const std::size_t titles = shown.titles.size();
  // The seven views have the indices 0 to 6: 7 is the first one past the end, 99 is far beyond it
  // and -1 lies below. Each is tried through the signal and through the direct call.
  for (const int index : {99, 7, -1}) {
    sig_view_select(index);
    windows.pump();
    EXPECT_FALSE(frame->SelectView(index)) << index;
  }
  EXPECT_EQ(state().active_view, before.active_view);
  EXPECT_EQ(state().views[0].window_id, pane_first_id);
  // A refused selection does not even rewrite the title.
  EXPECT_EQ(shown.titles.size(), titles);
}

TEST_F(main_frame_test, the_api_selects_a_view_through_its_signal_and_a_record_change_rewrites_the_title) {
  start_up();
  // The signal comes from a thread that is not the GUI's; the selection is checked only after
  // pump() has delivered it here.
  std::thread api([] { sig_view_select(5); });
  api.join();
  windows.pump();
  EXPECT_EQ(state().active_view, 5u);
  EXPECT_THAT(state().title, ::testing::HasSubstr(" - Reports ("));
  const std::size_t titles = shown.titles.size();
  // Three signals, one new title each, hence the +3 below; the current view stays as it is.
  for (auto* signal : {&sig_job_changed, &sig_project_changed, &sig_session_changed}) (*signal)();
  windows.pump();
  EXPECT_EQ(shown.titles.size(), titles + 3);
  EXPECT_EQ(state().active_view, 5u);
}

TEST_F(main_frame_test, a_busy_change_disables_the_positioning_view_only_while_it_is_current) {
  start_up();
  sig_bnw_busy(true);
  windows.pump();
  EXPECT_TRUE(state().views[0].enabled) << "Information is current";
  // Index 2 is Positioning. The busy signal is raised again after the switch, because the first
  // one arrived while another view was current.
  frame->SelectView(2);
  sig_bnw_busy(true);
  windows.pump();
  EXPECT_FALSE(state().views[2].enabled);
  sig_bnw_busy(false);
  windows.pump();
  EXPECT_TRUE(state().views[2].enabled);
}

TEST_F(main_frame_test, the_windows_close_is_refused_while_busy_and_asks_otherwise) {
  start_up();
  // Read by the frame through its busy service; no busy signal is raised here.
  busy = true;
  windows.post(frame->window(), wm_close);
  windows.pump();
  EXPECT_TRUE(frame->exists());
  EXPECT_EQ(presenter.texts().back(), " | Machine is busy.");
  EXPECT_EQ(presenter.boxes().back().box.icon, box_icon::error);

  busy = false;
  // The answer is laid ready before the message is posted, as the box is answered while pump()
  // runs.
  presenter.answer_next(box_answer::no);
  // This time through the menu's exit command, which must lead to the same question as the
  // window's close.
  windows.post(frame->window(), wm_command, id_app_exit);
  windows.pump();
  windows.pump();
  EXPECT_TRUE(frame->exists());
  EXPECT_EQ(presenter.texts().back(), " | Really quit?");
  EXPECT_EQ(presenter.boxes().back().box.buttons, box_buttons::yes_no);
  EXPECT_EQ(called().back(), "probe_home") << "not closed";

  // Only the yes ends the frame, and the close service is then the last call.
  presenter.answer_next(box_answer::yes);
  windows.post(frame->window(), wm_close);
  windows.pump();
  EXPECT_FALSE(frame->exists());
  EXPECT_EQ(called().back(), "close");
}

TEST_F(main_frame_test, the_confirmed_close_skips_the_question_and_the_busy_refusal_and_then_no_bridge_posts) {
  start_up();
  // Busy on purpose: an ordinary close would be refused with a box, and the unchanged number of
  // boxes shows that this one was not.
  busy = true;
  const std::size_t boxes_before = presenter.boxes().size();
  windows.post(frame->window(), fm_close_confirmed);
  windows.pump();
  EXPECT_FALSE(frame->exists());
  EXPECT_EQ(presenter.boxes().size(), boxes_before);
  const std::size_t titles = shown.titles.size();
  // The frame's window is gone: a bridge still connected would show up as a further title or as a
  // second "probe_home" in the calls.
  sig_job_changed();
  sig_view_select(1);
  sig_probe_home();
  windows.pump();
  EXPECT_EQ(shown.titles.size(), titles);
  EXPECT_EQ(called(), (std::vector<std::string>{"init", "make_normal", "before_homing", "probe_home", "close"}))
      << "the program closes, and no second homing";
}

// A close signal while the initialisation's dialog is up: the work is told to stop and ends, the
// dialog closes itself, its worker is joined and nothing of the start follows.
TEST_F(main_frame_test, the_signals_close_over_the_initialisation_stops_its_work_closes_its_dialog_and_joins_its_worker) {
  std::atomic<bool> work_ended{false};
  // Keeps the initialisation's work running until the close service has been called, so the dialog
  // is still open when the close arrives. It raises no end signal, so no build can follow from it.
  init_end = [&] {
    eventually(
        [this] {
          const std::vector<std::string> so_far = called();
          return std::find(so_far.begin(), so_far.end(), "close") != so_far.end();
        },
        std::chrono::seconds(10));
    work_ended = true;
  };
  // The signal, as the application takes it, once the dialog is up.
  shown.on_dialog = [this](window_handle, const dialog_data&) {
    windows.dismiss_dialogs();
    windows.post(frame->window(), fm_close_confirmed);
  };
  make_frame();
  services().post_to_io_service([] { sig_machine_init(); });
  // start_up() cannot be used here: the start is never reported, so the test waits for the end of
  // the frame instead.
  windows.run_until([this] { return !frame->exists(); });
  EXPECT_TRUE(work_ended) << "joined before the frame's handler went on";
  // The two services run on different threads, so their order is left open, but each must be
  // called exactly once and nothing else.
  EXPECT_THAT(called(), ::testing::UnorderedElementsAre("init", "close")) << "no interface build, no homing";
  // A second closing would mean that the homing's dialog had been opened after all.
  EXPECT_EQ(std::count(shown.events.begin(), shown.events.end(), "closed Working, please wait a moment."), 1);
}

TEST_F(main_frame_test, a_homing_failure_is_shown_after_its_dialog_and_the_frame_serves_on) {
  // Thrown on the worker of the homing dialog; the box may appear only on the GUI side once that
  // dialog is done.
  homing_failure = [] { throw botex(BE_MOVE, info_of("Servo 0 alarm on!"), "head.cpp", 9); };
  // Returns although the homing fails: the frame reports its start all the same.
  start_up();
  EXPECT_TRUE(frame->exists());
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes()[0].box.caption, "Bot Exception caught.");
  EXPECT_THAT(presenter.boxes()[0].box.text, ::testing::HasSubstr("Servo 0 alarm on!"));
  // A selection that still takes effect shows that the frame goes on handling messages after the
  // failure.
  sig_view_select(3);
  windows.pump();
  EXPECT_EQ(state().active_view, 3u);
}

}  // namespace
