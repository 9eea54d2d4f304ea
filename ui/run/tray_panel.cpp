/*
 * Shows a tray as a grid of coloured cells with its caption, counts, start-cell dialog and
 * clean-cut box. OnInitDialog fills the controls, ZuLayout builds m_grid with each cell's pixel
 * rectangle, and a posted tm_recolour has OnFullRecolour work out the states. Tray notices, busy
 * changes and option updates reach the panel as posted messages. Cell states change through
 * paint_cell, and draw copies the grid into the control, so a change shows only after draw.
 * tray_order and tray_first_cell read the same direction table and have to agree on where a walk
 * starts.
 */
#include "ui/run/tray_panel.h"

#include "avatar/zu_avatar.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/signals.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "options/options.h"
#include "ui/dialogs/tray_start_cell.h"
#include "ui/panels/status_panel.h"
#include "ui/window/signal_bridge.h"
#include "ui/window/ui_catch.h"

#include <boost/format.hpp>

#include <algorithm>
#include <sstream>

namespace {

// Messages to the panel's own window. tm_cell carries the notice text as a std::string, and
// tm_busy carries the busy state in wparam.
constexpr unsigned tm_count = wm_user + 1;
constexpr unsigned tm_recolour = wm_user + 2;
constexpr unsigned tm_cell = wm_user + 3;
constexpr unsigned tm_caption = wm_user + 4;
constexpr unsigned tm_clean_cut = wm_user + 5;
// The job thread's busy state, which gates Cfg.
constexpr unsigned tm_busy = wm_user + 6;

dialog_data tray_template() {
  dialog_data data;
  data.size = {0, 0, 194, 208};
  data.keys_to_tab = true;
  data.controls[CDlgAutoTrayInfo::caption_control] = template_control(control_kind::text, "Static", {11, 8, 100, 8});
  control_state count = template_control(control_kind::edit, "", {115, 7, 32, 14});
  count.read_only = true;
  data.controls[CDlgAutoTrayInfo::count_control] = count;
  data.controls[CDlgAutoTrayInfo::cfg_button] = template_control(control_kind::button, "Cfg", {152, 7, 35, 14});
  data.controls[CDlgAutoTrayInfo::grid_control] = template_control(control_kind::grid, "", {45, 25, 104, 176});
  // Serves as the label of the clean-cut box placed below it, whose own text is empty.
  data.controls[-2] = template_control(control_kind::text, "No Ex.", {7, 179, 30, 8});
  data.controls[CDlgAutoTrayInfo::clean_cut_box] = template_control(control_kind::check_box, "", {7, 191, 32, 10});
  return data;
}

// One row of the direction table: its words, whether the outer loop walks columns, and whether
// each loop runs backwards.
struct direction_row {
  const char* code;
  const char* words;
  bool columns_outer;
  bool outer_back;
  bool inner_back;
};

// The first phrase of the words names the outer loop and the second the inner one. In code/1 the
// outer loop takes the columns from the right and the inner loop takes each column's rows from the
// top.
constexpr direction_row direction_table[] = {
    {"code/1", "from right to left, from top to bottom", true, true, false},
    {"code/2", "from right to left, from bottom to top", true, true, true},
    {"code/3", "from left to right, from top to bottom", true, false, false},
    {"code/4", "from left to right, from bottom to top", true, false, true},
    {"code/5", "from top to bottom, from left to right", false, false, false},
    {"code/6", "from top to bottom, from right to left", false, false, true},
    {"code/7", "from bottom to top, from left to right", false, true, false},
    {"code/8", "from bottom to top, from right to left", false, true, true},
};

const direction_row& direction_of(const std::string& code) {
  for (const direction_row& row : direction_table)
    if (code == row.code) return row;
  // An unknown code falls back to the fifth row, code/5, by its position, so inserting a row above
  // it would change the default.
  return direction_table[4];
}

}  // namespace

tray_fill_order tray_order(const std::string& direction, int rows, int columns) {
  const direction_row& row = direction_of(direction);
  tray_fill_order order{row.words, {}};
  const int outer_count = row.columns_outer ? columns : rows;
  const int inner_count = row.columns_outer ? rows : columns;
  // Walks the cells in the order the tray is worked. With code/2, 2 rows and 3 columns, the outer
  // loop gives columns 2, 1, 0 and the inner loop rows 1, 0, so the list is (1,2), (0,2), (1,1),
  // (0,1), (1,0), (0,0). A zero count gives an empty list.
  for (int o = 0; o < outer_count; ++o) {
    const int outer = row.outer_back ? outer_count - 1 - o : o;
    for (int i = 0; i < inner_count; ++i) {
      const int inner = row.inner_back ? inner_count - 1 - i : i;
      // Pairs are stored as row, column whichever loop is the outer one, so callers need not know
      // the direction.
      order.cells.push_back(row.columns_outer ? std::pair{inner, outer} : std::pair{outer, inner});
    }
  }
  return order;
}

std::pair<int, int> tray_first_cell(const std::string& direction, int rows, int columns) {
  const direction_row& row = direction_of(direction);
  // The backwards flags belong to loops, so which one governs rows depends on columns_outer. For
  // code/2 with 2 rows and 3 columns both are set and the result is (1,2), the first cell
  // tray_order lists. With no rows or columns a backwards walk gives -1.
  const bool last_row = row.columns_outer ? row.inner_back : row.outer_back;
  const bool last_column = row.columns_outer ? row.outer_back : row.inner_back;
  return {last_row ? rows - 1 : 0, last_column ? columns - 1 : 0};
}

CDlgAutoTrayInfo::CDlgAutoTrayInfo(window_system& windows, renderer& shown, prompter& boxes,
                                   std::weak_ptr<CManualTray> tray)
    : dialog_window(windows, shown, tray_template()), CFrontEnd(std::move(tray)), m_boxes(boxes) {
  on_message(tm_count, [this](const window_message&) { OnCountRefresh(); });
  on_message(tm_recolour, [this](const window_message&) { OnFullRecolour(); });
  on_message(tm_cell, [this](const window_message& message) { OnCellColour(message); });
  on_message(tm_caption, [this](const window_message&) { OnCaptionRefresh(); });
  on_message(tm_clean_cut, [this](const window_message&) { OnCleanCutFollow(); });
  // A zero wparam means idle and enables Cfg. Any other value disables it.
  on_message(tm_busy, [this](const window_message& message) { set_enabled(cfg_button, message.wparam == 0); });
  // Both button handlers run inside ui_catch, so that an exception from the tray or the options is
  // dealt with there.
  on_command(cfg_button, [this] { ui_catch(m_boxes, panel_clauses, [this] { OnBnClickedCfg(); }); });
  on_command(clean_cut_box, [this] { ui_catch(m_boxes, panel_clauses, [this] { OnBnClickedNoEx(); }); });
}

// Destroying the window while this class is still whole lets the virtual OnDestroy below run and
// cut the connections.
CDlgAutoTrayInfo::~CDlgAutoTrayInfo() { DestroyWindow(); }

void CDlgAutoTrayInfo::set_count(CManualTray& tray) {
  control_of(count_control).text = (boost::format("%1%/%2%") % tray.Remnant() % tray.Unoccupied()).str();
}

void CDlgAutoTrayInfo::OnInitDialog() {
  Retranslate();
  const std::shared_ptr<CManualTray> tray = Object();
  // A cast of a null pointer gives null, so a missing tray counts as not ancillary.
  const bool ancillary = std::dynamic_pointer_cast<CAncillaryTray>(tray) != nullptr;
  if (tray) {
    control_of(caption_control).text =
        (boost::format("%1%[%3% x %4% : %|2$0.1f|]") % tray->ZioName() % tray->Angle() % tray->Row() % tray->Col()).str();
    set_count(*tray);
  }
  // Has to come before ZuLayout, which sizes the cells from the grid control's rectangle.
  if (ancillary) ShapeAncillaryFrame();
  if (tray) {
    control_of(clean_cut_box).enabled = !ancillary;
    control_of(clean_cut_box).checked = option_automatic_clean_cut_value();
  }
  // Sets the state at opening. Later changes come through the bridge as tm_busy.
  control_of(cfg_button).enabled = !zubal_busy_p();
  m_busy = bridge(sig_bnw_busy, windows(), window(), tm_busy);
  ZuLayout();
  Connect([this](record notification) { OnSignal(std::move(notification)); });
  // The update names every option it touched, and the box is refreshed only if automatic_clean_cut
  // is among them.
  m_options.connect(sig_options_update, [this](const std::vector<std::string>& names) {
    if (std::find(names.begin(), names.end(), "automatic_clean_cut") != names.end()) PostMessage(tm_clean_cut);
  });
}

void CDlgAutoTrayInfo::OnDestroy() {
  // The three sources are cut off before the grid is cleared.
  m_options.disconnect();
  m_busy.disconnect();
  Disconnect();
  m_grid.clear();
}

void CDlgAutoTrayInfo::ShapeAncillaryFrame() {
  const dialog_rect frame = control_pixels(grid_control);
  const int rows = option_io_ancillary_tray_rows_value();
  const int cols = option_io_tray_cols_value();
  // Narrows the frame to the ratio of rows to columns. A frame 80 wide and 160 high at (100,20)
  // with 2 rows and 8 columns gives d = 30 and across = 20. Exchanged about the centre (140,100),
  // it becomes 160 wide and 20 high at (60,90).
  const int d = static_cast<int>(frame.width * ((1 - static_cast<double>(rows) / cols) * 0.5));
  const int across = frame.width - 2 * d;
  // Width and height exchanged, about the frame's centre.
  control_of(grid_control).pixel_rect =
      dialog_rect{frame.x + frame.width / 2 - frame.height / 2, frame.y + frame.height / 2 - across / 2, frame.height, across};
}

void CDlgAutoTrayInfo::ZuLayout() {
  if (const std::shared_ptr<CManualTray> tray = Object()) {
    int columns = 0;
    int rows = 0;
    tray->GetColRow(columns, rows);
    // A negative count would turn into a huge size once converted to unsigned, so it is raised to
    // zero.
    m_grid.assign(std::max(rows, 0), std::vector<std::shared_ptr<ICell>>(std::max(columns, 0)));
    const dialog_rect frame = control_pixels(grid_control);
    // Keeps the divisions below from dividing by zero. An empty tray leaves an empty grid.
    if (rows > 0 && columns > 0) {
      // Leaves 10 pixels of margin in all and fills 0.8 of each pitch with the cell. A frame 210
      // wide with 5 columns gives dx = 40, cw = 32 and x0 = 5 + 4 = 9, so the first column spans 9
      // to 41 and the second starts at 49.
      const int dx = static_cast<int>((frame.width - 10.0) / columns);
      const int dy = static_cast<int>((frame.height - 10.0) / rows);
      const int cw = static_cast<int>(dx * 0.8);
      const int ch = static_cast<int>(dy * 0.8);
      const int x0 = (frame.width - columns * dx) / 2 + (dx - cw) / 2;
      const int y0 = (frame.height - rows * dy) / 2 + (dy - ch) / 2;
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
          const int left = x0 + j * dx;
          const int top = y0 + i * dy;
          // Every cell starts as tray_to_pick, a placeholder until the recolour posted below
          // computes the real states.
          m_grid[i][j] = std::make_shared<ICell>(ICell{tray_to_pick, left, top, left + cw, top + ch});
        }
    }
  } else {
    BOT_LOG(fatal) << "weird pointer : CDlgAutoTrayInfo::ZuLayout";
  }
  set_pixel_size(panel_pixels);
  PostMessage(tm_recolour);
}

void CDlgAutoTrayInfo::OnSignal(record notification) {
  if (!notification.text) return;
  switch (notification.code) {
    // A refresh notice updates the counts alone, while a counter notice rewrites the caption as
    // well.
    case ZIO_SIG_REFRESH: PostMessage(tm_count); return;
    // The notice's own copy of its text travels with the message.
    case ZIO_SIG_COLOR: PostMessage(tm_cell, 0, std::move(*notification.text)); return;
    case ZIO_SIG_RESET: PostMessage(tm_recolour); return;
    // Listed so that slot notices are not logged as ignored.
    case ZIO_SIG_SLOT: return;
    case ZIO_SIG_COUNTER: PostMessage(tm_caption); return;
    default: BOT_LOG(debug) << "ignore: " << static_cast<int>(notification.code);
  }
}

void CDlgAutoTrayInfo::OnCountRefresh() {
  if (!exists()) return;
  if (const std::shared_ptr<CManualTray> tray = Object()) {
    set_count(*tray);
    changed();
  }
}

void CDlgAutoTrayInfo::OnCaptionRefresh() {
  if (!exists()) return;
  const std::shared_ptr<CManualTray> tray = Object();
  if (!tray) return;
  // The placeholders are numbered because the display order, rows and columns before the angle,
  // differs from the order of the arguments.
  control_of(caption_control).text =
      (boost::format("%1%[%3% x %4% : %2%]") % tray->ZioName() % tray->Angle() % tray->Row() % tray->Col()).str();
  set_count(*tray);
  changed();
}

void CDlgAutoTrayInfo::paint_cell(int row, int column, int state) {
  // Row and column can come from a notice's text or from a tray whose size differs from the grid
  // built at opening, so a position outside the grid is ignored.
  if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= m_grid.size() ||
      static_cast<std::size_t>(column) >= m_grid[row].size() || !m_grid[row][column])
    return;
  m_grid[row][column]->state = state;
}

void CDlgAutoTrayInfo::draw() {
  // Rebuilds the whole list from m_grid, so the control holds no state of its own to keep in step.
  std::vector<grid_cell>& cells = control_of(grid_control).cells;
  cells.clear();
  for (const auto& row : m_grid)
    for (const std::shared_ptr<ICell>& cell : row) {
      if (!cell) continue;
      grid_cell drawn{cell->left, cell->top, cell->right, cell->bottom, std::nullopt};
      // A state outside the palette leaves the colour empty, but the cell is still added with its
      // rectangle.
      if (cell->state >= 0 && static_cast<std::size_t>(cell->state) < tray_palette.size()) drawn.colour = tray_palette[cell->state];
      cells.push_back(drawn);
    }
  changed();
}

void CDlgAutoTrayInfo::OnFullRecolour() {
  if (!exists()) return;
  const bool input = (zio_flow() & 1u) != 0;
  const bool trash = is_tray_as_trash();
  const std::shared_ptr<CManualTray> tray = Object();
  if (!tray) return;
  const bool ancillary = std::dynamic_pointer_cast<CAncillaryTray>(tray) != nullptr;
  const int columns = tray->Col();
  const int rows = tray->Row();
  const int pick = static_cast<int>(tray->Get_Pick_Next());
  const int place = static_cast<int>(tray->Get_Place_Next());
  const std::string direction = tray->Dir();
  BOT_LOG(debug) << "found tray dir/code: " << direction;
  const tray_fill_order order = tray_order(direction, rows, columns);
  BOT_LOG(debug) << order.words;
  int m = 0;
  // Here m is a cell's position in the walk, compared with the two cursors. With the input bit
  // set, pick = 2 and place = 1 on an ordinary tray, cell 0 is filled or reject, cell 1 empty, and
  // the rest still to pick.
  for (const auto& [row, column] : order.cells) {
    int state = input ? tray_to_pick : tray_empty;
    if (m < pick) state = tray_empty;
    // Tested after the pick cursor so that a placed part wins over an emptied cell. An ancillary
    // tray ignores the place cursor.
    if (!ancillary && m < place) state = trash ? tray_reject : tray_filled;
    paint_cell(row, column, state);
    ++m;
  }
  draw();
}

void CDlgAutoTrayInfo::OnCellColour(const window_message& message) {
  if (!exists()) return;
  const auto notice = colour_notice(std::any_cast<const std::string&>(message.payload));
  if (!notice) return;
  const auto& [name, colour] = *notice;
  std::vector<std::string> fields;
  std::istringstream split(name);
  for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
  try {
    // The name must be row and column joined by a colon: "3:12" is row 3, column 12, while "3" or
    // "1:2:3" is rejected.
    if (fields.size() != 2) BOT_THROW(BE_GENERIC, "abnormal slot name: [" + name + "]");
    const int row = conv::stoi(fields[0]);
    const int column = conv::stoi(fields[1]);
    if (!Object()) return;
    // Colours this one cell until the next full recolour, which computes every state from the
    // cursors again.
    paint_cell(row, column, colour);
    draw();
  } catch (const botex&) {
    // The throw has logged it.
  } catch (const std::exception& e) {
    BOT_LOG(error) << "abnormal slot name: [" << name << "]: " << e.what();
  }
}

void CDlgAutoTrayInfo::OnCleanCutFollow() {
  if (!exists()) return;
  const bool option = option_automatic_clean_cut_value();
  // Sets the box only when it differs, so an update that matches what is shown leaves it
  // untouched.
  if (control(clean_cut_box).checked != option) set_checked(clean_cut_box, option);
}

void CDlgAutoTrayInfo::OnBnClickedNoEx() { option_automatic_clean_cut_set_value(control(clean_cut_box).checked); }

void CDlgAutoTrayInfo::OnBnClickedCfg() {
  const std::shared_ptr<CManualTray> tray = Object();
  // A start cell moved under a run would shift its cursors.
  if (!tray || zubal_busy_p()) return;
  const std::string direction = tray->Dir();
  const int columns = tray->Col();
  const int rows = tray->Row();
  BOT_LOG(debug) << "found tray dir/code: " << direction;
  // Zero sizes give an empty cell list, as only the words are wanted for the log.
  BOT_LOG(debug) << tray_order(direction, 0, 0).words;
  const auto [first_row, first_column] = tray_first_cell(direction, rows, columns);
  CDlgTrayStartCell dialog(windows(), shown(), m_boxes);
  // The clamp is needed before the cast: an empty tray can give -1, which would become a huge
  // unsigned number.
  dialog.row = static_cast<unsigned>(std::max(first_row, 0));
  dialog.col = static_cast<unsigned>(std::max(first_column, 0));
  if (dialog.DoModal() != id_ok) return;
  // The new start cell is set before the two signals go out, so that whoever answers them reads
  // the new value.
  tray->start_cell({static_cast<int>(dialog.row), static_cast<int>(dialog.col)});
  tray->sig_reset_update();
  tray->sig_counter_update();
}
