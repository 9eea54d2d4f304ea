/*
 * Lays a grid of cells between three taught corners, computes a position for every cell and hands
 * the cells out in a configured order. build makes the cells, calc writes their coordinates and
 * rehash lists them in cell_sequence; build comes first, because the other two work on the grid it
 * left. Picking and placing read that sequence through sequence_at, each with its own cursor.
 * tray_mutex guards corners, grid and sequence; it is not recursive, so code holding it must not
 * call another method that locks it.
 */
#include "media/zio_manual_tray.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/utils.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "store/config.h"

#include <fmt/format.h>

#include <cmath>
#include <sstream>
#include <unordered_set>

namespace {

// One fill order: the outer loop runs over rows (by_rows) or columns, each loop upwards from 0 or
// downwards to 0.
struct fill_order {
  const char* code;
  const char* text;
  bool by_rows;
  bool outer_downwards;
  bool inner_downwards;
};

// With by_rows false the outer loop runs over columns, so "code/1" on 2 rows and 3 columns visits
// (0,2), (1,2), (0,1), (1,1), (0,0), (1,0).
constexpr fill_order fill_orders[] = {
    {"code/1", "from right to left, from top to bottom", false, true, false},
    {"code/2", "from right to left, from bottom to top", false, true, true},
    {"code/3", "from left to right, from top to bottom", false, false, false},
    {"code/4", "from left to right, from bottom to top", false, false, true},
    {"code/5", "from top to bottom, from left to right", true, false, false},
    {"code/6", "from top to bottom, from right to left", true, false, true},
    {"code/7", "from bottom to top, from left to right", true, true, false},
    {"code/8", "from bottom to top, from right to left", true, true, true},
};
// Picked by index: entry 4 is "code/5", so moving rows in the table changes the fallback for
// unknown codes.
constexpr const fill_order& default_fill_order = fill_orders[4];

const fill_order& fill_order_of(const std::string& code) {
  for (const auto& order : fill_orders)
    if (code == order.code) return order;
  return default_fill_order;
}

// Calls visit(row, column) for every cell of a rows x columns grid in the order, until it answers
// false.
template <typename Visit>
void walk(const fill_order& order, int rows, int columns, Visit&& visit) {
  const int outer = order.by_rows ? rows : columns;
  const int inner = order.by_rows ? columns : rows;
  for (int i = 0; i < outer; ++i) {
    const int o = order.outer_downwards ? outer - 1 - i : i;
    for (int j = 0; j < inner; ++j) {
      const int n = order.inner_downwards ? inner - 1 - j : j;
      if (!(order.by_rows ? visit(o, n) : visit(n, o))) return;
    }
  }
}

std::string cell_name(int row, int column) { return fmt::format("{:02d}:{:02d}", row, column); }

double xy_distance(const zu_point_t& from, const zu_point_t& to) { return std::hypot(to.x - from.x, to.y - from.y); }

// Whether the corners span a plane that gives every cell its own z: the triangle's normal must
// not vanish against the lengths of its edges, else the quotient of the plane's z is noise or
// infinite.
bool spans_plane(double nz, const zu_point_t& a, const zu_point_t& b) {
  // |nz| is the product of both edge lengths in x and y and the sine of their angle, so the bound
  // is independent of the tray's size. An edge of length zero makes both sides 0 and answers
  // false.
  return std::abs(nz) > 1e-9 * std::hypot(a.x, a.y) * std::hypot(b.x, b.y);
}

}  // namespace

CManualTray::CManualTray(std::string name, std::string tag) : CZio(std::move(name), std::move(tag)) {}

double CManualTray::Place_Angle() {
  return is_tray_as_trash() ? option_io_place_angle_at_ng_value() : option_io_place_angle_value();
}

void CManualTray::conf_load() {
  std::lock_guard lock(tray_mutex);
  // Changed counts reach the cells only through the next build; until then calc and rehash skip
  // positions that the grid lacks.
  row_count = option_io_tray_rows_value();
  col_count = option_io_tray_cols_value();
  for (const auto& slot : m_corners)
    if (slot) slot->load_from_db();
}

std::vector<std::shared_ptr<CSlot>> CManualTray::key_cells() {
  return {retrieve_northwest(), retrieve_northeast(), retrieve_southeast()};
}

int CManualTray::Open() {
  {
    // The inner block ends this lock before conf_load, which takes tray_mutex again and would
    // otherwise block on it.
    std::lock_guard lock(tray_mutex);
    const auto self = shared_from_this();
    for (std::size_t i = 0; i < m_corners.size(); ++i) m_corners[i] = std::make_shared<CSlot_p>(self, corner_names[i]);
    const auto& [upper_left, upper_right, lower_right] = m_corners;
    // The links need existing corners, hence the loop first. Each corner watches only those before
    // it in the array, so the links form no circle.
    upper_right->height_watch(upper_left);
    lower_right->height_watch(upper_left);
    lower_right->height_watch(upper_right);
  }
  conf_load();
  build();
  calc();
  rehash();
  return 0;
}

void CManualTray::Close() {
  std::lock_guard lock(tray_mutex);
  for (auto& slot : m_corners) slot.reset();
}

void CManualTray::Begin() {
  calc();
  rehash();
}

void CManualTray::eXchng() { ask_for_replacement(replace_request); }

std::shared_ptr<CSlot> CManualTray::sequence_at(std::uint32_t position, const std::string& past_end) {
  {
    std::lock_guard lock(tray_mutex);
    // With 12 cells the positions 0 to 11 are valid and 12 throws. The caller gets its own shared
    // pointer, so the cell outlives a rebuild that drops it from the grid.
    if (position < cell_sequence.size()) return cell_sequence[position].second;
  }
  BOT_THROW(BE_GENERIC, past_end);
}

std::shared_ptr<CSlot> CManualTray::Pick_Current() {
  return sequence_at(Get_Pick_Next(), "logic error from tray: [pick]");
}

std::shared_ptr<CSlot> CManualTray::Place_Current() {
  return sequence_at(Get_Place_Next(), "logic error at m/tray: (" + ZioName() + "): [place]");
}

void CManualTray::Pick_Next(const std::shared_ptr<CSlot>&) {
  Inc_Count();
  Inc_Pick_Next();
}

void CManualTray::Place_Next(const std::shared_ptr<CSlot>&) {
  Inc_Count();
  Inc_Place_Next();
}

int CManualTray::Remnant() { return clamp_to_int(std::int64_t{CellCount()} - Get_Pick_Next()); }

int CManualTray::Unoccupied() { return clamp_to_int(std::int64_t{CellCount()} - Get_Place_Next()); }

int CManualTray::EndPlace() {
  raise(ZIO_SIG_REFRESH);
  return 0;
}

// Takes no lock, so the caller must hold tray_mutex. The bounds are those of the last build, not
// Row and Col, which may have changed since. In a grid of 5 columns, (2, 3) is entry 2 * 5 + 3 =
// 13.
std::shared_ptr<CSlot> CManualTray::built_cell(int row, int column) const {
  if (row < 0 || column < 0 || row >= m_grid_rows || column >= m_grid_cols) return nullptr;
  return m_grid[static_cast<std::size_t>(row) * m_grid_cols + column];
}

void CManualTray::build() {
  const int rows = Row();
  const int columns = Col();
  std::lock_guard lock(tray_mutex);
  const auto self = shared_from_this();
  // cell_sequence still holds the previous cells after this; rehash must follow before the new
  // ones are handed out.
  m_slots.clear();
  m_grid.clear();
  // The counts stay 0 until the grid is full, so an exception while cells are made leaves a grid
  // that built_cell treats as empty.
  m_grid_rows = m_grid_cols = 0;
  // A negative count would turn into a huge size in the conversion, so it counts as 0 here.
  m_grid.reserve(static_cast<std::size_t>(std::max(rows, 0)) * std::max(columns, 0));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      auto name = cell_name(r, c);
      auto cell = std::make_shared<CSlot>(self, name);
      m_grid.push_back(cell);
      m_slots.emplace(std::move(name), std::move(cell));
    }
  }
  m_grid_rows = rows;
  m_grid_cols = columns;
  BOT_LOG(debug) << "map size:" << m_slots.size();
}

void CManualTray::calc() {
  const int columns = Col();
  const int rows = Row();
  std::lock_guard lock(tray_mutex);
  if (!m_corners[0] || !m_corners[1] || !m_corners[2]) return;
  const zu_point_t ul = *m_corners[0];
  const zu_point_t ur = *m_corners[1];
  const zu_point_t lr = *m_corners[2];

  // The column step divides the upper edge into columns - 1 pitches, the row step the right edge
  // into rows - 1; a single row or column has no step in that direction.
  const double column_x = columns > 1 ? (ur.x - ul.x) / (columns - 1) : 0.0;
  // An upper edge from (0, 0) to (40, 2) with 5 columns gives steps of 10 in x and 0.5 in y, so a
  // tray lying askew is followed too.
  const double column_y = columns > 1 ? (ur.y - ul.y) / (columns - 1) : 0.0;
  const double row_x = rows > 1 ? (lr.x - ur.x) / (rows - 1) : 0.0;
  const double row_y = rows > 1 ? (lr.y - ur.y) / (rows - 1) : 0.0;

  const zu_point_t a(ur.x - ul.x, ur.y - ul.y, ur.z - ul.z);
  const zu_point_t b(lr.x - ul.x, lr.y - ul.y, lr.z - ul.z);
  const double nx = a.y * b.z - a.z * b.y;
  const double ny = a.z * b.x - a.x * b.z;
  const double nz = a.x * b.y - a.y * b.x;
  const bool plane = rows > 1 && columns > 1 && spans_plane(nz, a, b);
  // Every point p of the plane satisfies n * p = offset, which solved for z gives the quotient
  // used below. For corners (0, 0, 0), (40, 0, 4) and (40, 20, 4) the normal is (-80, 0, 800) and
  // the offset 0, so a cell at x = 20 gets z = -1600 / -800 = 2.
  const double offset = nx * ul.x + ny * ul.y + nz * ul.z;

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const auto cell = built_cell(r, c);
      if (!cell) continue;
      cell->x = column_x * c + ul.x + row_x * r;
      cell->y = column_y * c + ul.y + row_y * r;
      cell->z = plane ? (nx * cell->x + ny * cell->y - offset) / -nz : ur.z;
    }
  }

  const double ab = xy_distance(ul, ur);
  const double bc = xy_distance(ur, lr);
  const double ac = xy_distance(ul, lr);
  const double a2 = ab * ab;
  const double b2 = bc * bc;
  const double c2 = ac * ac;
  const double diff = c2 - (a2 + b2);
  // The difference is in squared lengths and grows with the sides: for sides of 100 and 50,
  // shifting the last corner by 0.01 along the first side gives about 2 and warns. The positions
  // stand regardless.
  if (std::abs(diff) > 1.0) BOT_LOG(warning) << ZioTag() << " Not a right triangle: " << ab << "\t" << bc << "\t" << ac;

  BOT_LOG(debug) << [&] {
    std::ostringstream dump;
    dump << "\n*** " << ZioTag() << " ***\n";
    dump << "col x row: " << columns << " x " << rows << "\n";
    dump << "first:  " << ul.x << "\t" << ul.y << "\t" << ul.z << "\n";
    dump << "corner: " << ur.x << "\t" << ur.y << "\t" << ur.z << "\n";
    dump << "last:   " << lr.x << "\t" << lr.y << "\t" << lr.z << "\n";
    dump << "a^2 = " << a2 << "\n";
    dump << "b^2 = " << b2 << "\n";
    dump << "c^2 = " << c2 << "\n";
    dump << "c2 - (a2 + b2) = " << diff << "\n";
    dump << "abs(c2 - (a2 + b2)) = " << std::abs(diff) << "\n";
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        if (const auto cell = built_cell(r, c))
          dump << fmt::format("({}|{:6.2f}:{:6.2f}:{:6.2f})\t", cell->GetSlotName(), cell->x, cell->y, cell->z);
      }
      dump << "\n";
    }
    return dump.str();
  }();
}

void CManualTray::rehash() {
  const int columns = Col();
  const int rows = Row();
  std::lock_guard lock(tray_mutex);
  cell_sequence.clear();
  // Dir is asked under the lock, so an override must not take tray_mutex.
  const auto code = Dir();
  BOT_LOG(debug) << "found tray dir/code: " << code;
  const fill_order& order = fill_order_of(code);
  BOT_LOG(debug) << order.text;

  std::unordered_set<std::string> names;
  cell_sequence.reserve(m_grid.size());
  walk(order, rows, columns, [&](int r, int c) {
    // Positions without a built cell are skipped, and a name enters once, at its first place in
    // the walk.
    if (const auto cell = built_cell(r, c); cell && names.insert(cell->GetSlotName()).second)
      cell_sequence.emplace_back(cell->GetSlotName(), cell);
    return true;
  });
  BOT_LOG(debug) << [&] {
    std::string text = ZioTag() + " seq: ";
    for (const auto& [name, cell] : cell_sequence) text += name + "\t";
    return text;
  }();
}

void CManualTray::start_cell(std::pair<int, int> row_column) {
  const int rows = Row();
  const int columns = Col();
  const fill_order& order = fill_order_of(Dir());
  BOT_LOG(debug) << order.text;
  // Counts the cells walked before the wanted one: on 2 rows of 3 columns with "code/5", (1, 1) is
  // position 3 + 1 = 4. This fits cell_sequence as long as the grid was built with the present Row
  // and Col.
  int position = 0;
  walk(order, rows, columns, [&](int r, int c) {
    if (r != row_column.first || c != row_column.second) {
      ++position;
      return true;
    }
    Set_Pick_Next(position);
    Set_Place_Next(position);
    return false;
  });
}

int CManualTray::CellCount() {
  std::lock_guard lock(tray_mutex);
  return static_cast<int>(m_slots.size());
}

int CManualTray::Row() { return row_count; }

int CManualTray::Col() { return col_count; }

std::string CManualTray::Dir() { return conf_tray_direction(); }

std::shared_ptr<CSlot_p> CManualTray::corner(std::size_t index) {
  std::lock_guard lock(tray_mutex);
  return m_corners[index];
}

std::shared_ptr<CSlot_p> CManualTray::retrieve_northwest() { return corner(0); }

std::shared_ptr<CSlot_p> CManualTray::retrieve_northeast() { return corner(1); }

std::shared_ptr<CSlot_p> CManualTray::retrieve_southeast() { return corner(2); }

void CManualTray::GetColRow(int& col, int& row) {
  col = Col();
  row = Row();
}

void CManualTray::store_corners(const std::array<zu_point_t, 3>& corners) const {
  // Only the stored texts change here; the corner slots read them at the next conf_load, and the
  // cells follow at the calc after it.
  for (std::size_t i = 0; i < corners.size(); ++i) {
    set_labeled_string(join_with_dot({ZioTag() + "_" + corner_names[i], "ord"}),
                       format_position_conf(std::make_shared<zu_point_t>(corners[i])));
  }
}
