// scrolldemo in a web browser: headless Chromium opens the WebAssembly
// build's page from a local server and finds the introduction in its text
// area; Shift alone does not start the demo, a key does. After the first
// scrolling frames the picture on the canvas (read back through the page,
// both the 320 x 200 picture and the scaled canvas at the centre of every
// picture pixel) is compared with the same frame of the native build, and
// again in fullscreen, letterboxed; a second key makes the demo leave with
// exit status 0. The time per frame and the files' sizes are reported.
//
//   node scrolldemo_page.mjs --web DIR --native PROGRAM --chromium PATH --out DIR [--skip REASON]
//
// DIR holds scrolldemo.html and its files; PROGRAM is the native
// scrolldemo, with street.pak and run.spr beside it; the screenshot of the
// page and the figures go to --out. Exit status 0: passed, 1: failed,
// 77: skipped (the reason on the last line; --skip gives one at once).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { args, fail, launch, open, readBmp8, removeFolder, serve, tempFolder, waitForExit, waitForOutput } from "./browser.mjs";

const W = 320, H = 200;
const FRAMES = 30;        // the frame compared with the native build
const TIMED_FRAMES = 240; // frames over which the time per frame is measured
const INTRO =
  "KEL Example #68a\n\n" +
  "This example shows how to make a scrolling image with depth.  It scrolls\n" +
  "each horizontal line of the ground by different amounts, the fastest\n" +
  "being closest to you.\n" +
  "\nPress any key to begin.\n";

// The native build's frame n as RGB bytes.
function nativeFrame(program, n, out) {
  const dir = tempFolder("kelos2-native-");
  try {
    const from = path.dirname(program);
    for (const f of ["street.pak", "run.spr"]) fs.copyFileSync(path.join(from, f), path.join(dir, f));
    const shot = path.join(dir, "frame.bmp");
    const r = spawnSync(program, ["--frames", String(n), "--screenshot", shot], {
      cwd: dir,
      env: { ...process.env, SDL_VIDEODRIVER: "offscreen" },
      stdio: ["ignore", "pipe", "pipe"],
      timeout: 120000,
    });
    if (r.status !== 0) fail("native scrolldemo ended with " + r.status + ": " + r.stderr);
    fs.copyFileSync(shot, path.join(out, "native-frame-" + n + ".bmp"));
    const img = readBmp8(fs.readFileSync(shot), shot);
    if (img.width !== W || img.height !== H) fail("native screenshot is " + img.width + " x " + img.height);
    // The screenshot stores each 6-bit register value v as v << 2; the
    // display shows it as (v << 2) | (v >> 4).
    const rgb = new Uint8Array(W * H * 3);
    for (let i = 0; i < W * H; ++i) rgb.set(img.palette[img.pixels[i]].map((p) => p | (p >> 6)), 3 * i);
    return rgb;
  } finally {
    removeFolder(dir);
  }
}

// Compares two 320 x 200 RGB pictures.
function compare(what, got, want) {
  let wrong = 0, first = -1;
  for (let i = 0; i < W * H; ++i)
    if (got[3 * i] !== want[3 * i] || got[3 * i + 1] !== want[3 * i + 1] || got[3 * i + 2] !== want[3 * i + 2]) {
      if (first < 0) first = i;
      ++wrong;
    }
  if (wrong) {
    const g = Array.from(got.subarray(3 * first, 3 * first + 3)), w = Array.from(want.subarray(3 * first, 3 * first + 3));
    fail(what + ": " + wrong + " pixels differ, the first at (" + (first % W) + ", " +
         Math.floor(first / W) + "): " + g + " instead of " + w);
  }
  console.log(what + ": all " + W * H + " pixels equal");
}

// One look, while the program waits for its next animation frame: the
// frame's number, the 320 x 200 picture, the canvas at the centre of every
// picture pixel, and a pixel of each bar (above and below, or left and
// right) where the canvas has them, as RGB bytes.
async function look(page) {
  const seen = await page.evaluate(() => {
    const k = Module.kelp, canvas = Module.canvas, r = k.lastRect;
    const pic = k.picture.getContext("2d").getImageData(0, 0, 320, 200).data;
    const all = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const at = (x, y) => { const j = 4 * (y * canvas.width + x); return [all[j], all[j + 1], all[j + 2]]; };
    const picture = [], scaled = [];
    for (let y = 0; y < 200; ++y)
      for (let x = 0; x < 320; ++x) {
        const i = 4 * (y * 320 + x);
        picture.push(pic[i], pic[i + 1], pic[i + 2]);
        scaled.push(...at(Math.floor(r.x + (x + 0.5) * r.w / 320), Math.floor(r.y + (y + 0.5) * r.h / 200)));
      }
    const bars = [];
    if (r.y > 0) bars.push(...at(r.x + 5, r.y - 1), ...at(r.x + 5, r.y + r.h));
    if (r.x > 0) bars.push(...at(r.x - 1, r.y + 5), ...at(r.x + r.w, r.y + 5));
    return { frame: k.frames, picture, scaled, bars, rect: r, width: canvas.width, height: canvas.height };
  });
  seen.picture = Uint8Array.from(seen.picture);
  seen.scaled = Uint8Array.from(seen.scaled);
  return seen;
}

// The picture's place: the largest centred 4:3 rectangle of the canvas.
function checkPlace(seen) {
  const wide = seen.width * 3 >= seen.height * 4;
  const rw = wide ? Math.floor((seen.height * 4 + 1) / 3) : seen.width;
  const rh = wide ? seen.height : Math.floor((seen.width * 3 + 2) / 4);
  const want = { x: Math.floor((seen.width - rw) / 2), y: Math.floor((seen.height - rh) / 2), w: rw, h: rh };
  if (JSON.stringify(seen.rect) !== JSON.stringify(want))
    fail("picture at " + JSON.stringify(seen.rect) + " in a canvas of " + seen.width + " x " + seen.height +
         " instead of " + JSON.stringify(want));
}

async function main() {
  const a = args(["web", "native", "chromium", "out"], ["web", "native", "out"]);
  if (!fs.existsSync(path.join(a.web, "scrolldemo.html"))) fail("no WebAssembly build of scrolldemo in " + a.web);
  const chromium = await launch(a.chromium, { width: 1024, height: 900 });
  fs.mkdirSync(a.out, { recursive: true });
  const server = await serve(a.web);
  try {
    const logs = [];
    const page = await open(chromium.browser, "http://127.0.0.1:" + server.address().port + "/scrolldemo.html", logs);

    // The introduction in the text area, and the status line gone once
    // the files have loaded.
    await waitForOutput(page, INTRO, logs);
    const status = await page.$eval("#status", (s) => s.textContent);
    if (status !== "") fail("the status line still says " + JSON.stringify(status));
    // Shift alone is no keystroke: the demo still waits. Then a key starts it.
    await page.keyboard.press("Shift");
    await new Promise((r) => setTimeout(r, 300));
    if (await page.evaluate(() => Module.kelp.frames) !== 0) fail("Shift alone started the demo");
    await page.keyboard.press("Space");
    await page.waitForFunction((n) => Module.kelp && Module.kelp.frames >= n, { timeout: 30000 }, FRAMES)
      .catch(() => fail("no scrolling frames within 30 s\n" + logs.join("\n")));

    const first = await look(page);
    await page.screenshot({ path: path.join(a.out, "scrolldemo-page.png") });
    console.log("frame " + first.frame + " read back; canvas " + first.width + " x " + first.height + ", picture at " +
                JSON.stringify(first.rect));
    checkPlace(first);
    const native = nativeFrame(a.native, first.frame, a.out);
    compare("picture", first.picture, native);
    compare("scaled canvas", first.scaled, native);

    // Fullscreen: the canvas fills the page's 1024 x 900, and the picture
    // is drawn again in its centred 4:3 rectangle, black above and below.
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement && Module.canvas.width === 1024 &&
                               Module.canvas.height === 900, { timeout: 10000 })
      .catch(() => fail("the fullscreen button did not make the canvas fill the page"));
    const full = await look(page);
    checkPlace(full);
    if (full.rect.y === 0) fail("no bars in fullscreen: " + JSON.stringify(full.rect));
    compare("scaled canvas in fullscreen", full.scaled, full.picture);
    if (full.bars.some((v) => v !== 0)) fail("the bars are not black: " + full.bars);
    await page.evaluate(() => document.exitFullscreen());

    // The time per frame, over a few seconds of running.
    await page.waitForFunction((n) => Module.kelp.frames >= n, { timeout: 60000 }, TIMED_FRAMES)
      .catch(() => fail("the demo stopped before frame " + TIMED_FRAMES));
    const s = await page.evaluate(() => Object.assign({}, Module.kelp.stats));
    const n = s.frames - 1;
    const figures = {
      frames: s.frames,
      frames_per_second: +(1000 * n / (s.lastShownAt - s.firstShownAt)).toFixed(1),
      program_ms_per_frame: +(s.workMs / n).toFixed(3),
      conversion_ms_per_frame: +(s.convertMs / s.frames).toFixed(3),
      drawing_ms_per_frame: +(s.showMs / s.frames).toFixed(3),
    };
    for (const f of ["scrolldemo.wasm", "scrolldemo.js", "scrolldemo.data", "scrolldemo.html"])
      figures[f + "_bytes"] = fs.statSync(path.join(a.web, f)).size;
    fs.writeFileSync(path.join(a.out, "scrolldemo-page.json"), JSON.stringify(figures, null, 2) + "\n");
    console.log("figures: " + JSON.stringify(figures));

    // A key leaves: the program ends with status 0, and its output was
    // the introduction only.
    await page.keyboard.press("KeyQ");
    await waitForExit(page, logs);
    const text = await page.$eval("#output", (o) => o.value);
    if (text !== INTRO) fail("the text area holds " + JSON.stringify(text));
    console.log("left with exit status 0 after frame " + (await page.evaluate(() => Module.kelp.frames)));
  } finally {
    await chromium.close();
    server.close();
  }
}

main().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
