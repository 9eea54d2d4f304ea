// Reads that repeat on one thread answer what they answered before only while nothing that decides
// the answer has changed: each kind of change between two reads shows in the next read, and a read
// that writes a record writes it every time.
#include "log_capture.h"
#include "options_fixture.h"
#include "sqlite_file.h"

#include "options/options.h"
#include "store/config.h"
#include "store/settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

// Rewrites a row of the settings file through a connection of its own, as an outside tool would.
void rewrite_row_behind_the_store(const boost::filesystem::path& file, const std::string& name,
                                  const std::string& value) {
  // A failed open ends just this helper, because ASSERT_EQ returns from the function it stands in;
  // the calling step goes on with the failure recorded.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Waits up to 5000 ms for a lock held by another connection, where the update would otherwise
  // return SQLITE_BUSY at once.
  sqlite3_busy_timeout(db, 5000);
  const std::string sql = "UPDATE settings SET value = '" + value + "' WHERE name = '" + name + "';";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // An UPDATE that matches no row still returns SQLITE_OK, so the count of changed rows is what
  // proves that the named row was in the file.
  EXPECT_EQ(sqlite3_changes(db), 1) << name;
  sqlite3_close(db);
}

// Fixture whose current project is a plain member. Steps assign or reset it, and the source
// installed in SetUp hands it to the program. The two using declarations are public because the
// steps are lambdas that reach the fixture through a kept_reads_test reference, which gives them
// no access to protected members.
class kept_reads_test : public options_test {
public:
  // For the cases' steps.
  using settings_file_test::rows_in;
  using settings_file_test::settings_file;

protected:
  void SetUp() override {
    options_test::SetUp();
    // The lambda holds the fixture and looks at the member on each call, so a step that assigns
    // another project needs no new registration. Without a project the reader is not called and
    // the result is false.
    machine_io_set_project_source([this](const project_info_reader& read) {
      if (project) read(*project);
      return project.has_value();
    });
  }

  static Json::Value project_of(const char* device, const char* sid) {
    Json::Value info(Json::objectValue);
    info["device"] = device;
    info["sid"] = sid;
    return info;
  }

public:
  // Empty means that no project is current.
  std::optional<Json::Value> project;
};

// One kind of change: prepare runs before the first read and change between the reads, while
// before and after are the texts the named option must answer on either side.
struct change_case {
  const char* what;
  const char* option;
  std::function<void(kept_reads_test&)> prepare;
  std::function<void(kept_reads_test&)> change;
  const char* before;
  const char* after;
};

// Each answer is read twice. The first repeat gives the store an answer to keep, the change must
// then displace it, and the second repeat shows that the new answer is kept just as correctly.
TEST_F(kept_reads_test, a_read_after_each_kind_of_change_answers_the_new_value) {
  const auto nothing = [](kept_reads_test&) {};
  // Several steps write a key such as "vision_scenario_identity_et&S1" directly, so the change
  // does not pass through the option's own setter. The label cases prepare a value under S2 first:
  // with S1 current the footprint time reads 100, and once S2 is current the same option reads
  // 300.
  const change_case cases[] = {
      {"a set of a per-label integer's key", "vision_scenario_identity_et", nothing,
       [](auto&) { settings_set_int64("vision_scenario_identity_et&S1", 250); }, "100", "250"},
      {"a set of a global integer", "vision_scenario_ref_point_et", nothing,
       [](auto&) { option_vision_scenario_ref_point_et_set_value(7); }, "100", "7"},
      {"a set of a boolean", "automatic_vision", nothing, [](auto&) { option_automatic_vision_set("0"); }, "1",
       "0"},
      {"a set of a real", "motion_pp_place_gap_at_socket", nothing,
       [](auto&) { settings_set_double("motion_pp_place_gap_at_socket&S1", -2.5); }, "-1.00", "-2.50"},
      {"a set of a triple's text", "motion_move_cfg_axis_x", nothing,
       [](auto&) { settings_set_string("motion_move_cfg_axis_x&S1", "2 0.25 1"); }, "0.500 0.500 0.500",
       "2.000 0.250 1.000"},
      {"a set of a text", "ng_corner_ord", nothing, [](auto&) { option_ng_corner_ord_set("1 2 3"); },
       "560 80 0.0", "1 2 3"},
      {"a set on another thread", "motion_move_cfg_axis_y", nothing,
       [](auto&) { std::thread([] { option_motion_move_cfg_axis_y_set("0.75 0.75 0.75"); }).join(); },
       "0.500 0.500 0.500", "0.750 0.750 0.750"},
      {"a set of the label", "vision_scenario_footprint_et",
       [](auto&) { settings_set_int64("vision_scenario_footprint_et&S2", 300); },
       [](auto&) { option_machine_io_label_set("S2"); }, "100", "300"},
      {"a set of the label, for a triple", "motion_move_cfg_axis_z",
       [](auto&) { settings_set_string("motion_move_cfg_axis_z&S2", "3 3 3"); },
       [](auto&) { option_machine_io_label_set("S2"); }, "1.000 1.000 1.000", "3.000 3.000 3.000"},
      {"a rollback", "automatic_multipick", [](auto&) { option_automatic_multipick_set("9"); },
       [](auto&) { settings_rollback(3600); }, "9", "4"},
      {"a forget after the file changed behind the store", "reelin_ele_wait_time",
       [](auto& test) {
         option_reelin_ele_wait_time_set("1500");
         test.rows_in("settings");  // the queued writes are in the file
       },
       [](auto& test) {
         // The file is changed first and the forget follows, so the next read has to fetch 1700
         // from the file. The predicate accepts each name it is asked about.
         rewrite_row_behind_the_store(test.settings_file(), "reelin_ele_wait_time&S1", "1700");
         settings_forget([](const std::string&) { return true; });
       },
       "1500", "1700"},
      {"a set of the flow's label key", "machine_io", nothing,
       [](auto&) { settings_set_string("io.S1.io", "TapeIn-to-Tray"); }, "Tray-to-Tray", "TapeIn-to-Tray"},
      {"a project made current", "machine_io",
       [](auto&) { settings_set_string("io.S1.D1.io", "TubeIn-to-Tray"); },
       [](auto& test) { test.project = project_of("D1", "X"); }, "Tray-to-Tray", "TubeIn-to-Tray"},
      {"another project of the same device", "machine_io",
       [](auto& test) {
         // The flow is stored for D1 with Y while D1 with X is current, so the first reads still
         // answer Tray-to-Tray. Changing just the sid must be enough to make the stored flow
         // apply.
         test.project = project_of("D1", "X");
         settings_set_string("io.S1.D1.Y.io", "TubeIn-to-TapeOut");
       },
       [](auto& test) { test.project = project_of("D1", "Y"); }, "Tray-to-Tray", "TubeIn-to-TapeOut"},
      {"the project closed", "machine_io",
       [](auto& test) {
         test.project = project_of("D2", "");
         settings_set_string("io.S1.D2.io", "TapeIn-to-TapeOut");
       },
       [](auto& test) { test.project.reset(); }, "TapeIn-to-TapeOut", "Tray-to-Tray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings_rollback(3600);  // back to the fresh store of the fixture
    // The rollback covers the store but not this member; a project left by the previous case would
    // change which flow keys are read.
    project.reset();
    // Runs after the rollback, which would otherwise undo what the case prepares.
    c.prepare(*this);
    const auto& option = row(c.option);
    EXPECT_EQ(option_get_text(option), c.before);
    EXPECT_EQ(option_get_text(option), c.before);
    c.change(*this);
    EXPECT_EQ(option_get_text(option), c.after);
    EXPECT_EQ(option_get_text(option), c.after);
  }
}

// A value out of range is refused by every read, also by reads of an answer that was kept.
TEST_F(kept_reads_test, a_stored_value_out_of_range_is_refused_by_every_read) {
  // Writing the key directly passes by the setter's range check, so a 5 gets stored although the
  // option takes 0 to 2.
  settings_set_int64("machine_speed&S1", 5);
  for (int read = 0; read < 3; ++read) EXPECT_EQ(refusal_of([] { option_machine_speed_get(); }), bad_arguments);
  // A valid set must also end the refusals: the typed getter answers 1 right after three refused
  // reads.
  option_machine_speed_set("1");
  EXPECT_EQ(option_machine_speed_value(), 1);
}

// The pattern is a regular expression, hence the escaped dots for the flow key; the record is
// plain text that is counted in the captured log.
struct logged_read_case {
  const char* pattern;  // log_options_with
  const char* option;
  const char* record;
};

TEST_F(kept_reads_test, a_read_that_writes_a_record_writes_it_every_time) {
  settings_set_string("motion_move_cfg_axis_x&S1", "1 1 1 1");  // one field too many: a fatal record
  // The first two rows read a per-label option but expect the record of the label: finding the
  // option's key needs the label, and that inner read must be logged even when the outer answer
  // could be kept.
  const logged_read_case cases[] = {
      {"machine_io_label", "vision_scenario_identity_et", "_DB_READ_(machine_io_label) => S1"},
      {"machine_io_label", "motion_pp_place_gap_at_socket", "_DB_READ_(machine_io_label) => S1"},
      {"motion_move_cfg_axis_y&S1", "motion_move_cfg_axis_y", "_DB_READ_(motion_move_cfg_axis_y&S1) => "},
      {"io\\.S1\\.io", "machine_io", "_DB_READ_(io.S1.io) => "},
      {"", "motion_move_cfg_axis_x", "check vs.size() == 3 failed."},
  };
  log_capture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // Answers kept under no expression at all must not hide the records of the expression loaded next.
    set_env("log_options_with", "");
    // The variable is taken up when the configuration is loaded, so each set_env is followed by
    // conf_init before the next read.
    conf_init();
    option_get_text(row(c.option));
    option_get_text(row(c.option));
    set_env("log_options_with", c.pattern);
    conf_init();
    // Counted after the warm-up reads and compared as a difference, since earlier cases and the
    // warm-up may have written the same record. Three reads must add exactly three.
    const auto before = log.count(c.record);
    for (int read = 0; read < 3; ++read) option_get_text(row(c.option));
    EXPECT_EQ(log.count(c.record), before + 3) << log.text();
  }
}

}  // namespace
