// The embedded pages against the real program: `node program_cases.mjs <case> [<text>...]` with
// ZUBAL_API_PORT the port of 127.0.0.1 where the program serves its API and its pages; the texts
// are what the case expects to see. The test that starts the
// program sets the machine up before a case and reads back what the case stored after it; a case
// ends with status 0 when the page showed what it should, else it prints why and ends with 1.
import assert from "node:assert/strict";
import { open_page, close, dialog_ended, machine_blocks } from "./harness.mjs";

const text_of = (page, selector) => page.textContent(selector, { timeout: 20000 });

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

async function job_saved(page) {
  await page.click("#confirm");
  await says(page, "Success!");
  await dialog_ended(page);
}

const cases = {
  async job_without_a_job() {
    const page = await loaded("job.html");
    assert.equal(await page.inputValue("#job"), "mi");
    assert.equal(await page.inputValue("#quantity"), "0");
    assert.equal(await page.isChecked("#total"), false);
    assert.equal(await page.$("#config .card"), null);
    await page.fill("#job", "J2");
    await page.fill("#quantity", "5");
    await job_saved(page);
  },

  // The current job holds a reel-in capacity without "use_capacity".
  async job_reel_in_to_tube_out() {
    const page = await loaded("job.html");
    assert.deepEqual(await page.$$eval("#config input[type=text]", (fields) => fields.map((f) => [f.id, f.value])),
      [["io_reelin_capacity", "7"], ["io_tubeout_capacity", "0"]]);
    assert.equal(await page.isChecked("#io_use_reelin_capacity"), true);
    await page.fill("#io_tubeout_capacity", "9");
    await page.check("#total");
    await job_saved(page);
  },

  async job_refused_while_busy() {
    const page = await loaded("job.html");
    await page.fill("#job", "never");
    await page.click("#confirm");
    await says(page, "Error!");
  },

  async information(shown) {
    const { page } = await open_page("information.html", null);
    assert.equal(await text_of(page, "#content span"), shown);
  },

  async about(model) {
    const { page } = await open_page("help.html", null);
    await page.waitForFunction(() => document.getElementById("about").textContent !== "" &&
      document.getElementById("configs").textContent !== "", null, { timeout: 20000 });
    assert.equal(await page.textContent("#msg"), "Extended information.");
    assert.equal(JSON.parse(await page.textContent("#about"))["machine/model"], model);
    assert.match(await page.textContent("#about"), /\n {4}"version"/);
    assert.equal(JSON.parse(await page.textContent("#configs")).comizoa_mounted, "fake");
  },

  // One session of the job and the project named.
  async reports(job, project) {
    const { page } = await open_page("reports.html", null);
    await page.waitForFunction(() => document.getElementById("sessions").children.length > 0 ||
      document.getElementById("msg").textContent !== "", null, { timeout: 20000 });
    assert.equal(await page.textContent("#msg"), "");
    assert.equal(await page.textContent("#sessions > div:first-child"), "1");
    assert.equal(await page.textContent("#jobs > div:first-child"), "1");
    await page.waitForFunction(() => document.querySelectorAll("#jobs .card, #projects .card").length === 2, null,
      { timeout: 20000 });
    assert.ok((await page.textContent("#jobs .card-header")).includes(job));
    assert.ok((await page.textContent("#projects .card-header")).includes(project));
    assert.match(await page.textContent("#summary"), /^Pass: 0; Fail: 0; Used: \d+; Uph: 0\.00$/);
    assert.equal(await page.$$eval("#reports p", (names) => names.length), 4);
  },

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
  await cases[name](...process.argv.slice(3));
  await close();
} catch (error) {
  console.error(error);
  await close();
  process.exit(1);
}
