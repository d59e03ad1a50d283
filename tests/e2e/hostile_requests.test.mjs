// Requests an attacker would send to the real binary: each gets its refusal, the process keeps
// running, and the next ordinary request is answered.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { WAIT_MS } from './lib/process.mjs';
import { requireEnv, signedInUser, startSite } from './lib/site.mjs';

requireEnv();

let site;
let port;
let adminCookie;

before(async () => {
  site = await startSite('hostile');
  port = Number(new URL(site.baseURL).port);
  const admin = await signedInUser(site, { username: 'boss', role: 1 });
  adminCookie = admin.cookies.map((c) => `${c.name}=${c.value}`).join('; ');
});

after(async () => {
  await site?.stop();
});

// Sends raw bytes and reads until the server closes or the first response is whole.
function raw(request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let data = Buffer.alloc(0);
    const timer = setTimeout(() => { socket.destroy(); reject(new Error(`no answer within ${WAIT_MS} ms`)); },
      WAIT_MS);
    const done = () => {
      clearTimeout(timer);
      const text = data.toString('latin1');
      const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1] || 0);
      resolve({ status, text });
    };
    socket.on('data', (chunk) => { data = Buffer.concat([data, chunk]); });
    socket.on('end', done);
    socket.on('close', done);
    socket.on('error', () => {});  // a refusal may come before the whole request is sent
    socket.write(request);
  });
}

const get = (target, extra = '') => `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n${extra}\r\n`;

async function stillServing() {
  const res = await fetch(`${site.baseURL}/`);
  assert.equal(res.status, 200, 'the home page still answers');
}

describe('malformed and oversized requests', () => {
  let manyHeaders = '';
  for (let i = 0; i < 2000; i++) manyHeaders += `X-Filler-${i}: abcdefghijklmnop\r\n`;
  const cases = [
    ['a header field of 65,534 bytes', get('/', `X-Big: ${'a'.repeat(65534)}\r\n`), 431],
    ['2,000 header fields', get('/', manyHeaders), 431],
    ['a URL of 70 KB that the locale layer would copy into Location', get(`/?vt_locale=en&x=${'u'.repeat(70000)}`), 414],
    ['an unknown transfer coding', `POST /login HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nTransfer-Encoding: gzip\r\n\r\n` +
      `GET / HTTP/1.1\r\nHost: x\r\n\r\n`, 501],
    ['a 2 MiB form to the sign-in page', `POST /login HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
      `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${2 << 20}\r\n\r\n`, 413],
  ];
  for (const [name, request, status] of cases) {
    test(name, async () => {
      const res = await raw(request);
      assert.equal(res.status, status, res.text.slice(0, 200));
      await stillServing();
    });
  }

  test('a URL within the limit is still redirected by the locale layer', async () => {
    const res = await raw(get(`/?vt_locale=en&x=${'u'.repeat(6000)}`));
    assert.equal(res.status, 302);
    await stillServing();
  });
});

describe('cross-site requests', () => {
  const embed = JSON.stringify({ custom_meta_html: '', custom_footer_html: '<script>alert(1)</script>' });
  const cases = [
    ['Origin of another site', { Origin: 'https://evil.example' }, 'application/json', 403],
    ['opaque Origin', { Origin: 'null' }, 'application/json', 403],
    ['Sec-Fetch-Site cross-site without Origin', { 'Sec-Fetch-Site': 'cross-site' }, 'application/json', 403],
    ['Referer of another site without either', { Referer: 'https://evil.example/page' }, 'application/json', 403],
    ['JSON sent as text/plain from this site', { Origin: 'ORIGIN' }, 'text/plain', 415],
    ['same origin', { Origin: 'ORIGIN', 'Sec-Fetch-Site': 'same-origin' }, 'application/json', 200],
    ['no header at all, as a script sends', {}, 'application/json', 200],
  ];
  for (const [name, headers, type, status] of cases) {
    test(`site embed: ${name}`, async () => {
      const sent = Object.fromEntries(Object.entries(headers).map(([k, v]) => [k, v === 'ORIGIN' ? site.baseURL : v]));
      const res = await fetch(`${site.baseURL}/api/admin/site-embed`, {
        method: 'POST',
        headers: { ...sent, 'Content-Type': type, Cookie: adminCookie },
        body: embed,
      });
      assert.equal(res.status, status, await res.text());
      await stillServing();
    });
  }

  test('sign-in from another site is refused before the form is read', async () => {
    const res = await fetch(`${site.baseURL}/login`, {
      method: 'POST',
      headers: { Origin: 'https://evil.example', 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'username=boss&password=x',
      redirect: 'manual',
    });
    assert.equal(res.status, 403);
    assert.equal(await res.text(), 'Cross-site request refused\n');
  });
});
