// The scaffold the pages share: translation by the browser's language, the library loader, and
// the simple pages built on it (session, project, the auto-height warning, the settings view).
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { open_page, close } from "./harness.mjs";

after(close);

const no_api = () => ({ status: 404, json: {} });

test("a Chinese browser shows the table's texts and logs the ones the table lacks", async () => {
  const session = await open_page("session.html", no_api, { locale: "zh-CN" });
  await session.page.waitForFunction(() => document.getElementById("msg").textContent !== "");
  assert.equal(await session.page.textContent("#msg"), "会话信息，会话数量可用于停止自动烧录。");
  const settings = await open_page("settings_view.html", no_api, { locale: "zh-CN" });
  await settings.page.waitForFunction(() => document.getElementById("msg").textContent !== "Settings");
  assert.equal(await settings.page.textContent("#msg"), "Settings page is not here any more;");
  assert.ok(settings.log.console.includes("asset Settings page is not here any more; not found."));
});

test("any other language keeps every text English and logs nothing", async () => {
  for (const locale of ["en-US", "de-DE"]) {
    const { page, log } = await open_page("project.html", no_api, { locale });
    await page.waitForFunction(() => document.getElementById("msg").textContent !== "");
    assert.equal(await page.textContent("#msg"),
      "Project information, Project Quantity can be used to stop automatic programming.");
    assert.deepEqual(log.console.filter((line) => line.startsWith("asset")), []);
  }
});

test("the start function runs once jQuery is in, before the other libraries are waited for", async () => {
  const { page } = await open_page("autoheight_warning.html", no_api, { missing: ["res/lodash.min.js"] });
  await page.waitForFunction(() => document.getElementById("ButtonOK").textContent !== "");
  assert.equal(await page.textContent("#ButtonOK"), "Ready to probe");
  assert.equal(await page.textContent("#ButtonCancel"), "Not ready yet");
  assert.equal(await page.textContent("#heading"), "Warning!");
});

test("a server without res/jquery.min.js leaves the static markup", async () => {
  const { page } = await open_page("settings_view.html", no_api, { missing: ["res/jquery.min.js"] });
  await page.waitForLoadState("networkidle");
  assert.equal(await page.textContent("#msg"), "Settings");
  assert.equal(await page.evaluate(() => typeof window.jQuery), "undefined");
});

test("loadjscssfile adds a script or a style sheet to the head, and nothing for another kind", async () => {
  const { page } = await open_page("session.html", no_api);
  const added = await page.evaluate(() => {
    const before = document.head.children.length;
    loadjscssfile("res/none.js", "js");
    loadjscssfile("res/none.css", "css");
    loadjscssfile("res/none.txt", "text");
    const [script, link] = Array.from(document.head.children).slice(before);
    return { count: document.head.children.length - before, script: [script.tagName, script.type, script.getAttribute("src")],
      link: [link.tagName, link.rel, link.type, link.getAttribute("href")] };
  });
  assert.deepEqual(added, { count: 2, script: ["SCRIPT", "text/javascript", "res/none.js"],
    link: ["LINK", "stylesheet", "text/css", "res/none.css"] });
});
