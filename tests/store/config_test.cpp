/*
 * Checks how the machine configuration is read: a test selects a model, puts a YAML file in place,
 * may set environment variables, runs conf_load or conf_init, and reads the result through the
 * conf_ accessors or the JSON view. The loaded configuration, the file and the environment are
 * shared by successive loads within a test, so loops rewrite the file and clear variables as they
 * go. Failure cases compare the whole message and check that the last good configuration survives.
 * Further tests hold the base records per model, the log records of a load and the order and kinds
 * of the JSON members.
 */
#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/model.h"
#include "base/paths.h"
#include "store/config.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// The part of a newly written file that all models share. Lines starting with # are YAML comments,
// so camera_carried_sn is the one key set here and the others fall through to their built-in
// values. That is why a later test sees cv_save as all_stripped although "none" is written here.
// The comparison is byte for byte, down to the trailing blank in one comment line.
const std::string common_default_text =
    "# options: ele, air, remote\n"
    "# ele -> electricity\n"
    "# air\n"
    "# remote\n"
    "#\n"
    "# reelin_if : ele\n"
    "\n"
    "# options: io, air, remote\n"
    "# io\n"
    "# air\n"
    "# remote\n"
    "#\n"
    "# reelout_if : io\n"
    "\n"
    "#\n"
    "# fp0r\n"
    "#\n"
    "# fp0r_port : com1\n"
    "\n"
    "#\n"
    "# carried camera serial number\n"
    "#\n"
    "camera_carried_sn : \"ED0123456789\"\n"
    "\n"
    "#\n"
    "# debug\n"
    "#\n"
    "# logger_severity : 3\n"
    "\n"
    "#\n"
    "# options: none, interest, all\n"
    "# \n"
    "# cv_save: none\n"
    "\n"
    "# automatic_use_checkpoint: false\n"
    "# automatic_use_auto_probe: false\n"
    "# automatic_probe_effective_time: 900\n"
    "\n";

// Stands before the common text for tx20 and tx20m. Its 72 bytes explain the two sizes expected
// below: 450 + 72 = 522. These values win over the built-in ones: tx20m has 10 200 and -30 10 0
// built in, yet shows 10 220 and -30 0 0 once its default file is loaded.
const std::string ng_tray_head =
    "# unit: mm\n"
    "ng_tray_ord : \"-30 0 0\"\n"
    "\n"
    "# unit: mm\n"
    "ng_tray_size : \"10 220\"\n"
    "\n";

// A clamp_plc_cmd section needs an entry for each of these names, so tests build whole sections
// from the list. With a name left out, the load ends with a "not present" failure instead of the
// outcome under test.
const char* const all_clamps[] = {"Clamp_A1", "Clamp_A2", "Clamp_B1", "Clamp_B2",
                                  "Clamp_C1", "Clamp_C2", "Clamp_D1", "Clamp_D2"};

std::string botex_text(const botex& e) { return botex_info_of(e)["info"].asString(); }

// Starts from an explicit array, so even an empty list gives an array. An unset addon_args shows
// as null, and jsoncpp treats null and an empty array as different values.
Json::Value strings(std::initializer_list<const char*> items) {
  Json::Value array(Json::arrayValue);
  for (const char* item : items) array.append(item);
  return array;
}

// Neither helper selects a model. The test does that first, since the name of the configuration
// file depends on it.
class config_test : public temp_env_test {
 protected:
  // Loads the text as the model's file; the failure's text, or empty when it loaded.
  std::string load_failure(const std::string& text) {
    write_configuration(text);
    // Catches botex alone. An exception of another type leaves the function and fails the running
    // test, so it cannot pass for a successful load.
    try {
      conf_load();
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_GENERIC) << text;
      return botex_text(e);
    }
    return {};
  }

  // jsoncpp answers null for a name that is not there, so a null result does not prove that the
  // key exists. Where that matters, tests ask isMember or compare the member names.
  Json::Value loaded(const std::string& key) { return conf_to_json()[key]; }
};

// ---- the file ----------------------------------------------------------------------------------------

TEST_F(config_test, fresh_work_directory_gets_the_models_default_file) {
  struct file_case {
    const char* model;
    const char* file;
    // A number of its own, not derived from the strings above, so a change made alike in the
    // writer and in those strings still shows.
    std::size_t size;
    bool head;
  };
  const file_case cases[] = {
      {"tx50a", "machine50a.yaml", 450, false},
      {"tx20", "machine20.yaml", 522, true},
      {"tx20m", "machine20m.yaml", 522, true},
      {"tx70", "machine70.yaml", 450, false},
  };
  for (const auto& c : cases) {
    // Comes first because the file name follows from the model: tx20m gives machine20m.yaml.
    select_model(c.model);
    // With the directory gone, conf_init has to create both it and the file. A file left from
    // before would be kept as it is.
    fs::remove_all(path_work());
    conf_init();
    const fs::path file = path_work() / c.file;
    ASSERT_EQ(conf_file_path(), file);
    const std::string text = read_file(file);
    EXPECT_EQ(text.size(), c.size) << c.model;
    EXPECT_EQ(text, (c.head ? ng_tray_head : "") + common_default_text) << c.model;
    // No conf_load stands between conf_init and the accessors, so conf_init must also load what it
    // has written. Models without the tray head fall back to the built-in 0 0 0 and 52 128.
    EXPECT_EQ(conf_camera_carried_sn(), "ED0123456789");
    EXPECT_EQ(conf_ng_tray_ord(), c.head ? "-30 0 0" : "0 0 0") << c.model;
    EXPECT_EQ(conf_ng_tray_size(), c.head ? "10 220" : "52 128") << c.model;
  }
}

TEST_F(config_test, existing_file_is_neither_rewritten_nor_completed) {
  select_model("tx50a");
  const std::string operators_text = "vendor : Acme\n";
  write_configuration(operators_text);
  conf_init();
  EXPECT_EQ(read_file(conf_file_path()), operators_text);
  EXPECT_EQ(conf_vendor(), "Acme");
  // The default file would give ED0123456789. The empty built-in value shows that nothing was
  // merged in from it.
  EXPECT_EQ(conf_camera_carried_sn(), "");

  // An empty file counts as existing and sets nothing. Vendor going back from Acme to Korvane
  // shows that a load starts from the built-in values, not from the previous configuration.
  write_configuration("");
  conf_init();
  EXPECT_EQ(read_file(conf_file_path()), "");
  EXPECT_EQ(conf_vendor(), "Korvane");
}

TEST_F(config_test, missing_file_and_uncreatable_work_directory) {
  select_model("tx50a");
  // Removing a file that is not there is no error for fs::remove. conf_load, unlike conf_init,
  // does not create a missing file but throws.
  fs::remove(conf_file_path());
  try {
    conf_load();
    ADD_FAILURE() << "loaded without a file";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "YAML NOT FOUND.");
  }

  fs::remove_all(path_work());
  // A plain file under the directory's name makes it impossible to create the directory. The
  // temporary stream is destroyed at the end of the statement, so the file is closed before
  // conf_write_default runs.
  std::ofstream(path_work().string()) << "a file where the work directory belongs";
  try {
    conf_write_default();
    ADD_FAILURE() << "no work directory";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "I cannot create this basic path: " + path_work().string());
  }
}

// ---- built-in values -----------------------------------------------------------------------------------

TEST_F(config_test, base_records_of_the_eleven_models) {
  select_model("tx50a");
  const auto records = conf_base_records();
  std::vector<int> ids;
  for (const auto& [id, record] : records) ids.push_back(id);
  // The expected ids ascend, so this checks the iteration order of the records as well as the set
  // of models.
  EXPECT_EQ(ids, (std::vector<int>{6, 8, 9, 22, 23, 24, 25, 30, 31, 110, 111}));

  const auto& tx50a = records.at(30);
  EXPECT_EQ(tx50a.nozzle4_cylinder_o, 19);
  EXPECT_EQ(tx50a.alarm_buzz_o, 23);
  EXPECT_EQ(tx50a.head_axis_y_pitch, 40);
  EXPECT_EQ(tx50a.maintenance_position, "235 385 0");
  // auto makes a copy, so the change of pitch below does not reach records, which is compared
  // again afterwards. Once 20 has become 40, equality of the whole records shows that the other
  // fields agree.
  auto tx70 = records.at(31);
  EXPECT_EQ(tx70.head_axis_y_pitch, 20);
  tx70.head_axis_y_pitch = 40;
  EXPECT_TRUE(tx70 == tx50a) << "tx70 differs from tx50a only in the y pitch";
  EXPECT_TRUE(conf_base_records() == records);

  // Ids 23 and 24 are tx50e and tx50ex, where the connections of nozzles 3 and 4 are -1. The
  // braced list deduces a single element type, so the ten fields must share one type.
  for (int id : {23, 24}) {
    const auto& r = records.at(id);
    for (auto value : {r.nozzle3_air_sensor_i, r.nozzle4_air_sensor_i, r.nozzle3_cylinder_sensor_i,
                       r.nozzle4_cylinder_sensor_i, r.nozzle3_cylinder_o, r.nozzle4_cylinder_o, r.nozzle3_puff_o,
                       r.nozzle4_puff_o, r.nozzle3_suck_o, r.nozzle4_suck_o})
      EXPECT_EQ(value, -1) << id;
    // tx50 uses the same output numbers for other parts: 6 and 7 for the puff of nozzles 3 and 4,
    // 16 and 17 for the cylinders of nozzles 1 and 2. Giving these two models the nozzle outputs
    // of tx50 would therefore put two functions on one output.
    EXPECT_EQ((std::vector<int>{r.clamp_a1_clamp_o, r.clamp_a2_clamp_o, r.clamp_b1_clamp_o, r.clamp_b2_clamp_o}),
              (std::vector<int>{6, 7, 16, 17}));
    EXPECT_EQ(r.reelin1_air_step_o, 24);
  }
  for (const auto& [id, r] : records) {
    if (id != 23 && id != 24) {
      EXPECT_EQ((std::vector<int>{r.clamp_a1_clamp_o, r.clamp_a2_clamp_o, r.clamp_b1_clamp_o, r.clamp_b2_clamp_o}),
                (std::vector<int>(4, -1)))
          << id;
    }
    EXPECT_EQ((std::vector<int>{r.clamp_c1_clamp_o, r.clamp_c2_clamp_o, r.clamp_d1_clamp_o, r.clamp_d2_clamp_o}),
              (std::vector<int>(4, -1)))
        << id;
    EXPECT_EQ(r.head_axis_r_ppt, 12800) << id;
    EXPECT_EQ(r.nozzle1_suck_o, 0) << id;
    EXPECT_EQ(r.physical_limit, "1000 1000 50") << id;
    EXPECT_EQ(r.vendor, "Korvane") << id;
  }
  // The built-in tray values of tx20m. They differ from those in the default file written for that
  // model, so a fresh work directory shows other values than this record.
  EXPECT_EQ(records.at(9).ng_tray_size, "10 200");
  EXPECT_EQ(records.at(9).ng_tray_ord, "-30 10 0");
  EXPECT_EQ(records.at(8).norm_z, 8.0);
  EXPECT_EQ(records.at(110).norm_z, 0.0);
  EXPECT_EQ(records.at(6).maintenance_position, "400 300 0");
  EXPECT_EQ(records.at(6).head_axis_x_pitch, 20);
}

TEST_F(config_test, file_without_keys_gives_the_built_in_values) {
  select_model("tx50a");
  // The file must exist, because conf_load throws without one, but it sets no key.
  write_configuration("");
  conf_load();
  EXPECT_EQ(conf_comizoa_mounted(), "card");
  EXPECT_EQ(conf_logger_severity(), 3);
  EXPECT_EQ(conf_discovery_port(), 45452);
  EXPECT_TRUE(conf_automatic_use_job_check());
  EXPECT_FALSE(conf_automatic_use_project_check());
  EXPECT_TRUE(conf_addon_args().empty());
  EXPECT_EQ(conf_skip_ready_check(), 1);
  EXPECT_EQ(conf_alarm_length_no(), 0);
  EXPECT_EQ(conf_automatic_probe_effective_time(), 900);
  EXPECT_EQ(conf_cv_uri(), "http://127.0.0.1:9001");
  EXPECT_EQ(conf_gateguard_uri(), "http://127.0.0.1:8000");
  EXPECT_EQ(conf_reelin_rs232_uri(), "http://127.0.0.1:9359/");
  EXPECT_EQ(conf_addon_dir(), (home / "addon").string());
  EXPECT_EQ(conf_addon_exe(), (home / "addon" / "inner_addon.exe").string());
  // The array starts zeroed and its last byte is not offered to gethostname, so even a name that
  // is cut stays terminated.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(conf_machine_name(), host);
}

// ---- the three sources -----------------------------------------------------------------------------------

struct source_case {
  const char* key;
  const char* yaml;  // the value written after "key : ", null: not in the file
  const char* env;   // null: variable unset
  // jsoncpp compares kind as well as value, so 0 and 0.0 are different here. The expected value of
  // a double key needs its decimal point.
  Json::Value expected;
};

// A variable that is set wins even when it holds no number: with 1 in the file and "abc" or an
// empty text in the environment, logger_severity loads as 0, neither 1 nor the built-in 3.
TEST_F(config_test, environment_over_file_over_built_in_for_every_type) {
  select_model("tx50a");
  // The environment has its own reading rules. A number is the leading part after blanks, so "
  // 12abc" gives 12 and " 1.5e1x" gives 15; nan and 1e-400 give 0. A text is the first word, while
  // the file keeps "Acme Inc" whole. Just the exact word true is true, so 1, TRUE and yes turn
  // am_enable off, though the file takes yes for fixer_used. A list is split at semicolons and
  // keeps blanks and empty items: "a;;b" has three, an empty variable one.
  const source_case cases[] = {
      {"logger_severity", nullptr, nullptr, 3},
      {"logger_severity", "1", nullptr, 1},
      {"logger_severity", "1", "4", 4},
      {"logger_severity", "1", " 12abc", 12},
      {"logger_severity", "1", "abc", 0},
      {"logger_severity", "1", "", 0},
      {"logger_severity", nullptr, "2147483647", 2147483647},
      {"fp0r_idle", "300", nullptr, 300},
      {"fp0r_idle", "300", "-7 ms", -7},
      {"fp0r_idle", "-2147483648", nullptr, Json::Int(-2147483647 - 1)},
      {"sqlite_synchronous", nullptr, "2", 2},
      {"safe_z", nullptr, nullptr, 0.0},
      {"safe_z", "2.5", nullptr, 2.5},
      {"safe_z", "2.5", " 1.5e1x", 15.0},
      {"safe_z", "2.5", "abc", 0.0},
      {"safe_z", "2.5", "nan", 0.0},
      {"safe_z", "2.5", "1e-400", 0.0},
      {"safe_z", "2.5", "-1e-310", -1e-310},
      {"safe_z", "1e-400", nullptr, 0.0},
      {"vendor", nullptr, nullptr, "Korvane"},
      {"vendor", "Acme Inc", nullptr, "Acme Inc"},
      {"vendor", "Acme Inc", "two words", "two"},
      {"vendor", "Acme Inc", "  \tlead", "lead"},
      {"vendor", "Acme Inc", "   ", ""},
      {"api_serving_address", nullptr, "0.0.0.0:9000", "0.0.0.0:9000"},
      {"am_enable", nullptr, nullptr, true},
      {"am_enable", "false", nullptr, false},
      {"am_enable", "false", "true", true},
      {"am_enable", nullptr, "1", false},
      {"am_enable", nullptr, "TRUE", false},
      {"am_enable", nullptr, "yes", false},
      {"fixer_used", "yes", nullptr, true},
      {"addon_args", nullptr, nullptr, Json::Value()},
      {"addon_args", "[x, y]", nullptr, strings({"x", "y"})},
      {"addon_args", "[x, y]", "a;b", strings({"a", "b"})},
      {"addon_args", nullptr, "a;;b", strings({"a", "", "b"})},
      {"addon_args", nullptr, "", strings({""})},
      {"addon_args", nullptr, " a ; b", strings({" a ", " b"})},
  };
  for (const auto& c : cases) {
    // A null yaml still writes a file, an empty one, so the key is absent but conf_load finds
    // something to read.
    write_configuration(c.yaml ? std::string(c.key) + " : " + c.yaml + "\n" : "");
    set_env(c.key, c.env);
    conf_load();
    EXPECT_EQ(loaded(c.key), c.expected) << c.key << " yaml " << (c.yaml ? c.yaml : "-") << " env "
                                         << (c.env ? c.env : "-");
    set_env(c.key, nullptr);
  }
}

TEST_F(config_test, accessors_return_the_loaded_values) {
  select_model("tx50a");
  // Each value differs from its built-in one (Korvane, 0.0, 200, true and no arguments), so an
  // accessor that missed the load would be noticed.
  write_configuration("vendor : Acme\nsafe_z : 2.5\nfp0r_idle : 300\nam_enable : false\naddon_args : [x, y]\n");
  set_env("logger_severity", "0");
  conf_load();
  EXPECT_EQ(conf_vendor(), "Acme");
  EXPECT_EQ(conf_safe_z(), 2.5);
  EXPECT_EQ(conf_fp0r_idle(), 300);
  EXPECT_FALSE(conf_am_enable());
  EXPECT_EQ(conf_addon_args(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(conf_logger_severity(), 0);
}

// ---- bad input -------------------------------------------------------------------------------------------

struct failure_case {
  const char* yaml;
  const char* expected;  // the failure's text
};

TEST_F(config_test, bad_file_ends_the_load_naming_the_key_and_is_left_alone) {
  select_model("tx50a");
  const failure_case cases[] = {
      {"door_sensor_i : abc\n", "machine50a.yaml line 1: door_sensor_i is not a 32-bit integer."},
      {"\n\ndoor_sensor_i :\n", "machine50a.yaml line 3: door_sensor_i is not a 32-bit integer."},
      {"fp0r_idle : 3000000000\n", "machine50a.yaml line 1: fp0r_idle is not a 32-bit integer."},
      {"logger_severity : [1]\n", "machine50a.yaml line 1: logger_severity is not a 32-bit integer."},
      {"safe_z : .nan\n", "machine50a.yaml line 1: safe_z is not a finite number."},
      {"safe_z : high\n", "machine50a.yaml line 1: safe_z is not a finite number."},
      {"vendor :\n", "machine50a.yaml line 1: vendor is not a text."},
      {"vendor : ~\n", "machine50a.yaml line 1: vendor is not a text."},
      {"vendor : [a, b]\n", "machine50a.yaml line 1: vendor is not a text."},
      {"am_enable : 7\n", "machine50a.yaml line 1: am_enable is not true or false."},
      {"addon_args : x\n", "machine50a.yaml line 1: addon_args is not a list of texts."},
      {"addon_args : [a, ~]\n", "machine50a.yaml line 1: addon_args is not a list of texts."},
      {"vendor : a\nam_enable : b: c\nfp0r_idle : 1\n", "machine50a.yaml line 2, column 14: illegal map value"},
      {"vendor : a\nnames: [1,\nb: 2\n", "machine50a.yaml line 4, column 1: end of sequence flow not found"},
      {"just a scalar\n", "machine50a.yaml: the document is not a map."},
      {"- a\n- b\n", "machine50a.yaml: the document is not a map."},
      {"AXIS_1 : 5\n", "machine50a.yaml line 1: AXIS_1 is not a map."},
      {"AXIS_2 :\n  VELOC_LIMIT : fast\n", "machine50a.yaml line 2: AXIS_2.VELOC_LIMIT is not a 32-bit integer."},
      {"AXIS_0 :\n  IGNORE : [1, x]\n", "machine50a.yaml line 2: AXIS_0.IGNORE is not a 32-bit integer."},
      {"AXIS_5 :\n  IGNORE : {1: 3}\n", "machine50a.yaml line 2: AXIS_5.IGNORE.0 is not present."},
      {"mercurius_senario_gain : 3\n", "machine50a.yaml line 1: mercurius_senario_gain is not a map."},
      {"mercurius_senario_gain : {footprint: high}\n",
       "machine50a.yaml line 1: mercurius_senario_gain.footprint is not a finite number."},
      {"clamp_plc_cmd :\n  Clamp_A1 : [a, b]\n", "machine50a.yaml line 1: clamp_plc_cmd.Clamp_A2 is not present."},
      {"clamp_plc_cmd :\n", "machine50a.yaml line 1: clamp_plc_cmd.Clamp_A1 is not present."},
      {"clamp_plc_cmd :\n  Clamp_A1 : on\n", "machine50a.yaml line 2: clamp_plc_cmd.Clamp_A1 is not a list of texts."},
      {"status_code_map :\n", "Node status_code_map is not map."},
      {"status_code_map : [1, 2]\n", "Node status_code_map is not map."},
      {"status_code_map : {7: [a]}\n", "machine50a.yaml line 1: status_code_map.7 is not a text."},
  };
  // Gives the loop a good configuration to keep. "Before" is neither the built-in vendor nor a
  // value in the cases, so a load that reset or partly applied the configuration before failing
  // would show.
  write_configuration("vendor : Before\n");
  conf_load();
  for (const auto& c : cases) {
    EXPECT_EQ(load_failure(c.yaml), c.expected) << c.yaml;
    EXPECT_EQ(read_file(conf_file_path()), c.yaml);
    EXPECT_EQ(conf_vendor(), "Before") << "a failed load changed the configuration";
  }
}

TEST_F(config_test, clamp_entry_needs_exactly_two_frames) {
  select_model("tx50a");
  std::string text = "clamp_plc_cmd :\n";
  // The other seven clamps get a valid pair, so the three frames of Clamp_C1 are the sole reason
  // to refuse the section.
  for (const char* clamp : all_clamps)
    text += std::string("  ") + clamp + (std::string(clamp) == "Clamp_C1" ? " : [a, b, c]\n" : " : [a, b]\n");
  EXPECT_EQ(load_failure(text), "clamp_plc_cmd: Clamp_C1; size != 2");
}

TEST_F(config_test, out_of_range_environment_number_ends_the_load) {
  select_model("tx50a");
  write_configuration("");
  // A number out of range ends the load, while text that is no number counts as 0. -2147483649 is
  // one below the smallest 32-bit integer. 3000000000 would fit a 64-bit long, so its refusal
  // shows that the 32-bit bound holds for fp0r_idle too. For doubles 1e999 is refused, whereas
  // 1e-400 is taken as 0 in the test of the sources.
  const source_case cases[] = {
      {"fp0r_idle", nullptr, "3000000000", "environment variable fp0r_idle: stol argument out of range"},
      {"logger_severity", nullptr, " -2147483649", "environment variable logger_severity: stoi argument out of range"},
      {"safe_z", nullptr, "1e999", "environment variable safe_z: stod argument out of range"},
  };
  for (const auto& c : cases) {
    set_env(c.key, c.env);
    try {
      conf_load();
      ADD_FAILURE() << c.key << " = " << c.env << " was accepted";
    } catch (const botex& e) {
      EXPECT_EQ(Json::Value(botex_text(e)), c.expected);
    }
    // Needed after a refused load as well: a value left here would make the next case fail because
    // of another key.
    set_env(c.key, nullptr);
  }
}

// A port that is no port would bind one of the system's choice, which no client finds; a text read
// by its leading part ("8081x" as 8081, "1e3" as 1) or as the file's reader takes other integers
// ("0x1F90" as 8080, "010" as 8) would bind another than the one written.
TEST_F(config_test, a_port_outside_1_to_65535_or_not_wholly_a_decimal_number_is_refused_naming_the_key) {
  select_model("tx50a");
  // Both limits are tried with their outer neighbours, 0 and 65536. 010 is read as decimal 10, and
  // 99999999999, too large for 32 bits, gets the same message as the other refusals.
  const struct {
    const char* value;
    int port;  // 0: refused
  } cases[] = {
      {"1", 1},       {"65535", 65535}, {"0", 0},     {"65536", 0},  {"-1", 0},  {"abc", 0}, {"", 0},
      {"8081x", 0},   {"45452.5", 0},   {"1e3", 0},   {"0x1F90", 0}, {"+8081", 0}, {"8081 1", 0},
      {"010", 10},    {"99999999999", 0},
      // Blanks around the number, which a quoted scalar keeps.
      {" 45452 ", 45452}, {"45452 ", 45452},
  };
  for (const auto& c : cases) {
    // Bare, YAML drops the blanks around a value and an empty one is null; in quotes, the blanks
    // and the empty text reach the loader. The outcome has to be the same.
    for (const char* quote : {"", "\""}) {
      const std::string written = quote + std::string(c.value) + quote;
      const std::string file_failure = load_failure("discovery_port : " + written + "\n");
      EXPECT_EQ(file_failure, c.port ? "" : "machine50a.yaml line 1: discovery_port is not a port number (1 to 65535).")
          << "file: " << written;
      // After a refusal the accessor would give the port of an earlier load, so it is asked just
      // for accepted values.
      if (c.port) {
        EXPECT_EQ(conf_discovery_port(), c.port) << "file: " << written;
      }
    }

    set_env("discovery_port", c.value);
    // The file holds a good port, so a refusal shows that a bad variable ends the load and does
    // not fall back to the file.
    const std::string env_failure = load_failure("discovery_port : 45452\n");
    set_env("discovery_port", nullptr);
    // The message repeats the variable's text as it stands, so an empty one leaves two blanks in a
    // row after the colon.
    EXPECT_EQ(env_failure, c.port ? "" : "environment variable discovery_port: " + std::string(c.value) +
                                             " is not a port number (1 to 65535).")
        << "environment: " << c.value;
    if (c.port) {
      EXPECT_EQ(conf_discovery_port(), c.port) << "environment: " << c.value;
    }
  }
  // 45453 is neither in the table nor the built-in 45452, so it can come from this load alone.
  EXPECT_EQ(load_failure("discovery_port : 45453\n"), "");
  EXPECT_EQ(conf_discovery_port(), 45453) << "a refused load left the configuration of the last good one";
}

// ---- structured sections --------------------------------------------------------------------------------

TEST_F(config_test, sections_without_file_sections_hold_the_built_in_rows) {
  select_model("tx70");
  // The environment does not feed the sections: with these two variables set, axis 0 keeps the
  // limits of tx70 and the status map stays empty.
  set_env("status_code_map", "7");
  set_env("AXIS_0", "1");
  conf_init();
  const auto& axes = conf_axis_limits();
  ASSERT_EQ(axes.size(), 8u);
  EXPECT_EQ((std::vector<int>{axes[0].veloc_limit, axes[0].accel_limit, axes[0].decel_limit}),
            (std::vector<int>{200000, 2000000, 2000000}));
  EXPECT_EQ((std::vector<int>{axes[1].veloc_limit, axes[1].accel_limit, axes[1].decel_limit}),
            (std::vector<int>{250000, 2500000, 2500000}));
  for (std::size_t n = 3; n < 8; ++n)
    EXPECT_EQ((std::vector<int>{axes[n].veloc_limit, axes[n].accel_limit, axes[n].decel_limit}),
              (std::vector<int>{20000, 200000, 200000}))
        << n;
  EXPECT_EQ(conf_mercurius_senario_gain().size(), 10u);
  EXPECT_EQ(conf_mercurius_senario_gain().at("footprint"), 12.0);
  EXPECT_EQ(conf_mercurius_senario_gain().at("ref_point"), 6.0);
  ASSERT_EQ(conf_clamp_plc_cmds().size(), 8u);
  // The pair holds the off frame first, then the on frame.
  EXPECT_EQ(conf_clamp_plc_cmds().at("Clamp_A1"),
            std::make_pair(std::string("%01#WCSY00000**\r"), std::string("%01#WCSY00001**\r")));
  EXPECT_EQ(conf_clamp_plc_cmds().at("Clamp_D2"),
            std::make_pair(std::string("%01#WCSY00070**\r"), std::string("%01#WCSY00071**\r")));
  EXPECT_TRUE(conf_status_code_map().empty());
}

TEST_F(config_test, axis_sections_amend_the_model_defaults) {
  select_model("tx50a");
  // AXIS_1 changes the velocity and keeps both other limits. IGNORE may be a list or a map indexed
  // from 0, while the single 5 gives no entries. In AXIS_5 a null and a list leave the default
  // limits in place, unlike the word "fast" in the failure test, which ends the load. The empty
  // AXIS_6 is accepted.
  write_configuration(
      "AXIS_1 :\n  VELOC_LIMIT : 123\n"
      "AXIS_2 :\n  IGNORE : [7, 9]\n"
      "AXIS_3 :\n  IGNORE : 5\n"
      "AXIS_4 :\n  IGNORE : {0: 11, 1: 12}\n"
      "AXIS_5 :\n  DECEL_LIMIT : ~\n  ACCEL_LIMIT : [1]\n"
      "AXIS_6 :\n");
  conf_load();
  const auto& axes = conf_axis_limits();
  ASSERT_EQ(axes.size(), 8u);
  EXPECT_EQ((std::vector<int>{axes[1].veloc_limit, axes[1].accel_limit, axes[1].decel_limit}),
            (std::vector<int>{123, 3500000, 3500000}));
  EXPECT_EQ(axes[2].ignore, (std::vector<std::int32_t>{7, 9}));
  EXPECT_TRUE(conf_axis_error_ignored(2, 9));
  EXPECT_FALSE(conf_axis_error_ignored(1, 9));
  // Axis numbers outside 0 to 7 answer false instead of failing.
  EXPECT_FALSE(conf_axis_error_ignored(8, 9));
  EXPECT_FALSE(conf_axis_error_ignored(-1, 9));
  EXPECT_TRUE(axes[3].ignore.empty());
  EXPECT_EQ(axes[4].ignore, (std::vector<std::int32_t>{11, 12}));
  EXPECT_EQ((std::vector<int>{axes[5].veloc_limit, axes[5].accel_limit, axes[5].decel_limit}),
            (std::vector<int>{20000, 200000, 200000}));

  // The emitted YAML leaves out IGNORE although axes 2 and 4 have entries. The JSON form below
  // does show them.
  const std::string emitted = YAML::Dump(conf_emit_axis_limits());
  EXPECT_EQ(emitted.substr(0, emitted.find("AXIS_2")),
            "AXIS_0:\n  VELOC_LIMIT: 400000\n  ACCEL_LIMIT: 2500000\n  DECEL_LIMIT: 2500000\n"
            "AXIS_1:\n  VELOC_LIMIT: 123\n  ACCEL_LIMIT: 3500000\n  DECEL_LIMIT: 3500000\n");
  EXPECT_EQ(emitted.find("IGNORE"), std::string::npos);

  const Json::Value json = conf_axis_limits_json();
  ASSERT_EQ(json.size(), 8u);
  EXPECT_EQ(json_to_string(json[0]), R"({"ignore":null,"limit":[400000,2500000,2500000]})");
  EXPECT_EQ(json_to_string(json[2]), R"({"ignore":[7,9],"limit":[500000,5000000,5000000]})");
}

TEST_F(config_test, gain_clamp_and_status_sections_replace_their_rows) {
  select_model("tx50a");
  // An unlisted scenario is dropped without a failure, and scenarios the file does not name keep
  // their gain. In status_code_map the second entry for 7 replaces the first.
  std::string text =
      "mercurius_senario_gain :\n  footprint : 3.5\n  unknown_scenario : 1\n"
      "status_code_map :\n  7 : Ready\n  8 : Busy\n  7 : Again\n"
      "clamp_plc_cmd :\n";
  // The file lists the on frame first. The loaded pair has off first, and the JSON view joins the
  // two with on first again.
  for (const char* clamp : all_clamps)
    text += std::string("  ") + clamp + " : [\"on " + clamp + "\", \"off " + clamp + "\"]\n";
  write_configuration(text);
  conf_load();
  EXPECT_EQ(conf_mercurius_senario_gain().at("footprint"), 3.5);
  EXPECT_EQ(conf_mercurius_senario_gain().at("identity"), 12.0);
  EXPECT_EQ(conf_mercurius_senario_gain().count("unknown_scenario"), 0u);
  EXPECT_EQ(conf_clamp_plc_cmds().size(), 8u);
  for (const char* clamp : all_clamps)
    EXPECT_EQ(conf_clamp_plc_cmds().at(clamp), std::make_pair("off " + std::string(clamp), "on " + std::string(clamp)));
  EXPECT_EQ(conf_status_code_map(), (std::map<std::string, std::string>{{"7", "Again"}, {"8", "Busy"}}));

  const Json::Value view = conf_to_json();
  EXPECT_EQ(view["vision"]["footprint"], 3.5);
  EXPECT_EQ(view["clamp_plc_cmds"]["Clamp_B1"], "on Clamp_B1, off Clamp_B1");
  EXPECT_EQ(json_to_string(view["status_code_map"]), R"({"7":"Again","8":"Busy"})");
}

// ---- trace records ----------------------------------------------------------------------------------------

TEST_F(config_test, load_traces_file_and_environment_values_in_key_order) {
  select_model("tx50a");
  log_init(path_output() / "logs");
  log_set_severity(0);
  write_configuration("vendor : Acme\nfp0r_idle : 300\nstatus_code_map :\n  7 : Ready\n");
  set_env("vendor", "Env");
  set_env("fp0r_idle", "400");
  conf_load();
  // This load is refused because am_enable has no value, yet its record must be in the log, which
  // the last check looks for. The text starts with an empty line and names no vendor, so it adds
  // no second YAML record for that key.
  EXPECT_NE(load_failure("\nam_enable :\n"), "");
  const std::string log_file = log_file_path();
  log_shutdown();
  const std::string log = read_file(log_file);
  const auto yaml_vendor = log.find("YAML: vendor = Acme\n");
  const auto env_vendor = log.find("ENV: vendor = Env\n");
  const auto yaml_idle = log.find("YAML: fp0r_idle = 300\n");
  // npos is the largest possible position, so comparing positions means something only after these
  // assertions.
  ASSERT_NE(yaml_vendor, std::string::npos) << log;
  ASSERT_NE(env_vendor, std::string::npos);
  ASSERT_NE(yaml_idle, std::string::npos);
  EXPECT_LT(yaml_vendor, env_vendor);
  // Key order is that of the catalogue; by the alphabet fp0r_idle would come first. The file's
  // value is recorded even where the environment then overrides it.
  EXPECT_LT(env_vendor, yaml_idle) << "vendor comes before fp0r_idle in key order";
  EXPECT_NE(log.find("ENV: fp0r_idle = 400\n"), std::string::npos);
  EXPECT_EQ(log.find("fp0r_port"), std::string::npos) << "a key in neither source leaves no record";
  EXPECT_NE(log.find("Entered into:comizoa_init_limit"), std::string::npos);
  EXPECT_NE(log.find("Exited from:status_code_map_init"), std::string::npos);
  EXPECT_NE(log.find("status code7 - Ready"), std::string::npos);
  EXPECT_NE(log.find("YAML: am_enable = ~\n"), std::string::npos) << "a key without value is present";
}

// ---- JSON view -----------------------------------------------------------------------------------------------

struct member_case {
  const char* name;
  Json::Value expected;
};

TEST_F(config_test, json_view_members_follow_the_tables) {
  select_model("tx50a");
  conf_init();
  const Json::Value view = conf_to_json();
  // 203 keys and four sections. The kinds add up the same way: 95 + 10 + 65 + 32 = 202 single
  // values, the null addon_args makes 203, and axis, vision, clamp_plc_cmds and the null
  // status_code_map make 207.
  ASSERT_EQ(view.size(), 207u);
  std::map<Json::ValueType, int> kinds;
  for (const auto& name : view.getMemberNames()) ++kinds[view[name].type()];
  EXPECT_EQ(kinds[Json::intValue], 95);
  EXPECT_EQ(kinds[Json::realValue], 10);
  EXPECT_EQ(kinds[Json::stringValue], 65);
  EXPECT_EQ(kinds[Json::booleanValue], 32);
  EXPECT_EQ(kinds[Json::nullValue], 2);  // addon_args and status_code_map
  EXPECT_EQ(kinds[Json::arrayValue], 1);
  EXPECT_EQ(kinds[Json::objectValue], 2);

  // conf_init has written the default file, so camera_carried_sn shows the serial number from
  // there and not its empty built-in value.
  const member_case tx50a[] = {
      {"nozzle1_clamp_o", -1},
      {"nozzle1_air_sensor_i", 8},
      {"nozzle4_cylinder_o", 19},
      {"nozzle1_suck_o", 0},
      {"nozzle4_suck_o", 3},
      {"door_sensor_i", 1},
      {"air_sensor_i", 0},
      {"alarm_buzz_o", 23},
      {"automatictray_xchg_o", 31},
      {"tapeout_io_ready_i", 31},
      {"tubeout_pwr_o", 8},
      {"clamp_a1_clamp_o", -1},
      {"clamp_d2_clamp_o", -1},
      {"reelin1_air_step_o", 13},
      {"head_axis_r_ppt", 12800},
      {"head_axis_y_pitch", 40},
      {"maintenance_position", "235 385 0"},
      {"ng_tray_size", "52 128"},
      {"ng_tray_ord", "0 0 0"},
      {"norm_z", 0.0},
      {"safe_z", 0.0},
      {"alarm_length_long", 20},
      {"comizoa_mounted", "card"},
      {"camera_carried_sn", "ED0123456789"},
      {"camera_fixed_sn", ""},
      {"vendor", "Korvane"},
      {"api_serving_address", "0.0.0.0:8081"},
      {"fp0r_baudrate", 9600},
      {"probe_home_at_boot", true},
      {"dock_at_exit", false},
      {"discovery_port", 45452},
      {"sqlite_synchronous", 0},
      {"automatic_use_job_check", true},
      {"automatic_use_session_check", false},
      {"speed_fast_axis_x_cfg", "-1 1.0 1.0 1.0"},
      {"speed_medium_axis_r_cfg", "-1 0.8 0.6 0.6"},
      {"speed_slow_axis_z_cfg", "-1 0.5 0.2 0.2"},
      {"module_quantity", 4},
      {"max_vj_ng", 10},
      {"automatic_probe_effective_time", 900},
      {"db_s_backup_timing", "weekly"},
      {"db_cv_backup_timing", "monthly"},
      {"skip_socket_vision_empty_check", 1},
      {"in_cell_id_visual_check_threshold", 0.1},
      {"tubein_blocked_time", 120000},
      {"cv_socket_threshold", 0.05},
      {"cv_save", "all_stripped"},
      {"log_options_with", "."},
      {"alarm_error_status", "red,buzz"},
      {"automatic_output_correction", true},
      {"automatic_release_nozzles_at_exception", false},
      {"pgng_uri", "http://127.0.0.1:8080"},
      {"reelout_rs232_uri", "http://127.0.0.1:9359/"},
      {"addon_args", Json::Value()},
      {"status_code_map", Json::Value()},
  };
  for (const auto& member : tx50a) {
    // Needed for the members expected as null, since a missing member of a const value reads as
    // null too.
    ASSERT_TRUE(view.isMember(member.name)) << member.name;
    EXPECT_EQ(view[member.name], member.expected) << member.name;
    EXPECT_EQ(view[member.name].type(), member.expected.type()) << member.name;
  }
  EXPECT_EQ(json_to_string(view["axis"][0]), R"({"ignore":null,"limit":[400000,2500000,2500000]})");
  EXPECT_EQ(view["vision"]["footprint"], 12.0);
  EXPECT_EQ(view["clamp_plc_cmds"]["Clamp_A1"], "%01#WCSY00001**\r, %01#WCSY00000**\r");

  const std::string text = json_to_string(view);
  // Members are written in alphabetical order, with the sections sorted in among the keys rather
  // than put after them.
  EXPECT_LT(text.find("\"addon_args\""), text.find("\"addon_dir\""));
  EXPECT_LT(text.find("\"automatic_release_nozzles_at_exception\""), text.find("\"axis\""));
}

TEST_F(config_test, json_view_of_other_wiring_groups) {
  // The ng_tray_ord of tx20 comes from its default file, as the built-in value is 0 0 0. The other
  // rows are built-in values.
  const struct {
    const char* model;
    member_case member;
  } cases[] = {
      {"tx20", {"norm_z", 8.0}},
      {"tx20", {"nozzle1_clamp_o", 2}},
      {"tx20", {"door_sensor_i", 10}},
      {"tx20", {"head_axis_z_pitch", 4}},
      {"tx20", {"ng_tray_ord", "-30 0 0"}},
      {"tx50e", {"nozzle3_air_sensor_i", -1}},
      {"tx50e", {"clamp_b1_clamp_o", 16}},
      {"tx50e", {"reelin2_air_step_o", 25}},
      {"tx30", {"head_axis_y_pitch", 20}},
      {"tx30", {"maintenance_position", "400 300 0"}},
  };
  for (const auto& c : cases) {
    select_model(c.model);
    conf_init();
    EXPECT_EQ(loaded(c.member.name), c.member.expected) << c.model << " " << c.member.name;
  }
}

}  // namespace
