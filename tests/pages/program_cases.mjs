// The embedded pages against the real program: `node program_cases.mjs <case>` with ZUBAL_API_PORT
// the port of 127.0.0.1 where the program serves its API and its pages. The test that starts the
// program sets the machine up before a case and reads back what the case stored after it; a case
// ends with status 0 when the page showed what it should, else it prints why and ends with 1.
import assert from "node:assert/strict";
import { open_page, close, dialog_ended, machine_blocks } from "./harness.mjs";

async function loaded(file) {
  const opened = await open_page(file, null);
  await opened.page.waitForFunction(() => !document.getElementById("confirm").disabled, null, { timeout: 20000 });
  return opened.page;
}

const says = (page, text) =>
  page.waitForFunction((wanted) => document.getElementById("msg").textContent === wanted, text, { timeout: 20000 });

async function machine_saved(page) {
  await page.click("#confirm");
  await says(page, "Success!");
  await dialog_ended(page);
}

const cases = {
  // The machine runs a job: the save is refused.
  async machine_refused_while_busy() {
    const page = await loaded("machine.html");
    await page.check("#rd_reel_in");
    await page.click("#confirm");
    await says(page, "Error!");
  },

  async machine_reel_as_input() {
    const page = await loaded("machine.html");
    await page.check("#rd_reel_in");
    assert.equal(await page.evaluate(() => window.io.machine_io), "TapeIn-to-Tray");
    assert.deepEqual(await machine_blocks(page), ["Tray row / col:", "NG Tray row / col:", "reel_in cell number:"]);
    await machine_saved(page);
  },

  // tx50a on the tray flow: the ancillary tray takes the tray's columns as its rows.
  async machine_ancillary_rows() {
    const page = await loaded("machine.html");
    assert.deepEqual((await machine_blocks(page)).slice(0, 3), ["Tray row / col:", "NG Tray row / col:", "Use ancillary tray:"]);
    await page.check("#use_ancillary_tray");
    await page.fill("#io_tray_cols", "12");
    await page.press("#io_tray_cols", "Tab");
    assert.equal(await page.inputValue("#io_ancillary_tray_rows"), "12");
    await machine_saved(page);
  },

  async machine_size_not_a_number() {
    const page = await loaded("machine.html");
    await page.fill("#io_tray_rows", "abc");
    await page.press("#io_tray_rows", "Tab");
    await page.click("#confirm");
    await says(page, "Error!");
  },

  // Buzzer mode is stored before the gap, the input orientation after it.
  async settings_gap_out_of_range() {
    const page = await loaded("settings.html");
    await page.selectOption("#machine_buzz", "2");
    await page.fill("#motion_pp_pick_gap_at_slot", "3");
    await page.fill("#io_pick_angle", "45");
    await page.click("#confirm");
    await says(page, "Error!");
    assert.equal(await page.evaluate(() => window.zubal_ended), undefined, "the dialog stays");
  },

  // Every value as the page shows it is taken back by the program.
  async settings_saved() {
    const page = await loaded("settings.html");
    await page.click("a[href='#advanced']");
    await page.fill("#clamp_on_wait", "321");
    await page.click("#confirm");
    await dialog_ended(page);
    assert.notEqual(await page.textContent("#msg"), "Error!");
  },
};

const name = process.argv[2];
try {
  if (!cases[name]) throw new Error("no case " + name + "; the cases: " + Object.keys(cases).join(", "));
  await cases[name]();
  await close();
} catch (error) {
  console.error(error);
  await close();
  process.exit(1);
}
