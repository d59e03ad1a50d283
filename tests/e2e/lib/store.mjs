// A private S3-compatible store for the browser tests, started by the same script the site's own
// set-up uses (scripts/services/s3.sh), with the bucket's upload rule and signature checks as is.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { freePort } from './site.mjs';

// Parses the "export NAME=value" lines a service script prints.
export function parseServiceEnv(text) {
  const env = {};
  for (const line of text.split('\n')) {
    const m = /^export ([A-Z0-9_]+)='?(.*?)'?$/.exec(line.trim());
    if (m) env[m[1]] = m[2];
  }
  return env;
}

// Starts the store with one bucket; its "r2" settings for config.json and stop().
export async function startStore(sourceDir, bucket = 'vantrel-e2e') {
  const script = path.join(sourceDir, 'scripts/services/s3.sh');
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-store-'));
  const port = await freePort();
  let env;
  try {
    env = parseServiceEnv(execFileSync(script, ['start', dir, String(port), bucket], { encoding: 'utf8' }));
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const endpoint = env.VANTREL_TEST_S3_ENDPOINT;
  return {
    endpoint,
    // The store's fixed test account, reachable on loopback only.
    r2: { endpoint, bucket, access_key_id: env.VANTREL_TEST_S3_ACCESS_KEY,
      secret_access_key: env.VANTREL_TEST_S3_SECRET_KEY, region: 'auto', public_url: `${endpoint}/${bucket}` },
    async stop() {
      try {
        execFileSync(script, ['stop', dir]);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}
