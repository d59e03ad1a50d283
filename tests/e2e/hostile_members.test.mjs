// What a script holding a member's cookies, or another site's page, would send to the real binary
// with its real object store: each gets the sound answer, and the site keeps answering.
import assert from 'node:assert/strict';
import net from 'node:net';
import { inflateSync } from 'node:zlib';
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { readCaptcha } from './lib/captcha.mjs';
import { WAIT_MS } from './lib/process.mjs';
import { requireEnv, signedInUser, sqlString, startSite } from './lib/site.mjs';
import { startStore } from './lib/store.mjs';

const env = requireEnv();
const SITE_URL = 'https://www.example.test';

let store;
let site;
let member;

before(async () => {
  store = await startStore(env.sourceDir);
  site = await startSite('hostile_members', { config: { r2: store.r2, admin: { site_url: `${SITE_URL}/` } } });
  member = await signedInUser(site, { username: 'script_member' });
  await site.query("INSERT INTO vt_items (id, user_id, item_type, title, version, intro, detail_html, status, " +
    "published_at, created_at, updated_at) VALUES (1, 1, 1, 'Reported tool', '1.0', 'intro', 'detail', 2, 1, 1, 1)");
});

after(async () => {
  await site?.stop();
  await store?.stop();
});

const cookieOf = (user) => user.cookies.map((c) => `${c.name}=${c.value}`).join('; ');

// A GET carrying vt_locale would be redirected; the writes are answered in English.
function send(pathname, { method = 'GET', user = member, headers = {}, body, json } = {}) {
  if (method !== 'GET') pathname += `${pathname.includes('?') ? '&' : '?'}vt_locale=en`;
  const sent = { Cookie: cookieOf(user), ...headers };
  if (json !== undefined) sent['Content-Type'] = 'application/json';
  if (typeof body === 'string' && !sent['Content-Type']) sent['Content-Type'] = 'application/x-www-form-urlencoded';
  return fetch(`${site.baseURL}${pathname}`, {
    method, headers: sent, body: json !== undefined ? JSON.stringify(json) : body, redirect: 'manual',
  });
}

async function signedIn(user) {
  const res = await send('/user/profile', { user });
  return res.status === 200;
}

async function stillServing() {
  const res = await fetch(`${site.baseURL}/`);
  assert.equal(res.status, 200, 'the home page still answers');
}

// Sends raw bytes (a Host of the sender's choosing) and reads the whole answer.
function raw(request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(new URL(site.baseURL).port), '127.0.0.1');
    let data = Buffer.alloc(0);
    const timer = setTimeout(() => { socket.destroy(); reject(new Error(`no answer within ${WAIT_MS} ms`)); },
      WAIT_MS);
    const done = () => { clearTimeout(timer); resolve(data.toString('utf8')); };
    socket.on('data', (chunk) => { data = Buffer.concat([data, chunk]); });
    socket.on('end', done);
    socket.on('close', done);
    socket.on('error', () => {});
    socket.write(request);
  });
}

describe('captcha', () => {
  // The reader that read every old captcha: solid 4-pixel cells of the 5 x 7 glyph table, laid at
  // each character's place and searched around it.
  const GLYPHS = [...readFileSync(path.join(env.sourceDir, 'src/platform/image/captcha_glyphs.cpp'), 'utf8')
    .matchAll(/\{'(.)', \{((?:"[.#]{5}",? ?){7})\}\}/g)]
    .map((m) => ({ char: m[1], cells: [...m[2].matchAll(/"([.#]{5})"/g)].map((r) => r[1]).join('') }));

  function pixels(dataURL) {
    const png = Buffer.from(dataURL.replace(/^data:image\/png;base64,/, ''), 'base64');
    let offset = 8;
    let width = 0;
    let height = 0;
    const idat = [];
    while (offset < png.length) {
      const length = png.readUInt32BE(offset);
      const type = png.toString('ascii', offset + 4, offset + 8);
      const data = png.subarray(offset + 8, offset + 8 + length);
      if (type === 'IHDR') {
        width = data.readUInt32BE(0);
        height = data.readUInt32BE(4);
        assert.equal(data[9], 6, 'RGBA');
      }
      if (type === 'IDAT') idat.push(data);
      offset += 12 + length;
    }
    const rows = inflateSync(Buffer.concat(idat));
    const stride = width * 4;
    const out = Buffer.alloc(stride * height);
    for (let y = 0; y < height; y++) {
      const filter = rows[y * (stride + 1)];
      for (let x = 0; x < stride; x++) {
        const a = x >= 4 ? out[y * stride + x - 4] : 0;
        const b = y > 0 ? out[(y - 1) * stride + x] : 0;
        const c = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
        const p = a + b - c;
        const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
          : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
        out[y * stride + x] = (rows[y * (stride + 1) + 1 + x] + [0, a, b, (a + b) >> 1, paeth][filter]) & 0xff;
      }
    }
    const dark = (x, y) => x >= 0 && y >= 0 && x < width && y < height &&
      Math.floor((3 * out[(y * width + x) * 4] + 6 * out[(y * width + x) * 4 + 1] + out[(y * width + x) * 4 + 2]) / 10) <= 140;
    return { width, dark };
  }

  function lookupTableRead(dataURL) {
    const img = pixels(dataURL);
    const n = [4, 5, 6].find((c) => Math.max(26 * c + 14, 120) === img.width);
    let code = '';
    for (let i = 0; i < n; i++) {
      const nominal = Math.floor((img.width + 6 - 26 * n) / 2) + 26 * i;
      let best = { score: -1, char: '?' };
      for (let dx = -6; dx <= 6; dx++) {
        for (let top = 0; top <= 16; top++) {
          let cells = '';
          for (let cell = 0; cell < 35; cell++) {
            let count = 0;
            for (let y = 0; y < 4; y++) {
              for (let x = 0; x < 4; x++) count += img.dark(nominal + dx + 4 * (cell % 5) + x, top + 4 * Math.floor(cell / 5) + y);
            }
            cells += count >= 8 ? '#' : '.';
          }
          for (const glyph of GLYPHS) {
            let score = 0;
            for (let cell = 0; cell < 35; cell++) score += cells[cell] === glyph.cells[cell];
            if (score > best.score) best = { score, char: glyph.char };
          }
        }
      }
      code += best.char;
    }
    return code;
  }

  test('a lookup table reads (almost) none, and a person\'s answer still verifies', async () => {
    assert.equal(GLYPHS.length, 31);
    let read = 0;
    const tries = 20;
    for (let i = 0; i < tries; i++) {
      const reply = await (await fetch(`${site.baseURL}/api/captcha/new`)).json();
      assert.equal(reply.success, true);
      if (lookupTableRead(reply.data.image) === await readCaptcha(reply.data.image)) read++;
    }
    // The table reads about one whole code in 60 by chance (3,000 measured), so 4 of 20 or more
    // happens about once in 2,500 runs; a weak captcha is read most of the time.
    assert.ok(read <= 3, `${read} of ${tries} captchas read by the table`);

    const reply = await (await fetch(`${site.baseURL}/api/captcha/new`)).json();
    const answer = await readCaptcha(reply.data.image);
    const form = new URLSearchParams({ username: 'nobody', password: 'wrong-password', captcha_key: reply.data.key,
      captcha: answer.toLowerCase() });
    const res = await fetch(`${site.baseURL}/login`, { method: 'POST', body: form, redirect: 'manual' });
    assert.equal(res.headers.get('location'), '/login?err=1', 'the captcha passed, the password did not');
    await stillServing();
  });
});

describe('posted id lists', () => {
  test('an item form naming 150,000 screenshots is refused with the form\'s own message', async () => {
    // 940 KB: within the form's 1 MiB, the commas as they are.
    const ids = Array.from({ length: 150000 }, (_, i) => i + 1).join(',');
    const form = new URLSearchParams({ resource_kind: 'software', title: 'Flood', version: '1.0', main_lang_id: '1',
      license_type: '1', ui_lang: '1', intro: 'x', detail_html: 'x', agree_terms: '1', tags: 'a', category_id: '1' });
    const started = Date.now();
    const res = await send('/user/submit', { method: 'POST', body: `${form}&screenshot_file_ids=${ids}` });
    const page = await res.text();
    assert.equal(res.status, 200);
    console.log(`# answered in ${Date.now() - started} ms`);
    assert.match(page, /class="flash flash-error"/);
    assert.ok(!page.includes('"id":33,'), 'the form shows at most 32 screenshots back');
    await stillServing();
  });
});

describe('reports', () => {
  test('one open report per member and item', async () => {
    const report = () => send('/api/item/1/report', { method: 'POST', json: { reason: 'broken', detail: 'again' } });
    assert.equal((await report()).status, 200);
    const again = await report();
    assert.equal(again.status, 409);
    assert.match((await again.json()).message, /already reported/);
    const flood = await Promise.all(Array.from({ length: 10 }, report));
    // Refused as already reported, or by the reports' rate window once it fills.
    for (const r of flood) assert.ok([409, 429].includes(r.status), `status ${r.status}`);
    assert.equal((await site.query(`SELECT COUNT(*) FROM vt_item_reports WHERE reporter_id = ${member.id}`)).trim(), '1');
  });
});

describe('sign-out', () => {
  test('a link or another site\'s form cannot sign a member out; the site\'s own button does', async () => {
    const user = await signedInUser(site, { username: 'leaving_member' });
    const link = await send('/logout', { user });
    assert.equal(link.status, 200, 'a GET shows the button');
    assert.match(await link.text(), /<form class="error-actions" method="post" action="\/logout">/);
    assert.equal(await signedIn(user), true);

    const crossSite = await send('/logout', { user, method: 'POST', headers: { Origin: 'https://evil.example' } });
    assert.equal(crossSite.status, 403);
    assert.equal(await signedIn(user), true);

    const own = await send('/logout', { user, method: 'POST', headers: { Origin: site.baseURL } });
    assert.equal(own.status, 302);
    assert.equal(await signedIn(user), false);
  });
});

describe('profile', () => {
  test('the user name and e-mail address change only with the current password', async () => {
    const user = await signedInUser(site, { username: 'borrowed_member' });
    const save = (password) => send('/user/profile', { user, method: 'POST', body: new URLSearchParams({
      username: 'borrowed_member', email: 'attacker@example.test', nickname: 'x', current_password: password,
    }).toString() });
    const refused = await save('');
    assert.equal(refused.headers.get('location'), '/user/profile?err=password');
    const stored = await site.query(`SELECT email FROM vt_users WHERE id = ${user.id}`);
    assert.equal(stored.trim(), 'borrowed_member@example.test');
  });
});

describe('canonical addresses', () => {
  test('a forged Host never reaches the canonical link or the structured data', async () => {
    const page = await raw('GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n');
    assert.match(page, /^HTTP\/1\.1 200/);
    const body = page.slice(page.indexOf('\r\n\r\n'));
    assert.match(body, new RegExp(`<link rel="canonical" href="${SITE_URL}/">`));
    assert.ok(body.includes('application/ld+json'));
    assert.ok(!body.includes('evil.example'), 'the Host header appears nowhere');
  });
});

describe('uploads', () => {
  async function presign(user, size = 10) {
    return send('/api/upload/presign', { user, method: 'POST',
      json: { kind: 'screenshot', filename: 'a.png', content_type: 'image/png', size_bytes: size } });
  }
  const put = (data, bytes) => fetch(data.put_url, { method: 'PUT', headers: data.headers, body: bytes });

  test('a completed upload cannot be replaced through its presigned URL', async () => {
    const user = await signedInUser(site, { username: 'uploader' });
    const { data } = await (await presign(user)).json();
    const first = await put(data, 'checked!!!');
    assert.equal(first.status, 200);
    const done = await send('/api/upload/complete', { user, method: 'POST',
      json: { file_id: data.file_id, etag: first.headers.get('etag'), size_bytes: 10 } });
    assert.equal(done.status, 200);
    const kept = (await done.json()).data.object_key;
    assert.notEqual(kept, data.object_key);

    assert.equal((await put(data, 'swapped!!!')).status, 200, 'the store still takes the URL');
    const served = await fetch(`${store.r2.public_url}/${kept}`);
    assert.equal(await served.text(), 'checked!!!');
    const row = await site.query(`SELECT object_key FROM vt_item_files WHERE id = ${data.file_id}`);
    assert.equal(row.trim(), kept);
  });

  test('a member holds only so many unfinished uploads', async () => {
    const user = await signedInUser(site, { username: 'hoarder' });
    const now = Math.floor(Date.now() / 1000);
    const rows = Array.from({ length: 49 }, (_, i) => `(${user.id}, 'screenshot', 'r2', 'b', ${sqlString(`k/${i}.png`)}, ` +
      `'pending', ${now})`);
    await site.query('INSERT INTO vt_item_files (user_id, kind, storage, bucket, object_key, status, created_at) ' +
      `VALUES ${rows.join(', ')}`);
    assert.equal((await presign(user)).status, 200, 'the 50th');
    const refused = await presign(user);
    assert.equal(refused.status, 429);
    assert.match((await refused.json()).message, /too many unfinished uploads/);
    assert.equal((await presign(member)).status, 200, 'another member is not held back');
    await stillServing();
  });
});

describe('forwarding headers', () => {
  test('X-Forwarded-Proto from a client the site does not trust turns on neither HSTS nor Secure', async () => {
    const res = await fetch(`${site.baseURL}/?vt_locale=en`, { headers: { 'X-Forwarded-Proto': 'https' },
      redirect: 'manual' });
    assert.equal(res.headers.get('strict-transport-security'), null);
    for (const cookie of res.headers.getSetCookie()) assert.ok(!/;\s*Secure/i.test(cookie), cookie);
  });

  test('an Origin with user-info is another site', async () => {
    const origin = new URL(site.baseURL);
    const res = await send('/api/item/1/report', { method: 'POST', json: { reason: 'x' },
      headers: { Origin: `http://user@${origin.host}` } });
    assert.equal(res.status, 403);
  });
});

// The shipped list of proxies is empty and the site listens on every address: with forwarding
// trusted, only a proxy on this machine is believed, and the start-up log says so. A client that
// reaches the port from another address is itself, whatever it writes.
describe('forwarding trusted with no proxy named', () => {
  let open;
  let outside;
  before(async () => {
    open = await startSite('hostile_forwarding', {
      config: { server: { host: '0.0.0.0' }, app: { trust_forwarded_host: true, trusted_proxies: [] } },
    });
    const item = (id) => `(${id}, 1, 1, 'Liked tool ${id}', '1.0', 'intro', 'detail', 2, 1, 1, 1)`;
    await open.query('INSERT INTO vt_items (id, user_id, item_type, title, version, intro, detail_html, status, ' +
      `published_at, created_at, updated_at) VALUES ${[1, 2, 3].map(item).join(', ')}`);
    // This machine's own address on another interface: connections to it come from it.
    const address = Object.values(os.networkInterfaces()).flat()
      .find((a) => a && a.family === 'IPv4' && !a.internal)?.address;
    assert.ok(address, 'a non-loopback IPv4 address of this machine to reach the site from');
    outside = `http://${address}:${new URL(open.baseURL).port}`;
  });
  after(async () => { await open?.stop(); });

  const likes = async (id) => Number((await open.query(`SELECT like_count FROM vt_items WHERE id = ${id}`)).trim());
  const like = (base, id, forwardedFor) => fetch(`${base}/api/item/${id}/like`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Forwarded-For': forwardedFor }, body: '{}',
  });

  test('the start-up log names the setting and the peers it believes', () => {
    assert.match(open.logs.join(''),
      /Forwarding headers are believed from loopback peers only \(127\.0\.0\.0\/8, ::1\): app\.trusted_proxies is empty/);
  });

  test('40 forged X-Forwarded-For values from another address are one guest', async () => {
    for (let i = 1; i <= 40; i++) await like(outside, 1, `198.51.100.${i}`);
    assert.equal(await likes(1), 1);
  });

  test('a proxy on this machine is believed, and a /64 is one guest', async () => {
    for (let i = 1; i <= 40; i++) await like(open.baseURL, 2, `2001:db8:1:2::${i.toString(16)}`);
    assert.equal(await likes(2), 1, 'forty addresses of one IPv6 network');
    for (const client of ['2001:db8:1:3::1', '198.51.100.7', '198.51.100.8']) {
      assert.equal((await like(open.baseURL, 3, client)).status, 200, client);
    }
    assert.equal(await likes(3), 3, 'the clients the proxy names');
  });

  test('X-Forwarded-Proto and X-Forwarded-Host from another address change nothing', async () => {
    const page = await fetch(`${outside}/`, { headers: { 'X-Forwarded-Proto': 'https' }, redirect: 'manual' });
    assert.equal(page.status, 200);
    assert.equal(page.headers.get('strict-transport-security'), null);
    for (const cookie of page.headers.getSetCookie()) assert.ok(!/;\s*Secure/i.test(cookie), cookie);
    const write = await fetch(`${outside}/api/item/1/report`, {
      method: 'POST', body: '{"reason":"x"}',
      headers: { 'Content-Type': 'application/json', Origin: 'http://evil.example', 'X-Forwarded-Host': 'evil.example' },
    });
    assert.equal(write.status, 403);
  });

  test('idle connections from another address hold no more than its share', async () => {
    const { hostname, port } = new URL(outside);
    const connect = () => new Promise((resolve, reject) => {
      const socket = net.connect(Number(port), hostname, () => resolve(socket));
      socket.on('error', reject);
    });
    const idle = [];
    try {
      for (let i = 0; i < 64; i++) idle.push(await connect());
      const extra = await connect();
      idle.push(extra);
      const answer = await new Promise((resolve) => {
        let data = '';
        extra.on('data', (d) => { data += d; });
        extra.on('close', () => resolve(data));
        extra.write(`GET / HTTP/1.1\r\nHost: ${hostname}\r\nX-Forwarded-For: 203.0.113.5\r\nConnection: close\r\n\r\n`);
      });
      assert.match(answer, /^HTTP\/1\.1 503/);
    } finally {
      for (const socket of idle) socket.destroy();
    }
  });
});
