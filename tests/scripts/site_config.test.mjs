// scripts/services/site_config.cjs: how scripts/serve writes its local database and object store
// into config.json without undoing what an operator set.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

const script = path.join(process.env.VANTREL_SOURCE_DIR, 'scripts/services/site_config.cjs');
const dir = mkdtempSync(path.join(os.tmpdir(), 'vt-site-config-'));
const configPath = path.join(dir, 'config.json');
after(() => rmSync(dir, { recursive: true, force: true }));

const LOCAL = {
  VANTREL_DB_HOST: '127.0.0.1', VANTREL_DB_PORT: '33306', VANTREL_DB_USER: 'vantrel', VANTREL_DB_PASSWORD: 'pw',
  VANTREL_DB_NAME: 'vantrel', VANTREL_TEST_S3_ENDPOINT: 'http://127.0.0.1:33307', VANTREL_TEST_S3_BUCKET: 'vantrel',
  VANTREL_TEST_S3_ACCESS_KEY: 'S3RVER', VANTREL_TEST_S3_SECRET_KEY: 'S3RVER',
};

function run(extraEnv = {}) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('VANTREL_')));
  return spawnSync(process.execPath, [script, configPath], { env: { ...env, ...LOCAL, ...extraEnv }, encoding: 'utf8' });
}
const stored = () => JSON.parse(readFileSync(configPath, 'utf8'));

test('a missing file gets the local services, private to its owner', () => {
  rmSync(configPath, { force: true });
  assert.equal(run({ VANTREL_HTTP_HOST: '127.0.0.1', VANTREL_HTTP_PORT: '39000' }).status, 0);
  const config = stored();
  assert.deepEqual(config.server, { host: '127.0.0.1', port: 39000 });
  assert.deepEqual(config.database, { host: '127.0.0.1', port: '33306', user: 'vantrel', password: 'pw',
    database: 'vantrel' });
  assert.deepEqual(config.r2, { endpoint: 'http://127.0.0.1:33307', bucket: 'vantrel', access_key_id: 'S3RVER',
    secret_access_key: 'S3RVER', region: 'auto', public_url: 'http://127.0.0.1:33307/vantrel' });
  assert.equal(statSync(configPath).mode & 0o777, 0o600);
});

test("an operator's database and store stay as they are", () => {
  const own = { server: { host: '0.0.0.0', port: 8002 }, app: { name: 'Mine' },
    database: { host: 'db.internal', port: '3306', user: 'site', password: 'secret', database: 'site' },
    r2: { endpoint: 'https://s3.example', bucket: 'files', access_key_id: '', secret_access_key: '', max_archive_mb: 9 } };
  writeFileSync(configPath, `\uFEFF${JSON.stringify(own)}`, { mode: 0o600 });
  assert.equal(run().status, 0);
  assert.deepEqual(stored(), own);
});

test('a file that does not parse is left alone and stops the set-up', () => {
  writeFileSync(configPath, '{"server": ', { mode: 0o600 });
  const result = run();
  assert.notEqual(result.status, 0);
  assert.match(result.stderr, /config\.json/);
  assert.equal(readFileSync(configPath, 'utf8'), '{"server": ');
});

test('sections that name the local services follow them to new ports', () => {
  rmSync(configPath, { force: true });
  assert.equal(run().status, 0);
  const before = stored();
  before.database.charset = 'utf8mb4';  // as the install wizard leaves it
  writeFileSync(configPath, JSON.stringify(before), { mode: 0o600 });
  const moved = { VANTREL_DB_PORT: '23316', VANTREL_TEST_S3_ENDPOINT: 'http://127.0.0.1:23317' };
  assert.equal(run(moved).status, 0);
  assert.deepEqual(stored().database, { ...before.database, port: '23316' });
  assert.deepEqual(stored().r2, { ...before.r2, endpoint: 'http://127.0.0.1:23317',
    public_url: 'http://127.0.0.1:23317/vantrel' });

  // Another database on loopback and another store are an operator's: they keep their ports.
  const own = { database: { ...before.database, user: 'site', password: 'secret' },
    r2: { ...before.r2, bucket: 'files' } };
  writeFileSync(configPath, JSON.stringify(own), { mode: 0o600 });
  assert.equal(run({ VANTREL_DB_PORT: '23326', VANTREL_TEST_S3_ENDPOINT: 'http://127.0.0.1:23327' }).status, 0);
  assert.deepEqual(stored(), own);
});
