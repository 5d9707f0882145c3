// The waits of old programs in a web browser (tests/web/keyloop.cpp): the
// toolkit's sleep in a timed fade lets the page answer meanwhile and takes
// at least as long as asked; a prompt without a line's end is shown as it
// stands; a key loop of the program's own that shows no frames still gets
// the page's key events, and every key comes out with the code the desktop
// backend gives it. Modifiers alone are no keystroke.
//
//   node keyloop_page.mjs --web DIR --chromium PATH [--skip REASON]
//
// Exit status 0: passed, 1: failed, 77: skipped (the reason on the last line).
import fs from "node:fs";
import path from "node:path";

import { args, fail, launch, open, serve, waitForExit, waitForOutput } from "./browser.mjs";

// Keys pressed (with the keys held down around them) and the code each gives.
const KEYS = [
  { press: "KeyA", code: 97 },
  { hold: ["Shift"], press: "KeyA", code: 97 },   // letters in lower case, like the key codes of the desktop
  { hold: ["Shift"], press: "Digit1", code: 49 }, // the digit, not "!"
  { press: "Space", code: 32 },
  { press: "Enter", code: 13 },
  { press: "Backspace", code: 8 },
  { press: "Tab", code: 9 },
  { press: "ArrowUp", code: 0x40000052 },
  { press: "ArrowLeft", code: 0x40000050 },
  { press: "Home", code: 0x4000004a },
  { press: "Control" },                            // alone: nothing
  { press: "Alt" },
  { press: "CapsLock" },
  { press: "Escape", code: 27 },
];

async function main() {
  const a = args(["web", "chromium"], ["web"]);
  if (!fs.existsSync(path.join(a.web, "keyloop.html"))) fail("no WebAssembly build of keyloop in " + a.web);
  const chromium = await launch(a.chromium, { width: 800, height: 700 });
  const server = await serve(a.web);
  try {
    const logs = [];
    const page = await open(chromium.browser, "http://127.0.0.1:" + server.address().port + "/keyloop.html", logs);
    // "fading" seen on its own: the page answered during the fade.
    await waitForOutput(page, "fading\n", logs);
    let want = "fading\nfaded out in at least 640 ms\n" +
               "Type keys; Escape ends: ";  // a prompt without a line's end is shown as it stands
    await waitForOutput(page, want, logs);
    // The program is in its loop now; the page still answers.
    await new Promise((r) => setTimeout(r, 200));
    const answered = await Promise.race([page.evaluate(() => 1), new Promise((r) => setTimeout(() => r(0), 5000))]);
    if (!answered) fail("the page does not answer while the program polls the key test");

    want += "\na key is waiting after polling\n";
    for (const k of KEYS) {
      for (const h of k.hold || []) await page.keyboard.down(h);
      await page.keyboard.press(k.press);
      for (const h of (k.hold || []).reverse()) await page.keyboard.up(h);
      if (k.code !== undefined) want += "key " + k.code + "\n";
    }
    await waitForOutput(page, want, logs);
    await waitForExit(page, logs);
    console.log("every key gave its code; modifiers alone gave none");
  } finally {
    await chromium.close();
    server.close();
  }
}

main().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
