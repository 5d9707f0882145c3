// The sound output in a web browser (tests/web/sound.cpp): the page is
// given the frames the toolkit's mixer makes, the same as a mixer of the
// program's own makes natively, at least a tenth of a second of them; once
// its sound runs (after a key, or at once where the browser lets pages
// play without one, as headless Chromium does), it plays them and is
// given more.
//
//   node sound_page.mjs --web DIR --chromium PATH [--skip REASON]
//
// Exit status 0: passed, 1: failed, 77: skipped (the reason on the last line).
import fs from "node:fs";
import path from "node:path";

import { args, fail, launch, serve, waitForExit, waitForOutput } from "./browser.mjs";

// FNV-1a of 16-bit values, as the program hashes them.
function hash(values) {
  let h = 2166136261;
  for (const v of values) h = Math.imul((h ^ (v & 0xffff)) >>> 0, 16777619) >>> 0;
  return h >>> 0;
}

async function main() {
  const a = args(["web", "chromium"], ["web"]);
  if (!fs.existsSync(path.join(a.web, "sound.html"))) fail("no WebAssembly build of sound in " + a.web);
  const chromium = await launch(a.chromium, { width: 800, height: 700 });
  const server = await serve(a.web);
  try {
    const logs = [];
    // Opened as open() does, with the page told to keep what it is given.
    const opened = await chromium.browser.newPage();
    opened.on("console", (l) => logs.push(l.text()));
    opened.on("pageerror", (e) => logs.push("page error: " + e.message));
    await opened.evaluateOnNewDocument(() => { window.kelpAudioRecord = true; });
    await opened.goto("http://127.0.0.1:" + server.address().port + "/sound.html", { waitUntil: "load" });
    await opened.waitForFunction(() => /hash \d+\n/.test(document.getElementById("output").value), { timeout: 30000 })
      .catch(async () => fail("no hash line: " + JSON.stringify(await opened.$eval("#output", (o) => o.value)) + "\n" + logs.join("\n")));
    const line = await opened.$eval("#output", (o) => o.value);
    const m = /^device (\d+) hash (\d+)\n$/.exec(line);
    if (!m) fail("not the line expected: " + JSON.stringify(line));
    if (m[1] !== "1") fail("the page has no sound device: " + line);
    // A tenth of a second ahead: 2 205 frames at 22 050 Hz, at least.
    await new Promise((r) => setTimeout(r, 500));
    const before = await opened.evaluate(() => {
      const a = Module.kelpAudio;
      const all = [];
      for (const c of a.recorded) for (const v of c) all.push(v);
      return { given: a.given, first: all.slice(0, 2 * 2048), state: a.ctx.state };
    });
    if (before.given < 2205) fail("the page was given " + before.given + " frames, not a tenth of a second");
    if (hash(before.first) !== Number(m[2])) fail("the first 2 048 frames differ from the native mixer's (hash " + hash(before.first) + ", want " + m[2] + ")");
    // After a key the page's sound runs: it plays what it holds and is given more.
    await opened.keyboard.press("KeyA");
    await new Promise((r) => setTimeout(r, 1500));
    const after = await opened.evaluate(() => ({ given: Module.kelpAudio.given, state: Module.kelpAudio.ctx.state }));
    if (after.state !== "running") fail("the page's sound did not start on a key: " + after.state);
    if (after.given < before.given + 11025) fail("the page was given " + (after.given - before.given) + " frames more in 1.5 s of play");
    await opened.keyboard.press("Escape");
    await waitForOutput(opened, line + "ended\n", logs);
    await waitForExit(opened, logs);
    console.log("given " + before.given + " frames before a key (state " + before.state + "), " + after.given + " after; the first 2 048 frames as native");
  } finally {
    server.close();
    await chromium.close();
  }
}

main().catch((e) => fail(e.stack || String(e)));
