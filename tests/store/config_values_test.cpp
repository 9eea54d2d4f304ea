// The machine configuration as conf_to_json shows it, with a file that sets no key and no
// environment variable, for every model: each key's type and built-in value, the per-model wiring
// and the structured sections, against the tables of the machine's description.
#include "base/paths.h"
#include "store/config.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <json/value.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// The key types of the catalogue and the JSON kind each one shows as.
enum class conf_type { int_, long_, double_, text, bool_ };
using enum conf_type;

// int_ and long_ both show as integers, so the view cannot tell them apart. Without a default
// label a compiler can warn about an enumerator that has no case. No key type maps to the null
// after the switch, so a value that got there would fail the kind check.
Json::ValueType json_kind(conf_type type) {
  switch (type) {
    case int_:
    case long_: return Json::intValue;
    case double_: return Json::realValue;
    case text: return Json::stringValue;
    case bool_: return Json::booleanValue;
  }
  return Json::nullValue;
}

// The built-in value must be written in the kind of its type, 0.0 for a double_ and 0 for an
// integer, because jsoncpp compares kind and value together.
struct key_row {
  const char* key;
  conf_type type;
  Json::Value builtin;
};

// Every key whose built-in value is one constant on all models, in catalogue order.
const std::vector<key_row> common_keys = {
    {"nozzle1_suck_o", long_, 0},
    {"clamp_c1_clamp_o", long_, -1},
    {"clamp_c2_clamp_o", long_, -1},
    {"clamp_d1_clamp_o", long_, -1},
    {"clamp_d2_clamp_o", long_, -1},
    {"head_axis_x_ppt", int_, 10000},
    {"head_axis_y_ppt", int_, 10000},
    {"head_axis_z_ppt", int_, 10000},
    {"head_axis_r_ppt", int_, 12800},
    {"dock_position", text, "0 0 0"},
    {"zero_position", text, "0 0 0"},
    {"physical_limit", text, "1000 1000 50"},
    {"safe_z", double_, 0.0},
    {"alarm_length_no", long_, 0},
    {"alarm_length_short", long_, 2},
    {"alarm_length_long", long_, 20},
    {"comizoa_mounted", text, "card"},
    {"camera_speed", int_, 1},
    {"camera_carried_sn", text, ""},
    {"camera_fixed_sn", text, ""},
    {"vendor", text, "Korvane"},
    {"api_serving_address", text, "0.0.0.0:8081"},
    {"fp0r_mounted", text, "real"},
    {"fp0r_port", text, "com1"},
    {"fp0r_idle", long_, 200},
    {"fp0r_baudrate", long_, 9600},
    {"fp0r_parity", int_, 1},
    {"camera_carried_mounted", text, "usb"},
    {"camera_fixed_mounted", text, "usb"},
    {"camera_fixed_size", text, "1024x1024"},
    {"camera_carried_size", text, "1024x1024"},
    {"probe_home_at_boot", bool_, true},
    {"dock_at_exit", bool_, false},
    {"zero_z", double_, 0.0},
    {"motion_ignore_axis_check", bool_, false},
    {"reelout_if", text, "io"},
    {"reelin_if", text, "ele"},
    {"fixer_used", bool_, false},
    {"gateguard_used", bool_, false},
    {"gateguard_stable_time", long_, 500},
    {"gateguard_wait_time", long_, 2000},
    {"machine_air_ensure", bool_, true},
    {"logger_severity", int_, 3},
    {"ui_automatictray_show_next", bool_, true},
    {"discovery_port", int_, 45452},
    {"automatictray_exchange_steps", text, "H10L"},
    {"tray_direction", text, "code/5"},
    {"ancillary_tray_direction", text, "code/1"},
    {"sqlite_synchronous", int_, 0},
    {"automatic_use_valid_sn_check", bool_, false},
    {"automatic_use_job_check", bool_, true},
    {"automatic_use_project_check", bool_, false},
    {"automatic_use_session_check", bool_, false},
    {"automatic_with_job_ng_check_valid", long_, 20},
    {"automatic_with_project_ng_check_valid", long_, 20},
    {"automatic_with_session_ng_check_valid", long_, 20},
    {"automatic_with_job_ng_check", long_, 0},
    {"automatic_with_project_ng_check", long_, 0},
    {"automatic_with_session_ng_check", long_, 0},
    {"automatic_with_job_ng_ratio_check", double_, 0.0},
    {"automatic_with_project_ng_ratio_check", double_, 0.0},
    {"automatic_with_session_ng_ratio_check", double_, 0.0},
    {"automatic_use_config_check", bool_, false},
    {"automatic_use_marker", bool_, false},
    {"automatic_use_embed", bool_, false},
    {"speed_fast_axis_x_cfg", text, "-1 1.0 1.0 1.0"},
    {"speed_fast_axis_y_cfg", text, "-1 1.0 1.0 1.0"},
    {"speed_fast_axis_z_cfg", text, "-1 1.0 1.0 1.0"},
    {"speed_fast_axis_r_cfg", text, "-1 1.0 1.0 1.0"},
    {"speed_medium_axis_x_cfg", text, "-1 0.8 0.6 0.6"},
    {"speed_medium_axis_y_cfg", text, "-1 0.8 0.6 0.6"},
    {"speed_medium_axis_z_cfg", text, "-1 0.8 0.6 0.6"},
    {"speed_medium_axis_r_cfg", text, "-1 0.8 0.6 0.6"},
    {"speed_slow_axis_x_cfg", text, "-1 0.5 0.2 0.2"},
    {"speed_slow_axis_y_cfg", text, "-1 0.5 0.2 0.2"},
    {"speed_slow_axis_z_cfg", text, "-1 0.5 0.2 0.2"},
    {"speed_slow_axis_r_cfg", text, "-1 0.5 0.2 0.2"},
    {"automatic_lighting", text, "always"},
    {"reelout_poweroff", text, "auto"},
    {"module_quantity", int_, 4},
    {"ng_unattended", bool_, true},
    {"max_vj_ng", int_, 10},
    {"machine_door_ensure", bool_, true},
    {"user_copy_device_z", text, "always"},
    {"cv_save", text, "all_stripped"},
    {"automatic_use_checkpoint", bool_, false},
    {"automatic_use_auto_probe", bool_, false},
    {"automatic_probe_effective_time", long_, 900},
    {"fixed_camera_stable_time", long_, 100},
    {"fixed_camera_light_stable_time", long_, 200},
    {"carried_camera_stable_time", long_, 100},
    {"carried_camera_light_stable_time", long_, 100},
    {"automatic_warm_cylinder_wait_time", long_, 200},
    {"unattended_reelin_stable_time", long_, 100},
    {"automatic_use_extra_logic_verification", bool_, true},
    {"automatic_use_layout_compliant", bool_, true},
    {"use_air_flow_meter", bool_, false},
    {"db_backup_timing", text, "daily"},
    {"db_s_backup_timing", text, "weekly"},
    {"db_cv_backup_timing", text, "monthly"},
    {"enable_socket_vision_empty_check", bool_, true},
    {"skip_ready_check", long_, 1},
    {"skip_socket_vision_empty_check", long_, 1},
    {"reelin_steps", text, "H100L"},
    {"addon_enable", bool_, false},
    {"addon_export_job_info", text, ""},
    {"addon_export_project_info", text, ""},
    {"addon_export_session_info", text, ""},
    {"addon_export_machine_conf", text, ""},
    {"addon_export_settings", text, ""},
    {"addon_export_information", text, ""},
    {"addon_export_reports", text, ""},
    {"addon_export_help", text, ""},
    {"am_enable", bool_, true},
    {"uph_minimal_pass", long_, 20},
    {"uph_minimal_used", long_, 60},
    {"nozzle_vacuum_test", bool_, true},
    {"automatic_in_cell_id_visual_check", bool_, false},
    {"packconv_in_cell_id_visual_check", bool_, false},
    {"in_cell_id_visual_check_threshold", double_, 0.1},
    {"nozzle_check_after_place_at_slot", bool_, false},
    {"nozzle_check_after_place_at_socket", bool_, false},
    {"tubein_blocked_time", long_, 120000},
    {"device_pincheck_timeout", long_, 5000},
    {"fake_autoheight_max", long_, 40},
    {"fake_nozzle_issucked_max", long_, 999},
    {"fake_nozzle_isnotsucked_max", long_, 999},
    {"shift_daily_cut", long_, 0},
    {"shift_daily_no", long_, 1},
    {"cv_socket_threshold", double_, 0.05},
    {"cv_identity_threshold", double_, 0.1},
    {"tx20_safe_pp", text, ""},
    {"log_options_with", text, "."},
    {"automatic_empty_socket_check", text, "option"},
    {"automatic_dynamic_ng_ratio_check", double_, 0.0},
    {"automatic_dynamic_ng_ratio_valid", long_, 20},
    {"alarm_ready_status", text, "yellow"},
    {"alarm_idle_status", text, "yellow"},
    {"alarm_busy_status", text, "green"},
    {"alarm_error_status", text, "red,buzz"},
    {"automatic_instant_refresh", bool_, false},
    {"automatic_pick_place_mode", long_, 0},
    {"automatic_output_correction", bool_, true},
    {"automatic_release_nozzles_at_exception", bool_, false},
};

// The columns of the per-model table: model key and id.
struct model_column {
  const char* model;
  // The number under which conf_base_records holds the model. It does not follow the order of the
  // columns.
  int id;
};
// This order is also the order of every by_model list. A column moved here has to be moved in all
// 50 rows, and the last test counts on tx10, tx10p and tx20 standing at 0, 1 and 2.
const model_column model_columns[] = {{"tx10", 110}, {"tx10p", 111}, {"tx20", 8},   {"tx20m", 9},
                                      {"tx30", 6},   {"tx50", 22},   {"tx50x", 25}, {"tx50e", 23},
                                      {"tx50ex", 24}, {"tx50a", 30}, {"tx70", 31}};
// Comes to 11. The first test below holds each by_model list to this length.
constexpr std::size_t model_count = std::size(model_columns);

// One key with a value for each model. For door_sensor_i the first four columns, tx10 to tx20m,
// have 10 and those from tx30 on have 1.
struct per_model_row {
  const char* key;
  conf_type type;
  std::vector<Json::Value> by_model;  // in the order of model_columns
};

// The 50 keys whose built-in value differs between models.
const std::vector<per_model_row> per_model_keys = {
    {"nozzle1_clamp_o", long_, {2, 2, 2, 2, -1, -1, -1, -1, -1, -1, -1}},
    {"nozzle1_clamp_sensor_i", long_, {1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1}},
    {"nozzle1_air_sensor_i", long_, {0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8}},
    {"nozzle2_air_sensor_i", long_, {-1, -1, -1, -1, 9, 9, 9, 9, 9, 9, 9}},
    {"nozzle3_air_sensor_i", long_, {-1, -1, -1, -1, 10, 10, 10, -1, -1, 10, 10}},
    {"nozzle4_air_sensor_i", long_, {-1, -1, -1, -1, 11, 11, 11, -1, -1, 11, 11}},
    {"nozzle1_cylinder_sensor_i", long_, {-1, -1, -1, -1, 12, 12, 12, 12, 12, 12, 12}},
    {"nozzle2_cylinder_sensor_i", long_, {-1, -1, -1, -1, 13, 13, 13, 13, 13, 13, 13}},
    {"nozzle3_cylinder_sensor_i", long_, {-1, -1, -1, -1, 14, 14, 14, -1, -1, 14, 14}},
    {"nozzle4_cylinder_sensor_i", long_, {-1, -1, -1, -1, 15, 15, 15, -1, -1, 15, 15}},
    {"nozzle1_cylinder_o", long_, {-1, -1, -1, -1, 16, 16, 16, 4, 4, 16, 16}},
    {"nozzle2_cylinder_o", long_, {-1, -1, -1, -1, 17, 17, 17, 5, 5, 17, 17}},
    {"nozzle3_cylinder_o", long_, {-1, -1, -1, -1, 18, 18, 18, -1, -1, 18, 18}},
    {"nozzle4_cylinder_o", long_, {-1, -1, -1, -1, 19, 19, 19, -1, -1, 19, 19}},
    {"nozzle1_puff_o", long_, {1, 1, 1, 1, 4, 4, 4, 2, 2, 4, 4}},
    {"nozzle2_puff_o", long_, {-1, -1, -1, -1, 5, 5, 5, 3, 3, 5, 5}},
    {"nozzle3_puff_o", long_, {-1, -1, -1, -1, 6, 6, 6, -1, -1, 6, 6}},
    {"nozzle4_puff_o", long_, {-1, -1, -1, -1, 7, 7, 7, -1, -1, 7, 7}},
    {"nozzle2_suck_o", long_, {-1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1}},
    {"nozzle3_suck_o", long_, {-1, -1, -1, -1, 2, 2, 2, -1, -1, 2, 2}},
    {"nozzle4_suck_o", long_, {-1, -1, -1, -1, 3, 3, 3, -1, -1, 3, 3}},
    {"door_sensor_i", long_, {10, 10, 10, 10, 1, 1, 1, 1, 1, 1, 1}},
    {"air_sensor_i", long_, {11, 11, 11, 11, 0, 0, 0, 0, 0, 0, 0}},
    {"alarm_red_o", long_, {3, 3, 3, 3, 20, 20, 20, 20, 20, 20, 20}},
    {"alarm_yellow_o", long_, {4, 4, 4, 4, 21, 21, 21, 21, 21, 21, 21}},
    {"alarm_green_o", long_, {5, 5, 5, 5, 22, 22, 22, 22, 22, 22, 22}},
    {"alarm_buzz_o", long_, {6, 6, 6, 6, 23, 23, 23, 23, 23, 23, 23}},
    {"automatictray_ready_i", long_, {4, 4, 4, 4, 30, 30, 30, 30, 30, 30, 30}},
    {"automatictray_xchg_o", long_, {11, 11, 11, 11, 31, 31, 31, 31, 31, 31, 31}},
    {"tapeout_io_step_o", long_, {9, 9, 9, 9, 26, 26, 26, 26, 26, 26, 26}},
    {"tapeout_io_ready_i", long_, {2, 2, 2, 2, 31, 31, 31, 31, 31, 31, 31}},
    {"tapeout_io_pwr_o", long_, {7, 7, 7, 7, 10, 10, 10, 10, 10, 10, 10}},
    {"fixed_camera_light_o", long_, {14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15}},
    {"carried_camera_light_o", long_, {12, 12, 12, 12, 14, 14, 14, 14, 14, 14, 14}},
    {"tubeout_pwr_o", long_, {-1, -1, -1, -1, 8, 8, 8, 8, 8, 8, 8}},
    {"clamp_a1_clamp_o", long_, {-1, -1, -1, -1, -1, -1, -1, 6, 6, -1, -1}},
    {"clamp_a2_clamp_o", long_, {-1, -1, -1, -1, -1, -1, -1, 7, 7, -1, -1}},
    {"clamp_b1_clamp_o", long_, {-1, -1, -1, -1, -1, -1, -1, 16, 16, -1, -1}},
    {"clamp_b2_clamp_o", long_, {-1, -1, -1, -1, -1, -1, -1, 17, 17, -1, -1}},
    {"reelin1_ele_step_o", long_, {10, 10, 10, 10, 13, 13, 13, 13, 13, 13, 13}},
    {"reelin2_ele_step_o", long_, {-1, -1, -1, -1, 12, 12, 12, 12, 12, 12, 12}},
    {"reelin1_air_step_o", long_, {10, 10, 10, 10, 24, 13, 13, 24, 24, 13, 13}},
    {"reelin2_air_step_o", long_, {-1, -1, -1, -1, 25, 12, 12, 25, 25, 12, 12}},
    {"head_axis_x_pitch", int_, {40, 40, 40, 40, 20, 40, 40, 40, 40, 40, 40}},
    {"head_axis_y_pitch", int_, {30, 30, 30, 30, 20, 40, 40, 40, 40, 40, 20}},
    {"head_axis_z_pitch", int_, {4, 4, 4, 4, 10, 10, 10, 10, 10, 10, 10}},
    {"maintenance_position", text,
     {"100 280 0", "100 280 0", "100 280 0", "100 280 0", "400 300 0", "235 385 0", "235 385 0", "200 300 0",
      "200 300 0", "235 385 0", "235 385 0"}},
    {"ng_tray_size", text,
     {"52 128", "52 128", "52 128", "10 200", "52 128", "52 128", "52 128", "52 128", "52 128", "52 128", "52 128"}},
    {"ng_tray_ord", text,
     {"0 0 0", "0 0 0", "0 0 0", "-30 10 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0"}},
    {"norm_z", double_, {0.0, 0.0, 8.0, 8.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
};

// Keys built in as addresses of services on this computer: the port and the path after it.
struct local_address_row {
  const char* key;
  int port;
  // Matched exactly: the two rs232 addresses need their final slash, and the other three must not
  // have one.
  const char* path;
};
const local_address_row local_addresses[] = {
    {"cv_uri", 9001, ""},
    {"gateguard_uri", 8000, ""},
    {"pgng_uri", 8080, ""},
    {"reelout_rs232_uri", 9359, "/"},
    {"reelin_rs232_uri", 9359, "/"},
};

// Axis limits: velocity and acceleration of axes 0, 1 and 2, then of axes 3 to 7; the deceleration
// is the acceleration.
struct axis_row {
  std::vector<int> model_ids;
  // The last of the four rows serves five axes, so a limit for one axis above 2 alone cannot be
  // expressed here.
  int limits[4][2];
};
// Each of the eleven ids stands in exactly one row: 1 + 5 + 2 + 1 + 2. An id in two rows would be
// answered from the first.
const axis_row axis_defaults[] = {
    {{6}, {{500000, 3000000}, {500000, 4000000}, {500000, 5000000}, {20000, 200000}}},
    {{8, 9, 22, 25, 30}, {{400000, 2500000}, {500000, 3500000}, {500000, 5000000}, {20000, 200000}}},
    {{23, 24}, {{500000, 2000000}, {500000, 3000000}, {500000, 5000000}, {20000, 200000}}},
    {{31}, {{200000, 2000000}, {250000, 2500000}, {500000, 5000000}, {20000, 200000}}},
    {{110, 111}, {{400000, 2400000}, {400000, 3200000}, {500000, 5000000}, {20000, 200000}}},
};

struct gain_row {
  const char* scenario;
  double gain;
};
// The view's section is compared as a whole with an object made from these rows, so a scenario
// that is missing or added on one side fails the test just as a different gain does.
const gain_row scenario_gains[] = {
    {"socket_cell", 12.0}, {"footprint", 12.0},  {"output_cell", 12.0}, {"input_cell", 12.0}, {"identity", 12.0},
    {"ng_corner", 6.0},    {"rally_point", 6.0}, {"ref_point", 6.0},    {"bare_nozzle", 12.0}, {"cpk_mark", 12.0},
};

// Off comes before on here, while the JSON view joins the frames in the opposite order.
struct clamp_row {
  const char* clamp;
  const char* off_frame;
  const char* on_frame;
};
// The two frames of a row differ in one digit, 0 for off and 1 for on. The digit before it runs
// from 0 for Clamp_A1 to 7 for Clamp_D2.
const clamp_row clamp_frames[] = {
    {"Clamp_A1", "%01#WCSY00000**\r", "%01#WCSY00001**\r"}, {"Clamp_A2", "%01#WCSY00010**\r", "%01#WCSY00011**\r"},
    {"Clamp_B1", "%01#WCSY00020**\r", "%01#WCSY00021**\r"}, {"Clamp_B2", "%01#WCSY00030**\r", "%01#WCSY00031**\r"},
    {"Clamp_C1", "%01#WCSY00040**\r", "%01#WCSY00041**\r"}, {"Clamp_C2", "%01#WCSY00050**\r", "%01#WCSY00051**\r"},
    {"Clamp_D1", "%01#WCSY00060**\r", "%01#WCSY00061**\r"}, {"Clamp_D2", "%01#WCSY00070**\r", "%01#WCSY00071**\r"},
};

// Returns a reference into the constant table, so it stays valid for the whole run. Id 25, tx50x,
// is found in the second row and shares its limits with tx50a.
const axis_row& axis_row_of(int id) {
  for (const auto& row : axis_defaults)
    if (std::find(row.model_ids.begin(), row.model_ids.end(), id) != row.model_ids.end()) return row;
  // A model without a row is a gap in the test's own table. The exception fails the test at once
  // instead of letting it compare against limits of another model.
  throw std::logic_error("no axis row for model " + std::to_string(id));
}

// The wanted key is a std::string, so == compares contents. Between two character pointers it
// would compare addresses.
const per_model_row& per_model_row_of(const std::string& key) {
  for (const auto& row : per_model_keys)
    if (row.key == key) return row;
  throw std::logic_error("no per-model row " + key);
}

// Spreads the four rows of limits over eight entries in the form the view's axis section is
// expected to have.
Json::Value axis_json(const axis_row& row) {
  Json::Value axes(Json::arrayValue);
  for (int axis = 0; axis < 8; ++axis) {
    // Axes 3 to 7 share the last row: axis 5 gives min(5, 3) = 3.
    const auto& limit = row.limits[std::min(axis, 3)];
    Json::Value entry(Json::objectValue);
    // The member is null when first named, and append turns it into an array.
    entry["limit"].append(limit[0]);
    entry["limit"].append(limit[1]);
    // The acceleration a second time, in the place of the deceleration: axis 0 of tx70 gives
    // [200000, 2000000, 2000000].
    entry["limit"].append(limit[1]);
    // Set explicitly, because an object without the member does not equal one that holds it as
    // null.
    entry["ignore"] = Json::Value();
    axes.append(entry);
  }
  return axes;
}

std::string host_name() {
  char host[256] = {};
  // The last byte of the zeroed array is kept back, so a name that is cut still ends.
  gethostname(host, sizeof host - 1);
  return host;
}

// The loaded configuration is shared, so each model's view is taken right after its load and then
// compared member by member.
class config_values_test : public temp_env_test {
protected:
  // The view of the model with a configuration file that sets nothing.
  Json::Value built_in_view(const char* model) {
    // Has to come first, since conf_file_path depends on the model.
    select_model(model);
    // A stream does not create directories. If the directory is already there, this call does
    // nothing.
    fs::create_directories(path_work());
    // Creates the file or empties it, and the temporary stream closes it before conf_load reads
    // it. With no file conf_load would throw, and the default file that conf_init writes would set
    // camera_carried_sn, for which the table expects an empty text.
    std::ofstream(conf_file_path().string(), std::ios::binary | std::ios::trunc);
    conf_load();
    return conf_to_json();
  }

  // Value and JSON kind of one member.
  static void expect_member(const Json::Value& view, const char* model, const char* key, conf_type type,
                            const Json::Value& expected) {
    // Leaves this function alone when the member is missing, so the caller goes on with the next
    // key. Without it, a missing member would read as null below.
    ASSERT_TRUE(view.isMember(key)) << model << " " << key;
    // Holds the table's type column against the view. The comparison of values covers just the
    // kind of the expected value itself.
    EXPECT_EQ(view[key].type(), json_kind(type)) << model << " " << key;
    EXPECT_EQ(view[key], expected) << model << " " << key << " shows " << view[key].toStyledString();
  }
};

TEST_F(config_values_test, the_tables_hold_every_key_once) {
  std::set<std::string> names;
  std::size_t rows = 0;
  // Counts a row before inserting its name, so a key listed twice is reported and still counted.
  // insert gives false in second for a name already present.
  auto add = [&](const std::string& name) {
    ++rows;
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
  };
  for (const auto& row : common_keys) add(row.key);
  for (const auto& row : per_model_keys) {
    add(row.key);
    // The view test indexes by_model with the column number, so a shorter list would be read past
    // its end.
    EXPECT_EQ(row.by_model.size(), model_count) << row.key;
  }
  for (const auto& row : local_addresses) add(row.key);
  // These keys have no table row: three depend on the host name or the home directory, and
  // addon_args is a list that shows as null.
  for (const char* key : {"machine_name", "addon_dir", "addon_exe", "addon_args"}) add(key);
  // 50 per-model rows, five addresses and the four names above leave 144 for common_keys. With the
  // four sections the view has 207 members.
  EXPECT_EQ(rows, 203u);
  EXPECT_EQ(per_model_keys.size(), 50u);
}

TEST_F(config_values_test, every_model_shows_the_built_in_value_of_every_key) {
  for (const auto& column : model_columns) {
    if (column.id == 110 || column.id == 111) continue;  // no executable selects them; see below
    // Works because column is a reference into the array; a copy would have an unrelated address.
    // For tx20 the result is 2, the third entry of each by_model list.
    const std::size_t c = static_cast<std::size_t>(&column - model_columns);
    // Adds the model to each failure reported in this round, also where the message names just the
    // key.
    SCOPED_TRACE(column.model);
    const Json::Value view = built_in_view(column.model);

    // Starts with the four keys outside the tables and the four sections. The loops add the rest:
    // 8 + 144 + 50 + 5 = 207 names.
    std::set<std::string> expected_names{"addon_args", "addon_dir", "addon_exe", "machine_name",
                                         "axis", "vision", "clamp_plc_cmds", "status_code_map"};
    for (const auto& row : common_keys) {
      expect_member(view, column.model, row.key, row.type, row.builtin);
      expected_names.insert(row.key);
    }
    for (const auto& row : per_model_keys) {
      expect_member(view, column.model, row.key, row.type, row.by_model[c]);
      expected_names.insert(row.key);
    }
    for (const auto& row : local_addresses) {
      // Unlike the assertion inside expect_member, this one ends the whole test, so later models
      // are then not looked at.
      ASSERT_EQ(view[row.key].type(), Json::stringValue) << row.key;
      // The escaped dots match dots alone. For reelin_rs232_uri the pattern ends in ":9359/".
      const std::regex address("http://(127\\.0\\.0\\.1|localhost):" + std::to_string(row.port) + row.path);
      // regex_match has to cover the whole text, so a longer port such as 80800 or a further path
      // does not match.
      EXPECT_TRUE(std::regex_match(view[row.key].asString(), address)) << row.key << " " << view[row.key].asString();
      expected_names.insert(row.key);
    }
    // These three depend on the computer and on the fixture's home directory, so they are worked
    // out at run time instead of standing in a table.
    expect_member(view, column.model, "machine_name", text, host_name());
    expect_member(view, column.model, "addon_dir", text, (home / "addon").string());
    expect_member(view, column.model, "addon_exe", text, (home / "addon" / "inner_addon.exe").string());
    // A missing member would pass here too; the comparison of names below rules that out.
    EXPECT_TRUE(view["addon_args"].isNull());

    EXPECT_EQ(view["axis"], axis_json(axis_row_of(column.id))) << view["axis"].toStyledString();
    Json::Value gains(Json::objectValue);
    for (const auto& row : scenario_gains) gains[row.scenario] = row.gain;
    EXPECT_EQ(view["vision"], gains) << view["vision"].toStyledString();
    Json::Value clamps(Json::objectValue);
    // On frame first, the reverse of the table's columns. The std::string is needed because two
    // character pointers cannot be joined with +.
    for (const auto& row : clamp_frames) clamps[row.clamp] = std::string(row.on_frame) + ", " + row.off_frame;
    EXPECT_EQ(view["clamp_plc_cmds"], clamps) << view["clamp_plc_cmds"].toStyledString();
    // A map without entries shows as null, not as an empty object.
    EXPECT_TRUE(view["status_code_map"].isNull());

    const auto members = view.getMemberNames();
    // Finds what the loops cannot: a member in the view that no table lists.
    EXPECT_EQ(std::set<std::string>(members.begin(), members.end()), expected_names);
    // The fixed number still fails when a key disappears from the view and the tables alike.
    EXPECT_EQ(members.size(), 207u);
  }
}

// tx10 and tx10p have base records but no executable name, so no view shows them: their records
// are held against the record of tx20, whose view the test above checks, and the table's columns.
TEST_F(config_values_test, the_models_without_an_executable_differ_from_tx20_only_by_the_table) {
  select_model("tx20");
  const auto records = conf_base_records();
  // Takes one entry per differing column, so a key that differs for both tx10 and tx10p is listed
  // twice.
  std::vector<std::string> differing;
  for (const auto& row : per_model_keys)
    for (std::size_t c : {0u, 1u})
      if (row.by_model[c] != row.by_model[2]) differing.push_back(row.key);
  // Guards the loop below, which evens out norm_z alone. If another key of these two columns came
  // to differ from tx20, the test would stop here, and the loop would have to handle that key as
  // well.
  ASSERT_EQ(differing, (std::vector<std::string>{"norm_z", "norm_z"})) << "the table as the test knows it";
  for (const int id : {110, 111}) {
    SCOPED_TRACE(id);
    // A copy, because norm_z is changed in it before the comparison.
    auto record = records.at(id);
    // Column 0 serves both ids, since tx10 and tx10p have the same norm_z of 0.0.
    EXPECT_EQ(record.norm_z, per_model_row_of("norm_z").by_model[0].asDouble());
    // Takes over the 8.0 of tx20, so the comparison of whole records tests the other fields;
    // norm_z itself was checked just before.
    record.norm_z = records.at(8).norm_z;
    EXPECT_TRUE(record == records.at(8));
  }
}

}  // namespace
