// The Job page: its three requests, the capacity rows of the flow, and what a save posts.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { open_page, close, failure, form_field } from "./harness.mjs";

after(close);

// The API as the Job page sees it: the options, the current job, and the save's answer.
function job_api({ flow = "Tray-to-Tray", job = null, save = { ack: 0, payload: null }, options = undefined } = {}) {
  return (request) => {
    if (request.path === "other/options_with") return options || { machine_io: flow, machine_info: { model: "progent-tx50a" } };
    if (request.path === "query/statistics_job_info") return { ack: 0, payload: job };
    if (request.path === "action/job_fill_info") return save;
    return { status: 404, json: {} };
  };
}

async function loaded(api) {
  const opened = await open_page("job.html", api);
  await opened.page.waitForFunction(() => !document.getElementById("confirm").disabled);
  return opened;
}

function saved_job(log) {
  const save = log.requests.find((r) => r.path === "action/job_fill_info");
  return save && JSON.parse(form_field(save.body, "js"));
}

async function clicked_save(opened) {
  await opened.page.click("#confirm");
  await opened.page.waitForFunction(() => document.getElementById("msg").textContent !== "");
  return opened.page.textContent("#msg");
}

test("without a job the page reads mi, 0, Total clear; the requests come in order", async () => {
  const { page, log } = await loaded(job_api());
  assert.equal(await page.inputValue("#job"), "mi");
  assert.equal(await page.inputValue("#quantity"), "0");
  assert.equal(await page.isChecked("#total"), false);
  assert.equal(await page.$("#config .card"), null);
  const first = log.requests[0];
  assert.equal(first.path, "other/options_with");
  assert.equal(first.method, "POST");
  assert.equal(first.content_type, "application/json");
  assert.ok(JSON.parse(first.body).includes("io_use_tubeout_capacity"));
  assert.equal(log.requests[1].path, "query/statistics_job_info");
  assert.deepEqual(log.requests[1].query, {});
});

test("TapeIn to TubeOut gives two rows, reel-in first, and saves TubeOut after TapeIn", async () => {
  const job = { name: "j1", qty: { qty: 50, ctrl: 2 }, info: { TapeIn: { any: { capacity: 7 } },
    TubeOut: { any: { capacity: 9, use_capacity: false } } } };
  const opened = await loaded(job_api({ flow: "TapeIn-to-TubeOut", job }));
  const { page, log } = opened;
  assert.deepEqual(await page.$$eval("#config input[type=text]", (fields) => fields.map((f) => [f.id, f.value])),
    [["io_reelin_capacity", "7"], ["io_tubeout_capacity", "9"]]);
  assert.equal(await page.isChecked("#io_use_reelin_capacity"), true);
  assert.equal(await page.isChecked("#io_use_tubeout_capacity"), false);
  assert.equal(await page.isChecked("#total"), true);
  assert.equal(await page.textContent("#config .card-header"), "Options");
  await page.fill("#quantity", "60");
  assert.equal(await clicked_save(opened), "Success!");
  const saved = saved_job(log);
  assert.deepEqual(Object.keys(saved.info), ["TapeIn", "TubeOut"]);
  assert.deepEqual(saved, { name: "j1", qty: { ctrl: 2, qty: 60 },
    info: { TapeIn: { any: { capacity: 7, use_capacity: true } }, TubeOut: { any: { capacity: 9, use_capacity: false } } } });
});

test("Tray to Tray saves an empty info", async () => {
  const opened = await loaded(job_api());
  await clicked_save(opened);
  assert.deepEqual(saved_job(opened.log).info, {});
});

test("a quantity or capacity that is no number shows Error! and posts nothing", async () => {
  for (const [field, text] of [["#quantity", "abc"], ["#io_tubein_capacity", "1x"]]) {
    const opened = await loaded(job_api({ flow: "TubeIn-to-Tray" }));
    await opened.page.fill(field, text);
    assert.equal(await clicked_save(opened), "Error!", field);
    assert.equal(saved_job(opened.log), undefined, field);
  }
});

test("a refused save shows Error! and keeps the page open; a failed options request disables everything", async () => {
  const refused = await loaded(job_api({ save: failure }));
  assert.equal(await clicked_save(refused), "Error!");
  assert.equal(await refused.page.isEnabled("#confirm"), true);
  const { page } = await open_page("job.html", (request) => request.path === "other/options_with" ? failure : {});
  await page.waitForFunction(() => document.getElementById("msg").textContent === "Error!");
  for (const id of ["#job", "#quantity", "#total", "#confirm"]) assert.equal(await page.isDisabled(id), true, id);
});
