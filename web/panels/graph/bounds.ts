// The smallest box around the first `n` points.
export function boundsOf(xs: ArrayLike<number>, ys: ArrayLike<number>, n: number = xs.length) {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < n; i++) {
    minX = Math.min(minX, xs[i]);
    minY = Math.min(minY, ys[i]);
    maxX = Math.max(maxX, xs[i]);
    maxY = Math.max(maxY, ys[i]);
  }
  return { minX, minY, maxX, maxY };
}
