// The status panels of the run views on the simulated machine, without a toolkit: the tray's fill
// order and start cell, the start-cell dialog's checks, the socket, site and nozzle panels with
// their switches and journal rows, the tray panel's texts, recolouring and option box, the tape and
// tube panels' lamps and labels, a site's run on the programmer-device simulator, and the boxes of
// panel commands whose machine call or journal row fails.
#include "api_client.h"
#include "base/botex.h"
#include "base/paths.h"
#include "machine/holder.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "options/options.h"
#include "sim_machine.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "sites/zu_device.h"
#include "store/running.h"
#include "store/settings.h"
#include "ui/run/nozzle_panels.h"
#include "ui/run/site_panels.h"
#include "ui/panels/status_panel.h"
#include "ui/run/tape_panels.h"
#include "ui/run/tray_panel.h"
#include "ui/dialogs/tray_start_cell.h"
#include "ui/run/tube_panels.h"
#include "ui_fixture.h"

#include <boost/archive/text_oarchive.hpp>
#include <boost/format.hpp>
#include <boost/serialization/string.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <sstream>

namespace {

using cells = std::vector<std::pair<int, int>>;

// The table uses a tray of 2 rows and 3 columns, and the pairs are (row, column). Sides of unequal
// length matter here: a walk that swapped rows and columns would not match the expected cells.
TEST(tray_order_test, each_direction_walks_the_grid_in_its_order_and_starts_at_its_first_cell) {
  struct row {
    const char* code;
    cells order;
    // This equals the first entry of order in each row of the table. It is stated again because
    // tray_first_cell is a call of its own, and the Cfg dialog's offered cell has to agree with
    // the walk that fills the tray.
    std::pair<int, int> first;
  };
  // Codes 1 to 4 go column by column, codes 5 to 8 row by row. With code/1 the walk takes column 2
  // from the top, (0,2) then (1,2), and goes on to column 1. The capitalised "Code/1" is not
  // recognised, since the match is case-sensitive, and gets the same walk as code/5.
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
  for (const row& r : rows) {
    EXPECT_EQ(tray_order(r.code, 2, 3).cells, r.order) << r.code;
    EXPECT_EQ(tray_first_cell(r.code, 2, 3), r.first) << r.code;
  }
  // An unknown code has words as well as a walk, those of the default row-by-row order. The words
  // name the slow axis first: code/1 steps its columns from right to left and runs down each one.
  // A tray of one cell is enough because the words depend on the code and not on the size.
  EXPECT_EQ(tray_order("code/9", 1, 1).words, "from top to bottom, from left to right");
  EXPECT_EQ(tray_order("code/1", 1, 1).words, "from right to left, from top to bottom");
}

TEST(status_panel_texts_test, fixed_decimals_state_labels_and_socket_colours) {
  EXPECT_EQ(to_fixed_text(0, 1), "0.0");
  EXPECT_EQ(to_fixed_text(-12.345, 1), "-12.3");
  EXPECT_EQ(tube_state_text(std::nullopt), "Y");
  // The blocked time is given in milliseconds and shown in microseconds: 2500 ms becomes 2500 *
  // 1000 = 2500000. No blocked time at all gives "Y".
  EXPECT_EQ(tube_state_text(std::chrono::milliseconds(2500)), "2500000");
  EXPECT_EQ(tube_state_colour("Y"), (rgb_colour{0, 255, 0}));
  // The colour is chosen from the exact text, so a lower-case "y" or a trailing blank already
  // counts as blocked and gives red.
  for (const char* red : {"y", "Y ", "0", "2500000"}) EXPECT_EQ(tube_state_colour(red), (rgb_colour{255, 0, 0})) << red;
  EXPECT_EQ(socket_fill(7), (rgb_colour{255, 0, 0}));
  // Code 0 means no fill for a socket title, while the tape-out lamp below turns the same code 0
  // into red. The two code tables must not be merged.
  EXPECT_EQ(socket_fill(0), std::nullopt);
  EXPECT_EQ(socket_title_colour(0), (rgb_colour{0, 0, 0}));
  EXPECT_EQ(socket_fill(9), (rgb_colour{255, 0, 255}));
  EXPECT_EQ(tapeout_colour_lamp(4), lamp_colour(lamp_bitmap::violet));
  EXPECT_EQ(tapeout_colour_lamp(0), lamp_colour(lamp_bitmap::red));
  // A code without a lamp yields nothing rather than a default colour, and the tape-out panel then
  // shows no image for that cell.
  EXPECT_EQ(tapeout_colour_lamp(7), std::nullopt);
}

class status_panels_test : public sim_machine_test {
protected:
  // Handling one message can post another, for example a command that raises a notice which in
  // turn queues a refresh. The loop therefore goes on until a pass handles nothing. Tests that
  // need to know that nothing was queued call windows.pump() directly and compare its count with
  // 0.
  void pump() {
    while (windows.pump() != 0) {}
  }
  // Plays a user's click on a check box. The new state of the box is posted first and the command
  // second, because the command's handler is to find the box already changed; in the other order
  // it would act on the old state.
  void tick(dialog_window& panel, int id, bool checked) {
    windows.post(panel.window(), wm_control_value, id, control_value{"", checked, -1});
    windows.post(panel.window(), wm_command, id);
    pump();
  }
  static std::string journal() {
    // Joins the whole event table into one string, each row as event/type/from/info with a blank
    // between rows. Comparing it with one expected row thus also proves that no further row was
    // written. The column from is quoted because it is an SQL keyword.
    return sqlite_scalar(path_work() / "sessions8.db",
                         "SELECT group_concat(event || '/' || type || '/' || \"from\" || '/' || info, ' ') FROM event;");
  }
  // Answers the start-cell dialog as it shows: the two edits, then the button.
  void answer_start_cell(std::string row, std::string col, std::vector<int> buttons) {
    // The hook must be in place before the dialog opens, since DoModal does not return until the
    // dialog is closed. It captures the texts and buttons by value because it runs after this
    // helper has returned. Setting it again replaces the previous answer.
    shown.on_dialog = [this, row, col, buttons](window_handle dialog, const dialog_data& data) {
      if (data.caption != "First Tray Start Cell") return;
      windows.post(dialog, wm_control_value, CDlgTrayStartCell::row_control, control_value{row, false, -1});
      windows.post(dialog, wm_control_value, CDlgTrayStartCell::col_control, control_value{col, false, -1});
      // The buttons are posted in turn, so {id_ok, id_cancel} means an OK that is refused,
      // followed by the Cancel that closes the dialog. Without that second button a refused OK
      // would leave DoModal waiting.
      for (const int button : buttons) windows.post(dialog, wm_command, button);
    };
  }

  // The lamp's colour, nothing when it shows no image.
  static std::optional<rgb_colour> lamp(const dialog_window& panel, int id) {
    const control_state& control = panel.control(id);
    // Separates a lamp that shows no image from one that shows the dark image: the first gives
    // nothing, the second gives the dark colour. Tests of empty cells and of absent cells rely on
    // the difference.
    return control.lit ? std::optional<rgb_colour>(control.colour) : std::nullopt;
  }
  // A new part with that result in the holder, in place of the one it held.
  static void load_part(CHolder& holder, int code) {
    // The old part is taken out first so that the holder is empty when the new one is loaded. Only
    // the id of the new part is handed over; the local object goes when this helper returns.
    if (holder.GetPayload()) holder.Unload();
    const auto part = std::make_shared<CParcel>();
    part->set_status_code(code);
    holder.Load(part->id());
  }

  // The panels' one-second ticks come when the test turns the clock.
  manual_clock clock;
  // The order of these members matters: the window system is built on the clock, and the renderer
  // and the prompter on the window system. They are built from top to bottom and destroyed in
  // reverse, so none outlives what it refers to.
  window_system windows{clock};
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
};

// Throws a machine error from inside the notices of an object while armed, as a failing observer of
// the object would: the panel's call that raised the notice fails with it.
template <typename SIG>
class failing_observer {
public:
  // The slot captures this, so the observer must stay where it was built; the scoped connection,
  // which cannot be copied, also keeps the observer from being copied. An exception thrown in a
  // slot leaves the signal's call and reaches whoever raised the notice.
  failing_observer(CBackEnd<SIG>& object, SIG code)
      : m_connection(object.sig.connect([this, code](const sig_s<SIG>& notice) {
          if (armed && notice.code == code) BOT_THROW(BE_GENERIC, "observer failed");
        })) {}
  // Declared before the connection, so it has its value before the slot can run and is still there
  // while the connection is being cut.
  bool armed = true;

private:
  boost::signals2::scoped_connection m_connection;
};

TEST_F(status_panels_test, the_start_cell_dialog_accepts_0_to_100_keeps_open_on_others_and_cancel_keeps_the_presets) {
  struct row {
    std::string row_text, col_text;
    std::vector<int> buttons;
    int result;
    unsigned row, col;
    std::size_t boxes;
  };
  // Both ends of the range are accepted, as the row 0 and column 100 show. 101 and -1 each bring
  // one box and leave the dialog open for the Cancel that follows. The last row types valid
  // numbers and cancels: no box, and the typed 7 and 8 are dropped in favour of the presets 3 and
  // 4.
  const row rows[] = {
      {"0", "100", {id_ok}, id_ok, 0, 100, 0},
      {"0", "101", {id_ok, id_cancel}, id_cancel, 3, 4, 1},
      {"-1", "0", {id_ok, id_cancel}, id_cancel, 3, 4, 1},
      {"7", "8", {id_cancel}, id_cancel, 3, 4, 0},
  };
  for (const row& r : rows) {
    // The presenter collects its boxes over all rows of the table, so each row counts only the
    // ones added since it began.
    const std::size_t before = presenter.boxes().size();
    answer_start_cell(r.row_text, r.col_text, r.buttons);
    CDlgTrayStartCell dialog(windows, shown, boxes);
    // The two fields carry values both ways: the presets go in before DoModal and the accepted
    // cell is read from them afterwards. After a Cancel they still hold 3 and 4.
    dialog.row = 3;
    dialog.col = 4;
    EXPECT_EQ(dialog.DoModal(), r.result) << r.row_text << " " << r.col_text;
    EXPECT_EQ(dialog.row, r.row);
    EXPECT_EQ(dialog.col, r.col);
    EXPECT_EQ(presenter.boxes().size() - before, r.boxes);
  }
}

TEST_F(status_panels_test, a_socket_shows_its_counts_and_lamp_and_its_switch_journals_uses_and_clears_its_colour) {
  boot({});
  const auto site = zu_devices().at("A1");
  const auto socket = std::dynamic_pointer_cast<CSocket>(site->GetSlotMap().at("S1"));
  // The socket is given a state that the switch has to change: used, coloured red, and a hunger
  // other than k_hunger_due. Otherwise the checks after the switch would pass without it doing
  // anything.
  socket->Use(true);
  socket->set_color(SLOT_COLOR_RED);
  socket->SetHunger(0);
  CDlgDeviceSocketInfo panel(windows, shown, boxes, false, socket);
  panel.CreatePanel(3);
  // The text is passes/total [embedded value of the part]. Nothing has been counted yet and no
  // part is loaded, hence two zeros and -1.
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::counts_control).text, "0/0 [-1]");
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::lamp_control_id).colour, lamp_colour(lamp_bitmap::dark));
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::title_control).fill, (rgb_colour{255, 0, 0}));
  socket->update_result();
  pump();
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::code_control).text, "-1");
  load_part(*socket, -1);
  // One failing result makes the run of failures 1. The assertion below makes sure of it, so that
  // the 0 expected after the switch is known to be a reset.
  socket->parcel_inside(3);
  ASSERT_EQ(socket->GetFailInRow(), 1);

  tick(panel, CDlgDeviceSocketInfo::on_box, false);
  EXPECT_EQ(journal(), "socket_off/socket/user/\"" + socket->node_name() + "\"");
  EXPECT_FALSE(socket->Used());
  EXPECT_EQ(socket->GetFailInRow(), 0);
  EXPECT_EQ(socket->GetHunger(), CSocket::k_hunger_due);
  EXPECT_EQ(socket->get_color(), SLOT_COLOR_NONE);
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::title_control).fill, std::nullopt);
  EXPECT_FALSE(panel.control(CDlgDeviceSocketInfo::on_box).checked);
}

// The panels fill the group column by column, two in each. Panel 3, for example, stands in column
// 3 / 2 = 1 and row 3 % 2 = 1, that is at x 244 and y 171.
TEST_F(status_panels_test, the_sites_stand_two_a_column_and_their_lamp_follows_status_and_progress_marks) {
  boot({});
  const zu_device_map sites = zu_devices();
  CDlgDeviceInfoGroup group(windows, shown, boxes, sites);
  group.CreatePanel(3);
  ASSERT_EQ(group.panels().size(), sites.size());
  const pixel_point size = group.panels()[0]->pixel_size();
  EXPECT_EQ(size.x, 244);
  EXPECT_EQ(size.y, 171);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(group.panels()[i]->data().at.x, size.x * static_cast<int>(i / 2));
    EXPECT_EQ(group.panels()[i]->data().at.y, size.y * static_cast<int>(i % 2));
  }
  // An odd number of sites still takes a whole last column, therefore the rounding up: 3 sites
  // need (3 + 1) / 2 = 2 columns, which gives 2 * 244 - 4 = 484. The height is two panels, 2 * 171
  // = 342.
  EXPECT_EQ(group.pixel_size().x, static_cast<int>((sites.size() + 1) / 2) * 244 - 4);
  EXPECT_EQ(group.pixel_size().y, 342);

  CDlgDeviceInfo& first = *group.panels()[0];
  const auto site = sites.begin()->second;
  const auto lamp = [&] { return first.control(CDlgDeviceInfo::lamp_control_id).colour; };
  struct mark {
    std::string text;
    lamp_bitmap shown;
  };
  // A refresh notice can carry a progress mark as its text. "..." and "." share a colour, so they
  // are kept apart in the list: the lamp goes violet, cyan, violet, yellow, and every step has to
  // change it.
  for (const mark& m : {mark{"...", lamp_bitmap::violet}, mark{"....", lamp_bitmap::cyan}, mark{".", lamp_bitmap::violet},
                        mark{"..", lamp_bitmap::yellow}}) {
    site->sig(make_sig(ZIO_SIG_REFRESH, 0, m.text));
    pump();
    EXPECT_EQ(lamp(), lamp_colour(m.shown)) << m.text;
  }
  // Five dots are not a known mark, so the lamp stays yellow as the two dots before left it.
  site->sig(make_sig(ZIO_SIG_REFRESH, 0, "....."));
  pump();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::yellow));
  // The site's workers announce each status they write.
  site->SetStatus(RUNNING);
  site->sig(make_sig(ZIO_SIG_REFRESH));
  pump();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::blue));
  site->SetStatus(DONE);
  site->sig(make_sig(ZIO_SIG_REFRESH));
  pump();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::green));

  // Clears the hunger of every socket of the site, so that the loop after the switch can tell that
  // switching off the site reaches all of them and not just the site's own flag.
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
  // The height of the group is always taken as four panels plus one pixel for each nozzle,
  // whatever the number of nozzles: two of them would give 4 * h + 2. The panels themselves follow
  // each other at steps of h.
  EXPECT_EQ(group.pixel_size().y, 4 * h + static_cast<int>(nozzles.size()));
  EXPECT_EQ(group.panels()[1]->data().at.y, h);
  EXPECT_EQ(group.panels()[1]->control(CDlgNozzleInfo::title_control).text, "Nozzle ( Nozzle2 )");
  const std::size_t before = machine->log_count("ignoring code:");
  // None of these four codes is of use to a nozzle panel, and each leaves one record. The count is
  // read without pumping, so the record has to be written while the notice is being raised and not
  // by a queued message.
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
  // The caption is built in two ways. When the panel is created the angle has one fixed decimal;
  // after a counter notice it is formatted without a fixed precision, as the second check expects.
  // The two strings are deliberately not the same format.
  EXPECT_EQ(panel.control(CDlgAutoTrayInfo::caption_control).text,
            (boost::format("%1%[%2% x %3% : %4$0.1f]") % tray->ZioName() % tray->Row() % tray->Col() % tray->Angle()).str());
  EXPECT_EQ(panel.pixel_size().x, 300);
  ASSERT_EQ(static_cast<int>(panel.grid().size()), tray->Row());
  tray->sig_counter_update();
  pump();
  EXPECT_EQ(panel.control(CDlgAutoTrayInfo::caption_control).text,
            (boost::format("%1%[%2% x %3% : %4%]") % tray->ZioName() % tray->Row() % tray->Col() % tray->Angle()).str());

  // A colour notice of one cell, an abnormal one and an unreadable one.
  const auto cell = tray->GetSlotMap().at("00:01");
  // The cell "00:01" is row 0, column 1, and so appears at grid()[0][1] with the state 4 carried
  // by the notice.
  tray->sig_color_update(cell, 4);
  std::ostringstream abnormal;
  {
    // A colour notice carries a Boost text archive holding the cell's name and then the code. The
    // archive lives in a block of its own so that it is closed before the stream is read.
    boost::archive::text_oarchive archive(abnormal);
    archive << std::string("00:01:2") << 3;
  }
  // Neither of these notices may disturb the panel. The name with three parts is recorded as
  // abnormal, and the second text is no archive at all. The cell still has state 4 afterwards, not
  // the 3 sent along with the abnormal name.
  tray->sig(make_sig(ZIO_SIG_COLOR, 0, abnormal.str()));
  tray->sig(make_sig(ZIO_SIG_COLOR, 0, "garbage"));
  pump();
  EXPECT_EQ(panel.grid()[0][1]->state, 4);
  EXPECT_EQ(machine->log_count("abnormal slot name: [00:01:2]"), 1u);

  // Cfg then Cancel changes nothing.
  const auto pick = tray->Get_Pick_Next();
  answer_start_cell("1", "1", {id_cancel});
  windows.post(panel.window(), wm_command, CDlgAutoTrayInfo::cfg_button);
  pump();
  EXPECT_EQ(tray->Get_Pick_Next(), pick);

  // The option and the box follow each other both ways. Here the option is set from outside and
  // the box has to show it; the click below then has to write the option.
  option_automatic_clean_cut_set_value(true);
  pump();
  EXPECT_TRUE(panel.control(CDlgAutoTrayInfo::clean_cut_box).checked);
  tick(panel, CDlgAutoTrayInfo::clean_cut_box, false);
  EXPECT_FALSE(option_automatic_clean_cut_value());
}

TEST_F(status_panels_test, the_tape_in_panel_names_its_feeder_journals_engaged_and_lights_its_lamps) {
  boot({"tx50a", "TapeIn-to-TapeOut", {}, {}});
  const std::shared_ptr<CTapeIn> tape = zu_reelin1();
  ASSERT_TRUE(tape);
  // The feeder is switched off before the panel is made, so the box starts unchecked and the first
  // click is a real change that is journalled.
  tape->Use(false);
  CDlgTapeInInfo panel(windows, shown, boxes, tape);
  panel.CreatePanel(3);
  pump();
  EXPECT_EQ(panel.control(CDlgTapeInInfo::title_control).text, "TapeIn1/ele [0.0]");
  EXPECT_EQ(panel.control(CDlgTapeInInfo::count_control).text, std::to_string(tape->Taken()));
  EXPECT_EQ(panel.control(CDlgTapeInInfo::capacity_control).text, "unlimited");
  EXPECT_TRUE(panel.control(CDlgTapeInInfo::engaged_box).enabled);
  EXPECT_FALSE(panel.control(CDlgTapeInInfo::engaged_box).checked);
  // An empty cell shows the dark image, whereas the step lamp shows no image at all until the
  // first step notice arrives.
  EXPECT_EQ(lamp(panel, CDlgTapeInInfo::cell_lamp), lamp_colour(lamp_bitmap::dark));
  EXPECT_EQ(lamp(panel, CDlgTapeInInfo::step_lamp), std::nullopt) << "no step seen yet";

  tick(panel, CDlgTapeInInfo::engaged_box, true);
  EXPECT_TRUE(tape->Used());
  tick(panel, CDlgTapeInInfo::engaged_box, false);
  EXPECT_FALSE(tape->Used());
  EXPECT_EQ(journal(), "tapein_on/tapein/user/\"" + tape->ZioName() + "\" tapein_off/tapein/user/\"" + tape->ZioName() + "\"");

  // The cell's lamp follows the part it holds, re-read at each slot notice.
  const auto cell = tape->GetSlotMap().at("Cell1");
  // The colour comes from the result of the part: -1 is cyan, 0 green, and a failure code such as
  // 3 red.
  const std::pair<int, lamp_bitmap> parts[] = {
      {-1, lamp_bitmap::cyan}, {0, lamp_bitmap::green}, {3, lamp_bitmap::red}};
  for (const auto& [code, shown_lamp] : parts) {
    load_part(*cell, code);
    tape->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell1"));
    pump();
    EXPECT_EQ(lamp(panel, CDlgTapeInInfo::cell_lamp), lamp_colour(shown_lamp)) << code;
  }
  cell->Unload();
  tape->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell1"));
  pump();
  EXPECT_EQ(lamp(panel, CDlgTapeInInfo::cell_lamp), lamp_colour(lamp_bitmap::dark));

  // The first step notice lights the step lamp; later ones leave it so.
  for (const ZIO_SIG step : {ZIO_SIG_STEP_END, ZIO_SIG_STEP_BEGIN, ZIO_SIG_STEP_END}) {
    // The list starts with the end of a step, so it also shows that either step notice can light
    // the lamp first.
    tape->sig(make_sig(step));
    pump();
    EXPECT_EQ(lamp(panel, CDlgTapeInInfo::step_lamp), lamp_colour(lamp_bitmap::cyan));
  }

  // A reset writes its one record and refreshes nothing.
  const std::size_t failed = machine->log_count("check 0 failed. ");
  tape->sig(make_sig(ZIO_SIG_RESET));
  // The queue was emptied by the loop above, so 0 here proves that the reset posted nothing. The
  // record is written during the notice itself.
  EXPECT_EQ(windows.pump(), 0u);
  EXPECT_EQ(machine->log_count("check 0 failed. ") - failed, 1u);
}

TEST_F(status_panels_test, on_tx20_the_tape_in_panel_keeps_its_feeder_engaged) {
  boot({"tx20", "TapeIn-to-TapeOut", {}, {}});
  const std::shared_ptr<CTapeIn> tape = zu_reelin1();
  ASSERT_TRUE(tape);
  // Switched off on purpose before the panel exists: creating the panel must engage the feeder
  // again. The box is then checked and disabled, and no message needs to be pumped for it.
  tape->Use(false);
  CDlgTapeInInfo panel(windows, shown, boxes, tape);
  panel.CreatePanel(3);
  EXPECT_FALSE(panel.control(CDlgTapeInInfo::engaged_box).enabled);
  EXPECT_TRUE(panel.control(CDlgTapeInInfo::engaged_box).checked);
  EXPECT_TRUE(tape->Used());
}

TEST_F(status_panels_test, the_tape_out_panel_names_a_disabled_feeder_and_lights_its_cells_by_part_and_colour) {
  // The pick angle of 90 appears in the title with two decimals, as 90.00. The cell count of 2
  // gives the first two lamps the dark image and leaves the other two without one.
  boot({"tx50a", "TapeIn-to-TapeOut", {}, {{"io_pick_angle", "90"}, {"io_reelout_cell_number", "2"}}});
  const std::shared_ptr<CTapeOut> tape = zu_reelout();
  ASSERT_TRUE(tape);
  tape->Use(false);
  CDlgTapeOutInfo panel(windows, shown, tape);
  panel.CreatePanel(3);
  pump();
  EXPECT_EQ(panel.control(CDlgTapeOutInfo::title_control).text, tape->ZioName() + " [90.00][Disabled]");
  EXPECT_EQ(panel.control(CDlgTapeOutInfo::capacity_control).text, "unlimited");
  // Two cells light two lamps.
  EXPECT_EQ(lamp(panel, 1192), lamp_colour(lamp_bitmap::dark));
  EXPECT_EQ(lamp(panel, 1193), lamp_colour(lamp_bitmap::dark));
  EXPECT_EQ(lamp(panel, 1194), std::nullopt);
  EXPECT_EQ(lamp(panel, 1195), std::nullopt);

  // The colour the run gives a cell, by its code.
  const auto colour_of_cell3 = [&](int code) {
    std::ostringstream notice;
    {
      boost::archive::text_oarchive archive(notice);
      archive << std::string("Cell3") << code;
    }
    tape->sig(make_sig(ZIO_SIG_COLOR, 0, notice.str()));
    pump();
    return lamp(panel, 1194);
  };
  EXPECT_EQ(colour_of_cell3(4), lamp_colour(lamp_bitmap::violet));
  EXPECT_EQ(colour_of_cell3(0), lamp_colour(lamp_bitmap::red));
  // Code 7 has no lamp colour, so the image shown for the code before is taken away again instead
  // of being kept.
  EXPECT_EQ(colour_of_cell3(7), std::nullopt);

  // A part placed into a cell, and a name without a lamp.
  load_part(*tape->GetSlotMap().at("Cell2"), 0);
  tape->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell2"));
  const std::size_t no_lamp = machine->log_count("check obj failed. ");
  // A name without a lamp leaves one record and must not stop the message for Cell2 queued before
  // it, whose lamp is checked after the same pump.
  tape->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell9"));
  pump();
  EXPECT_EQ(lamp(panel, 1193), lamp_colour(lamp_bitmap::green));
  EXPECT_EQ(machine->log_count("check obj failed. ") - no_lamp, 1u);

  // A reset refreshes the counter only; a step lights the step lamp.
  tape->Set_Count(5);
  tape->sig(make_sig(ZIO_SIG_RESET));
  tape->sig(make_sig(ZIO_SIG_STEP_BEGIN));
  pump();
  EXPECT_EQ(panel.control(CDlgTapeOutInfo::count_control).text, std::to_string(tape->Occupied()));
  EXPECT_EQ(lamp(panel, 1193), lamp_colour(lamp_bitmap::green));
  EXPECT_EQ(lamp(panel, CDlgTapeOutInfo::step_lamp), lamp_colour(lamp_bitmap::cyan));
}

TEST_F(status_panels_test, the_tube_in_panel_shows_its_cells_blocked_times_and_a_click_releases_one) {
  boot({"tx50a", "TubeIn-to-TubeOut", {}, {{"io_tubein_cell_number", "3"}}});
  const std::shared_ptr<CTubeIn> tube = zu_tubein();
  ASSERT_TRUE(tube);
  CDlgTubeInInfo panel(windows, shown, boxes, tube);
  panel.CreatePanel(3);
  pump();
  EXPECT_EQ(panel.control(tube_panel<CTubeIn>::title_control).text, "TubeIn1 [0.00]");
  // The table lists more cells than the three configured. The controls of the others are hidden,
  // but their labels still hold the initial "0". That "0" is red by the rule that only "Y" is
  // green.
  for (std::size_t i = 0; i < tube_cell_table.size(); ++i) {
    const tube_cell_row& row = tube_cell_table[i];
    EXPECT_EQ(panel.control(row.counter).shown, i < 3) << row.name;
    EXPECT_EQ(panel.control(row.check).shown, i < 3) << row.name;
    EXPECT_EQ(panel.control(tubein_labels[i]).text, "0") << row.name << " before the first tick";
    EXPECT_EQ(panel.control(tubein_labels[i]).text_colour, (rgb_colour{255, 0, 0})) << row.name;
  }
  const auto label = [&](std::size_t cell) -> const control_state& { return panel.control(tubein_labels[cell]); };
  const auto next_tick = [&] {
    // The labels are refreshed by the panel's timer, which runs on the manual clock. Advancing it
    // by a full second makes one tick due, and the pump delivers it.
    clock.advance(std::chrono::milliseconds(1000));
    pump();
  };

  // Cell2 blocked: its label counts microseconds in red; the others are free, the absent ones keep "0".
  tube->Pick_Skip(tube->GetSlotMap().at("Cell2"));
  next_tick();
  EXPECT_EQ(label(0).text, "Y");
  EXPECT_EQ(label(0).text_colour, (rgb_colour{0, 255, 0}));
  // Only digits are asked for and not an exact number, because the blocked time shown depends on
  // how long the test takes.
  EXPECT_TRUE(std::all_of(label(1).text.begin(), label(1).text.end(), ::isdigit)) << label(1).text;
  EXPECT_EQ(label(1).text_colour, (rgb_colour{255, 0, 0}));
  EXPECT_EQ(label(3).text, "0");
  // A click releases it; the label turns at the next tick.
  windows.post(panel.window(), wm_command, tubein_labels[1]);
  pump();
  // The machine has released the cell as soon as the click is handled, so this holds before the
  // tick that turns the label to "Y".
  EXPECT_EQ(tube->time_since_blocked("Cell2"), std::nullopt);
  next_tick();
  EXPECT_EQ(label(1).text, "Y");
  EXPECT_EQ(label(1).text_colour, (rgb_colour{0, 255, 0}));

  // Unchecking "3" stores Cell3 unused; the refresh that follows shows it so.
  tick(panel, 1222, false);
  EXPECT_FALSE(tube->GetSlotMap().at("Cell3")->Used());
  EXPECT_FALSE(panel.control(1222).checked);
  tick(panel, 1222, true);
  EXPECT_TRUE(tube->GetSlotMap().at("Cell3")->Used());
  EXPECT_TRUE(panel.control(1222).checked);

  // A reset forgets the blocks: every label of a cell "Y" at the next tick.
  tube->Pick_Skip(tube->GetSlotMap().at("Cell1"));
  tube->Pick_Skip(tube->GetSlotMap().at("Cell3"));
  // This tick lets the labels take up the new blocks before the reset, so that "Y" after the next
  // tick is a change and not a leftover.
  next_tick();
  tube->Reset();
  next_tick();
  for (std::size_t cell = 0; cell < 3; ++cell) EXPECT_EQ(label(cell).text, "Y") << cell;

  // A colour notice changes nothing and logs nothing; codes 3 and 6 a record each.
  const std::size_t failed = machine->log_count("check 0 failed. ");
  // The tube-in panel passes over a colour notice silently, while the tube-out panel records it.
  // The pump count of 0 shows that no refresh was queued. The two codes below add one record each,
  // hence the 2.
  tube->sig(make_sig(ZIO_SIG_COLOR, 0, ""));
  EXPECT_EQ(windows.pump(), 0u);
  tube->sig(make_sig(static_cast<ZIO_SIG>(3), 0, ""));
  tube->sig(make_sig(ZIO_SIG_STEP_BEGIN, 0, ""));
  EXPECT_EQ(windows.pump(), 0u);
  EXPECT_EQ(machine->log_count("check 0 failed. ") - failed, 2u);
}

TEST_F(status_panels_test, the_tube_out_panel_lights_each_notified_cell_and_a_reset_refreshes_all_but_the_counters) {
  boot({"tx50a", "TubeIn-to-TubeOut", {}, {{"io_tubeout_cell_number", "2"}}});
  const std::shared_ptr<CTubeOut> tube = zu_tubeout();
  ASSERT_TRUE(tube);
  CDlgTubeOutInfo panel(windows, shown, boxes, tube);
  panel.CreatePanel(3);
  pump();
  EXPECT_EQ(panel.control(tube_panel<CTubeOut>::title_control).text, "TubeOut1 [0.00]");
  for (std::size_t i = 0; i < tube_cell_table.size(); ++i) {
    const tube_cell_row& row = tube_cell_table[i];
    EXPECT_EQ(panel.control(tubeout_lamps[i]).shown, i < 2) << row.name;
    EXPECT_EQ(panel.control(row.counter).shown, i < 2) << row.name;
    EXPECT_EQ(panel.control(row.check).shown, i < 2) << row.name;
  }
  EXPECT_EQ(lamp(panel, tubeout_lamps[0]), lamp_colour(lamp_bitmap::dark));

  // Two cells notified back to back: each message carries its own cell, both lamps follow.
  load_part(*tube->GetSlotMap().at("Cell1"), 0);
  load_part(*tube->GetSlotMap().at("Cell2"), 5);
  tube->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell1"));
  tube->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell2"));
  pump();
  EXPECT_EQ(lamp(panel, tubeout_lamps[0]), lamp_colour(lamp_bitmap::green));
  EXPECT_EQ(lamp(panel, tubeout_lamps[1]), lamp_colour(lamp_bitmap::red));
  load_part(*tube->GetSlotMap().at("Cell1"), -1);
  tube->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell1"));
  // Cell9 has no lamp here. Its notice is queued right after the one for Cell1, whose lamp must
  // turn cyan all the same.
  tube->sig(make_sig(ZIO_SIG_SLOT, 0, "Cell9"));
  pump();
  EXPECT_EQ(lamp(panel, tubeout_lamps[0]), lamp_colour(lamp_bitmap::cyan));

  // A reset refreshes title, count, lamps and checks, not the cell counters: they follow the next
  // counter notice.
  EXPECT_EQ(panel.control(tube_cell_table[0].counter).text, "0");
  // The state is changed behind the panel: the part is taken out, and the use flag and the count
  // are written straight to the stores. The checks after the reset then show what the reset reads
  // afresh: the lamp and the check box follow, while the cell counter keeps "0" until the counter
  // notice brings 7.
  tube->GetSlotMap().at("Cell2")->Unload();
  settings_set_int64(tube->GetSlotMap().at("Cell1")->node_name() + ".Used", 0);
  running_set_int64(tube->ZioTag() + ".Cell1.count", 7);
  tube->sig(make_sig(ZIO_SIG_RESET));
  pump();
  EXPECT_EQ(lamp(panel, tubeout_lamps[1]), lamp_colour(lamp_bitmap::dark));
  EXPECT_FALSE(panel.control(tube_cell_table[0].check).checked);
  EXPECT_EQ(panel.control(tube_cell_table[0].counter).text, "0");
  tube->sig(make_sig(ZIO_SIG_COUNTER));
  pump();
  EXPECT_EQ(panel.control(tube_cell_table[0].counter).text, "7");

  // Colour and code 3 notices: a record each, nothing changes.
  const std::size_t failed = machine->log_count("check 0 failed. ");
  tube->sig(make_sig(ZIO_SIG_COLOR, 0, ""));
  tube->sig(make_sig(static_cast<ZIO_SIG>(3), 0, ""));
  EXPECT_EQ(windows.pump(), 0u);
  EXPECT_EQ(machine->log_count("check 0 failed. ") - failed, 2u);
}

TEST_F(status_panels_test, a_failing_cell_check_release_cfg_or_no_ex_shows_its_box_and_the_panel_lives_on) {
  boot({"tx50a", "TubeIn-to-Tray", {}, {}});
  const std::shared_ptr<CTubeIn> tube = zu_tubein();
  ASSERT_TRUE(tube);
  CDlgTubeInInfo tube_panel_in(windows, shown, boxes, tube);
  tube_panel_in.CreatePanel(3);
  pump();
  const auto cell = tube->GetSlotMap().at("Cell1");
  {
    // Each block lets exactly one machine call fail, at the notice that call raises. The observer
    // is disconnected at the end of its block, so it cannot make a later step fail and add a box
    // to the four expected.
    const failing_observer<SLOT_SIG> check(*cell, SLOT_SIG_USABLE);
    tick(tube_panel_in, tube_cell_table[0].check, false);
  }
  {
    const failing_observer<ZIO_SIG> release(*tube, ZIO_SIG_REFRESH);
    windows.post(tube_panel_in.window(), wm_command, tubein_labels[0]);
    pump();
  }
  const std::shared_ptr<CManualTray> tray = zu_tray();
  ASSERT_TRUE(tray);
  CDlgAutoTrayInfo tray_panel(windows, shown, boxes, tray);
  tray_panel.CreatePanel(3);
  pump();
  {
    // Accepting the cell 0,0 moves the start of the tray, which raises the reset notice; the
    // failure therefore comes from the Cfg command after its dialog has been closed with OK.
    const failing_observer<ZIO_SIG> cfg(*tray, ZIO_SIG_RESET);
    answer_start_cell("0", "0", {id_ok});
    windows.post(tray_panel.window(), wm_command, CDlgAutoTrayInfo::cfg_button);
    pump();
  }
  {
    // The options have a signal of their own with a different signature, so failing_observer does
    // not fit and a plain scoped connection does the same work.
    const boost::signals2::scoped_connection no_ex(sig_options_update.connect([](const std::vector<std::string>&) {
      BOT_THROW(BE_GENERIC, "observer failed");
    }));
    tick(tray_panel, CDlgAutoTrayInfo::clean_cut_box, true);
  }
  const std::vector<scripted_presenter::shown> shown_boxes = presenter.boxes();
  // One box for each of the four commands. An exception that left a handler would have come out of
  // pump() and ended the test, so reaching this point already shows that the panels caught them.
  ASSERT_EQ(shown_boxes.size(), 4u);
  for (const scripted_presenter::shown& box : shown_boxes) {
    EXPECT_EQ(box.box.caption, "Machine exception found.");
    EXPECT_THAT(box.box.text, ::testing::HasSubstr("observer failed"));
  }
  EXPECT_TRUE(tube_panel_in.exists());
  EXPECT_TRUE(tray_panel.exists());
}

TEST_F(status_panels_test, a_switch_shows_its_journal_failure_only_once_the_sites_mutex_is_released) {
  boot({});
  const auto site = zu_devices().at("A1");
  const auto socket = std::dynamic_pointer_cast<CSocket>(site->GetSlotMap().at("S1"));
  CDlgDeviceSocketInfo socket_panel(windows, shown, boxes, false, socket);
  socket_panel.CreatePanel(3);
  CDlgDeviceInfoGroup group(windows, shown, boxes, zu_devices());
  group.CreatePanel(3);
  pump();
  std::vector<bool> free_at_box;
  presenter.on_present = [&](const prompt&) {
    bool free = false;
    // The try has to be made on another thread: the thread showing the box may itself hold the
    // mutex, and trying to lock it again there would not give a meaningful answer. The helper
    // thread also unlocks what it locked, and is joined before the result is read.
    std::thread other([&free] {
      free = device_mutex.try_lock();
      if (free) device_mutex.unlock();
    });
    other.join();
    free_at_box.push_back(free);
  };
  {
    // Holding the write lock on the journal database makes the event row of each switch fail,
    // which is what brings up the box. The assertion guards against a lock that was not obtained,
    // as no box would come then.
    const write_lock_holder journal_locked(path_work() / "sessions8.db");
    ASSERT_TRUE(journal_locked.holds());
    tick(socket_panel, CDlgDeviceSocketInfo::on_box, false);
    tick(*group.panels()[0], CDlgDeviceInfo::on_box, false);
  }
  // Two entries mean one box for the socket and one for the site, and both were shown while
  // device_mutex was free. A box shown under the mutex would block the other threads that need it
  // until the user answers.
  EXPECT_EQ(free_at_box, (std::vector<bool>{true, true}));
  EXPECT_FALSE(socket->Used()) << "switched all the same";
  EXPECT_FALSE(site->Used());
}

TEST_F(status_panels_test, a_socket_counts_its_results_and_lights_yellow_only_while_its_site_runs) {
  boot({});
  const auto site = zu_devices().at("A1");
  const auto socket = std::dynamic_pointer_cast<CSocket>(site->GetSlotMap().at("S1"));
  EXPECT_EQ(socket->node_name(), "A1_S4_S1");
  CDlgDeviceSocketInfo panel(windows, shown, boxes, false, socket);
  panel.CreatePanel(3);
  for (int n = 0; n < 15; ++n) {
    load_part(*socket, -1);
    // The result counted is the argument, not the code of the loaded part, which stays -1. Rounds
    // 0 to 11 pass and rounds 12 to 14 fail with 3, which gives 12 passes out of 15.
    socket->parcel_inside(n < 12 ? 0 : 3);
  }
  const auto part = std::make_shared<CParcel>();
  // A fresh part without a result but with an embedded value replaces the last one. It supplies
  // the 40 in brackets and the code -1, while the counts are kept.
  part->set_embed(40);
  socket->Unload();
  socket->Load(part->id());
  socket->update_result();
  pump();
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::counts_control).text, "12/15 [40]");
  EXPECT_EQ(panel.control(CDlgDeviceSocketInfo::code_control).text, "-1");

  // The part has no result in all three cases, so the status of the site alone decides the colour:
  // yellow while running, cyan when ready or done.
  const std::pair<int, lamp_bitmap> statuses[] = {{RUNNING, lamp_bitmap::yellow}, {READY, lamp_bitmap::cyan}, {DONE, lamp_bitmap::cyan}};
  for (const auto& [status, shown_lamp] : statuses) {
    site->SetStatus(status);
    socket->update_status();
    pump();
    EXPECT_EQ(lamp(panel, CDlgDeviceSocketInfo::lamp_control_id), lamp_colour(shown_lamp)) << status;
  }
}

TEST_F(status_panels_test, a_site_lamp_shows_each_status_and_leaves_an_unknown_one_with_its_record) {
  boot({});
  const auto site = zu_devices().at("A1");
  CDlgDeviceInfo panel(windows, shown, boxes, false, site);
  panel.CreatePanel(3);
  // DONE comes last on purpose: it leaves the lamp green, the colour that the unknown status 7
  // below must not change.
  const std::pair<int, lamp_bitmap> statuses[] = {
      {BAD, lamp_bitmap::dark}, {RUNNING, lamp_bitmap::blue}, {READY, lamp_bitmap::cyan}, {DONE, lamp_bitmap::green}};
  for (const auto& [status, shown_lamp] : statuses) {
    site->SetStatus(status);
    site->sig(make_sig(ZIO_SIG_REFRESH));
    pump();
    EXPECT_EQ(lamp(panel, CDlgDeviceInfo::lamp_control_id), lamp_colour(shown_lamp)) << status;
  }
  const std::size_t failed = machine->log_count("check 0 failed. ");
  site->SetStatus(7);
  site->sig(make_sig(ZIO_SIG_REFRESH));
  pump();
  EXPECT_EQ(lamp(panel, CDlgDeviceInfo::lamp_control_id), lamp_colour(lamp_bitmap::green)) << "unchanged";
  EXPECT_EQ(machine->log_count("check 0 failed. ") - failed, 1u);
  site->SetStatus(READY);
}

TEST_F(status_panels_test, the_eight_socket_layout_widens_the_site_panels) {
  // The S8 model selects the layout with eight sockets. The column width rises from 244 to 248, so
  // four sites in two columns take 2 * 248 - 4 = 492 instead of 484, while the heights stay the
  // same.
  boot({"tx50a", "Tray-to-Tray", {}, {{"machine_io_model", "S8"}}});
  ASSERT_TRUE(eight_socket_layout());
  const zu_device_map sites = zu_devices();
  CDlgDeviceInfoGroup group(windows, shown, boxes, sites);
  group.CreatePanel(3);
  const pixel_point size = group.panels()[0]->pixel_size();
  EXPECT_EQ(size.y, 171);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(group.panels()[i]->data().at.x, size.x * static_cast<int>(i / 2));
    EXPECT_EQ(group.panels()[i]->data().at.y, size.y * static_cast<int>(i % 2));
  }
  EXPECT_EQ(group.pixel_size().x, static_cast<int>((sites.size() + 1) / 2) * 248 - 4);
  EXPECT_EQ(group.pixel_size().y, 342);
}

TEST_F(status_panels_test, a_site_run_on_the_device_server_turns_its_lamp_and_its_sockets_lamps_as_it_goes) {
  boot({});
  const auto site = zu_devices().at("A1");
  // Tells the simulated device server which results to give the four sockets, in socket order: the
  // second fails with 3 and the others pass. The expected lamps at the end use the same list.
  machine->device_server().control("site?name=A1&codes=0,3,0,0");
  CDlgDeviceInfo panel(windows, shown, boxes, false, site);
  panel.CreatePanel(3);
  site->Ready();
  ASSERT_TRUE(site->IsReady());
  std::vector<std::string> sockets;
  for (const auto& [name, slot] : site->GetSlotMap()) {
    sockets.push_back(name);
    // Each socket needs a part without a result before the run, so that its lamp can go through
    // yellow to the colour of its own result.
    slot->Load(CParcel().id());
  }
  pump();
  ASSERT_EQ(panel.sockets().size(), sockets.size());
  // Each lamp's colours, a new one noted when the lamp changes.
  std::vector<std::vector<std::optional<rgb_colour>>> seen(1 + sockets.size());
  const auto note = [&] {
    const auto add = [&](std::size_t n, const dialog_window& shown_panel, int id) {
      const std::optional<rgb_colour> now = lamp(shown_panel, id);
      // A colour is added only when it differs from the last one, so repeated redraws do not
      // lengthen the list and its last two entries are the last real change.
      if (seen[n].empty() || seen[n].back() != now) seen[n].push_back(now);
    };
    add(0, panel, CDlgDeviceInfo::lamp_control_id);
    for (std::size_t s = 0; s < sockets.size(); ++s) add(1 + s, *panel.sockets()[s], CDlgDeviceSocketInfo::lamp_control_id);
  };
  note();
  // Every change is noted as it is drawn: one pump can deliver several refreshes.
  shown.on_change = [&](window_handle, const dialog_data&) { note(); };
  site->Run(Json::Value(Json::objectValue));
  // The run goes on in the background while this loop delivers its refreshes. The limit of 2000
  // turns of up to 10 ms, about 20 seconds of waiting, keeps a run that never finishes from
  // hanging the test.
  for (int turn = 0; turn < 2000 && site->GetStatus() != DONE; ++turn) {
    windows.wait_for_work(std::chrono::milliseconds(10));
    pump();
  }
  ASSERT_TRUE(site->Timed_Join());
  // Refreshes queued between the last turn and the end of the site's thread are still to be drawn,
  // and the final colours are among them.
  pump();
  // The hook refers to local variables of this test, but the renderer belongs to the fixture and
  // outlives them. It has to be removed before they go.
  shown.on_change = nullptr;
  // Cyan, then blue, then green at the end; the progress marks of the exchanges light it between.
  const std::vector<std::optional<rgb_colour>>& site_lamp = seen[0];
  ASSERT_FALSE(site_lamp.empty());
  EXPECT_EQ(site_lamp.front(), lamp_colour(lamp_bitmap::cyan));
  const auto blue = std::find(site_lamp.begin(), site_lamp.end(), lamp_colour(lamp_bitmap::blue));
  EXPECT_NE(blue, site_lamp.end());
  // Searches only the part before the first blue. find returns the end of its range, which is blue
  // itself, when there is no green in it.
  EXPECT_EQ(std::find(site_lamp.begin(), blue, lamp_colour(lamp_bitmap::green)), blue) << "no green before blue";
  EXPECT_EQ(site_lamp.back(), lamp_colour(lamp_bitmap::green));
  const int codes[] = {0, 3, 0, 0};
  for (std::size_t s = 0; s < sockets.size() && s < std::size(codes); ++s) {
    const std::vector<std::optional<rgb_colour>>& lamps = seen[1 + s];
    ASSERT_GE(lamps.size(), 2u) << sockets[s];
    // The last change of each socket must be from yellow to its result: green for code 0, red for
    // the 3 of the second socket.
    EXPECT_EQ(lamps[lamps.size() - 2], lamp_colour(lamp_bitmap::yellow)) << sockets[s];
    EXPECT_EQ(lamps.back(), lamp_colour(codes[s] == 0 ? lamp_bitmap::green : lamp_bitmap::red)) << sockets[s];
  }
}

TEST_F(status_panels_test, the_tray_grid_is_recoloured_along_the_fill_order_from_the_cursors) {
  struct row {
    const char* flow;
    const char* direction;
    std::vector<int> states;  // [row][column] flattened, 2 x 3
    const char* words;
  };
  // code/1 visits (0,2), (1,2), (0,1), (1,1), (0,0), (1,0); the first two are picked.
  const row rows[] = {
      {"Tray-to-Tray", "code/1", {5, 5, 3, 5, 5, 3}, "from right to left, from top to bottom"},
      {"TubeIn-to-Tray", "code/1", {3, 3, 3, 3, 3, 3}, "from right to left, from top to bottom"},
      {"Tray-to-Tray", "code/9", {3, 3, 5, 5, 5, 5}, "from top to bottom, from left to right"},
  };
  for (const row& r : rows) {
    boot({"tx50a", r.flow, {{"tray_direction", r.direction}}, {{"io_tray_rows", "2"}, {"io_tray_cols", "3"}}});
    const std::shared_ptr<CManualTray> tray = zu_tray();
    ASSERT_TRUE(tray) << r.flow;
    // The cursors are set before the panel is made, so its first drawing already has to use them.
    tray->Set_Pick_Next(2);
    tray->Set_Place_Next(0);
    const std::size_t logged = machine->log_count(r.words);
    CDlgAutoTrayInfo panel(windows, shown, boxes, tray);
    panel.CreatePanel(3);
    pump();
    std::vector<int> states;
    for (const auto& cells : panel.grid())
      for (const auto& cell : cells) states.push_back(cell->state);
    EXPECT_EQ(states, r.states) << r.flow << " " << r.direction;
    EXPECT_GT(machine->log_count(r.words), logged) << r.direction;
    // The control keeps its cells in one flat list, and its first entry is the cell (0,0). The
    // colour drawn is the palette's entry for the state, so index 5 in the first case and 3 in the
    // last.
    const std::vector<grid_cell>& drawn = panel.control(CDlgAutoTrayInfo::grid_control).cells;
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[0].colour, tray_palette[r.states[0]]);
  }
}

TEST_F(status_panels_test, a_post_of_clean_cut_ticks_no_ex_on_every_tray_panel_and_the_ancillary_grid_shows_no_fill) {
  boot({"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}, {"automatic_clean_cut", "0"}}, true});
  const std::shared_ptr<CManualTray> tray = zu_tray();
  const auto ancillary = zu_ancillary_tray();
  ASSERT_TRUE(tray);
  ASSERT_TRUE(ancillary);
  // With the place cursor at 3 a normal fill would mark some cells. The loop below shows that the
  // ancillary tray's grid has neither filled nor rejected cells in spite of it.
  ancillary->Set_Place_Next(3);
  CDlgAutoTrayInfo main_panel(windows, shown, boxes, tray);
  main_panel.CreatePanel(3);
  CDlgAutoTrayInfo ancillary_panel(windows, shown, boxes, ancillary);
  ancillary_panel.CreatePanel(3);
  pump();
  // On the ancillary panel the box cannot be clicked, yet it still follows the option, as the last
  // check after the post shows.
  EXPECT_FALSE(ancillary_panel.control(CDlgAutoTrayInfo::clean_cut_box).enabled);
  for (const auto& cells : ancillary_panel.grid())
    for (const auto& cell : cells) EXPECT_TRUE(cell->state != tray_filled && cell->state != tray_reject) << cell->state;

  // The option has no route of its own: the JSON view of the options sets it.
  const http_answer posted = http_exchange(
      machine->api_port(), http_post_request("/api/v3/json/other/options_s", "application/json", R"({"automatic_clean_cut": "1"})"));
  EXPECT_EQ(posted.status_line, "HTTP/1.1 200 OK") << posted.body;
  windows.pump();
  EXPECT_TRUE(main_panel.control(CDlgAutoTrayInfo::clean_cut_box).checked);
  EXPECT_TRUE(ancillary_panel.control(CDlgAutoTrayInfo::clean_cut_box).checked);
}

TEST_F(status_panels_test, cfg_is_disabled_while_a_job_runs_and_offers_the_first_cell_of_the_fill_order_otherwise) {
  boot({"tx50a", "Tray-to-Tray", {{"tray_direction", "code/1"}}, {{"io_tray_rows", "2"}, {"io_tray_cols", "3"}}});
  const std::shared_ptr<CManualTray> tray = zu_tray();
  CDlgAutoTrayInfo panel(windows, shown, boxes, tray);
  panel.CreatePanel(3);
  pump();
  std::vector<std::string> offered;
  // Notes the cell that the dialog offers as it opens and cancels it at once. An empty list
  // therefore means that no dialog was opened.
  shown.on_dialog = [&](window_handle dialog, const dialog_data& data) {
    if (data.caption != "First Tray Start Cell") return;
    offered.push_back(data.controls.at(CDlgTrayStartCell::row_control).text + "," +
                      data.controls.at(CDlgTrayStartCell::col_control).text);
    windows.post(dialog, wm_command, id_cancel);
  };
  {
    // The job lasts as long as this object. The panel learns of its start and its end through
    // messages, so a pump is needed both inside the block and after it.
    const held_job job;
    pump();
    EXPECT_FALSE(panel.control(CDlgAutoTrayInfo::cfg_button).enabled);
    // The command is posted although the button is disabled, to show that no dialog opens even
    // when the command arrives.
    windows.post(panel.window(), wm_command, CDlgAutoTrayInfo::cfg_button);
    pump();
    EXPECT_TRUE(offered.empty());
  }
  pump();
  EXPECT_TRUE(panel.control(CDlgAutoTrayInfo::cfg_button).enabled);
  // A cursor in the middle of the tray must not influence the offer: code/1 begins at row 0,
  // column 2, so "0,2" is expected and not the fifth cell of the walk.
  tray->Set_Pick_Next(4);
  std::vector<int> before;
  for (const auto& cells : panel.grid())
    for (const auto& cell : cells) before.push_back(cell->state);
  windows.post(panel.window(), wm_command, CDlgAutoTrayInfo::cfg_button);
  pump();
  EXPECT_EQ(offered, std::vector<std::string>{"0,2"});
  EXPECT_EQ(tray->Get_Pick_Next(), 4u) << "Cancel changes nothing";
  std::vector<int> after;
  for (const auto& cells : panel.grid())
    for (const auto& cell : cells) after.push_back(cell->state);
  EXPECT_EQ(after, before);
}

}  // namespace
