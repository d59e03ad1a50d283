// Reads the sign-in and registration captcha back from its PNG so that a browser test can answer it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { inflateSync } from 'node:zlib';

import { requireEnv } from './site.mjs';

const env = requireEnv();

// The captcha draws each character from a fixed 5 x 7 bitmap scaled by 4, so a test can read it
// back by matching cells against the bitmaps of the source (the layout constants below are the
// drawing code's).
const GLYPHS = (() => {
  const source = readFileSync(path.join(env.sourceDir, 'src/platform/image/captcha_glyphs.cpp'), 'utf8');
  const glyphs = [];
  for (const m of source.matchAll(/\{'(.)', \{((?:"[.#]{5}",? ?){7})\}\}/g)) {
    glyphs.push({ char: m[1], rows: [...m[2].matchAll(/"([.#]{5})"/g)].map((r) => r[1]) });
  }
  return glyphs;
})();
const SCALE = 4;
const PITCH = 26;
const OFFSET = 6;
const TOP = 8;

function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('ascii', offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8, '8-bit samples');
      channels = { 2: 3, 6: 4 }[data[9]];
      assert.ok(channels, `colour type ${data[9]}`);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + x] = (value + predictor) & 0xff;
    }
  }
  return { width, height, pixel: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

// A glyph cell is a solid, dark 4 x 4 square; noise never fills one.
function solidDarkCell(img, left, top) {
  if (left < 0 || top < 0 || left + SCALE > img.width || top + SCALE > img.height) return false;
  const first = img.pixel(left, top);
  if (Math.floor((3 * first[0] + 6 * first[1] + first[2]) / 10) > 140) return false;  // integer, as drawn
  for (let y = top; y < top + SCALE; y++) {
    for (let x = left; x < left + SCALE; x++) {
      if (img.pixel(x, y).some((v, i) => v !== first[i])) return false;
    }
  }
  return true;
}

export function readCaptcha(dataURL) {
  const img = decodePng(Buffer.from(dataURL.replace(/^data:image\/png;base64,/, ''), 'base64'));
  const count = [4, 5, 6].find((n) => Math.max(n * PITCH + 14, 120) === img.width);
  assert.ok(count, `captcha of width ${img.width}`);
  const x0 = Math.floor((img.width + OFFSET - PITCH * count) / 2);
  let code = '';
  for (let i = 0; i < count; i++) {
    let best = { score: -1, char: '?' };
    for (let jitter = 0; jitter < 5; jitter++) {
      for (const glyph of GLYPHS) {
        let score = 0;
        glyph.rows.forEach((row, j) => [...row].forEach((cell, k) => {
          const dark = solidDarkCell(img, x0 + PITCH * i + SCALE * k, TOP + jitter + SCALE * j);
          if (dark === (cell === '#')) score++;
        }));
        if (score > best.score) best = { score, char: glyph.char };
      }
    }
    code += best.char;
  }
  return code;
}

// Fills the captcha field of the sign-in or registration form shown on the page.
export async function solveCaptcha(page) {
  const image = page.locator('[data-captcha-image]');
  await image.waitFor({ state: 'visible' });
  await page.fill('#auth-captcha', readCaptcha(await image.getAttribute('src')));
}
