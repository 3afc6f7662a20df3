// The search panel's drop shadow, blurred once here instead of in every frame.
// With any blurred box-shadow the software renderer spent about 16 ms on each
// frame in which the panel changed size (suggestions coming and going); drawn
// as a nine-slice border image it costs a few image copies. The picture is the
// shadow of a large panel, its corners and one pixel of each edge, cut so that
// the CSS in app.css stretches it to any panel of at least 96 × 56 px (the
// search panel without suggestions is 58 px high).
import { greyAlphaPng } from "./assets-brushes.mjs";

/** The floating panels' box-shadow it stands for, around corners of `radius` px. */
export const SHADOW = {
  layers: [
    { offsetY: 8, blur: 32, alpha: 0.28 },
    { offsetY: 1, blur: 3, alpha: 0.2 },
  ],
  radius: 10,
  // How far the corner pieces reach into the panel. Across, as far as the
  // widest blur changes the edge (three standard deviations), so that the
  // stretched edges meet the corners without a step; down, what the lowest
  // panel leaves (a step there stays under one level of 255).
  inner: { side: 48, top: 30, bottom: 26 },
};

/** How far the shadow reaches past the panel's sides, top and bottom. */
export function shadowReach({ layers } = SHADOW) {
  return {
    side: Math.max(...layers.map((l) => l.blur)),
    top: Math.max(0, ...layers.map((l) => l.blur - l.offsetY)),
    bottom: Math.max(...layers.map((l) => l.blur + l.offsetY)),
  };
}

/** Slice widths of the image, also the border widths the CSS gives it. */
export function shadowSlices(shadow = SHADOW) {
  const reach = shadowReach(shadow);
  return {
    top: reach.top + shadow.inner.top,
    right: reach.side + shadow.inner.side,
    bottom: reach.bottom + shadow.inner.bottom,
    left: reach.side + shadow.inner.side,
  };
}

/** How much of a rounded rectangle covers the pixel whose centre is (x, y): 0..1, edges smoothed over one pixel. */
function coverage(x, y, left, top, width, height, radius) {
  const cx = Math.abs(x - (left + width / 2)) - (width / 2 - radius);
  const cy = Math.abs(y - (top + height / 2)) - (height / 2 - radius);
  const outside = Math.hypot(Math.max(cx, 0), Math.max(cy, 0)) + Math.min(Math.max(cx, cy), 0) - radius;
  return Math.min(1, Math.max(0, 0.5 - outside));
}

/** A Gaussian blur across and then down; a CSS blur of b has a standard deviation of b / 2. */
function blurred(values, width, height, blur) {
  const sigma = blur / 2;
  const reach = Math.ceil(sigma * 3);
  const raw = Array.from({ length: reach * 2 + 1 }, (_, i) => Math.exp(-((i - reach) ** 2) / (2 * sigma * sigma)));
  const total = raw.reduce((a, b) => a + b, 0);
  const weights = raw.map((w) => w / total);
  const pass = (source, dx, dy) => {
    const out = new Float64Array(width * height);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        let sum = 0;
        for (let k = -reach; k <= reach; k++) {
          const sx = x + k * dx;
          const sy = y + k * dy;
          if (sx >= 0 && sx < width && sy >= 0 && sy < height) sum += source[sy * width + sx] * weights[k + reach];
        }
        out[y * width + x] = sum;
      }
    return out;
  };
  return pass(pass(values, 1, 0), 0, 1);
}

/**
 * The shadow's opacity around a panel of `size` × `size` on a canvas that
 * reaches as far as the shadow does: { width, height, values }. Under the
 * panel it is 0, as a box-shadow is never drawn under its box.
 */
export function shadowAlpha(size = 200, shadow = SHADOW) {
  const reach = shadowReach(shadow);
  const width = size + 2 * reach.side;
  const height = size + reach.top + reach.bottom;
  const clear = new Float64Array(width * height).fill(1);
  for (const layer of shadow.layers) {
    const shape = new Float64Array(width * height);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++)
        shape[y * width + x] = coverage(x + 0.5, y + 0.5, reach.side, reach.top + layer.offsetY, size, size, shadow.radius);
    const soft = blurred(shape, width, height, layer.blur);
    for (let i = 0; i < clear.length; i++) clear[i] *= 1 - layer.alpha * soft[i];
  }
  const values = new Float64Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const under = coverage(x + 0.5, y + 0.5, reach.side, reach.top, size, size, shadow.radius);
      values[y * width + x] = (1 - clear[y * width + x]) * (1 - under);
    }
  return { width, height, values };
}

/** The nine-slice PNG (black, the shadow in its alpha): the large panel's corners and the middle row and column of its edges. */
export function panelShadowPng(shadow = SHADOW) {
  const { top, right, bottom, left } = shadowSlices(shadow);
  const { width, height, values } = shadowAlpha(200, shadow);
  const outWidth = left + 1 + right;
  const outHeight = top + 1 + bottom;
  const source = (at, start, size, full) => (at < start ? at : at === start ? Math.floor(full / 2) : full - (size - at));
  return greyAlphaPng(outWidth, outHeight, (x, y) => {
    const value = values[source(y, top, outHeight, height) * width + source(x, left, outWidth, width)];
    return [0, Math.round(value * 255)];
  });
}
