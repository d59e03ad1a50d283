// A private S3-compatible store for the browser tests, with the CORS rule a site's bucket needs
// for uploads straight from the browser (PUT from any origin, the ETag readable by scripts).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { freePort } from './site.mjs';

const CORS = `<CORSConfiguration>
  <CORSRule>
    <AllowedOrigin>*</AllowedOrigin>
    <AllowedMethod>PUT</AllowedMethod>
    <AllowedMethod>GET</AllowedMethod>
    <AllowedMethod>HEAD</AllowedMethod>
    <AllowedHeader>*</AllowedHeader>
    <ExposeHeader>ETag</ExposeHeader>
    <MaxAgeSeconds>600</MaxAgeSeconds>
  </CORSRule>
</CORSConfiguration>
`;

async function waitAnswering(url, child, logs) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`store exited with ${child.exitCode}:\n${logs.join('')}`);
    try {
      await fetch(url);
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`store did not answer at ${url}:\n${logs.join('')}`);
}

// Starts the store with one bucket; its "r2" settings for config.json and stop().
export async function startStore(sourceDir, bucket = 'vantrel-e2e') {
  const require = createRequire(path.join(sourceDir, 'package.json'));
  const main = require.resolve('@20minutes/s3rver');
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-store-'));
  const port = await freePort();
  const logs = [];
  const options = { address: '127.0.0.1', port, directory: path.join(dir, 'data'), silent: true,
    vhostBuckets: false, configureBuckets: [{ name: bucket, configs: [CORS] }] };
  // The store checks presigned query strings with encodeURIComponent, which leaves !'()* bare where
  // S3 itself percent-encodes them (as in filename*=UTF-8''name of a download's disposition); the
  // strict form makes it accept what a real store accepts.
  const strictEncoding = 'const loose = encodeURIComponent; globalThis.encodeURIComponent = (s) => loose(s)' +
    '.replace(/[!\'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());';
  const child = spawn(process.execPath, ['-e', strictEncoding +
    `const S3rver = require(${JSON.stringify(main)}); new S3rver(${JSON.stringify(options)}).run()` +
    '.catch((e) => { console.error(e); process.exit(1); });'], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => logs.push(String(d)));
  child.stderr.on('data', (d) => logs.push(String(d)));
  const endpoint = `http://127.0.0.1:${port}`;
  try {
    await waitAnswering(endpoint, child, logs);
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  return {
    endpoint,
    // The store's fixed test account, reachable on loopback only.
    r2: { endpoint, bucket, access_key_id: 'S3RVER', secret_access_key: 'S3RVER', region: 'auto',
      public_url: `${endpoint}/${bucket}` },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
