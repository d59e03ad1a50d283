// Points the site's config.json at the local database and object store that scripts/serve
// started, so that the install wizard finds them and uploads work without hand edits.
//
//   node site_config.cjs CONFIG_PATH
//
// Reads VANTREL_DB_HOST/_PORT/_USER/_PASSWORD/_NAME and VANTREL_TEST_S3_ENDPOINT/_BUCKET/
// _ACCESS_KEY/_SECRET_KEY (the env files of mariadb.sh and s3.sh), and VANTREL_HTTP_HOST and
// VANTREL_HTTP_PORT when set. Sections an operator already filled in are left alone, except that
// a section naming the local service (its user and password, or its bucket and key) follows the
// port the service runs on now. The file keeps mode 0600 since it holds passwords.
'use strict';

const fs = require('fs');

function readConfig(configPath) {
  try {
    return JSON.parse(fs.readFileSync(configPath, 'utf8').replace(/^\uFEFF/, ''));
  } catch (e) {
    if (e.code === 'ENOENT') return {};
    throw new Error(`${configPath}: ${e.message}`);
  }
}

const blank = (v) => String(v ?? '').trim() === '';
const LOOPBACK = new Set(['127.0.0.1', 'localhost']);

// The address the server will listen on, as it reads it: server.host unless blank (0.0.0.0),
// server.port when above 0 (8002); VANTREL_HTTP_HOST and VANTREL_HTTP_PORT go into the file first.
// The port comes back as text, as the variable gave it.
function serverAddress(config, env) {
  const host = env.VANTREL_HTTP_HOST || String(config.server?.host ?? '').trim() || '0.0.0.0';
  const stored = Number(config.server?.port);
  return { host, port: env.VANTREL_HTTP_PORT || String(Number.isInteger(stored) && stored > 0 ? stored : 8002) };
}

function withLocalServices(config, env) {
  if (env.VANTREL_HTTP_HOST || env.VANTREL_HTTP_PORT) {
    config.server = { ...config.server };
    if (env.VANTREL_HTTP_HOST) config.server.host = env.VANTREL_HTTP_HOST;
    if (env.VANTREL_HTTP_PORT) config.server.port = Number(env.VANTREL_HTTP_PORT);
  }

  const db = config.database || {};
  const localDB = { host: env.VANTREL_DB_HOST, port: String(env.VANTREL_DB_PORT) };
  if (blank(db.user)) {
    config.database = { ...db, ...localDB, user: env.VANTREL_DB_USER, password: env.VANTREL_DB_PASSWORD,
      database: env.VANTREL_DB_NAME };
  } else if (LOOPBACK.has(String(db.host).trim()) && db.user === env.VANTREL_DB_USER &&
             db.password === env.VANTREL_DB_PASSWORD) {
    config.database = { ...db, ...localDB };
  }

  const r2 = config.r2 || {};
  const endpoint = env.VANTREL_TEST_S3_ENDPOINT;
  const bucket = env.VANTREL_TEST_S3_BUCKET;
  // The local store serves objects to anonymous GETs: screenshots and covers load from here.
  const publicURL = (base) => `${base}/${bucket}`;
  if (['endpoint', 'bucket', 'access_key_id', 'secret_access_key'].every((k) => blank(r2[k]))) {
    config.r2 = { ...r2, endpoint, bucket, access_key_id: env.VANTREL_TEST_S3_ACCESS_KEY,
      secret_access_key: env.VANTREL_TEST_S3_SECRET_KEY, region: 'auto', public_url: publicURL(endpoint) };
  } else if (/^http:\/\/127\.0\.0\.1:\d+$/.test(r2.endpoint) && r2.bucket === bucket &&
             r2.access_key_id === env.VANTREL_TEST_S3_ACCESS_KEY) {
    config.r2 = { ...r2, endpoint };
    if (r2.public_url === publicURL(r2.endpoint)) config.r2.public_url = publicURL(endpoint);
  }
  return config;
}

function main(configPath) {
  const config = withLocalServices(readConfig(configPath), process.env);
  const tmp = `${configPath}.tmp`;
  fs.writeFileSync(tmp, `${JSON.stringify(config, null, 2)}\n`, { mode: 0o600 });
  fs.chmodSync(tmp, 0o600);
  fs.renameSync(tmp, configPath);
}

if (require.main === module) main(process.argv[2]);

module.exports = { readConfig, serverAddress };
