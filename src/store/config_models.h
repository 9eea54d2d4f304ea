// The built-in values that differ between machine models: one row per key, one column per model
// id in the order of CONF_MODEL_IDS. Every model's record starts from the common built-in values
// of config_keys.h and then takes its column of this table.
//
// Wiring groups: tx10, tx10p, tx20 and tx20m have one nozzle with a clamp and low I/O numbers;
// tx30, tx50, tx50x, tx50a and tx70 have four nozzles; tx50e and tx50ex have two nozzles and the
// socket clamps A1 to B2 on the machine's own outputs.
#pragma once

// Column order by model key: tx10, tx10p, tx20, tx20m, tx30, tx50, tx50x, tx50e, tx50ex, tx50a, tx70
#define CONF_MODEL_IDS 110, 111, 8, 9, 6, 22, 25, 23, 24, 30, 31

#define CONF_MODEL_VALUES(X) \
  X(nozzle1_clamp_o,           2,   2,   2,   2,   -1,  -1,  -1,  -1,  -1,  -1,  -1)  \
  X(nozzle1_clamp_sensor_i,    1,   1,   1,   1,   -1,  -1,  -1,  -1,  -1,  -1,  -1)  \
  X(nozzle1_air_sensor_i,      0,   0,   0,   0,   8,   8,   8,   8,   8,   8,   8)   \
  X(nozzle2_air_sensor_i,      -1,  -1,  -1,  -1,  9,   9,   9,   9,   9,   9,   9)   \
  X(nozzle3_air_sensor_i,      -1,  -1,  -1,  -1,  10,  10,  10,  -1,  -1,  10,  10)  \
  X(nozzle4_air_sensor_i,      -1,  -1,  -1,  -1,  11,  11,  11,  -1,  -1,  11,  11)  \
  X(nozzle1_cylinder_sensor_i, -1,  -1,  -1,  -1,  12,  12,  12,  12,  12,  12,  12)  \
  X(nozzle2_cylinder_sensor_i, -1,  -1,  -1,  -1,  13,  13,  13,  13,  13,  13,  13)  \
  X(nozzle3_cylinder_sensor_i, -1,  -1,  -1,  -1,  14,  14,  14,  -1,  -1,  14,  14)  \
  X(nozzle4_cylinder_sensor_i, -1,  -1,  -1,  -1,  15,  15,  15,  -1,  -1,  15,  15)  \
  X(nozzle1_cylinder_o,        -1,  -1,  -1,  -1,  16,  16,  16,  4,   4,   16,  16)  \
  X(nozzle2_cylinder_o,        -1,  -1,  -1,  -1,  17,  17,  17,  5,   5,   17,  17)  \
  X(nozzle3_cylinder_o,        -1,  -1,  -1,  -1,  18,  18,  18,  -1,  -1,  18,  18)  \
  X(nozzle4_cylinder_o,        -1,  -1,  -1,  -1,  19,  19,  19,  -1,  -1,  19,  19)  \
  X(nozzle1_puff_o,            1,   1,   1,   1,   4,   4,   4,   2,   2,   4,   4)   \
  X(nozzle2_puff_o,            -1,  -1,  -1,  -1,  5,   5,   5,   3,   3,   5,   5)   \
  X(nozzle3_puff_o,            -1,  -1,  -1,  -1,  6,   6,   6,   -1,  -1,  6,   6)   \
  X(nozzle4_puff_o,            -1,  -1,  -1,  -1,  7,   7,   7,   -1,  -1,  7,   7)   \
  X(nozzle2_suck_o,            -1,  -1,  -1,  -1,  1,   1,   1,   1,   1,   1,   1)   \
  X(nozzle3_suck_o,            -1,  -1,  -1,  -1,  2,   2,   2,   -1,  -1,  2,   2)   \
  X(nozzle4_suck_o,            -1,  -1,  -1,  -1,  3,   3,   3,   -1,  -1,  3,   3)   \
  X(door_sensor_i,             10,  10,  10,  10,  1,   1,   1,   1,   1,   1,   1)   \
  X(air_sensor_i,              11,  11,  11,  11,  0,   0,   0,   0,   0,   0,   0)   \
  X(alarm_red_o,               3,   3,   3,   3,   20,  20,  20,  20,  20,  20,  20)  \
  X(alarm_yellow_o,            4,   4,   4,   4,   21,  21,  21,  21,  21,  21,  21)  \
  X(alarm_green_o,             5,   5,   5,   5,   22,  22,  22,  22,  22,  22,  22)  \
  X(alarm_buzz_o,              6,   6,   6,   6,   23,  23,  23,  23,  23,  23,  23)  \
  X(automatictray_ready_i,     4,   4,   4,   4,   30,  30,  30,  30,  30,  30,  30)  \
  X(automatictray_xchg_o,      11,  11,  11,  11,  31,  31,  31,  31,  31,  31,  31)  \
  X(tapeout_io_step_o,         9,   9,   9,   9,   26,  26,  26,  26,  26,  26,  26)  \
  X(tapeout_io_ready_i,        2,   2,   2,   2,   31,  31,  31,  31,  31,  31,  31)  \
  X(tapeout_io_pwr_o,          7,   7,   7,   7,   10,  10,  10,  10,  10,  10,  10)  \
  X(fixed_camera_light_o,      14,  14,  14,  14,  15,  15,  15,  15,  15,  15,  15)  \
  X(carried_camera_light_o,    12,  12,  12,  12,  14,  14,  14,  14,  14,  14,  14)  \
  X(tubeout_pwr_o,             -1,  -1,  -1,  -1,  8,   8,   8,   8,   8,   8,   8)   \
  X(clamp_a1_clamp_o,          -1,  -1,  -1,  -1,  -1,  -1,  -1,  6,   6,   -1,  -1)  \
  X(clamp_a2_clamp_o,          -1,  -1,  -1,  -1,  -1,  -1,  -1,  7,   7,   -1,  -1)  \
  X(clamp_b1_clamp_o,          -1,  -1,  -1,  -1,  -1,  -1,  -1,  16,  16,  -1,  -1)  \
  X(clamp_b2_clamp_o,          -1,  -1,  -1,  -1,  -1,  -1,  -1,  17,  17,  -1,  -1)  \
  X(reelin1_ele_step_o,        10,  10,  10,  10,  13,  13,  13,  13,  13,  13,  13)  \
  X(reelin2_ele_step_o,        -1,  -1,  -1,  -1,  12,  12,  12,  12,  12,  12,  12)  \
  X(reelin1_air_step_o,        10,  10,  10,  10,  24,  13,  13,  24,  24,  13,  13)  \
  X(reelin2_air_step_o,        -1,  -1,  -1,  -1,  25,  12,  12,  25,  25,  12,  12)  \
  X(head_axis_x_pitch,         40,  40,  40,  40,  20,  40,  40,  40,  40,  40,  40)  \
  X(head_axis_y_pitch,         30,  30,  30,  30,  20,  40,  40,  40,  40,  40,  20)  \
  X(head_axis_z_pitch,         4,   4,   4,   4,   10,  10,  10,  10,  10,  10,  10)  \
  X(maintenance_position,      "100 280 0", "100 280 0", "100 280 0", "100 280 0", "400 300 0", "235 385 0", "235 385 0", "200 300 0", "200 300 0", "235 385 0", "235 385 0") \
  X(ng_tray_size,              "52 128", "52 128", "52 128", "10 200", "52 128", "52 128", "52 128", "52 128", "52 128", "52 128", "52 128") \
  X(ng_tray_ord,               "0 0 0", "0 0 0", "0 0 0", "-30 10 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0") \
  X(norm_z,                    0.0, 0.0, 8.0, 8.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)
