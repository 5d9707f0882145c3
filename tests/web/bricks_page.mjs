// bricks in a web browser: headless Chromium opens the WebAssembly build's
// page with the arguments "--replay demo.replay" (from the page's address),
// the recorded game plays to its end and the program ends with status 0;
// then the same with "--replay pad.replay", a game played with a gamepad.
// Every screenshot that the replay wrote into the page's files, and the
// sound it mixed, must be the native build's from the same replay, byte
// for byte (a picture's difference is told as the first pixel or palette
// colour that differs), and the
// canvas's 320 x 200 picture at the end show the last one's colours.
//
//   node bricks_page.mjs --web DIR --native PROGRAM --chromium PATH [--skip REASON]
//
// DIR holds bricks.html and its files; PROGRAM is the native bricks, with
// its data files and demo.replay beside it. Exit status 0: passed, 1:
// failed, 77: skipped (the reason on the last line).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { args, fail, launch, open, readBmp8, removeFolder, serve, tempFolder } from "./browser.mjs";

// The screenshots, and the game's sound as the replay mixed it (a WAV file).
const SHOTS = ["title.bmp", "ready.bmp", "play.bmp", "last.bmp", "demo.wav"];
const PAD_SHOTS = ["pad-title.bmp", "pad-ready.bmp", "pad-play.bmp", "pad.wav"];  // of pad.replay, a game with a gamepad
const DATA = ["bricks.spr", "title.pcx", "bricks.fnt", "demo.replay", "pad.replay", "paddle.voc", "wall.voc", "brick.wav", "lost.wav",
              "title.mod"];

// The native build's screenshots of the replays, written into dir.
function nativeShots(program, dir) {
  for (const f of DATA) fs.copyFileSync(path.join(path.dirname(program), f), path.join(dir, f));
  for (const replay of ["demo.replay", "pad.replay"]) {
    const r = spawnSync(program, ["--replay", replay], {
      cwd: dir, env: { ...process.env, SDL_VIDEODRIVER: "offscreen" }, stdio: ["ignore", "pipe", "pipe"],
      timeout: 120000,
    });
    if (r.status !== 0) fail("native bricks ended with " + r.status + " on " + replay + ": " + r.stderr);
  }
}

// Plays replay on the page at url and compares each of its screenshots
// with the native one in dir, byte for byte; the page, still open.
async function playAndCompare(browser, url, dir, shots, logs) {
  const page = await open(browser, url, logs);
  await page.waitForFunction(() => Module.exitStatus !== undefined, { timeout: 45000 })
    .catch(async () => fail(url + ": the replay did not end within 45 s (at frame " +
                            (await page.evaluate(() => Module.kelp && Module.kelp.frames)) + ")\n" + logs.join("\n")));
  const exit = await page.evaluate(() => Module.exitStatus);
  if (exit !== 0) fail(url + ": exit status " + exit + "\n" + logs.join("\n"));
  for (const s of shots) {
    const got = Buffer.from(await page.evaluate((name) => Array.from(FS.readFile(name)), s));
    if (s.endsWith(".bmp"))
      samePicture(s, readBmp8(got, "the page's " + s), readBmp8(fs.readFileSync(path.join(dir, s)), "the native " + s));
    if (!got.equals(fs.readFileSync(path.join(dir, s)))) fail(s + ": the same picture, but not the same bytes as the native file");
    console.log(s + ": the same " + got.length + " bytes as the native file");
  }
  return page;
}

// The same picture: every pixel's colour index and every palette colour.
function samePicture(what, got, want) {
  if (got.width !== want.width || got.height !== want.height)
    fail(what + ": " + got.width + " x " + got.height + " instead of " + want.width + " x " + want.height);
  const first = got.pixels.findIndex((v, i) => v !== want.pixels[i]);
  if (first >= 0)
    fail(what + ": pixel (" + (first % got.width) + ", " + Math.floor(first / got.width) + ") is colour " +
         got.pixels[first] + " instead of " + want.pixels[first]);
  const colour = got.palette.findIndex((c, i) => c.some((v, k) => v !== want.palette[i][k]));
  if (colour >= 0) fail(what + ": palette colour " + colour + " is " + got.palette[colour] + " instead of " + want.palette[colour]);
  console.log(what + ": the native build's picture, all " + got.pixels.length + " pixels and 256 colours");
}

async function main() {
  const a = args(["web", "native", "chromium"], ["web", "native"]);
  if (!fs.existsSync(path.join(a.web, "bricks.html"))) fail("no WebAssembly build of bricks in " + a.web);
  const dir = tempFolder("kelos2-bricks-");
  const chromium = await launch(a.chromium, { width: 800, height: 700 });
  const server = await serve(a.web);
  try {
    nativeShots(a.native, dir);
    const logs = [];
    const url = "http://127.0.0.1:" + server.address().port + "/bricks.html?arg=--replay&arg=";
    // Each replay runs at 70 frames a second: about 11 s for demo.replay with its fades.
    await (await playAndCompare(chromium.browser, url + "pad.replay", dir, PAD_SHOTS, logs)).close();
    const page = await playAndCompare(chromium.browser, url + "demo.replay", dir, SHOTS, logs);

    // The picture on the page at the end: the last screenshot's colours,
    // each 6-bit register v (stored in the file as v << 2) shown as
    // (v << 2) | (v >> 4).
    const picture = await page.evaluate(() =>
      Array.from(Module.kelp.picture.getContext("2d").getImageData(0, 0, 320, 200).data));
    const last = readBmp8(fs.readFileSync(path.join(dir, "last.bmp")), "last.bmp");
    const shown = (c) => c | (c >> 6);
    let wrong = 0;
    for (let i = 0; i < 320 * 200; ++i) {
      const want = last.palette[last.pixels[i]].map(shown);
      if (picture[4 * i] !== want[0] || picture[4 * i + 1] !== want[1] || picture[4 * i + 2] !== want[2]) ++wrong;
    }
    if (wrong) fail("the canvas at the end differs from last.bmp in " + wrong + " pixels");
    console.log("the canvas at the end shows last.bmp, all 64000 pixels");
  } finally {
    await chromium.close();
    server.close();
    removeFolder(dir);
  }
}

main().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
