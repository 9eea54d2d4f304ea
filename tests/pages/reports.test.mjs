// The Reports page: the range it asks the sessions for, the panes it fills from the four statistics
// queries, and records' texts shown as text.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { open_page, close, until } from "./harness.mjs";

after(close);

const counts = { pass: 0, fail: 0, used: 0 };
const statistics_info = { year: { pass: 30, fail: 3, used: 3600 }, month: counts, week: counts, day: counts };

function session(rowid, jid, pid, extra = {}) {
  return { rowid, jid, pid, start_at_t: 1700000000, stop_at_t: 1700003600, pass: 10, fail: 1, used: 1800,
    info: { device: [{ tag: "A", used: true }, { tag: "B", used: false }], source: [{ tag: "T", used: true }],
      sink: [{ tag: "O", used: true }] }, counter: { any: { "0": 10, "3": 1 } }, ...extra };
}

const evil = "<img src=x onerror=window.hacked=1>";
const job = { rowid: 7, name: evil, start_at_t: 1700000000, stop_at_t: 1700003600, pass: 20, fail: 2, used: 0,
  info: { lot: "L1" }, counter: { any: { "0": 20 } } };
const project = { rowid: 9, name: "P", start_at_t: 1700000000, stop_at_t: 1700003600, pass: 20, fail: 2, used: 3600,
  info: { lot: "L1" } };

function reports_api(sessions) {
  return (request) => {
    const answers = { "query/statistics_info": statistics_info, "query/statistics_sessions": sessions,
      "query/statistics_job_info": job, "query/statistics_project_info": project };
    return request.path in answers ? { ack: 0, payload: answers[request.path] } : { status: 404, json: {} };
  };
}

async function loaded(sessions) {
  const opened = await open_page("reports.html", reports_api(sessions));
  await opened.page.waitForFunction(() => document.getElementById("sessions").children.length > 0);
  return opened;
}

const pane_count = (page, pane) => page.$eval(`#${pane} > div:first-child`, (block) => block.textContent);

test("the first load asks for the sessions from six days before the moment of loading up to it, in UTC", async () => {
  const before = Date.now();
  const { page, log } = await loaded([]);
  const asked = log.requests.find((r) => r.path === "query/statistics_sessions").query;
  const utc = (text) => Date.parse(text.replace(" ", "T") + "Z");
  assert.match(asked.stop, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.ok(utc(asked.stop) >= Math.floor(before / 1000) * 1000 && utc(asked.stop) <= Date.now(), asked.stop);
  assert.equal(utc(asked.stop) - utc(asked.start), 6 * 86400 * 1000);
  const range = await page.textContent("#drp span");
  assert.match(range, /^[A-Z][a-z]+ \d+, \d{4} - [A-Z][a-z]+ \d+, \d{4}$/);
});

test("an empty list counts 0 in the three panes and sums to 0 with 0.00 units per hour", async () => {
  const { page } = await loaded([]);
  for (const pane of ["sessions", "jobs", "projects"]) assert.equal(await pane_count(page, pane), "0", pane);
  assert.equal(await page.textContent("#summary"), "Pass: 0; Fail: 0; Used: 0; Uph: 0.00");
  await page.waitForFunction(() => document.getElementById("reports").children.length === 4);
  assert.deepEqual(await page.$$eval("#reports p", (names) => names.map((p) => p.textContent)),
    ["This Year", "This Month", "This Week", "This Day"]);
  assert.match(await page.textContent("#reports"), /Pass: 30; Fail: 3; Used: 3600; Uph: 30\.00/);
});

test("two sessions of one job give one job card; names and values are shown as text", async () => {
  const { page, log } = await loaded([session(1, 7, 9), null, session(2, 7, 9, { info: undefined })]);
  await page.waitForFunction(() => document.querySelectorAll("#jobs .card, #projects .card").length === 2);
  assert.equal(await pane_count(page, "sessions"), "3", "the list's entries, null among them");
  assert.equal(await pane_count(page, "jobs"), "1");
  assert.equal(log.requests.filter((r) => r.path === "query/statistics_job_info").length, 1);
  assert.deepEqual(log.requests.find((r) => r.path === "query/statistics_job_info").query, { id: "7" });
  assert.equal(await page.textContent("#summary"), "Pass: 20; Fail: 2; Used: 3600; Uph: 20.00");
  const job_card = await page.textContent("#jobs .card");
  assert.ok(job_card.includes(evil), job_card);
  assert.ok(job_card.includes('lot:"L1";'), job_card);
  assert.ok(job_card.includes("Uph: 0.00"), job_card);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.equal(await page.$("#jobs img"), null);
  assert.ok((await page.textContent("#projects .card")).includes("lot:L1;"));
  const cards = await page.$$eval("#sessions .card-body", (bodies) => bodies.map((b) => b.firstChild.textContent));
  assert.equal(cards[0], "[A,B,] [T,] -> [O,]");
  assert.deepEqual(await page.$$eval("#sessions table.tg", (tables) => tables.length), 2);
});

test("choosing Yesterday asks for the whole of yesterday, local time, in UTC", async () => {
  const { page, log } = await loaded([]);
  const first = log.requests.filter((r) => r.path === "query/statistics_sessions").length;
  await page.click("#drp");
  await page.click("li[data-range-key=Yesterday]");
  await until(() => log.requests.filter((r) => r.path === "query/statistics_sessions").length > first, "the second query");
  const asked = log.requests.filter((r) => r.path === "query/statistics_sessions").pop().query;
  // Asia/Shanghai is UTC+8: local midnight is 16:00 UTC the day before.
  assert.match(asked.start, / 16:00:00$/);
  assert.match(asked.stop, / 15:59:59$/);
  const span = Date.parse(asked.stop.replace(" ", "T") + "Z") - Date.parse(asked.start.replace(" ", "T") + "Z");
  assert.equal(span, 86400 * 1000 - 1000);
});
