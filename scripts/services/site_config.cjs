// Points the site's config.json at the local database and object store that scripts/serve
// started, so that the install wizard finds them and uploads work without hand edits.
//
//   node site_config.cjs CONFIG_PATH
//
// Reads VANTREL_DB_HOST/_PORT/_USER/_PASSWORD/_NAME and VANTREL_TEST_S3_ENDPOINT/_BUCKET/
// _ACCESS_KEY/_SECRET_KEY (the env files of mariadb.sh and s3.sh), and VANTREL_HTTP_HOST and
// VANTREL_HTTP_PORT when set. Sections an operator already filled in are left alone; the file
// keeps mode 0600 since it holds passwords.
'use strict';

const fs = require('fs');

const configPath = process.argv[2];
const env = process.env;

function readConfig() {
  try {
    return JSON.parse(fs.readFileSync(configPath, 'utf8').replace(/^\uFEFF/, ''));
  } catch (e) {
    if (e.code === 'ENOENT') return {};
    throw new Error(`${configPath}: ${e.message}`);
  }
}

const blank = (v) => String(v ?? '').trim() === '';

const config = readConfig();

if (env.VANTREL_HTTP_HOST || env.VANTREL_HTTP_PORT) {
  config.server = { ...config.server };
  if (env.VANTREL_HTTP_HOST) config.server.host = env.VANTREL_HTTP_HOST;
  if (env.VANTREL_HTTP_PORT) config.server.port = Number(env.VANTREL_HTTP_PORT);
}

const db = config.database || {};
if (blank(db.user)) {
  config.database = {
    ...db,
    host: env.VANTREL_DB_HOST,
    port: String(env.VANTREL_DB_PORT),
    user: env.VANTREL_DB_USER,
    password: env.VANTREL_DB_PASSWORD,
    database: env.VANTREL_DB_NAME,
  };
}

const r2 = config.r2 || {};
if (['endpoint', 'bucket', 'access_key_id', 'secret_access_key'].every((k) => blank(r2[k]))) {
  const endpoint = env.VANTREL_TEST_S3_ENDPOINT;
  const bucket = env.VANTREL_TEST_S3_BUCKET;
  config.r2 = {
    ...r2,
    endpoint,
    bucket,
    access_key_id: env.VANTREL_TEST_S3_ACCESS_KEY,
    secret_access_key: env.VANTREL_TEST_S3_SECRET_KEY,
    region: 'auto',
    // The local store serves objects to anonymous GETs: screenshots and covers load from here.
    public_url: `${endpoint}/${bucket}`,
  };
}

const tmp = `${configPath}.tmp`;
fs.writeFileSync(tmp, `${JSON.stringify(config, null, 2)}\n`, { mode: 0o600 });
fs.chmodSync(tmp, 0o600);
fs.renameSync(tmp, configPath);
