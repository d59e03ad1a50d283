// Local accounts through a real browser: register, sign in, the user menu, sign out and sign in
// again, in both languages' forms as the site serves them.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { inflateSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, startSite } from './lib/site.mjs';

const env = requireEnv();

// The captcha draws each character from a fixed 5 x 7 bitmap scaled by 4, so a test can read it
// back by matching cells against the bitmaps of the source (the layout constants below are the
// drawing code's).
const GLYPHS = (() => {
  const source = readFileSync(path.join(env.sourceDir, 'src/services/captcha/glyphs.cpp'), 'utf8');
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
  if ((3 * first[0] + 6 * first[1] + first[2]) / 10 > 140) return false;
  for (let y = top; y < top + SCALE; y++) {
    for (let x = left; x < left + SCALE; x++) {
      if (img.pixel(x, y).some((v, i) => v !== first[i])) return false;
    }
  }
  return true;
}

function readCaptcha(dataURL) {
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

let site;
let browser;

before(async () => {
  site = await startSite('accounts');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function solveCaptcha(page) {
  const image = page.locator('[data-captcha-image]');
  await image.waitFor({ state: 'visible' });
  await page.fill('#auth-captcha', readCaptcha(await image.getAttribute('src')));
}

async function signIn(page, username, password) {
  await page.fill('#login-username', username);
  await page.fill('#login-password', password);
  await solveCaptcha(page);
  await Promise.all([page.waitForURL((url) => url.pathname === '/'), page.click('form[action="/login"] button[type="submit"]')]);
}

describe('local accounts', () => {
  test('register, sign in, see the user menu, sign out and sign in again', async () => {
    const { context, page, problems } = await newWatchedPage(browser);
    try {
      await page.goto(`${site.baseURL}/register?vt_locale=en`);
      assert.equal((await page.textContent('h1')).trim(), 'Create an account');
      await page.fill('#reg-username', 'e2e_member');
      await page.fill('#reg-email', 'E2E.Member@Example.org');
      await page.fill('#reg-password', 'Sturdy-pass-42');
      await page.fill('#reg-password2', 'Sturdy-pass-42');
      await solveCaptcha(page);
      await maybeScreenshot(page, 'register-en.png');
      await Promise.all([page.waitForURL(/\/login\?ok=1$/), page.click('form[action="/register"] button[type="submit"]')]);
      assert.match(await page.textContent('.flash-ok'), /account has been created/);
      const stored = (await site.query("SELECT email, role, status FROM vt_users WHERE username = 'e2e_member'")).trim();
      assert.equal(stored, 'e2e.member@example.org\t0\t1');

      // Signing in from the login page with a return path to the home page.
      await page.goto(`${site.baseURL}/login?redirect=%2F`);
      await signIn(page, 'e2e_member', 'Sturdy-pass-42');
      const menu = page.locator('details.user-menu');
      await menu.locator('summary').click();
      assert.equal((await menu.locator('.user-name').textContent()).trim().startsWith('User'), true,
        'a new account shows its default display name');
      assert.equal(await page.locator('.auth-links').count(), 0);
      await maybeScreenshot(page, 'signed-in-menu.png');

      // Signing out through the menu and its confirmation.
      await menu.locator('a[href="/logout"]').click();
      await Promise.all([page.waitForURL(`${site.baseURL}/`), page.locator('#logout-dialog a[href="/logout"]').click()]);
      assert.equal(await page.locator('details.user-menu').count(), 0);
      assert.equal(await page.locator('.auth-links a[href="/login"]').count(), 1);
      const cookies = (await context.cookies()).map((c) => c.name);
      assert.ok(!cookies.includes('vt_token'), 'the session cookie is gone');

      // A wrong password is refused; the right one, by e-mail address, works.
      await page.goto(`${site.baseURL}/login?redirect=%2F`);
      await page.fill('#login-username', 'e2e_member');
      await page.fill('#login-password', 'wrong-password');
      await solveCaptcha(page);
      await Promise.all([page.waitForURL(/\/login\?err=1$/), page.click('form[action="/login"] button[type="submit"]')]);
      assert.match(await page.textContent('.flash-error'), /Wrong user name or password/);
      await page.goto(`${site.baseURL}/login?redirect=%2F`);
      await signIn(page, 'e2e.member@example.org', 'Sturdy-pass-42');
      assert.equal(await page.locator('details.user-menu').count(), 1);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  for (const width of [390, 1280]) {
    test(`the sign-in page fits ${width}px in Chinese`, async () => {
      const { context, page, problems } = await newWatchedPage(browser, { width });
      try {
        await page.goto(`${site.baseURL}/login?vt_locale=zh-cn`);
        assert.equal((await page.textContent('h1')).trim(), '登录');
        await page.locator('[data-captcha-image]').waitFor({ state: 'visible' });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        await maybeScreenshot(page, `login-zh-${width}.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});
