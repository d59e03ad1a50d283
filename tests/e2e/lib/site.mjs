// Harness of the browser tests: a throw-away installed site (project root, database, config,
// running server) and a headless Chromium to look at it.
//
// Needs VANTREL_BINARY, VANTREL_SOURCE_DIR and the test MariaDB of VANTREL_TEST_MYSQL_HOST,
// _PORT, _USER and _PASSWORD (scripts/services/mariadb.sh prints them); without them the test
// process exits 77 so that ctest reports a skip, or, where every suite must run
// (VANTREL_NO_SKIP=1, set by scripts/test), fails with the reason.
import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { START_WAIT_MS, WAIT_MS, spawnLogged, stopProcess } from './process.mjs';

export const SKIP_CODE = 77;
// The output of every site this process has started and not stopped yet.
export const runningSiteLogs = new Set();
const CHROMIUM = '/usr/bin/chromium';
const LINKED_TREES = ['template', 'language', 'static', 'install', 'migrations'];

function haveCommand(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
}

function skip(reason) {
  if (process.env.VANTREL_NO_SKIP === '1') {
    console.error(`The browser tests cannot run: ${reason}.`);
    process.exit(1);
  }
  console.log(`# SKIP e2e: ${reason}`);
  process.exit(SKIP_CODE);
}

// The skip option of a test that needs a service: the reason when it is missing, except where every
// test must run (VANTREL_NO_SKIP=1), where the test runs and fails on what is missing.
export function skipWithout(present, reason) {
  return !present && process.env.VANTREL_NO_SKIP !== '1' && reason;
}

// The environment the tests need; exits with the skip code when something is missing.
export function requireEnv() {
  const env = process.env;
  const names = ['VANTREL_BINARY', 'VANTREL_SOURCE_DIR', 'VANTREL_TEST_MYSQL_HOST', 'VANTREL_TEST_MYSQL_PORT',
    'VANTREL_TEST_MYSQL_USER'];
  const missing = names.filter((n) => !env[n]);
  if (missing.length) skip(`missing ${missing.join(', ')}`);
  if (!existsSync(env.VANTREL_BINARY)) skip(`no server binary at ${env.VANTREL_BINARY}`);
  if (!haveCommand('mariadb')) skip('no mariadb client (apt-get install mariadb-client)');
  if (!existsSync(CHROMIUM)) skip(`no browser at ${CHROMIUM} (apt-get install chromium)`);
  return {
    binary: env.VANTREL_BINARY,
    sourceDir: env.VANTREL_SOURCE_DIR,
    mysql: {
      host: env.VANTREL_TEST_MYSQL_HOST,
      port: env.VANTREL_TEST_MYSQL_PORT,
      user: env.VANTREL_TEST_MYSQL_USER,
      password: env.VANTREL_TEST_MYSQL_PASSWORD || '',
    },
  };
}

// The package lives in the repository's node_modules, beside the test tree.
function loadPlaywright(sourceDir) {
  const require = createRequire(path.join(sourceDir, 'package.json'));
  try {
    return require('playwright-core');
  } catch {
    skip('playwright-core is not installed (npm ci in the source directory)');
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Runs the mariadb client; the password goes through the environment, never the command line.
function mariadb(mysql, args, stdinFile) {
  return new Promise((resolve, reject) => {
    const child = spawn('mariadb', ['--no-defaults', '--protocol=TCP', `--host=${mysql.host}`, `--port=${mysql.port}`,
      `--user=${mysql.user}`, '--batch', '--skip-column-names', ...args], {
      env: { ...process.env, MYSQL_PWD: mysql.password },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`mariadb ${args.join(' ')}: ${err}`))));
    if (stdinFile) createReadStream(stdinFile).pipe(child.stdin);
    else child.stdin.end();
  });
}

// One statement through the mariadb client, waited for; its output trimmed. Throws when it fails.
export function sqlSync(mysql, statement, database = '') {
  const args = ['--no-defaults', '--protocol=TCP', `--host=${mysql.host}`, `--port=${mysql.port}`,
    `--user=${mysql.user}`, '--batch', '--skip-column-names', '-e', statement];
  if (database) args.push(database);
  const run = spawnSync('mariadb', args, { env: { ...process.env, MYSQL_PWD: mysql.password }, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`mariadb: ${run.stderr}`);
  return run.stdout.trim();
}

// Quotes a value for a SQL text literal of our own fixtures.
export function sqlString(value) {
  return `'${String(value).replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;
}

// A server that ends fails at once; one that starts slowly on a busy machine (its schema checked,
// its settings copied, the sanitizers' start-up) is waited for up to two minutes.
async function waitUntilServing(baseURL, server, logs) {
  const deadline = Date.now() + START_WAIT_MS;
  while (Date.now() < deadline) {
    if (server.exitCode !== null) throw new Error(`server exited with ${server.exitCode}:\n${logs.join('')}`);
    try {
      await fetch(`${baseURL}/static/css/site.css`, { redirect: 'manual' });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`server did not answer at ${baseURL}:\n${logs.join('')}`);
}

// An installed site on a fresh database, served by the real binary on a free loopback port.
// `files` maps paths under the project root to contents written before the server starts;
// `config` adds sections to config.json (such as the object store's "r2"; keys of "app" and
// "server" join the harness's own, so a site may listen on "0.0.0.0"); `settings` maps site settings (rows of vt_config) to their values, stored before
// the server starts (a running site sees settings written behind its back only within 15 seconds).
export async function startSite(name, { files = {}, config: extraConfig = {}, settings = {} } = {}) {
  const env = requireEnv();
  const root = mkdtempSync(path.join(os.tmpdir(), `vt-e2e-${name}-`));
  for (const tree of LINKED_TREES) symlinkSync(path.join(env.sourceDir, tree), path.join(root, tree));
  mkdirSync(path.join(root, 'cache'));

  const database = `appdb_test_e2e_${name.toLowerCase().replace(/[^a-z0-9]/g, '_')}`;
  await mariadb(env.mysql, ['-e', `DROP DATABASE IF EXISTS \`${database}\`; CREATE DATABASE \`${database}\` ` +
    'CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci']);
  await mariadb(env.mysql, [database], path.join(env.sourceDir, 'install', 'database.sql'));
  const settingRows = Object.entries(settings).map(([key, value]) => `(${sqlString(key)}, ${sqlString(value)}, 'string')`);
  if (settingRows.length) {
    await mariadb(env.mysql, [database, '-e',
      `INSERT INTO vt_config (config_key, config_value, config_type) VALUES ${settingRows.join(', ')}`]);
  }

  const port = await freePort();
  const config = {
    database: {
      host: env.mysql.host, port: String(env.mysql.port), user: env.mysql.user, password: env.mysql.password,
      database, charset: 'utf8mb4', collation: 'utf8mb4_unicode_ci', max_open_conns: 10, max_idle_conns: 4,
    },
    ...extraConfig,
    server: { host: '127.0.0.1', port, ...extraConfig.server },
    // No script can read a captcha's picture: the site logs each answer for lib/captcha.mjs.
    app: { name: 'Vantrel E2E', description: 'A site made by the browser tests.', item_url_secret:
      `vantrel_${randomBytes(37).toString('base64url').slice(0, 48)}`, captcha_answer_log: true, ...extraConfig.app },
  };
  const configPath = path.join(root, 'config.json');
  writeFileSync(configPath, JSON.stringify(config, null, 2), { mode: 0o600 });
  writeFileSync(path.join(root, 'cache', 'install.lock'), `installed_at=${new Date().toISOString()}\n`);
  for (const [rel, content] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    writeFileSync(path.join(root, rel), content);
  }

  const { child: server, logs } = spawnLogged(env.binary, [configPath], { cwd: root });
  runningSiteLogs.add(logs);
  const baseURL = `http://127.0.0.1:${port}`;
  try {
    await waitUntilServing(baseURL, server, logs);
  } catch (e) {
    server.kill('SIGKILL');
    throw e;
  }

  return {
    baseURL,
    root,
    database,
    logs,
    query: (sql) => mariadb(env.mysql, [database, '-e', sql]),
    async stop() {
      runningSiteLogs.delete(logs);
      await stopProcess(server);
      await mariadb(env.mysql, ['-e', `DROP DATABASE IF EXISTS \`${database}\``]).catch(() => {});
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// A second server process of an installed site: the same database, a project root and listen
// port of its own (so it shares nothing with the first but the database and the folders under
// the project root that `shared` names, such as the uploaded favicons of "cache/favicon").
export async function startSecondProcess(site, { shared = [] } = {}) {
  const env = requireEnv();
  const root = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-second-'));
  for (const tree of LINKED_TREES) symlinkSync(path.join(env.sourceDir, tree), path.join(root, tree));
  mkdirSync(path.join(root, 'cache'));
  for (const folder of shared) {
    mkdirSync(path.join(site.root, folder), { recursive: true });
    symlinkSync(path.join(site.root, folder), path.join(root, folder));
  }
  const port = await freePort();
  const config = JSON.parse(readFileSync(path.join(site.root, 'config.json'), 'utf8'));
  config.server = { ...config.server, port };
  const configPath = path.join(root, 'config.json');
  writeFileSync(configPath, JSON.stringify(config, null, 2), { mode: 0o600 });
  writeFileSync(path.join(root, 'cache', 'install.lock'), `installed_at=${new Date().toISOString()}\n`);
  const { child: server, logs } = spawnLogged(env.binary, [configPath], { cwd: root });
  runningSiteLogs.add(logs);
  const baseURL = `http://127.0.0.1:${port}`;
  try {
    await waitUntilServing(baseURL, server, logs);
  } catch (e) {
    server.kill('SIGKILL');
    throw e;
  }
  return {
    baseURL,
    root,
    logs,
    async stop() {
      runningSiteLogs.delete(logs);
      await stopProcess(server);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// Inserts an active user with a live login token and returns the three cookies that prove it,
// stored as the session code stores them: the token's SHA-256 digest in hexadecimal.
export async function signedInUser(site, { username, nickname = '', role = 0 }) {
  const token = randomBytes(32).toString('base64url') + '=';
  const digest = createHash('sha256').update(token).digest('hex');
  const now = Math.floor(Date.now() / 1000);
  await site.query('INSERT INTO vt_users (group_id, username, email, nickname, role, status, login_token, ' +
    'token_expire_at, reg_time, created_at, updated_at) VALUES (2, ' +
    `${sqlString(username)}, ${sqlString(`${username}@example.test`)}, ${sqlString(nickname)}, ${Number(role)}, 1, ` +
    `${sqlString(digest)}, ${now + 3600}, ${now}, ${now}, ${now})`);
  const id = Number((await site.query(`SELECT id FROM vt_users WHERE username = ${sqlString(username)}`)).trim());
  const url = site.baseURL;
  return {
    id,
    cookies: [
      { name: 'vt_token', value: token, url, httpOnly: true, sameSite: 'Lax' },
      { name: 'vt_uid', value: String(id), url, httpOnly: true, sameSite: 'Lax' },
      { name: 'vt_uname', value: username, url, sameSite: 'Lax' },
    ],
  };
}

// A browser context whose pages wait up to WAIT_MS for each element, load or response.
export async function newContext(browser, options) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(WAIT_MS);
  return context;
}

export async function launchBrowser() {
  const { sourceDir } = requireEnv();
  const { chromium } = loadPlaywright(sourceDir);
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A page that records console errors and uncaught exceptions. The not-found document itself
// answers 404, which the browser reports as a failed resource: that line is expected, and so is
// a missing /favicon.ico, which the browser asks for on its own whatever the page links.
export async function newWatchedPage(browser, { width = 1280, height = 800, locale } = {}) {
  const context = await newContext(browser, { viewport: { width, height }, locale });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() !== 'error') return;
    const where = msg.location()?.url || '';
    const expected404 = /status of 404/.test(msg.text()) && where && [new URL(page.url()).pathname, '/favicon.ico']
      .includes(new URL(where).pathname);
    if (!expected404) problems.push(`console: ${msg.text()} (${where})`);
  });
  page.on('pageerror', (err) => problems.push(`pageerror: ${err.message}`));
  page.on('requestfailed', (req) => problems.push(`requestfailed: ${req.url()} ${req.failure()?.errorText}`));
  page.on('response', (res) => {
    const url = new URL(res.url());
    if (res.status() >= 400 && res.request().resourceType() !== 'document' && url.pathname !== '/favicon.ico') {
      problems.push(`response ${res.status()}: ${res.url()}`);
    }
  });
  return { context, page, problems };
}

// Opens a path of the site in a new watched page, signed in as `user` (a signedInUser record)
// when given, in the locale asked for through the vt_locale query value.
export async function openAs(browser, site, path, { user, locale = 'en', width = 1280 } = {}) {
  const watched = await newWatchedPage(browser, { width });
  if (user) await watched.context.addCookies(user.cookies);
  const response = await watched.page.goto(`${site.baseURL}${path}${path.includes('?') ? '&' : '?'}vt_locale=${locale}`);
  return { ...watched, response };
}

// Waits for a form field's current value, as long as the page's other waits. Locator waits, not
// page.waitForFunction: the site's script policy refuses the evaluated predicate that
// waitForFunction polls with.
export async function waitForInputValue(locator, value, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  while ((await locator.inputValue()) !== value) {
    if (Date.now() > deadline) throw new Error(`field value stayed "${await locator.inputValue()}", wanted "${value}"`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Resolves once the page has drawn two more frames: what a change set off in it (a layout, its
// observers' callbacks) has run by then, however slowly the machine runs the page.
export function afterFrames(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Saves a screenshot under the directory of E2E_SCREENSHOT_DIR when set.
export async function maybeScreenshot(page, fileName) {
  const dir = process.env.E2E_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, fileName), fullPage: true });
}

// Fails when the page scrolls sideways at its viewport width.
export async function assertNoOverflow(page) {
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  if (overflow > 0) throw new Error(`page is ${overflow}px wider than the viewport`);
}
