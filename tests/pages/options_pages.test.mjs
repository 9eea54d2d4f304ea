// The Settings and Machine I/O pages: what they load, what they post, and their failures.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { open_page, close, failure, until, machine_blocks } from "./harness.mjs";

after(close);

const settings_keys = ["io_pick_angle", "io_place_angle", "io_place_angle_at_ng", "motion_pp_pick_gap_at_slot",
  "motion_pp_pick_wait_at_slot", "motion_pp_pick_stable_time_at_slot", "motion_pp_place_gap_at_socket",
  "motion_pp_place_wait_at_socket", "motion_pp_place_puff_time_at_socket", "motion_pp_place_stable_time_at_socket",
  "motion_pp_pick_gap_at_socket", "motion_pp_pick_stable_time_at_socket", "motion_pp_pick_wait_at_socket",
  "motion_pp_place_gap_at_slot", "motion_pp_place_stable_time_at_slot", "motion_pp_place_puff_time_at_slot",
  "motion_pp_place_wait_at_slot", "automatic_device", "automatic_vision", "automatic_socket_recorrection", "machine_speed",
  "automatic_multipick", "multipick_tolerance_x", "multipick_tolerance_y", "automatic_multipick_in",
  "multipick_in_tolerance_x", "multipick_in_tolerance_y", "automatic_device_maximum_wait", "machine_buzz",
  "automatic_stop_at_ng_full", "tube_in_cell_wait", "tube_out_cell_wait", "reelin_ele_wait_time", "reelin_air_pull_time",
  "reelin_air_push_time", "vision_scenario_identity_et", "vision_scenario_input_cell_et", "vision_scenario_output_cell_et",
  "vision_scenario_socket_cell_et", "vision_scenario_footprint_et", "vision_scenario_ng_corner_et",
  "vision_scenario_rally_point_et", "vision_scenario_ref_point_et", "vision_scenario_bare_nozzle_et",
  "reelout_timing_high", "reelout_timing_wait", "reelout_timing_timeout", "clamp_on_wait", "clamp_off_wait",
  "automatic_device_max_fail_in_row", "automatic_stop_at_device_max_fail_in_row", "automatic_clean_cut"];

function all_options() {
  const options = { machine_io: "Tray-to-Tray", io_tray_cols: "10" };
  for (const key of settings_keys) options[key] = "1";
  options.motion_pp_pick_gap_at_slot = "0.50";
  options.motion_pp_pick_wait_at_socket = "11";
  options.motion_pp_pick_stable_time_at_socket = "22";
  options.automatic_multipick = "3";
  options.automatic_vision = "0";
  return options;
}

function settings_api(save) {
  return (request) => request.path === "other/options" ? all_options() : request.path === "other/options_s" ? save : {};
}

test("the Settings page fills its 52 fields, each under its own label, and posts exactly their 52 keys", async () => {
  const { page, log } = await open_page("settings.html", settings_api({ ack: true }));
  await page.waitForFunction(() => !document.getElementById("confirm").disabled);
  assert.equal(await page.inputValue("#motion_pp_pick_gap_at_slot"), "0.50");
  assert.equal(await page.isChecked("#automatic_vision"), false);
  assert.equal(await page.isChecked("#automatic_device"), true);
  const label_of = (id) => page.$eval(`label[for=${id}]`, (label) => label.textContent);
  assert.equal(await label_of("motion_pp_pick_wait_at_socket"), "Wait/Time:");
  assert.equal(await label_of("motion_pp_pick_stable_time_at_socket"), "Stable/Time:");
  assert.equal(await label_of("automatic_device"), "Device/Socket check:");
  await page.click("a[href='#advanced']");
  await page.fill("#clamp_on_wait", "");
  await page.click("#confirm");
  await until(() => log.requests.some((r) => r.path === "other/options_s"), "the save");
  const save = log.requests.find((r) => r.path === "other/options_s");
  assert.equal(save.content_type, "application/json");
  const body = JSON.parse(save.body);
  assert.deepEqual(Object.keys(body).sort(), [...settings_keys].sort());
  assert.equal(body.clamp_on_wait, "");
  assert.equal(body.automatic_multipick, null);
  assert.equal(body.automatic_vision, "0");
  assert.equal(body.machine_speed, "1");
});

test("a refused save of the Settings page shows Error! and keeps the operator's values", async () => {
  const { page } = await open_page("settings.html", settings_api(failure));
  await page.waitForFunction(() => !document.getElementById("confirm").disabled);
  await page.fill("#motion_pp_pick_gap_at_slot", "3");
  await page.click("#confirm");
  await page.waitForFunction(() => document.getElementById("msg").textContent === "Error!");
  assert.equal(await page.inputValue("#motion_pp_pick_gap_at_slot"), "3");
});

function machine_options(model, flow) {
  return { machine_io: flow, io_tray_rows: "8", io_tray_cols: "10", io_trashtray_rows: "2", io_trashtray_cols: "3",
    io_reelin_cell_number: "5", io_tubeout_cell_number: "6", io_tubeout_capacity: "40", io_reelin_capacity: "99",
    tray_as_trash: "0", tray_inf_io: "1", use_ancillary_tray: "1", io_ancillary_tray_rows: "4",
    io_ancillary_tray_cols: "4", machine_info: { model } };
}

async function machine_page(model, flow, save = { ack: true }) {
  const opened = await open_page("machine.html", (request) =>
    request.path === "other/options_with" ? machine_options(model, flow) : request.path === "other/options" ? save : {});
  await opened.page.waitForFunction(() => !document.getElementById("confirm").disabled);
  return opened;
}

test("the Machine page shows the size blocks of the flow and builds the flow from the radios", async () => {
  const { page, log } = await machine_page("progent-tx50a", "Tray-to-Tray");
  assert.deepEqual(await machine_blocks(page),
    ["Tray row / col:", "NG Tray row / col:", "Use ancillary tray:", "Ancillary Tray row / col:"]);
  assert.equal(await page.isDisabled("#io_ancillary_tray_rows"), true);
  await page.fill("#io_tray_cols", "12");
  await page.press("#io_tray_cols", "Tab");
  assert.equal(await page.inputValue("#io_ancillary_tray_rows"), "12");
  await page.check("#rd_reel_in");
  assert.deepEqual(await machine_blocks(page), ["Tray row / col:", "NG Tray row / col:", "reel_in cell number:"]);
  await page.check("#rd_tube_out");
  assert.deepEqual(await machine_blocks(page),
    ["Tray row / col:", "NG Tray row / col:", "reel_in cell number:", "tube_out cell number:"]);
  await page.click("#confirm");
  await page.waitForFunction(() => document.getElementById("msg").textContent === "Success!");
  const saved = JSON.parse(log.requests.find((r) => r.path === "other/options" && r.method === "POST").body);
  assert.equal(saved.machine_io, "TapeIn-to-TubeOut");
  assert.equal(saved.io_ancillary_tray_rows, "12");
  assert.equal(saved.use_ancillary_tray, "1");
  assert.equal(saved.io_reelin_capacity, "99");
});

test("Tray to Tray on another model shows only the tray blocks; a refused save shows Error!", async () => {
  const { page } = await machine_page("progent-tx30", "Tray-to-Tray", failure);
  assert.deepEqual(await machine_blocks(page), ["Tray row / col:", "NG Tray row / col:"]);
  await page.fill("#io_tray_rows", "abc");
  await page.click("#confirm");
  await page.waitForFunction(() => document.getElementById("msg").textContent === "Error!");
});
