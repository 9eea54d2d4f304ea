// The status panels of the run views on the simulated machine, without a toolkit: the tray's fill
// order and start cell, the start-cell dialog's checks, the socket, site and nozzle panels with
// their switches and journal rows, the tray panel's texts, recolouring and option box, the tape and
// tube panels' lamps and labels.
#include "base/paths.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_manual_tray.h"
#include "options/options.h"
#include "sim_machine.h"
#include "sqlite_file.h"
#include "ui/nozzle_panels.h"
#include "ui/site_panels.h"
#include "ui/status_panel.h"
#include "ui/tape_panels.h"
#include "ui/tray_panel.h"
#include "ui/tray_start_cell.h"
#include "ui/tube_panels.h"
#include "ui_fixture.h"

#include <boost/archive/text_oarchive.hpp>
#include <boost/format.hpp>
#include <boost/serialization/string.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

using cells = std::vector<std::pair<int, int>>;

// Cells are (row, column) pairs on a grid of 2 rows and 3 columns. "code/1" starts at (0, 2), goes
// down to (1, 2), then to the next column on the left at (0, 1).
TEST(tray_order_test, each_direction_walks_the_grid_in_its_order_and_starts_at_its_first_cell) {
  struct row {
    const char* code;
    cells order;
    std::pair<int, int> first;
  };
  const row rows[] = {
      {"code/1", {{0, 2}, {1, 2}, {0, 1}, {1, 1}, {0, 0}, {1, 0}}, {0, 2}},
      {"code/2", {{1, 2}, {0, 2}, {1, 1}, {0, 1}, {1, 0}, {0, 0}}, {1, 2}},
      {"code/3", {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}, {0, 0}},
      {"code/4", {{1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 2}, {0, 2}}, {1, 0}},
      {"code/5", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}, {0, 0}},
      {"code/6", {{0, 2}, {0, 1}, {0, 0}, {1, 2}, {1, 1}, {1, 0}}, {0, 2}},
      {"code/7", {{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}}, {1, 0}},
      {"code/8", {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}}, {1, 2}},
      {"Code/1", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}, {0, 0}},
  };
  // The start cell comes from a function of its own, so it is checked separately against the head
  // of the order. The last row shows that the code is case-sensitive: "Code/1" is not "code/1" and
  // walks like "code/5".
  for (const row& r : rows) {
    EXPECT_EQ(tray_order(r.code, 2, 3).cells, r.order) << r.code;
    EXPECT_EQ(tray_first_cell(r.code, 2, 3), r.first) << r.code;
  }
  // An unknown code falls back to rows from the top, each from the left. The 1 x 1 grid is enough
  // because just the wording is checked.
  EXPECT_EQ(tray_order("code/9", 1, 1).words, "from top to bottom, from left to right");
  EXPECT_EQ(tray_order("code/1", 1, 1).words, "from right to left, from top to bottom");
}

TEST(status_panel_texts_test, fixed_decimals_state_labels_and_socket_colours) {
  EXPECT_EQ(to_fixed_text(0, 1), "0.0");
  EXPECT_EQ(to_fixed_text(-12.345, 1), "-12.3");
  // No duration gives "Y"; a duration is written in microseconds, so 2500 ms becomes "2500000".
  EXPECT_EQ(tube_state_text(std::nullopt), "Y");
  EXPECT_EQ(tube_state_text(std::chrono::milliseconds(2500)), "2500000");
  EXPECT_EQ(tube_state_colour("Y"), (rgb_colour{0, 255, 0}));
  // The colour is chosen by exact match with "Y". Lower case, a trailing blank and any of these
  // numbers, even "0", give red.
  for (const char* red : {"y", "Y ", "0", "2500000"}) EXPECT_EQ(tube_state_colour(red), (rgb_colour{255, 0, 0})) << red;
  EXPECT_EQ(socket_fill(7), (rgb_colour{255, 0, 0}));
  // Colour 0 means no fill at all rather than a black or white one, so callers have to handle the
  // empty result. The lamp for tape colour 7 below is empty in the same way.
  EXPECT_EQ(socket_fill(0), std::nullopt);
  EXPECT_EQ(socket_title_colour(0), (rgb_colour{0, 0, 0}));
  EXPECT_EQ(socket_fill(9), (rgb_colour{255, 0, 255}));
  EXPECT_EQ(tapeout_colour_lamp(4), lamp_colour(lamp_bitmap::violet));
  EXPECT_EQ(tapeout_colour_lamp(0), lamp_colour(lamp_bitmap::red));
  EXPECT_EQ(tapeout_colour_lamp(7), std::nullopt);
}

class status_panels_test : public sim_machine_test {
protected:
  // Handling a message may post further ones, so it pumps until a round reports zero. It would not
  // return if a handler kept posting anew each time.
  void pump() {
    while (windows.pump() != 0) {}
  }
  // The new state of the box is posted ahead of the command, so it has arrived by the time the
  // command is handled.
  void tick(dialog_window& panel, int id, bool checked) {
    windows.post(panel.window(), wm_control_value, id, control_value{"", checked, -1});
    windows.post(panel.window(), wm_command, id);
    pump();
  }
  static std::string journal() {
    // Joins the rows of the event table into one string, each as event/type/from/info. Tests
    // compare the whole string, so an extra journal row fails them too. "from" is quoted because
    // it is an SQL keyword.
    return sqlite_scalar(path_work() / "sessions8.db",
                         "SELECT group_concat(event || '/' || type || '/' || \"from\" || '/' || info, ' ') FROM event;");
  }
  // Answers the start-cell dialog as it shows: the two edits, then the button.
  void answer_start_cell(std::string row, std::string col, std::vector<int> buttons) {
    // Must be called before the dialog opens, since DoModal does not return until the dialog is
    // closed. The texts and buttons are captured by value because the handler runs after this
    // function has returned. A later call replaces the earlier answer.
    shown.on_dialog = [this, row, col, buttons](window_handle dialog, const dialog_data& data) {
      // The renderer reports other dialogs here as well, so those with another caption are left
      // alone.
      if (data.caption != "First Tray Start Cell") return;
      windows.post(dialog, wm_control_value, CDlgTrayStartCell::row_control, control_value{row, false, -1});
      windows.post(dialog, wm_control_value, CDlgTrayStartCell::col_control, control_value{col, false, -1});
      for (const int button : buttons) windows.post(dialog, wm_command, button);
    };
  }

  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
};

TEST_F(status_panels_test, the_start_cell_dialog_accepts_0_to_100_keeps_open_on_others_and_cancel_keeps_the_presets) {
  struct row {
    std::string row_text, col_text;
    std::vector<int> buttons;
    int result;
    unsigned row, col;
    std::size_t boxes;
  };
  // 0 and 100 are both accepted, so the range includes its ends. For "101" and "-1" OK shows one
  // box and leaves the dialog open, which is why Cancel follows to end it.
  const row rows[] = {
      {"0", "100", {id_ok}, id_ok, 0, 100, 0},
      {"0", "101", {id_ok, id_cancel}, id_cancel, 3, 4, 1},
      {"-1", "0", {id_ok, id_cancel}, id_cancel, 3, 4, 1},
      {"7", "8", {id_cancel}, id_cancel, 3, 4, 0},
  };
  for (const row& r : rows) {
    // The presenter keeps its boxes across the rows, so each row counts from here.
    const std::size_t before = presenter.boxes().size();
    answer_start_cell(r.row_text, r.col_text, r.buttons);
    CDlgTrayStartCell dialog(windows, shown, boxes);
    dialog.row = 3;
    dialog.col = 4;
    EXPECT_EQ(dialog.DoModal(), r.result) << r.row_text << " " << r.col_text;
    // Nothing is taken over in part: with "0" and "101" the row text is valid by itself, yet the
    // row stays at the preset 3.
    EXPECT_EQ(dialog.row, r.row);
    EXPECT_EQ(dialog.col, r.col);
    EXPECT_EQ(presenter.boxes().size() - before, r.boxes);
  }
}

TEST_F(status_panels_test, a_socket_shows_its_counts_and_lamp_and_its_switch_journals_uses_and_clears_its_colour) {
  boot({});
  const auto site = zu_devices().at("A1");
  const auto socket = std::dynamic_pointer_cast<CSocket>(site->GetSlotMap().at("S1"));
  // Use, colour and hunger are set before the panel is built, because the lamp and title checks
  // read what it shows at creation, with no pump before them.
  socket->Use(true);
  socket->set_color(SLOT_COLOR_RED);
  socket->SetHunger(0);
  CDlgDeviceSocketInfo panel(windows, shown, boxes, false, socket);
  panel.CreatePanel(3);
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::counts_control).text, "0/0 [-1]");
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::lamp_control_id).colour, lamp_colour(lamp_bitmap::dark));
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::title_control).fill, (rgb_colour{255, 0, 0}));
  socket->update_result();
  pump();
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::code_control).text, "-1");

  // Switching off by hand does more than clear the use flag: it writes one journal row, makes the
  // hunger due and removes the colour, and the title loses its red fill.
  tick(panel, CDlgDeviceSocketInfo::on_box, false);
  EXPECT_EQ(journal(), "socket_off/socket/user/\"" + socket->node_name() + "\"");
  EXPECT_FALSE(socket->Used());
  EXPECT_EQ(socket->GetHunger(), CSocket::k_hunger_due);
  EXPECT_EQ(socket->get_color(), SLOT_COLOR_NONE);
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::title_control).fill, std::nullopt);
  EXPECT_FALSE(panel.control(CDlgDeviceSocketInfo::on_box).checked);
}

TEST_F(status_panels_test, the_sites_stand_two_a_column_and_their_lamp_follows_status_and_progress_marks) {
  boot({});
  const zu_device_map sites = zu_devices();
  CDlgDeviceInfoGroup group(windows, shown, boxes, sites);
  group.CreatePanel(3);
  ASSERT_EQ(group.panels().size(), sites.size());
  const pixel_point size = group.panels()[0]->pixel_size();
  EXPECT_EQ(size.x, 244);
  EXPECT_EQ(size.y, 171);
  // Panels fill a column from top to bottom before the next one starts. Number 3 has column 3 / 2
  // = 1 and row 3 % 2 = 1, so it stands at (244, 171).
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(group.panels()[i]->data().at.x, size.x * static_cast<int>(i / 2));
    EXPECT_EQ(group.panels()[i]->data().at.y, size.y * static_cast<int>(i % 2));
  }
  // An odd number of sites still takes a full last column: three sites need (3 + 1) / 2 = 2
  // columns, giving 2 * 244 - 4 = 484 pixels. The height is that of two panels, 2 * 171 = 342.
  EXPECT_EQ(group.pixel_size().x, static_cast<int>((sites.size() + 1) / 2) * 244 - 4);
  EXPECT_EQ(group.pixel_size().y, 342);

  CDlgDeviceInfo& first = *group.panels()[0];
  const auto site = sites.begin()->second;
  const auto lamp = [&] { return first.control(CDlgDeviceInfo::lamp_control_id).colour; };
  struct mark {
    std::string text;
    lamp_bitmap shown;
  };
  // The dots in the text of the refresh signal choose the lamp. The order matters, as ".." comes
  // last and leaves the lamp yellow for the check that follows.
  for (const mark& m : {mark{"...", lamp_bitmap::violet}, mark{"....", lamp_bitmap::cyan}, mark{".", lamp_bitmap::violet},
                        mark{"..", lamp_bitmap::yellow}}) {
    site->sig(make_sig(ZIO_SIG_REFRESH, 0, m.text));
    pump();
    EXPECT_EQ(lamp(), lamp_colour(m.shown)) << m.text;
  }
  // Five dots match none of the marks above, and the lamp still shows the yellow of "..".
  site->sig(make_sig(ZIO_SIG_REFRESH, 0, "....."));
  pump();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::yellow));
  // The site's workers announce each status they write.
  site->SetStatus(RUNNING);
  // SetStatus is followed by a refresh without text, and the lamp then shows the status instead of
  // a mark: blue for RUNNING, green for DONE.
  site->sig(make_sig(ZIO_SIG_REFRESH));
  pump();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::blue));
  site->SetStatus(DONE);
  site->sig(make_sig(ZIO_SIG_REFRESH));
  pump();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::green));

  // Hunger is set to 0 in each socket first, so the loop at the end shows that switching off the
  // site reaches all its sockets and not just the first.
  for (const auto& [name, slot] : site->GetSlotMap()) std::dynamic_pointer_cast<CSocket>(slot)->SetHunger(0);
  tick(first, CDlgDeviceInfo::on_box, false);
  EXPECT_EQ(journal(), "device_off/device/user/\"" + site->ZioName() + "\"");
  EXPECT_FALSE(site->Used());
  for (const auto& [name, slot] : site->GetSlotMap())
    EXPECT_EQ(std::dynamic_pointer_cast<CSocket>(slot)->GetHunger(), CSocket::k_hunger_due) << name;
}

TEST_F(status_panels_test, the_nozzles_stack_in_four_panel_heights_and_unused_codes_warn) {
  boot({});
  const zu_nozzle_list nozzles = zu_nozzles();
  ASSERT_FALSE(nozzles.empty());
  CDlgNozzleInfoGroup group(windows, shown, boxes, nozzles);
  group.CreatePanel(3);
  const int h = group.panels()[0]->pixel_size().y;
  // The height is four panels plus one pixel per nozzle, whatever the number of nozzles: with two
  // of them it is 4 * h + 2.
  EXPECT_EQ(group.pixel_size().y, 4 * h + static_cast<int>(nozzles.size()));
  EXPECT_EQ(group.panels()[1]->data().at.y, h);
  EXPECT_EQ(group.panels()[1]->control(CDlgNozzleInfo::title_control).text, "Nozzle ( Nozzle2 )");
  // Counted as a difference because booting may have logged such lines already. The four signals
  // are raised with no pump afterwards, so the warnings are logged during the signal call itself.
  const std::size_t before = machine->log_count("ignoring code:");
  for (const SLOT_SIG code : {SLOT_SIG_PAYLOAD, SLOT_SIG_RESULT, SLOT_SIG_STATUS, SLOT_SIG_COLOR}) nozzles[0]->sig(make_sig(code));
  EXPECT_EQ(machine->log_count("ignoring code:") - before, 4u);

  tick(*group.panels()[0], CDlgNozzleInfo::on_box, false);
  EXPECT_EQ(journal(), "nozzle_off/nozzle/user/\"Nozzle1\"");
  EXPECT_FALSE(nozzles[0]->Used());
  EXPECT_FALSE(group.panels()[0]->control(CDlgNozzleInfo::on_box).checked);
}

TEST_F(status_panels_test, the_tray_panel_shows_its_texts_recolours_by_the_cursors_and_follows_the_option) {
  boot({});
  const std::shared_ptr<CManualTray> tray = zu_tray();
  ASSERT_TRUE(tray);
  CDlgAutoTrayInfo panel(windows, shown, boxes, tray);
  panel.CreatePanel(3);
  pump();
  EXPECT_EQ(panel.control(CDlgAutoTrayInfo::caption_control).text,
            (boost::format("%1%[%2% x %3% : %4$0.1f]") % tray->ZioName() % tray->Row() % tray->Col() % tray->Angle()).str());
  EXPECT_EQ(panel.pixel_size().x, 300);
  // Fatal on purpose, as the test indexes into the grid further down.
  ASSERT_EQ(static_cast<int>(panel.grid().size()), tray->Row());
  // After a counter update the caption is built with another format: the angle no longer has its
  // fixed single decimal.
  tray->sig_counter_update();
  pump();
  EXPECT_EQ(panel.control(CDlgAutoTrayInfo::caption_control).text,
            (boost::format("%1%[%2% x %3% : %4%]") % tray->ZioName() % tray->Row() % tray->Col() % tray->Angle()).str());

  // A colour notice of one cell, an abnormal one and an unreadable one.
  const auto cell = tray->GetSlotMap().at("00:01");
  // The slot name is row:column, so "00:01" is the cell checked below as grid()[0][1].
  tray->sig_color_update(cell, 4);
  std::ostringstream abnormal;
  {
    // The payload is the slot name followed by the colour. The inner block destroys the archive
    // before the stream's text is read, so the output is complete.
    boost::archive::text_oarchive archive(abnormal);
    archive << std::string("00:01:2") << 3;
  }
  tray->sig(make_sig(ZIO_SIG_COLOR, 0, abnormal.str()));
  tray->sig(make_sig(ZIO_SIG_COLOR, 0, "garbage"));
  pump();
  // The state is still 4 after all three notices. The name with a third part was logged and its
  // colour 3 not applied to cell 00:01, and the unreadable text did no harm to the cell either.
  EXPECT_EQ(panel.grid()[0][1]->state, 4);
  EXPECT_EQ(machine->log_count("abnormal slot name: [00:01:2]"), 1u);

  // Cfg then Cancel changes nothing.
  const auto pick = tray->Get_Pick_Next();
  // The answer is in place before the button is posted, because the dialog opens and closes inside
  // the pump. Row and column 1 are typed in, so an unchanged pick cell shows that Cancel drops
  // them.
  answer_start_cell("1", "1", {id_cancel});
  windows.post(panel.window(), wm_command, CDlgAutoTrayInfo::cfg_button);
  pump();
  EXPECT_EQ(tray->Get_Pick_Next(), pick);

  // Tested in both directions: an option set elsewhere ticks the box after a pump, and clearing
  // the box writes the option back.
  option_automatic_clean_cut_set_value(true);
  pump();
  EXPECT_TRUE(panel.control(CDlgAutoTrayInfo::clean_cut_box).checked);
  tick(panel, CDlgAutoTrayInfo::clean_cut_box, false);
  EXPECT_FALSE(option_automatic_clean_cut_value());
}

}  // namespace
