// The default rows of a fresh settings file, for every model: the fixed rows of the model's set and
// the all-labels socket rows of every layout of every programmer site, against the tables of the
// machine's description (the socket positions worked out from each layout's rule).
#include "settings_fixture.h"
#include "sqlite_file.h"
#include "store/settings_db.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The fixed rows: the key, its value in the first set and in the second.
struct fixed_row {
  const char* key;
  const char* first_set;
  const char* second_set;
};
const fixed_row fixed_rows[] = {
    {"Ref.ord", "91.016 263.529 0.000", "525 233 0"},
    {"Nozzle1.ord", "132.584 264.729 0.000", "568 239 0"},
    {"Nozzle2.ord", "132.584 264.729 0.000", "608 239 0"},
    {"Nozzle3.ord", "132.584 264.729 0.000", "568 203 0"},
    {"Nozzle4.ord", "132.584 264.729 0.000", "608 203 0"},
    {"Nozzle1_offset.ord", "-41.664 -1.248 8.000", "-43 -6 0"},
    {"Nozzle2_offset.ord", "-41.664 -1.248 8.000", "-83 -6 0"},
    {"Nozzle3_offset.ord", "-41.664 -1.248 8.000", "-43 30 0"},
    {"Nozzle4_offset.ord", "-41.664 -1.248 8.000", "-83 30 0"},
    {"TapeIn1_Cell1.ord&*", "184 200 0", "184 200 0"},
    {"TapeIn2_Cell1.ord&*", "188 200 0", "188 200 0"},
    {"TapeOut1_Cell1.ord&*", "200 184 0", "200 184 0"},
    {"TapeOut1_Cell2.ord&*", "200 188 0", "200 188 0"},
    {"TapeOut1_Cell3.ord&*", "200 192 0", "200 192 0"},
    {"TapeOut1_Cell4.ord&*", "200 194 0", "200 194 0"},
    {"TubeOut1_Cell1.ord&*", "184 194 0", "184 194 0"},
    {"TubeOut1_Cell2.ord&*", "188 194 0", "188 194 0"},
    {"TubeOut1_Cell3.ord&*", "192 194 0", "192 194 0"},
    {"TubeOut1_Cell4.ord&*", "196 194 0", "196 194 0"},
    {"TubeOut1_Cell5.ord&*", "200 194 0", "200 194 0"},
    {"TubeOut1_Cell6.ord&*", "204 194 0", "204 194 0"},
    {"TubeOut1_Cell7.ord&*", "208 194 0", "208 194 0"},
    {"TubeOut1_Cell8.ord&*", "212 194 0", "212 194 0"},
    {"TubeIn1_Cell1.ord&*", "184 180 0", "184 180 0"},
    {"TubeIn1_Cell2.ord&*", "188 180 0", "188 180 0"},
    {"TubeIn1_Cell3.ord&*", "192 180 0", "192 180 0"},
    {"TubeIn1_Cell4.ord&*", "196 180 0", "196 180 0"},
    {"TubeIn1_Cell5.ord&*", "200 180 0", "200 180 0"},
    {"TubeIn1_Cell6.ord&*", "204 180 0", "204 180 0"},
    {"TubeIn1_Cell7.ord&*", "208 180 0", "208 180 0"},
    {"TubeIn1_Cell8.ord&*", "212 180 0", "212 180 0"},
    {"Tray_UpperLeftCell.ord&*", "370 5 0", "600 50 0"},
    {"Tray_UpperRightCell.ord&*", "263 5 0", "486 50 0"},
    {"Tray_LowerRightCell.ord&*", "263 280 0", "486 300 0"},
};

// How a layout places socket c (from 1): a grid of n columns (x falls by dx along a row, the next
// row lies dy further in y), a row (x rises by dx), a column (y rises by dy), or one socket.
enum class shape { grid, row, column, single };

struct layout_row {
  const char* code;  // its first letter names the sockets
  int sockets;
  shape form;
  int grid_columns;
};
const layout_row layouts[] = {
    {"S1", 1, shape::single, 0}, {"S4", 4, shape::grid, 2}, {"S8", 8, shape::grid, 4},
    {"H2", 2, shape::row, 0},    {"H4", 4, shape::row, 0},  {"V2", 2, shape::column, 0},
    {"V4", 4, shape::column, 0}, {"M1", 1, shape::single, 0}, {"M2", 2, shape::grid, 2},
    {"M4", 4, shape::grid, 2},   {"M8", 8, shape::grid, 4},
};

struct site_origin {
  const char* tag;
  int x0;
  int y0;
};
struct layout_steps {
  const char* layout;
  int dx;
  int dy;
};
// The socket rows of a group of models: its sites and its layouts, written layout by layout and
// within a layout site by site.
struct socket_group {
  std::vector<int> model_ids;
  std::vector<site_origin> sites;
  std::vector<layout_steps> layouts;
};
const std::vector<layout_steps> shv_layouts = {{"S8", 10, 18}, {"S4", 40, 36}, {"S1", 0, 0}, {"H4", 12, 0},
                                               {"V4", 0, 12},  {"H2", 24, 0},  {"V2", 0, 24}};
const std::vector<layout_steps> m_layouts = {{"M8", 30, 36}, {"M4", 30, 36}, {"M2", 30, 36}, {"M1", 30, 36}};
const socket_group socket_groups[] = {
    {{8, 9, 23, 110, 111}, {{"A1", 166, 72}, {"A2", 166, 252}, {"B1", 46, 72}, {"B2", 46, 252}}, shv_layouts},
    {{6, 22, 30, 31},
     {{"A1", 406, 72}, {"A2", 406, 252}, {"B1", 286, 72}, {"B2", 286, 252}, {"C1", 166, 72}, {"C2", 166, 252},
      {"D1", 46, 72}, {"D2", 46, 252}},
     shv_layouts},
    {{24}, {{"A1", 310, 60}, {"A2", 310, 240}, {"B1", 190, 60}, {"B2", 190, 240}}, m_layouts},
    {{25},
     {{"A1", 430, 60}, {"A2", 430, 240}, {"B1", 310, 60}, {"B2", 310, 240}, {"C1", 190, 60}, {"C2", 190, 240}},
     m_layouts},
};

// The models: key, id, and whether they take the first set of fixed rows.
struct model_row {
  const char* model;  // null: no executable selects it
  int id;
  bool first_set;
};
const model_row models[] = {
    {nullptr, 110, true}, {nullptr, 111, true}, {"tx20", 8, true},    {"tx20m", 9, true},
    {"tx50e", 23, true},  {"tx50ex", 24, true}, {"tx30", 6, false},   {"tx50", 22, false},
    {"tx50x", 25, false}, {"tx50a", 30, false}, {"tx70", 31, false},
};

using rows_t = std::vector<std::pair<std::string, std::string>>;

const layout_row& layout_of(const std::string& code) {
  return *std::find_if(std::begin(layouts), std::end(layouts), [&](const layout_row& l) { return code == l.code; });
}

rows_t expected_socket_rows(int model_id) {
  rows_t rows;
  for (const auto& group : socket_groups) {
    if (std::find(group.model_ids.begin(), group.model_ids.end(), model_id) == group.model_ids.end()) continue;
    for (const auto& steps : group.layouts) {
      const layout_row& layout = layout_of(steps.layout);
      for (const auto& site : group.sites) {
        for (int c = 1; c <= layout.sockets; ++c) {
          int x = site.x0, y = site.y0;
          switch (layout.form) {
            case shape::grid:
              x -= ((c - 1) % layout.grid_columns) * steps.dx;
              y += ((c - 1) / layout.grid_columns) * steps.dy;
              break;
            case shape::row: x += (c - 1) * steps.dx; break;
            case shape::column: y += (c - 1) * steps.dy; break;
            case shape::single: break;
          }
          rows.emplace_back(fmt::format("{}_{}_{}{}.ord&*", site.tag, layout.code, layout.code[0], c),
                            fmt::format("{} {} 0", x, y));
        }
      }
    }
  }
  return rows;
}

rows_t expected_fixed_rows(const model_row& model) {
  rows_t rows;
  for (const auto& row : fixed_rows) rows.emplace_back(row.key, model.first_set ? row.first_set : row.second_set);
  return rows;
}

rows_t rows_of(const std::vector<settings_default_row>& rows) {
  rows_t result;
  for (const auto& row : rows) result.emplace_back(row.key, row.value);
  return result;
}

using settings_defaults_test = settings_file_test;

TEST_F(settings_defaults_test, the_tables_count_the_rows_of_each_group) {
  EXPECT_EQ(std::size(fixed_rows), 34u);
  const std::map<int, std::size_t> socket_rows{{8, 100}, {6, 200}, {24, 60}, {25, 90}};
  for (const auto& [id, count] : socket_rows) EXPECT_EQ(expected_socket_rows(id).size(), count) << id;
}

TEST_F(settings_defaults_test, every_model_builds_the_rows_of_its_group_in_order) {
  for (const auto& model : models) {
    SCOPED_TRACE(model.id);
    EXPECT_EQ(rows_of(socket_default_rows(model.id)), expected_socket_rows(model.id));
    EXPECT_EQ(rows_of(fixed_default_rows(model.id)), expected_fixed_rows(model));
  }
  EXPECT_TRUE(socket_default_rows(0).empty());
}

TEST_F(settings_defaults_test, a_fresh_file_of_every_model_holds_exactly_its_default_rows) {
  for (const auto& model : models) {
    if (!model.model) continue;  // no executable, no settings file of its own
    SCOPED_TRACE(model.model);
    open_settings(model.model);
    std::map<std::string, std::string> expected;
    for (const auto& rows : {expected_socket_rows(model.id), expected_fixed_rows(model)})
      for (const auto& [key, value] : rows) expected.emplace(key, value);
    std::map<std::string, std::string> stored;
    for (const auto& row : sqlite_query(settings_file(), "SELECT name, value FROM settings;"))
      stored.emplace(row[0], row[1]);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(rows_in("settings", "ts IS NULL"), 0);
    db_settings_close();
  }
}

}  // namespace
