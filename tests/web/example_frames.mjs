// The gallery's frames in a web browser: hello after 40 frames and every
// screen of tour after 40 frames (as scripts/gallery.sh takes them), each
// run in headless Chromium from the WebAssembly build's page with those
// arguments (?arg=...) and saved with --screenshot into the page's files,
// then compared with the native program's screenshot of the same frame:
// the same 64 000 colour indices and the same 256 colours, byte for byte.
//
//   node example_frames.mjs --web DIR --native DIR --chromium PATH --out DIR [--skip REASON]
//
// --web holds hello.html and tour.html with their files; --native holds
// the native hello and tour. Pictures that differ are written to --out.
// Exit status 0: passed, 1: failed, 77: skipped (the reason on the last line).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { args, fail, launch, open, readBmp8, removeFolder, serve, tempFolder, waitForExit } from "./browser.mjs";

const FRAMES = "40";
const SHOT = "/frame.bmp"; // in the page's own file system

// The native program's screenshot of the frame, as the file's bytes.
function nativeShot(program, argv, tmp) {
  const shot = path.join(tmp, "native.bmp");
  fs.rmSync(shot, { force: true });
  const r = spawnSync(program, [...argv, "--screenshot", shot], {
    cwd: tmp,
    env: { ...process.env, SDL_VIDEODRIVER: "offscreen", SDL_AUDIODRIVER: "dummy" },
    stdio: ["ignore", "pipe", "pipe"],
    timeout: 120000,
  });
  if (r.status !== 0) fail(path.basename(program) + " " + argv.join(" ") + " ended with " + r.status + ": " + r.stderr);
  return fs.readFileSync(shot);
}

// The same frame of the page: the program runs to its end and the
// screenshot is read out of the page's file system.
async function webShot(browser, base, name, argv) {
  const logs = [];
  const query = [...argv, "--screenshot", SHOT].map((v) => "arg=" + encodeURIComponent(v)).join("&");
  const page = await open(browser, base + "/" + name + ".html?" + query, logs);
  try {
    await waitForExit(page, logs);
    return Buffer.from(await page.evaluate((f) => Array.from(FS.readFile(f)), SHOT));
  } finally {
    await page.close();
  }
}

// "" when both screenshots hold the same picture, else what differs.
function difference(web, native) {
  const w = readBmp8(web, "the page's screenshot"), n = readBmp8(native, "the native screenshot");
  if (w.width !== n.width || w.height !== n.height)
    return "the page's picture is " + w.width + " x " + w.height + ", the native one " + n.width + " x " + n.height;
  let wrong = 0, first = -1;
  for (let i = 0; i < n.pixels.length; ++i)
    if (w.pixels[i] !== n.pixels[i]) {
      if (first < 0) first = i;
      ++wrong;
    }
  if (wrong)
    return wrong + " pixels differ, the first at (" + (first % n.width) + ", " + Math.floor(first / n.width) +
           "): colour " + w.pixels[first] + " instead of " + n.pixels[first];
  for (let i = 0; i < 256; ++i)
    if (String(w.palette[i]) !== String(n.palette[i]))
      return "colour " + i + " is " + w.palette[i] + " instead of " + n.palette[i];
  return "";
}

async function main() {
  const a = args(["web", "native", "chromium", "out"], ["web", "native", "out"]);
  for (const name of ["hello", "tour"])
    if (!fs.existsSync(path.join(a.web, name + ".html"))) fail("no WebAssembly build of " + name + " in " + a.web);

  // The frames: hello's, and one per screen that tour --list names.
  const list = spawnSync(path.join(a.native, "tour"), ["--list"], { encoding: "utf8" });
  if (list.status !== 0) fail("tour --list ended with " + list.status + ": " + list.stderr);
  const runs = [{ name: "hello", argv: ["--frames", FRAMES], what: "hello" }];
  for (const line of list.stdout.split("\n").filter((l) => l.trim())) {
    const number = line.trim().split(/\s+/)[0];
    runs.push({ name: "tour", argv: ["--screen", number, "--frames", FRAMES], what: "tour screen " + line.trim() });
  }
  if (runs.length < 2) fail("tour --list named no screen");

  // Two programs per frame: longer than one page takes.
  const chromium = await launch(a.chromium, { width: 800, height: 700 }, 400);
  const server = await serve(a.web);
  const tmp = tempFolder("kelos2-frames-");
  const base = "http://127.0.0.1:" + server.address().port;
  const failed = [];
  try {
    for (const r of runs) {
      const native = nativeShot(path.join(a.native, r.name), r.argv, tmp);
      const web = await webShot(chromium.browser, base, r.name, r.argv);
      const why = difference(web, native);
      if (why) {
        const stem = path.join(a.out, (r.name + "-" + r.argv.join("-")).replace(/[^A-Za-z0-9.-]+/g, "_"));
        fs.writeFileSync(stem + "-web.bmp", web);
        fs.writeFileSync(stem + "-native.bmp", native);
        failed.push(r.what + ": " + why + " (" + stem + "-{web,native}.bmp)");
      } else {
        console.log(r.what + ": the same picture and colours");
      }
    }
  } finally {
    await chromium.close();
    server.close();
    removeFolder(tmp);
  }
  if (failed.length) fail(failed.length + " of " + runs.length + " frames differ:\n" + failed.join("\n"));
  console.log("all " + runs.length + " frames equal the native ones");
}

main().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
