// The machine configuration's keys, in record order: the one list from which the record
// machine_conf_t, its loader, its accessors conf_<key> and its JSON view are made.
//
// X(kind, key, built-in value, accessor)
//   kind      int or long (both 32-bit signed), port (decimal digits only, 1 to 65535), double, text, bool,
//             or list (of texts)
//   built-in  the value every model starts from; PER_MODEL keys take theirs from config_models.h
//   accessor  with_accessor: a function conf_<key>; no_accessor: only the loader and the JSON view
//             touch the key
// The key is also the YAML key, the environment variable and the JSON member name. Built-in
// values are expressions evaluated in config.cpp when the model records are built.
#pragma once
#include "base/host.h"

#define CONF_KEYS(X) \
  X(long, nozzle1_clamp_o, PER_MODEL, with_accessor)                    \
  X(long, nozzle1_clamp_sensor_i, PER_MODEL, with_accessor)             \
  X(long, nozzle1_air_sensor_i, PER_MODEL, with_accessor)               \
  X(long, nozzle2_air_sensor_i, PER_MODEL, with_accessor)               \
  X(long, nozzle3_air_sensor_i, PER_MODEL, with_accessor)               \
  X(long, nozzle4_air_sensor_i, PER_MODEL, with_accessor)               \
  X(long, nozzle1_cylinder_sensor_i, PER_MODEL, with_accessor)          \
  X(long, nozzle2_cylinder_sensor_i, PER_MODEL, with_accessor)          \
  X(long, nozzle3_cylinder_sensor_i, PER_MODEL, with_accessor)          \
  X(long, nozzle4_cylinder_sensor_i, PER_MODEL, with_accessor)          \
  X(long, nozzle1_cylinder_o, PER_MODEL, with_accessor)                 \
  X(long, nozzle2_cylinder_o, PER_MODEL, with_accessor)                 \
  X(long, nozzle3_cylinder_o, PER_MODEL, with_accessor)                 \
  X(long, nozzle4_cylinder_o, PER_MODEL, with_accessor)                 \
  X(long, nozzle1_puff_o, PER_MODEL, with_accessor)                     \
  X(long, nozzle2_puff_o, PER_MODEL, with_accessor)                     \
  X(long, nozzle3_puff_o, PER_MODEL, with_accessor)                     \
  X(long, nozzle4_puff_o, PER_MODEL, with_accessor)                     \
  X(long, nozzle1_suck_o, 0, with_accessor)                             \
  X(long, nozzle2_suck_o, PER_MODEL, with_accessor)                     \
  X(long, nozzle3_suck_o, PER_MODEL, with_accessor)                     \
  X(long, nozzle4_suck_o, PER_MODEL, with_accessor)                     \
  X(long, door_sensor_i, PER_MODEL, with_accessor)                      \
  X(long, air_sensor_i, PER_MODEL, with_accessor)                       \
  X(long, alarm_red_o, PER_MODEL, with_accessor)                        \
  X(long, alarm_yellow_o, PER_MODEL, with_accessor)                     \
  X(long, alarm_green_o, PER_MODEL, with_accessor)                      \
  X(long, alarm_buzz_o, PER_MODEL, with_accessor)                       \
  X(long, automatictray_ready_i, PER_MODEL, with_accessor)              \
  X(long, automatictray_xchg_o, PER_MODEL, with_accessor)               \
  X(long, tapeout_io_step_o, PER_MODEL, with_accessor)                  \
  X(long, tapeout_io_ready_i, PER_MODEL, with_accessor)                 \
  X(long, tapeout_io_pwr_o, PER_MODEL, with_accessor)                   \
  X(long, fixed_camera_light_o, PER_MODEL, with_accessor)               \
  X(long, carried_camera_light_o, PER_MODEL, with_accessor)             \
  X(long, tubeout_pwr_o, PER_MODEL, no_accessor)                        \
  X(long, clamp_a1_clamp_o, PER_MODEL, with_accessor)                   \
  X(long, clamp_a2_clamp_o, PER_MODEL, with_accessor)                   \
  X(long, clamp_b1_clamp_o, PER_MODEL, with_accessor)                   \
  X(long, clamp_b2_clamp_o, PER_MODEL, with_accessor)                   \
  X(long, clamp_c1_clamp_o, -1, no_accessor)                            \
  X(long, clamp_c2_clamp_o, -1, no_accessor)                            \
  X(long, clamp_d1_clamp_o, -1, no_accessor)                            \
  X(long, clamp_d2_clamp_o, -1, no_accessor)                            \
  X(long, reelin1_ele_step_o, PER_MODEL, with_accessor)                 \
  X(long, reelin2_ele_step_o, PER_MODEL, with_accessor)                 \
  X(long, reelin1_air_step_o, PER_MODEL, with_accessor)                 \
  X(long, reelin2_air_step_o, PER_MODEL, with_accessor)                 \
  X(int, head_axis_x_ppt, 10000, with_accessor)                         \
  X(int, head_axis_y_ppt, 10000, with_accessor)                         \
  X(int, head_axis_z_ppt, 10000, with_accessor)                         \
  X(int, head_axis_r_ppt, 12800, with_accessor)                         \
  X(int, head_axis_x_pitch, PER_MODEL, with_accessor)                   \
  X(int, head_axis_y_pitch, PER_MODEL, with_accessor)                   \
  X(int, head_axis_z_pitch, PER_MODEL, with_accessor)                   \
  X(text, dock_position, "0 0 0", with_accessor)                        \
  X(text, zero_position, "0 0 0", with_accessor)                        \
  X(text, physical_limit, "1000 1000 50", with_accessor)                \
  X(text, maintenance_position, PER_MODEL, with_accessor)               \
  X(text, ng_tray_size, PER_MODEL, with_accessor)                       \
  X(text, ng_tray_ord, PER_MODEL, with_accessor)                        \
  X(double, safe_z, 0.0, with_accessor)                                 \
  X(double, norm_z, PER_MODEL, with_accessor)                           \
  X(long, alarm_length_no, 0, with_accessor)                            \
  X(long, alarm_length_short, 2, with_accessor)                         \
  X(long, alarm_length_long, 20, with_accessor)                         \
  X(text, comizoa_mounted, "card", with_accessor)                       \
  X(int, camera_speed, 1, with_accessor)                                \
  X(text, camera_carried_sn, "", with_accessor)                         \
  X(text, camera_fixed_sn, "", with_accessor)                           \
  X(text, vendor, "Korvane", with_accessor)                             \
  X(text, api_serving_address, "0.0.0.0:8081", no_accessor)             \
  X(text, fp0r_mounted, "real", with_accessor)                          \
  X(text, fp0r_port, "com1", with_accessor)                             \
  X(long, fp0r_idle, 200, with_accessor)                                \
  X(long, fp0r_baudrate, 9600, with_accessor)                           \
  X(int, fp0r_parity, 1, with_accessor)                                 \
  X(text, camera_carried_mounted, "usb", with_accessor)                 \
  X(text, camera_fixed_mounted, "usb", with_accessor)                   \
  X(text, camera_fixed_size, "1024x1024", with_accessor)                \
  X(text, camera_carried_size, "1024x1024", with_accessor)              \
  X(bool, probe_home_at_boot, true, no_accessor)                        \
  X(text, cv_uri, local_uri(9001), with_accessor)                       \
  X(bool, dock_at_exit, false, no_accessor)                             \
  X(double, zero_z, 0.0, with_accessor)                                 \
  X(bool, motion_ignore_axis_check, false, with_accessor)               \
  X(text, reelout_if, "io", with_accessor)                              \
  X(text, reelin_if, "ele", with_accessor)                              \
  X(bool, fixer_used, false, with_accessor)                             \
  X(bool, gateguard_used, false, with_accessor)                         \
  X(long, gateguard_stable_time, 500, with_accessor)                    \
  X(text, gateguard_uri, local_uri(8000), with_accessor)                \
  X(long, gateguard_wait_time, 2000, with_accessor)                     \
  X(bool, machine_air_ensure, true, with_accessor)                      \
  X(int, logger_severity, 3, with_accessor)                             \
  X(bool, ui_automatictray_show_next, true, with_accessor)              \
  X(text, pgng_uri, local_uri(8080), with_accessor)                     \
  X(port, discovery_port, 45452, with_accessor)                         \
  X(text, automatictray_exchange_steps, "H10L", with_accessor)          \
  X(text, tray_direction, "code/5", with_accessor)                      \
  X(text, ancillary_tray_direction, "code/1", with_accessor)            \
  X(int, sqlite_synchronous, 0, with_accessor)                          \
  X(bool, automatic_use_valid_sn_check, false, with_accessor)           \
  X(bool, automatic_use_job_check, true, with_accessor)                 \
  X(bool, automatic_use_project_check, false, with_accessor)            \
  X(bool, automatic_use_session_check, false, with_accessor)            \
  X(long, automatic_with_job_ng_check_valid, 20, with_accessor)         \
  X(long, automatic_with_project_ng_check_valid, 20, with_accessor)     \
  X(long, automatic_with_session_ng_check_valid, 20, with_accessor)     \
  X(long, automatic_with_job_ng_check, 0, with_accessor)                \
  X(long, automatic_with_project_ng_check, 0, with_accessor)            \
  X(long, automatic_with_session_ng_check, 0, with_accessor)            \
  X(double, automatic_with_job_ng_ratio_check, 0.0, with_accessor)      \
  X(double, automatic_with_project_ng_ratio_check, 0.0, with_accessor)  \
  X(double, automatic_with_session_ng_ratio_check, 0.0, with_accessor)  \
  X(bool, automatic_use_config_check, false, no_accessor)               \
  X(bool, automatic_use_marker, false, no_accessor)                     \
  X(bool, automatic_use_embed, false, no_accessor)                      \
  X(text, speed_fast_axis_x_cfg, "-1 1.0 1.0 1.0", with_accessor)       \
  X(text, speed_fast_axis_y_cfg, "-1 1.0 1.0 1.0", with_accessor)       \
  X(text, speed_fast_axis_z_cfg, "-1 1.0 1.0 1.0", with_accessor)       \
  X(text, speed_fast_axis_r_cfg, "-1 1.0 1.0 1.0", with_accessor)       \
  X(text, speed_medium_axis_x_cfg, "-1 0.8 0.6 0.6", with_accessor)     \
  X(text, speed_medium_axis_y_cfg, "-1 0.8 0.6 0.6", with_accessor)     \
  X(text, speed_medium_axis_z_cfg, "-1 0.8 0.6 0.6", with_accessor)     \
  X(text, speed_medium_axis_r_cfg, "-1 0.8 0.6 0.6", with_accessor)     \
  X(text, speed_slow_axis_x_cfg, "-1 0.5 0.2 0.2", with_accessor)       \
  X(text, speed_slow_axis_y_cfg, "-1 0.5 0.2 0.2", with_accessor)       \
  X(text, speed_slow_axis_z_cfg, "-1 0.5 0.2 0.2", with_accessor)       \
  X(text, speed_slow_axis_r_cfg, "-1 0.5 0.2 0.2", with_accessor)       \
  X(text, automatic_lighting, "always", with_accessor)                  \
  X(text, reelout_poweroff, "auto", with_accessor)                      \
  X(int, module_quantity, 4, no_accessor)                               \
  X(bool, ng_unattended, true, with_accessor)                           \
  X(text, reelout_rs232_uri, local_uri(9359, "/"), with_accessor)       \
  X(text, reelin_rs232_uri, local_uri(9359, "/"), with_accessor)        \
  X(int, max_vj_ng, 10, with_accessor)                                  \
  X(text, machine_name, machine_host_name(), with_accessor)             \
  X(bool, machine_door_ensure, true, with_accessor)                     \
  X(text, user_copy_device_z, "always", with_accessor)                  \
  X(text, cv_save, "all_stripped", with_accessor)                       \
  X(bool, automatic_use_checkpoint, false, with_accessor)               \
  X(bool, automatic_use_auto_probe, false, with_accessor)               \
  X(long, automatic_probe_effective_time, 900, with_accessor)           \
  X(long, fixed_camera_stable_time, 100, with_accessor)                 \
  X(long, fixed_camera_light_stable_time, 200, with_accessor)           \
  X(long, carried_camera_stable_time, 100, with_accessor)               \
  X(long, carried_camera_light_stable_time, 100, with_accessor)         \
  X(long, automatic_warm_cylinder_wait_time, 200, with_accessor)        \
  X(long, unattended_reelin_stable_time, 100, with_accessor)            \
  X(bool, automatic_use_extra_logic_verification, true, with_accessor)  \
  X(bool, automatic_use_layout_compliant, true, with_accessor)          \
  X(bool, use_air_flow_meter, false, with_accessor)                     \
  X(text, db_backup_timing, "daily", with_accessor)                     \
  X(text, db_s_backup_timing, "weekly", no_accessor)                    \
  X(text, db_cv_backup_timing, "monthly", no_accessor)                  \
  X(bool, enable_socket_vision_empty_check, true, with_accessor)        \
  X(long, skip_ready_check, 1, with_accessor)                           \
  X(long, skip_socket_vision_empty_check, 1, with_accessor)             \
  X(text, reelin_steps, "H100L", with_accessor)                         \
  X(bool, addon_enable, false, with_accessor)                           \
  X(text, addon_export_job_info, "", with_accessor)                     \
  X(text, addon_export_project_info, "", with_accessor)                 \
  X(text, addon_export_session_info, "", with_accessor)                 \
  X(text, addon_export_machine_conf, "", with_accessor)                 \
  X(text, addon_export_settings, "", with_accessor)                     \
  X(text, addon_export_information, "", with_accessor)                  \
  X(text, addon_export_reports, "", with_accessor)                      \
  X(text, addon_export_help, "", with_accessor)                         \
  X(text, addon_dir, addon_dir(), with_accessor)                        \
  X(text, addon_exe, addon_exe(), with_accessor)                        \
  X(list, addon_args, {}, with_accessor)                                \
  X(bool, am_enable, true, with_accessor)                               \
  X(long, uph_minimal_pass, 20, with_accessor)                          \
  X(long, uph_minimal_used, 60, with_accessor)                          \
  X(bool, nozzle_vacuum_test, true, with_accessor)                      \
  X(bool, automatic_in_cell_id_visual_check, false, with_accessor)      \
  X(bool, packconv_in_cell_id_visual_check, false, with_accessor)       \
  X(double, in_cell_id_visual_check_threshold, 0.1, with_accessor)      \
  X(bool, nozzle_check_after_place_at_slot, false, with_accessor)       \
  X(bool, nozzle_check_after_place_at_socket, false, with_accessor)     \
  X(long, tubein_blocked_time, 120000, with_accessor)                   \
  X(long, device_pincheck_timeout, 5000, with_accessor)                 \
  X(long, fake_autoheight_max, 40, with_accessor)                       \
  X(long, fake_nozzle_issucked_max, 999, with_accessor)                 \
  X(long, fake_nozzle_isnotsucked_max, 999, with_accessor)              \
  X(long, shift_daily_cut, 0, with_accessor)                            \
  X(long, shift_daily_no, 1, with_accessor)                             \
  X(double, cv_socket_threshold, 0.05, with_accessor)                   \
  X(double, cv_identity_threshold, 0.1, with_accessor)                  \
  X(text, tx20_safe_pp, "", with_accessor)                              \
  X(text, log_options_with, ".", with_accessor)                         \
  X(text, automatic_empty_socket_check, "option", with_accessor)        \
  X(double, automatic_dynamic_ng_ratio_check, 0.0, with_accessor)       \
  X(long, automatic_dynamic_ng_ratio_valid, 20, with_accessor)          \
  X(text, alarm_ready_status, "yellow", with_accessor)                  \
  X(text, alarm_idle_status, "yellow", with_accessor)                   \
  X(text, alarm_busy_status, "green", with_accessor)                    \
  X(text, alarm_error_status, "red,buzz", with_accessor)                \
  X(bool, automatic_instant_refresh, false, with_accessor)              \
  X(long, automatic_pick_place_mode, 0, with_accessor)                  \
  X(bool, automatic_output_correction, true, with_accessor)             \
  X(bool, automatic_release_nozzles_at_exception, false, with_accessor)
