// The six page dialogs without a toolkit: their captions, sizes and pages, the override keys, and
// how the page's "ButtonOK" and "ButtonCancel", the caption's close and the program's close end them.
#include "store/config.h"
#include "test_env.h"
#include "ui/dialogs/page_dialog.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Keeps a window system, a recording renderer and one extra window, through which a test acts on a
// dialog while DoModal() still blocks the test's own thread.
class page_dialog_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model("tx50a");
    // A key set after this call needs another conf_init(), as in the override test.
    conf_init();
  }

  // Runs the dialog; `act` gets its window once it is shown, from the first message its modal loop
  // delivers.
  int run(page_dialog_kind kind, const std::function<void(window_handle)>& act) {
    CPageDialog dialog(windows, shown, kind);
    // Posted before DoModal(), which returns only once the dialog has ended: the message waits in
    // the queue until the modal loop delivers it, and `pending` is set by then.
    windows.post(operator_window, wm_user);
    // Holds the dialog by reference, which is good because DoModal() runs the action inside this
    // call; `act` is copied.
    pending = [&dialog, act] { act(dialog.window()); };
    return dialog.DoModal();
  }

  window_system windows;
  recording_renderer shown{windows};
  // Acts on the dialog from inside its modal loop, as the operator would.
  std::function<void()> pending;
  // Declared after `windows`, which its initialiser uses. std::exchange empties `pending` before
  // the action runs, so an action runs once and a further message to this window does nothing.
  window_handle operator_window = windows.create([this](const window_message&) {
    if (auto act = std::exchange(pending, {})) act();
  });
};

}  // namespace

TEST_F(page_dialog_test, each_dialog_has_its_caption_size_and_embedded_page) {
  struct row {
    page_dialog_kind kind;
    const char* caption;
    int width;
    int height;
    const char* address;
  };
  for (const row& r : {row{page_dialog_kind::session_info, "Session Information", 487, 293, "session.html"},
                       row{page_dialog_kind::job_info, "Job Information.", 469, 314, "job.html"},
                       row{page_dialog_kind::project_info, "Project Information.", 463, 273, "project.html"},
                       row{page_dialog_kind::machine_conf, "Machine I/O", 434, 349, "machine.html"},
                       row{page_dialog_kind::settings, "Settings", 603, 426, "settings.html"},
                       row{page_dialog_kind::auto_height_warning, "Warning!", 417, 223, "autoheight_warning.html"}}) {
    // The dialog is never run here: its data is complete after construction.
    CPageDialog dialog(windows, shown, r.kind);
    EXPECT_EQ(dialog.data().caption, r.caption);
    EXPECT_TRUE(dialog.data().page_buttons) << r.caption;
    EXPECT_EQ(dialog.data().size.width, r.width) << r.caption;
    EXPECT_EQ(dialog.data().size.height, r.height) << r.caption;
    // at() throws when the dialog has no page control, which fails the test instead of adding an
    // empty one.
    const control_state& page = dialog.data().controls.at(CPageDialog::page_control);
    EXPECT_EQ(page.kind, control_kind::page) << r.caption;
    EXPECT_EQ(page.address, std::string("http://127.0.0.1:8081/") + r.address) << r.caption;
  }
}

TEST_F(page_dialog_test, an_override_key_replaces_the_page_of_its_dialog_only) {
  const char* address = "http://127.0.0.1:9999/mine.html";
  // One address for all five keys, so that the loop below can compare every dialog with the same
  // value.
  for (const char* key : {"addon_export_session_info", "addon_export_job_info", "addon_export_project_info",
                          "addon_export_machine_conf", "addon_export_settings"})
    set_env(key, address);
  // SetUp() has already read the configuration without these keys; without this second call the
  // dialogs would keep their embedded pages.
  conf_init();
  for (const page_dialog_kind kind : {page_dialog_kind::session_info, page_dialog_kind::job_info,
                                      page_dialog_kind::project_info, page_dialog_kind::machine_conf,
                                      page_dialog_kind::settings})
    EXPECT_EQ(CPageDialog(windows, shown, kind).data().controls.at(CPageDialog::page_control).address, address);
  // The sixth dialog got no key above, so it must still show its embedded page.
  EXPECT_EQ(CPageDialog(windows, shown, page_dialog_kind::auto_height_warning).data().controls.at(CPageDialog::page_control).address,
            "http://127.0.0.1:8081/autoheight_warning.html");
}

TEST_F(page_dialog_test, the_pages_buttons_end_the_dialog_with_ok_or_cancel_and_the_caption_and_the_programs_close_with_cancel) {
  struct row {
    const char* what;
    unsigned code;
    int wparam;
    int result;
  };
  // The third row is the caption's close: it carries no command id and must give the same result
  // as the Cancel button.
  for (const row& r : {row{"ButtonOK", wm_command, id_ok, id_ok}, row{"ButtonCancel", wm_command, id_cancel, id_cancel},
                       row{"caption", wm_close, 0, id_cancel}}) {
    const int result = run(page_dialog_kind::auto_height_warning,
                           [&](window_handle dialog) { windows.post(dialog, r.code, r.wparam); });
    EXPECT_EQ(result, r.result) << r.what;
  }
  // Any other command leaves it open until one of them comes.
  const int result = run(page_dialog_kind::job_info, [&](window_handle dialog) {
    // Command 3 is delivered before OK; the result id_ok shows that the loop went on past it.
    windows.post(dialog, wm_command, 3);
    windows.post(dialog, wm_command, id_ok);
  });
  EXPECT_EQ(result, id_ok);
  EXPECT_EQ(shown.events.back(), "closed Job Information.");
  // The program's close, with OK on its way behind it: Cancel.
  const int closed = run(page_dialog_kind::settings, [&](window_handle dialog) {
    // The order matters: the dismissal comes first and the OK is already queued when the loop goes
    // on, so a late OK must not replace the Cancel.
    windows.dismiss_dialogs();
    windows.post(dialog, wm_command, id_ok);
  });
  EXPECT_EQ(closed, id_cancel) << "the close";
}

// Needs no fixture, as the override is passed as an argument instead of being read from the
// configuration.
TEST(page_address_test, an_override_wins_and_an_unknown_page_is_refused) {
  // An empty override stands for "none" and gives the embedded page of that id.
  EXPECT_EQ(page_address(221, ""), "http://127.0.0.1:8081/information.html");
  EXPECT_EQ(page_address(221, "http://x/y"), "http://x/y");
  EXPECT_THROW(embedded_page_address(999), std::invalid_argument);
  // ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(page_dialog_named("machine_conf"), nullptr);
  EXPECT_EQ(page_dialog_named("machine_conf")->kind, page_dialog_kind::machine_conf);
  // An unknown name gives a null pointer, whereas an unknown page id throws.
  EXPECT_EQ(page_dialog_named("nothing"), nullptr);
}
