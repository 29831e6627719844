// Comparing a screenshot with a checked-in reference picture. The pictures are decoded by
// Chromium itself, in a blank page of the test's browser, so no image library is needed.
// Anti-aliasing is forgiven: a pixel only counts as changed when no pixel around the same place
// in the other picture is close to it, so text drawn a shade lighter or half a pixel over passes
// while a moved or missing block does not.

/** Per-channel difference under which two pixels count as the same colour. */
const kTolerance = 48;

/**
 * Compares two PNG pictures (Buffers); answers {width, height, changed, ratio} where `changed`
 * counts the pixels that differ beyond anti-aliasing, or {sizeDiffers: true} when the sizes differ.
 */
export async function comparePngs(context, actual, expected) {
  const page = await context.newPage();
  try {
    return await page.evaluate(
      async ({ a, b, tolerance }) => {
        const decode = async (base64) => {
          const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const g = canvas.getContext("2d");
          g.drawImage(bitmap, 0, 0);
          return { width: bitmap.width, height: bitmap.height, data: g.getImageData(0, 0, bitmap.width, bitmap.height).data };
        };
        const [x, y] = await Promise.all([decode(a), decode(b)]);
        if (x.width !== y.width || x.height !== y.height) return { sizeDiffers: true, actual: [x.width, x.height], expected: [y.width, y.height] };
        const { width, height } = x;
        const close = (p, i, q, j) =>
          Math.abs(p[i] - q[j]) <= tolerance && Math.abs(p[i + 1] - q[j + 1]) <= tolerance && Math.abs(p[i + 2] - q[j + 2]) <= tolerance;
        // Whether pixel (px, py) of `p` has a close pixel within one pixel of it in `q`.
        const near = (p, q, px, py) => {
          const i = (py * width + px) * 4;
          for (let dy = -1; dy <= 1; dy++) {
            for (let dx = -1; dx <= 1; dx++) {
              const qx = px + dx;
              const qy = py + dy;
              if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
              if (close(p, i, q, (qy * width + qx) * 4)) return true;
            }
          }
          return false;
        };
        let changed = 0;
        for (let py = 0; py < height; py++) {
          for (let px = 0; px < width; px++) {
            const i = (py * width + px) * 4;
            if (close(x.data, i, y.data, i)) continue;
            if (!near(x.data, y.data, px, py) || !near(y.data, x.data, px, py)) changed++;
          }
        }
        return { width, height, changed, ratio: changed / (width * height) };
      },
      { a: actual.toString("base64"), b: expected.toString("base64"), tolerance: kTolerance },
    );
  } finally {
    await page.close();
  }
}
