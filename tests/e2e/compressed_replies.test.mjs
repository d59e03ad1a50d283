// The real server's replies over HTTP: pages, JSON, styles and scripts come compressed in the coding
// the client accepts (brotli, else gzip) and decode to what an uncompressing client gets (that a file
// is compressed only once is the unit tests' part); versioned static files are kept a year; no
// static file sets a cookie.
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import zlib from 'node:zlib';

import { requireEnv, startSite } from './lib/site.mjs';

const env = requireEnv();

let site;

before(async () => {
  site = await startSite('compressed_replies');
});

after(async () => {
  await site?.stop();
});

// One GET with exactly the given headers (fetch would add its own Accept-Encoding); the raw body.
function get(path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(`${site.baseURL}${path}`, { headers }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('error', reject);
  });
}

function decode(reply) {
  switch (reply.headers['content-encoding']) {
    case 'br': return zlib.brotliDecompressSync(reply.body);
    case 'gzip': return zlib.gunzipSync(reply.body);
    default: return reply.body;
  }
}

// The versioned address a page names for one of its style sheets.
async function versionedStyleSheet() {
  const page = (await get('/')).body.toString();
  const match = /href="(\/static\/css\/site\.css\?v=[^"]+)"/.exec(page);
  assert.ok(match, 'the page names its style sheet with a version');
  return match[1].replace(/&amp;/g, '&');
}

describe('compressed replies', () => {
  const PATHS = ['/source', '/articles', '/static/css/site.css', '/static/js/site.js', '/api/install/i18n?lang=en'];
  for (const path of PATHS) {
    test(`${path} comes in the accepted coding and decodes to the plain reply`, async () => {
      const plain = await get(path);
      assert.equal(plain.status, 200);
      assert.equal(plain.headers['content-encoding'], undefined);
      for (const [accept, coding] of [['gzip, deflate, br', 'br'], ['gzip', 'gzip'], ['br;q=0, gzip', 'gzip']]) {
        const packed = await get(path, { 'Accept-Encoding': accept });
        assert.equal(packed.status, 200);
        assert.equal(packed.headers['content-encoding'], coding, accept);
        assert.match(packed.headers.vary || '', /Accept-Encoding/);
        assert.equal(Number(packed.headers['content-length']), packed.body.length);
        const text = decode(packed).toString();
        if (path.startsWith('/static/')) assert.equal(text, plain.body.toString());
        else assert.ok(text.length > 0 && text.slice(0, 40) === plain.body.toString().slice(0, 40), path);
        if (plain.body.length > 4096) assert.ok(packed.body.length < plain.body.length / 2, `${path} ${coding}`);
      }
    });
  }

  test('the diagram library, the largest files, goes out compressed, as JavaScript', async () => {
    const chunks = 'static/vendor/mermaid/chunks/mermaid.esm.min';
    const largest = readdirSync(path.join(env.sourceDir, chunks)).map((name) => [name,
      statSync(path.join(env.sourceDir, chunks, name)).size]).sort((a, b) => b[1] - a[1])[0][0];
    const plain = await get(`/${chunks}/${largest}`);
    // Module scripts run only when served with a JavaScript type.
    assert.match(plain.headers['content-type'], /^(text|application)\/javascript/);
    for (let i = 0; i < 2; i += 1) {
      const packed = await get(`/${chunks}/${largest}`, { 'Accept-Encoding': 'gzip, br' });
      assert.equal(packed.headers['content-encoding'], 'br');
      assert.ok(packed.body.length < plain.body.length / 3, `${packed.body.length} of ${plain.body.length} bytes`);
      assert.ok(decode(packed).equals(plain.body));
    }
  });

  test('versioned static files are kept a year and no static file sets a cookie', async () => {
    const versioned = await versionedStyleSheet();
    const cases = [
      [versioned, 'public, max-age=31536000, immutable'],
      ['/static/css/site.css', undefined],
      ['/language/en/gb.svg', undefined],
    ];
    for (const [path, cacheControl] of cases) {
      for (const headers of [{}, { Cookie: 'vt_locale=zh-cn' }, { 'Accept-Encoding': 'br' }]) {
        const reply = await get(path, headers);
        assert.equal(reply.status, 200, path);
        assert.equal(reply.headers['cache-control'], cacheControl, path);
        assert.equal(reply.headers['set-cookie'], undefined, `${path} sets no cookie`);
      }
    }
    // A page still keeps the visitor's language.
    assert.match(String((await get('/source')).headers['set-cookie']), /vt_locale=/);
    // An unchanged versioned file is answered 304 with the same long cache time.
    const first = await get(versioned);
    const again = await get(versioned, { 'If-Modified-Since': first.headers['last-modified'] });
    assert.equal(again.status, 304);
    assert.equal(again.headers['cache-control'], 'public, max-age=31536000, immutable');
  });
});
