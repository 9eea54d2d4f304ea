// Opens the embedded pages in Debian's chromium, headless, through playwright-core: a fresh profile
// per run, a context per page with its own locale and a non-UTC time zone. The pages call the API
// at 127.0.0.1:8081; every request there is routed here: the pages and their libraries come from
// resources/ and the API's paths from the test's stub, or, with ZUBAL_API_PORT set, all of them
// from the real program listening on that port of 127.0.0.1.
import { chromium } from "playwright-core";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const resources = path.resolve(here, "../../resources");
export const origin = "http://127.0.0.1:8081";

// The browser found as a user's would be: a setting, else chromium on PATH.
function chromium_path() {
  if (process.env.ZUBAL_CHROMIUM) return process.env.ZUBAL_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":")) {
    const candidate = path.join(dir, "chromium");
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error("chromium is not on PATH; set ZUBAL_CHROMIUM");
}

// This closed network refuses Chromium's own connections; without these flags it keeps trying.
const quiet_flags = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--no-first-run", "--disable-gpu", "--disable-quic"];

let browser;
export async function launch() {
  if (!browser) browser = await chromium.launch({ executablePath: chromium_path(), headless: true, args: quiet_flags });
  return browser;
}
export async function close() {
  if (browser) await browser.close();
  browser = undefined;
}

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

function serve_file(route, relative) {
  const file = path.join(resources, relative);
  if (!fs.existsSync(file) || !fs.statSync(file).isFile())
    return route.fulfill({ status: 404, body: "" });
  return route.fulfill({ status: 200, contentType: types[path.extname(file)] || "application/octet-stream",
    body: fs.readFileSync(file) });
}

// A JSON answer of the stub: {status, json} or just the value.
function stub_answer(answer) {
  if (answer && answer.status !== undefined) return answer;
  return { status: 200, json: answer };
}

// Opens the page; `api(request)` answers the API's requests ({path, method, query, body, form}),
// returning the answer, {status, json}, or a promise of one; with the real program it is not asked.
// `log` collects the requests and the console lines. Options: locale ("en-US"), timezone
// ("Asia/Shanghai"), missing (files of resources/ to answer 404), wait (a selector to wait for).
// The page's window.zubal_ended names the dialog button clicked last ("ButtonOK", "ButtonCancel"),
// as the page dialogs take those clicks.
export async function open_page(file, api, options = {}) {
  const context = await (await launch()).newContext({
    locale: options.locale || "en-US",
    timezoneId: options.timezone || "Asia/Shanghai",
  });
  await context.addInitScript(() => document.addEventListener("click", (event) => {
    for (let element = event.target; element; element = element.parentElement)
      if (element.id === "ButtonOK" || element.id === "ButtonCancel") window.zubal_ended = element.id;
  }, true));
  const page = await context.newPage();
  const log = { requests: [], console: [] };
  page.on("console", (message) => log.console.push(message.text()));
  const missing = options.missing || [];
  const real_port = process.env.ZUBAL_API_PORT;
  await page.route(origin + "/**", async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const relative = url.pathname.substring(1);
    if (missing.includes(relative)) return route.fulfill({ status: 404, body: "" });
    const is_api = url.pathname.startsWith("/api/");
    if (is_api)
      log.requests.push({ path: url.pathname.replace("/api/v3/json/", ""), method: request.method(),
        query: Object.fromEntries(url.searchParams), body: request.postData(),
        content_type: request.headers()["content-type"] || "" });
    if (real_port) {
      const real = request.url().replace(origin, "http://127.0.0.1:" + real_port);
      return route.fulfill({ response: await route.fetch({ url: real }) });
    }
    if (!is_api) return serve_file(route, relative);
    const answer = stub_answer(await api(log.requests[log.requests.length - 1]));
    return route.fulfill({ status: answer.status, contentType: "application/json",
      headers: { "Access-Control-Allow-Origin": "*" }, body: JSON.stringify(answer.json) });
  });
  await page.goto(origin + "/" + file);
  return { page, log, context };
}

// Resolves once the page has clicked the dialog button (the page's own "ButtonOK" after a save).
export function dialog_ended(page, button = "ButtonOK") {
  return page.waitForFunction((wanted) => window.zubal_ended === wanted, button);
}

// The size blocks of the Machine page, each by its first label.
export const machine_blocks = (page) =>
  page.$$eval("#ext > div", (blocks) => blocks.map((b) => b.querySelector("span").textContent));

// The value of a multipart form's field, as the page posted it.
export function form_field(body, name) {
  const found = new RegExp('name="' + name + '"\\r\\n\\r\\n([\\s\\S]*?)\\r\\n--').exec(body || "");
  return found ? found[1] : undefined;
}

// The answer of a failed request, as the server gives one.
export const failure = { status: 501, json: { code: 1, error: "Machine is busy." } };

// Resolves once the predicate over the log holds, or rejects after the bound.
export async function until(predicate, what, bound_ms = 5000) {
  const end = Date.now() + bound_ms;
  while (!predicate()) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
