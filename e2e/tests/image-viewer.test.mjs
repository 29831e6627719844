import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { deflateSync } from "node:zlib";
import { createVault, unexpectedProblems, useBrowser } from "../lib/harness.mjs";

// An image in a note opens large in the viewer from its expand button and from a double-click,
// shows at its natural size when it is smaller than the window, and closes with Escape.

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A solid-colour RGB picture of `width` x `height` pixels as PNG bytes. */
function png(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([200, 60, 40]))]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const browser = useBrowser();

test("an image of a note opens in the viewer and closes with Escape", { timeout: 120_000 }, async () => {
  const { page, problems } = browser;
  await page.setViewportSize({ width: 1280, height: 900 });
  const vault = join(await createVault(page, "Pictures"), "Pictures");
  const tree = page.getByRole("tree", { name: "File tree" });
  await tree.getByRole("treeitem", { name: /Welcome/ }).waitFor({ timeout: 30_000 });
  writeFileSync(join(vault, "harbour.png"), png(96, 64));
  writeFileSync(join(vault, "Photo.md"), "# Photo\n\n![Harbour at dusk](harbour.png)\n");
  await tree.getByRole("treeitem", { name: /Photo/ }).click({ timeout: 30_000 });

  const inNote = page.locator("figure.qm-image img");
  await inNote.waitFor({ timeout: 30_000 });
  await page.waitForFunction(() => document.querySelector("figure.qm-image img")?.naturalWidth > 0, null, { timeout: 30_000 });

  const viewer = page.getByRole("dialog", { name: "Harbour at dusk" });
  const large = viewer.getByRole("img", { name: "Harbour at dusk" });
  await page.locator("figure.qm-image").hover();
  await page.getByRole("button", { name: "View larger" }).click();
  await large.waitFor({ timeout: 30_000 });
  await page.waitForFunction(() => document.querySelector(".qm-lightbox__image")?.complete, null, { timeout: 30_000 });
  // Smaller than the area, the fitted image keeps its natural size rather than being enlarged.
  const size = await large.evaluate((img) => [img.naturalWidth, img.getBoundingClientRect().width]);
  assert.deepEqual(size, [96, 96]);
  assert.equal(await large.getAttribute("title"), "Click for actual size");
  assert.equal(await viewer.locator(".qm-lightbox__caption").innerText(), "harbour.png");
  await page.waitForFunction(() => document.activeElement?.classList.contains("qm-lightbox__area"), null, { timeout: 30_000 });

  await page.keyboard.press("Escape");
  await viewer.waitFor({ state: "detached", timeout: 30_000 });

  // Away from the expand button in the image's top right corner.
  await inNote.dblclick({ position: { x: 12, y: 52 } });
  await large.waitFor({ timeout: 30_000 });
  await page.waitForFunction(() => document.activeElement?.classList.contains("qm-lightbox__area"), null, { timeout: 30_000 });
  await page.keyboard.press("Escape");
  await viewer.waitFor({ state: "detached", timeout: 30_000 });
  assert.deepEqual(unexpectedProblems(problems), []);
});
