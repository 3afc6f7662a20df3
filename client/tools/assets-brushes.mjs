// The house background brush, drawn here as SVG and rendered to PNG at build
// time, and the grain tile under glass panels. The named schemes' brushes
// come from the service's web site, not from the client.
import { deflateSync } from "node:zlib";

// Small deterministic generator so every build draws the same picture.
function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const W = 1600;
const H = 900;
const svg = (body, defs = "") =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">` +
  `<defs>${defs}</defs>${body}</svg>`;

// Soft overlapping hills: the house look, tinted by the scheme's colours underneath.
function waves(seed, colour, count, amplitude) {
  const rnd = seeded(seed);
  let out = "";
  for (let i = 0; i < count; i++) {
    const base = H * (0.45 + (i / count) * 0.5);
    const a = amplitude * (0.6 + rnd() * 0.8);
    const phase = rnd() * W;
    let d = `M0 ${H} L0 ${base.toFixed(1)}`;
    for (let x = 0; x <= W; x += 40) {
      const y = base - a * Math.sin((x + phase) / (220 + i * 60)) - (a / 3) * Math.sin((x + phase) / 90);
      d += ` L${x} ${y.toFixed(1)}`;
    }
    d += ` L${W} ${H} Z`;
    out += `<path d="${d}" fill="${colour}" fill-opacity="${(0.18 + i * 0.1).toFixed(2)}"/>`;
  }
  return out;
}

function dots(seed, count, colour, maxR, top = 0, bottom = H) {
  const rnd = seeded(seed);
  let out = "";
  for (let i = 0; i < count; i++) {
    const r = (0.3 + rnd() * 0.7) * maxR;
    const y = top + rnd() * (bottom - top);
    out += `<circle cx="${(rnd() * W).toFixed(1)}" cy="${y.toFixed(1)}" r="${r.toFixed(2)}" fill="${colour}" fill-opacity="${(0.35 + rnd() * 0.65).toFixed(2)}"/>`;
  }
  return out;
}

export const BRUSHES = {
  orvbrush: () => svg(waves(11, "#ffffff", 4, 60) + dots(12, 40, "#ffffff", 3, 0, H * 0.4)),
};

// PNG encoder for the grey noise tile under glass panels: 8-bit grey + alpha.
function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** An 8-bit grey + alpha PNG of `width` × `height`; `pixel(x, y)` gives [grey, alpha]. */
export function greyAlphaPng(width, height, pixel) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 2);
    for (let x = 0; x < width; x++) {
      const [grey, alpha] = pixel(x, y);
      row[1 + x * 2] = grey;
      row[2 + x * 2] = alpha;
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 4; // grey + alpha
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export function noisePng(size = 128, seed = 7) {
  const rnd = seeded(seed);
  // faint: only texture, never a pattern
  return greyAlphaPng(size, size, () => [Math.round(rnd() * 255), 4 + Math.round(rnd() * 8)]);
}
