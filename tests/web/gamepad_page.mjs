// Game controllers in a web browser (tests/web/gamepad.cpp): the page's
// navigator.getGamepads is scripted, and the program must see a gamepad
// with the "standard" mapping in the standard layout (buttons, sticks,
// triggers as axes, a press shorter than a frame), one without it in its
// raw form, both connected and removed, and rumble where the gamepad has
// a vibration actuator; a key and a click pressed and released within a
// frame count as pressed.
//
//   node gamepad_page.mjs --web DIR --chromium PATH [--skip REASON]
//
// Exit status 0: passed, 1: failed, 77: skipped (the reason on the last line).
import fs from "node:fs";
import path from "node:path";

import { args, fail, launch, open, serve, waitForExit, waitForOutput } from "./browser.mjs";

// Before the page's scripts: navigator.getGamepads gives window.testPads,
// which the test changes (a list of plain records as the Gamepad API gives).
function scriptGamepads() {
  window.testPads = [];
  Object.defineProperty(navigator, "getGamepads", { value: () => window.testPads, configurable: true });
  window.testRumble = [];
  window.testButton = (pressed, value) => ({ pressed: pressed, touched: pressed, value: value });
  window.testPad = (index, id, mapping, axes, buttons, rumble) => ({
    index: index, id: id, mapping: mapping, connected: true, timestamp: 0,
    axes: new Array(axes).fill(0), buttons: Array.from({ length: buttons }, () => window.testButton(false, 0)),
    vibrationActuator: rumble ? { playEffect: (kind, p) => { window.testRumble.push([kind, p.duration, p.strongMagnitude]);
                                                             return Promise.resolve("complete"); } } : null,
  });
}

// Waits until the program has shown at least two more frames, so that it
// read the gamepads at least once after a change.
async function frames(page, n = 2) {
  const from = await page.evaluate(() => Module.kelp.frames);
  await page.waitForFunction((f, k) => Module.kelp.frames >= f + k, { timeout: 10000 }, from, n);
}

async function main() {
  const a = args(["web", "chromium"], ["web"]);
  if (!fs.existsSync(path.join(a.web, "gamepad.html"))) fail("no WebAssembly build of gamepad in " + a.web);
  const chromium = await launch(a.chromium, { width: 900, height: 800 });
  const server = await serve(a.web);
  try {
    const logs = [];
    const page = await open(chromium.browser, "http://127.0.0.1:" + server.address().port + "/gamepad.html", logs,
                            (p) => p.evaluateOnNewDocument(scriptGamepads));
    let want = "ready\n";
    await waitForOutput(page, want, logs);

    // A standard gamepad: 4 axes, 17 buttons, with rumble.
    await page.evaluate(() => { window.testPads[0] = window.testPad(0, "Test Pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)", "standard", 4, 17, true); });
    const padId = "Test Pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)".slice(0, 32) + "#1";
    want += "added 0 mapped: " + padId + ", 4 axes, 17 buttons, 0 hats, rumble 1\nslot 0 pad\n";
    await waitForOutput(page, want, logs);
    // A (0), start (9), the left direction (14) held; the left stick; the right trigger (7) half down.
    await page.evaluate(() => {
      const p = window.testPads[0];
      p.buttons[0] = window.testButton(true, 1);
      p.buttons[9] = window.testButton(true, 1);
      p.buttons[14] = window.testButton(true, 1);
      p.buttons[7] = window.testButton(true, 0.5);
      p.axes[0] = -1;
      p.axes[1] = 0.5;
      p.axes[3] = 0.1;  // within the dead zone
    });
    // In the order of the page's buttons, then its axes.
    want += "pad 0 down 0\npad 0 axis 5 16384\npad 0 down 6\npad 0 down 13\npad 0 axis 0 -32768\npad 0 axis 1 16384\n" +
            "slot 0 pressed A\nslot 0 pad b0 b6 b13 a0=-32768 a1=16384 a5=16384\n";
    await waitForOutput(page, want, logs);
    await page.evaluate(() => {
      const p = window.testPads[0];
      for (const b of [0, 9, 14, 7]) p.buttons[b] = window.testButton(false, 0);
      p.axes[0] = p.axes[1] = p.axes[3] = 0;
    });
    want += "pad 0 up 0\npad 0 axis 5 0\npad 0 up 6\npad 0 up 13\npad 0 axis 0 0\npad 0 axis 1 0\nslot 0 pad\n";
    await waitForOutput(page, want, logs);

    // A press and release of A between two frames: the program is held
    // between two frames while the pad changes twice, seen at each look.
    await page.evaluate(() => {
      const p = window.testPads[0];
      p.buttons[0] = window.testButton(true, 1);
      Module.kelp.padsFrame = -1;  // a look now, and a second one within the same frame
      Module.kelp.pollPads();
      p.buttons[0] = window.testButton(false, 0);
      Module.kelp.padsFrame = -1;
      Module.kelp.pollPads();
    });
    want += "pad 0 down 0\npad 0 up 0\nslot 0 pressed A\n";
    await waitForOutput(page, want, logs);

    // Space and a click pressed and released within one turn of the page:
    // pressed since the last frame, not held.
    await page.evaluate(() => {
      for (const type of ["keydown", "keyup"])
        window.dispatchEvent(new KeyboardEvent(type, { code: "Space", key: " ", bubbles: true }));
      const c = Module.canvas, r = c.getBoundingClientRect();
      const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, button: 0, bubbles: true };
      c.dispatchEvent(new MouseEvent("mousedown", at));
      c.dispatchEvent(new MouseEvent("mouseup", at));
    });
    want += "pressed space\npressed the left button\n";
    await waitForOutput(page, want, logs);

    // A gamepad without the standard mapping: its raw form.
    await page.evaluate(() => { window.testPads[1] = window.testPad(1, "Odd Stick", "", 3, 5, false); });
    want += "added 1 raw: Odd Stick#1, 3 axes, 5 buttons, 0 hats, rumble 0\nslot 1 joystick\n";
    await waitForOutput(page, want, logs);
    await page.evaluate(() => {
      const p = window.testPads[1];
      p.buttons[0] = window.testButton(true, 1);
      p.buttons[4] = window.testButton(true, 1);
      p.axes[2] = 0.25;  // no dead zone in the raw form
    });
    want += "joy 1 down 0\njoy 1 down 4\njoy 1 axis 2 8192\nslot 1 pressed button 0\nslot 1 joystick b0 b4 a2=8192\n";
    await waitForOutput(page, want, logs);

    // Removed: the first goes, the second keeps its slot; the first comes again into slot 0.
    await page.evaluate(() => { window.testPads[0] = null; });
    want += "removed 0\n";
    await waitForOutput(page, want, logs);
    await frames(page);
    await page.evaluate(() => { window.testPads[0] = window.testPad(0, "Test Pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)", "standard", 4, 17, true); });
    want += "added 0 mapped: " + padId + ", 4 axes, 17 buttons, 0 hats, rumble 1\nslot 0 pad\n";
    await waitForOutput(page, want, logs);

    await page.keyboard.press("Escape");
    want += "rumble 0\n";
    await waitForOutput(page, want, logs);
    await waitForExit(page, logs);
    const rumble = await page.evaluate(() => window.testRumble);
    if (rumble.length !== 1 || rumble[0][0] !== "dual-rumble" || rumble[0][1] !== 100 || rumble[0][2] !== 1)
      fail("the rumble played " + JSON.stringify(rumble));
    console.log("gamepads: standard and raw, connected and removed, a press within a frame, rumble; a key and a click within a frame");
  } finally {
    server.close();
    await chromium.close();
  }
}

main().catch((e) => fail(e.stack || String(e)));
