// A game's input in a web browser (tests/web/input.cpp): key-downs and
// key-ups with the desktop's scan codes and key symbols, the text typed,
// a held key seen while it is held, and mouse presses mapped through the
// letterbox into picture coordinates.
//
//   node input_page.mjs --web DIR --chromium PATH [--skip REASON]
//
// Exit status 0: passed, 1: failed, 77: skipped (the reason on the last line).
import fs from "node:fs";
import path from "node:path";

import { args, fail, launch, open, serve, waitForExit, waitForOutput } from "./browser.mjs";

async function main() {
  const a = args(["web", "chromium"], ["web"]);
  if (!fs.existsSync(path.join(a.web, "input.html"))) fail("no WebAssembly build of input in " + a.web);
  const chromium = await launch(a.chromium, { width: 900, height: 800 });
  const server = await serve(a.web);
  try {
    const logs = [];
    const page = await open(chromium.browser, "http://127.0.0.1:" + server.address().port + "/input.html", logs);
    let want = "ready\n";
    await waitForOutput(page, want, logs);

    await page.keyboard.press("KeyA");
    want += "down 4 97 mods 0\ntext a\nup 4 97\n";
    await waitForOutput(page, want, logs);
    await page.keyboard.down("Shift");
    await page.keyboard.press("KeyB");
    await page.keyboard.up("Shift");
    want += "down 225 " + (225 | 0x40000000) + " mods 1\ndown 5 98 mods 1\ntext B\nup 5 98\nup 225 " +
            (225 | 0x40000000) + "\n";
    await waitForOutput(page, want, logs);
    await page.keyboard.press("ArrowLeft");
    want += "down 80 " + (80 | 0x40000000) + " mods 0\nup 80 " + (80 | 0x40000000) + "\n";
    await waitForOutput(page, want, logs);

    // Held for a while: seen as held between its down and its up.
    await page.keyboard.down("KeyZ");
    want += "down 29 122 mods 0\ntext z\nholding Z\n";
    await waitForOutput(page, want, logs);
    await page.keyboard.up("KeyZ");
    want += "up 29 122\nlet go of Z\n";
    await waitForOutput(page, want, logs);

    // A click on the middle of picture pixel (250, 40), through the canvas's place on the page.
    const at = await page.evaluate(() => {
      const c = Module.canvas, b = c.getBoundingClientRect(), r = Module.kelp.lastRect;
      const sx = b.width / c.width, sy = b.height / c.height;
      return { x: b.left + (r.x + (250 + 0.5) * r.w / 320) * sx, y: b.top + (r.y + (40 + 0.5) * r.h / 200) * sy };
    });
    await page.mouse.move(at.x, at.y);
    await page.mouse.down({ button: "left" });
    await page.mouse.up({ button: "left" });
    want += "press 1 at 250 40\nrelease 1 at 250 40, buttons 0\n";
    await waitForOutput(page, want, logs);

    await page.keyboard.press("Escape");
    want += "down 41 27 mods 0\nmouse at 250 40\n";
    await waitForOutput(page, want, logs);
    await waitForExit(page, logs);
    console.log("keys, text, a held key and the mouse came through as on the desktop");
  } finally {
    await chromium.close();
    server.close();
  }
}

main().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
