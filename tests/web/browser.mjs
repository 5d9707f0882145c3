// What the browser tests share: their results, the page's server, and
// headless Chromium with a profile of its own.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

export const SKIP = 77;

export function fail(why) {
  console.log("FAILED: " + why);
  process.exit(1);
}

export function skip(why) {
  console.log("SKIPPED: " + why);
  process.exit(SKIP);
}

// Temporary folders: fresh ones in the temporary folder (TMPDIR), each
// removed by removeFolder or else when this process ends, however it ends
// (fail and skip end it with process.exit, which runs no finally blocks).
const tempFolders = new Set();
process.on("exit", () => { for (const dir of tempFolders) removeFolder(dir); });

export function tempFolder(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempFolders.add(dir);
  return dir;
}

export function removeFolder(dir) {
  fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
  tempFolders.delete(dir);
}

// The command line: --name value pairs, paths made absolute; --skip REASON
// skips at once.
export function args(required, paths) {
  const a = {};
  const v = process.argv.slice(2);
  for (let i = 0; i + 1 < v.length; i += 2) a[v[i].replace(/^--/, "")] = v[i + 1];
  if (a.skip) skip(a.skip);
  for (const k of required) if (!a[k]) fail("missing --" + k);
  for (const k of paths) if (a[k]) a[k] = path.resolve(a[k]);
  return a;
}

// The page's files from 127.0.0.1 on a free port.
export function serve(root) {
  const types = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
    ".data": "application/octet-stream",
  };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname).replace(/^\/+/, "");
    const file = path.join(root, name);
    if (name.includes("..") || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Chromium, headless, with a fresh profile; skips where it or
// puppeteer-core is missing. Returns { browser, close }. A test that has
// no result after seconds (a page that stops answering) fails.
export async function launch(chromium, viewport, seconds = 60) {
  setTimeout(() => fail("no result after " + seconds + " s: the page stopped answering"), seconds * 1000).unref();
  if (!fs.existsSync(chromium)) skip("chromium is not installed (" + chromium + ")");
  let puppeteer;
  try {
    puppeteer = (await import("puppeteer-core")).default;
  } catch (e) {
    skip("puppeteer-core is not installed: run npm ci in tests/web (" + e.message + ")");
  }
  const profile = tempFolder("kelos2-chromium-");
  const flags = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync"];
  if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: profile, args: flags, defaultViewport: viewport,
  });
  // At an exit the profile goes after puppeteer's own exit handler, which
  // ends Chromium, has run.
  tempFolders.delete(profile);
  process.on("exit", () => removeFolder(profile));
  return {
    browser,
    close: async () => {
      await browser.close();
      removeFolder(profile);
    },
  };
}

// Opens url in a new page; its console lines and errors go to logs. before,
// when given, is awaited with the page before it loads (to script it).
export async function open(browser, url, logs, before) {
  const page = await browser.newPage();
  page.on("console", (m) => logs.push(m.text()));
  page.on("pageerror", (e) => logs.push("page error: " + e.message));
  if (before) await before(page);
  await page.goto(url, { waitUntil: "load" });
  return page;
}

// Waits until the page's text area holds text.
export async function waitForOutput(page, text, logs) {
  await page.waitForFunction((t) => document.getElementById("output").value === t, { timeout: 30000 }, text)
    .catch(async () => fail("the text area holds " + JSON.stringify(await page.$eval("#output", (o) => o.value)) +
                            " instead of " + JSON.stringify(text) + "\n" + logs.join("\n")));
}

// Waits until the program has ended; fails unless with status 0.
export async function waitForExit(page, logs) {
  await page.waitForFunction(() => Module.exitStatus !== undefined, { timeout: 30000 })
    .catch(() => fail("the program did not end\n" + logs.join("\n")));
  const exit = await page.evaluate(() => Module.exitStatus);
  if (exit !== 0) fail("exit status " + exit);
  const errors = logs.filter((l) => /error|abort|exception/i.test(l));
  if (errors.length) fail("the page reported: " + errors.join("\n"));
}

// An 8-bit BMP (the bytes b of the file named file): its pixels top row
// first, and its palette as [r, g, b].
export function readBmp8(b, file) {
  if (b.toString("latin1", 0, 2) !== "BM") throw new Error(file + " is no BMP");
  const offset = b.readUInt32LE(10), headerSize = b.readUInt32LE(14);
  const width = b.readInt32LE(18), height = b.readInt32LE(22), bits = b.readUInt16LE(28);
  if (bits !== 8) throw new Error(file + " has " + bits + " bits per pixel");
  const used = b.readUInt32LE(46) || 256;
  const palette = [];
  for (let i = 0; i < 256; ++i) {
    const at = 14 + headerSize + 4 * i;
    palette.push(i < used ? [b[at + 2], b[at + 1], b[at]] : [0, 0, 0]);
  }
  const rows = Math.abs(height), stride = (width + 3) & ~3;
  const pixels = new Uint8Array(width * rows);
  for (let y = 0; y < rows; ++y) {
    const src = offset + stride * (height > 0 ? rows - 1 - y : y);
    pixels.set(b.subarray(src, src + width), y * width);
  }
  return { width, height: rows, pixels, palette };
}
