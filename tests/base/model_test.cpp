#include "base/model.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

class model_test : public temp_env_test {
protected:
  void select(const std::string& executable) {
    machine_set_executable("/opt/zubal/bin/" + executable);
    machine_code_init();
  }
};

struct selection_case {
  const char* executable;
  const char* txany;  // null: TXANY unset
  int id;
};

TEST_F(model_test, executable_name_selects_the_model) {
  const selection_case cases[] = {
      {"tx30", nullptr, 6},          {"tx50a_cpk", nullptr, 30}, {"txany", nullptr, 30},
      {"txany", "tx20", 8},          {"txany_cpk", "tx50e", 23}, {"tx50ex", nullptr, 24},
      {"tx20m.exe", nullptr, 9},
  };
  for (const auto& c : cases) {
    set_env("TXANY", c.txany);
    select(c.executable);
    EXPECT_EQ(machine_code(), c.id) << c.executable;
  }
}

TEST_F(model_test, unknown_names_are_refused_with_the_key) {
  const selection_case cases[] = {
      {"TX50A", nullptr, 0}, {"mytxany", nullptr, 0}, {"tx10", nullptr, 0}, {"txany", "TX20", 0}, {"txany", "", 0},
  };
  const std::string expected[] = {"bad key TX50A;", "bad key mytxany;", "bad key tx10;", "bad key TX20;", "bad key ;"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    set_env("TXANY", cases[i].txany);
    try {
      select(cases[i].executable);
      ADD_FAILURE() << cases[i].executable << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected[i]);
    }
  }
}

TEST_F(model_test, key_forms_of_the_selected_model) {
  select("tx50ex");
  EXPECT_EQ(machine_code_s(), "50ex");
  EXPECT_EQ(machine_model(), "progent-tx50ex");
  EXPECT_EQ(machine_model_s(), "-tx50ex");
  EXPECT_EQ(machine_exec(), "tx50ex");
  EXPECT_EQ(machine_model_norm(), "progent-tx50ex");
}

TEST_F(model_test, lower_case_environment_entry_is_not_txany) {
  set_env("TXANY", nullptr);
  set_env("txany", "tx20");
  select("txany");
  EXPECT_EQ(machine_code(), 30);
}

TEST_F(model_test, key_forms_of_every_selectable_model) {
  struct row {
    const char* executable;
    int id;
    const char* short_key;
  };
  const row rows[] = {
      {"tx20", 8, "20"},    {"tx20m", 9, "20m"},   {"tx30", 6, "30"},     {"tx50", 22, "50"},   {"tx50x", 25, "50x"},
      {"tx50e", 23, "50e"}, {"tx50ex", 24, "50ex"}, {"tx50a", 30, "50a"}, {"tx70", 31, "70"},
  };
  for (const auto& r : rows) {
    select(std::string(r.executable) + "_cpk");
    EXPECT_EQ(machine_code(), r.id) << r.executable;
    EXPECT_EQ(machine_code_s(), r.short_key);
    EXPECT_EQ(machine_model(), std::string("progent-") + r.executable);
    EXPECT_EQ(machine_model_s(), std::string("-") + r.executable);
    EXPECT_EQ(machine_exec(), std::string(r.executable) + "_cpk");
  }
}

TEST_F(model_test, a_refused_name_keeps_the_selected_model) {
  select("tx70");
  EXPECT_THROW(select("tx71"), std::runtime_error);
  EXPECT_EQ(machine_code(), 31);
}

// Before any selection; run in a fresh process, since the selection is process-wide.
TEST_F(model_test, accessors_before_selection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto check = [] {
    std::string problems;
    const auto expect = [&problems](bool ok, const char* what) {
      if (!ok) problems += std::string(what) + "; ";
    };
    expect(machine_code() == 0, "machine_code is not 0");
    expect(machine_model_norm() == "n/a", "machine_model_norm is not n/a");
    const auto error_of = [](std::string (*accessor)()) -> std::string {
      try {
        accessor();
      } catch (const std::runtime_error& e) {
        return e.what();
      }
      return "no error";
    };
    const std::string listing =
        "6 = progent-tx30;\n8 = progent-tx20;\n9 = progent-tx20m;\n22 = progent-tx50;\n23 = progent-tx50e;\n"
        "24 = progent-tx50ex;\n25 = progent-tx50x;\n30 = progent-tx50a;\n31 = progent-tx70;\n";
    expect(error_of(machine_code_s) == "bad key 0;", "machine_code_s");
    expect(error_of(machine_model) == "bad key 0;\n" + listing, "machine_model");
    expect(error_of(machine_model_s) == "bad key 0;\n" + listing, "machine_model_s");
    std::fputs(problems.c_str(), stderr);
    std::exit(problems.empty() ? 0 : 1);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(model_display_name, by_model_and_agent_code) {
  struct row {
    int id;
    const char* standard;  // agent codes other than 5
    const char* agent5;
  };
  const row rows[] = {
      {6, "progent-tx30", "TX30-Q400"},     {22, "progent-tx50", "QM-500"},      {23, "progent-tx50e", "QM-500E"},
      {24, "progent-tx50ex", "QM-500EX"},   {25, "progent-tx50x", "QM-500X"},    {8, "progent-tx20", "progent-tx20"},
      {9, "progent-tx20m", "progent-tx20m"}, {30, "progent-tx50a", "progent-tx50a"}, {31, "progent-tx70", "progent-tx70"},
      {110, "progent-tx10", "progent-tx10"}, {111, "progent-tx10p", "progent-tx10p"}, {0, "n/a", "n/a"},
      {7, "n/a", "n/a"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(model_display_name(r.id, 0), r.standard) << r.id;
    EXPECT_EQ(model_display_name(r.id, 3), r.standard) << r.id;
    EXPECT_EQ(model_display_name(r.id, 5), r.agent5) << r.id;
  }
}

TEST_F(model_test, display_name_of_the_selected_model_follows_the_build) {
  select("tx50");
  EXPECT_EQ(machine_agent_code(), ZUBAL_AGENT_CODE_OF_THE_BUILD);
  EXPECT_EQ(machine_model_norm(), model_display_name(22, machine_agent_code()));
}

// The real program: a refused name is reported on stderr and leaves nothing behind.
TEST_F(model_test, program_refuses_an_unknown_name_and_creates_nothing) {
  for (const std::string name : {"TX50A", "mytxany", "tx10"}) {
    const process_result result = run_program(root / "bin", name);
    EXPECT_EQ(result.status, 255) << name;
    EXPECT_EQ(result.err, "bad key " + name + ";\n");
  }
  // Only the single-instance lock, taken before the model is known, is left in the temporary folder.
  EXPECT_TRUE(boost::filesystem::is_empty(programdata));
  std::vector<std::string> left;
  for (const auto& entry : boost::filesystem::directory_iterator(tmpdir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"any.lock"});
}

TEST_F(model_test, program_started_as_txany_takes_its_model_from_txany) {
  set_env("TXANY", "tx20");
  EXPECT_EQ(run_program_and_close(root / "bin", "txany").status, 0);
  EXPECT_TRUE(boost::filesystem::is_directory(tmpdir / "progent-tx20" / "logs"));
  EXPECT_TRUE(boost::filesystem::is_directory(programdata / "progent-tx20"));
}

// Every column of the facts for every model id, and the defaults for ids without a row.
TEST(model_facts, every_column_of_every_model) {
  using enum camera_library_t;
  using enum avatar_variant_t;
  using enum plc_link_t;
  using enum axis_defaults_group_t;
  using enum socket_layout_group_t;
  using enum motion_axes_t;
  struct row {
    int id;
    camera_library_t camera;
    avatar_variant_t avatar;
    plc_link_t plc;
    axis_defaults_group_t axes;
    bool head;
    bool first_set;
    socket_layout_group_t sockets;
    const char* io_model;
    const char* ng_corner;
    const char* rally_point;
    motion_axes_t motion_axes;
    int nozzles;
  };
  const char* const zeros = "0.0 0.0 0.0";
  const row rows[] = {
      {110, hv1351, vardex, no_plc_link, axes_tx10, true, true, sites_ab_shv, "M8", zeros, zeros, gantry_only, 1},
      {111, mercurius, vardex, no_plc_link, axes_tx10, true, true, sites_ab_shv, "M8", zeros, zeros, gantry_only, 1},
      {8, hv1351, vardex, no_plc_link, axes_tx20_tx50, true, true, sites_ab_shv, "M8", zeros, zeros,
       rotation_on_3, 1},
      {9, hv1351, vardex, no_plc_link, axes_tx20_tx50, true, true, sites_ab_shv, "M8", zeros, zeros,
       rotation_on_3, 1},
      {6, hv1351, plain, tx30_serial, axes_tx30, false, false, sites_abcd_shv, "S4", "560 80 0.0", "560 180 0.0",
       rotation_on_4_to_7, 4},
      {22, mercurius, plain, tx50_clamp_server, axes_tx20_tx50, false, false, sites_abcd_shv, "S4", "560 80 0.0",
       "560 180 0.0", rotation_on_4_to_7, 4},
      {25, mercurius, plain, tx50_clamp_server, axes_tx20_tx50, false, false, sites_abc_m, "M8", "560 80 0.0",
       "560 180 0.0", rotation_on_4_to_7, 4},
      {23, mercurius, plain, no_plc_link, axes_tx50e, false, true, sites_ab_shv, "S4", "180 80 0.0", "180 180 0.0",
       rotation_on_3, 2},
      {24, mercurius, plain, no_plc_link, axes_tx50e, false, true, sites_ab_m, "M8", "180 80 0.0", "180 180 0.0",
       rotation_on_3, 2},
      {30, mercurius, plain, tx50_clamp_server, axes_tx20_tx50, false, false, sites_abcd_shv, "S4", "560 80 0.0",
       "560 180 0.0", rotation_on_4_to_7, 4},
      {31, mercurius, plain, tx50_clamp_server, axes_tx70, false, false, sites_abcd_shv, "S4", "560 80 0.0",
       "560 180 0.0", rotation_on_4_to_7, 4},
      {0, mercurius, plain, no_plc_link, no_axis_defaults, false, false, no_socket_rows, "M8", "", "",
       no_motion_axes, 0},
      {7, mercurius, plain, no_plc_link, no_axis_defaults, false, false, no_socket_rows, "M8", "", "",
       no_motion_axes, 0},
  };
  for (const auto& r : rows) {
    const model_facts& facts = model_facts_of(r.id);
    EXPECT_EQ(facts.camera_library, r.camera) << r.id;
    EXPECT_EQ(facts.avatar_variant, r.avatar) << r.id;
    EXPECT_EQ(facts.plc_link, r.plc) << r.id;
    EXPECT_EQ(facts.axis_defaults_group, r.axes) << r.id;
    EXPECT_EQ(facts.default_head, r.head) << r.id;
    EXPECT_EQ(facts.first_settings_set, r.first_set) << r.id;
    EXPECT_EQ(facts.socket_layout_group, r.sockets) << r.id;
    EXPECT_STREQ(facts.io_model, r.io_model) << r.id;
    EXPECT_STREQ(facts.ng_corner_ord, r.ng_corner) << r.id;
    EXPECT_STREQ(facts.rally_point_ord, r.rally_point) << r.id;
    EXPECT_EQ(facts.motion_axes, r.motion_axes) << r.id;
    EXPECT_EQ(facts.nozzle_count, r.nozzles) << r.id;
  }
}

TEST(model_facts, the_vision_target_scale_of_every_model) {
  const std::pair<int, const char*> rows[] = {
      {6, "0.06 0.06"},    {8, "0.06 0.06"},    {9, "0.06 0.06"},   {22, "0.025 0.025"}, {23, "0.025 0.025"},
      {24, "0.06 0.06"},   {25, "0.06 0.06"},   {30, "0.025 0.025"}, {31, "0.025 0.025"}, {110, "0.06 0.06"},
      {111, "0.06 0.06"},  {0, ""},             {7, ""},
  };
  for (const auto& [id, scale] : rows) EXPECT_STREQ(model_facts_of(id).visiton_scale, scale) << id;
}

TEST_F(model_test, the_facts_of_the_selected_model) {
  for (const auto& [key, id] : model_key_ids()) {
    select(key);
    EXPECT_EQ(&machine_facts(), &model_facts_of(id)) << key;
  }
}

TEST(model_tables, sizes_and_rows) {
  EXPECT_EQ(model_key_ids().size(), 18u);
  EXPECT_EQ(model_short_keys().size(), 9u);
  EXPECT_EQ(model_long_keys().size(), 9u);
  EXPECT_EQ(model_long_keys().at(6), "progent-tx30");
  EXPECT_EQ(model_short_keys().at(31), "70");
}

}  // namespace
