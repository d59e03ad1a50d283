// The main road of a new site in Chromium, from an empty project root to a public download:
// install through the wizard, the administrator signs in, a visitor registers and submits an item
// whose archive goes to a real object store, the administrator approves it in the audit queue,
// and anyone can then find it on the browse page and download the archive.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { solveCaptcha } from './lib/captcha.mjs';
import { freePort, launchBrowser, maybeScreenshot, requireEnv, sqlString } from './lib/site.mjs';
import { startStore } from './lib/store.mjs';
import { makeZip } from './lib/zip.mjs';

const env = requireEnv();
const DATABASE = 'appdb_test_e2e_main_road';
const ADMIN = { username: 'road_admin', password: 'Road-Admin-2026', email: 'admin@example.test' };
const MEMBER = { username: 'road_member', password: 'Road-Member-2026', email: 'member@example.test' };
const TITLE = 'Road Tool';

function sql(statement, database = '') {
  const args = ['--no-defaults', '--protocol=TCP', `--host=${env.mysql.host}`, `--port=${env.mysql.port}`,
    `--user=${env.mysql.user}`, '--batch', '--skip-column-names', '-e', statement];
  if (database) args.push(database);
  const run = spawnSync('mariadb', args, { env: { ...process.env, MYSQL_PWD: env.mysql.password }, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`mariadb: ${run.stderr}`);
  return run.stdout.trim();
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, check, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // not there yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

let root;
let server;
let baseURL;
let store;
let browser;
const logs = [];

before(async () => {
  store = await startStore(env.sourceDir);
  root = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-road-'));
  for (const tree of ['template', 'language', 'static', 'install', 'migrations']) {
    symlinkSync(path.join(env.sourceDir, tree), path.join(root, tree));
  }
  const port = await freePort();
  writeFileSync(path.join(root, 'config.json'), JSON.stringify({ server: { host: '127.0.0.1', port }, database: {} }),
    { mode: 0o600 });
  sql(`DROP DATABASE IF EXISTS \`${DATABASE}\`; CREATE DATABASE \`${DATABASE}\` ` +
    'CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci');

  server = spawn(env.binary, [path.join(root, 'config.json')], { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (d) => logs.push(String(d)));
  server.stderr.on('data', (d) => logs.push(String(d)));
  baseURL = `http://127.0.0.1:${port}`;
  await until('install mode', async () => (await fetch(`${baseURL}/install`)).status === 200, 20000);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (server && server.exitCode === null) {
    const exited = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await Promise.race([exited, sleep(3000)]);
    if (server.exitCode === null) server.kill('SIGKILL');
  }
  try {
    sql(`DROP DATABASE IF EXISTS \`${DATABASE}\``);
  } catch {
    // the database server may be gone already
  }
  await store?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

// A browser context whose page records script errors and failed requests. The site's policy admits
// only https for scripts' requests, as a production store is; the test store speaks http on loopback.
async function openContext() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, bypassCSP: true, locale: 'en' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(`pageerror: ${err.message}`));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console: ${msg.text()}`); });
  page.on('requestfailed', (req) => problems.push(`requestfailed: ${req.url()} ${req.failure()?.errorText}`));
  return { context, page, problems };
}

async function installThroughWizard(page) {
  await page.goto(`${baseURL}/install?lang=en`);
  await page.waitForSelector('[data-panel="language"]:not([hidden])');
  await page.click('[data-panel="language"] [data-next]');
  await page.check('#agree');
  await page.click('#agreement-next');

  await until('the stored database settings', async () => (await page.inputValue('#db-host')) !== '');
  await page.fill('#db-host', env.mysql.host);
  await page.fill('#db-port', String(env.mysql.port));
  await page.fill('#db-user', env.mysql.user);
  await page.fill('#db-pass', env.mysql.password);
  await page.fill('#db-name', DATABASE);
  await page.click('#db-test');
  await page.waitForSelector('#db-status.ok');
  await page.click('#db-next');
  await page.click('#import-start');
  await page.waitForSelector('#import-status.ok', { timeout: 60000 });

  // The object store is a site setting here, as an operator would enter it once the tables exist.
  const settings = [['r2_endpoint', store.r2.endpoint], ['r2_bucket', store.r2.bucket],
    ['r2_access_key', store.r2.access_key_id], ['r2_secret_key', store.r2.secret_access_key]];
  sql('INSERT INTO vt_config (config_key, config_value, config_type, updated_at) VALUES ' +
    settings.map(([k, v]) => `(${sqlString(k)}, ${sqlString(v)}, 'string', UNIX_TIMESTAMP())`).join(', ') +
    ' ON DUPLICATE KEY UPDATE config_value = VALUES(config_value)', DATABASE);
  await page.click('#import-next');

  await page.fill('#admin-username', ADMIN.username);
  await page.fill('#admin-password', ADMIN.password);
  await page.fill('#admin-password2', ADMIN.password);
  await page.fill('#admin-email', ADMIN.email);
  await page.click('#admin-submit');
  await page.waitForSelector('[data-panel="done"]:not([hidden])');
  await page.waitForSelector('#go-home:not(.disabled)', { timeout: 60000 });
  await until('the normal-mode banner', () => logs.join('').includes(`监听 ${baseURL}`));
}

// The captcha reader misreads now and then; a refused captcha is answered again on the fresh form
// the site shows, while any other outcome ends the attempt.
async function sendWithCaptcha(page, fill, submitSelector, done) {
  for (let attempt = 1; ; attempt++) {
    await fill();
    await solveCaptcha(page);
    await Promise.all([page.waitForURL((url) => done(url) || url.searchParams.get('err') === 'captcha'),
      page.click(submitSelector)]);
    if (done(new URL(page.url()))) return;
    assert.ok(attempt < 3, `the captcha was refused ${attempt} times`);
  }
}

async function signIn(page, username, password) {
  await page.goto(`${baseURL}/login?redirect=%2F&vt_locale=en`);
  await sendWithCaptcha(page, async () => {
    await page.fill('#login-username', username);
    await page.fill('#login-password', password);
  }, 'form[action="/login"] button[type="submit"]', (url) => url.pathname === '/');
  await page.locator('details.user-menu').waitFor({ state: 'attached' });
}

async function register(page) {
  await page.goto(`${baseURL}/register?vt_locale=en`);
  await sendWithCaptcha(page, async () => {
    await page.fill('#reg-username', MEMBER.username);
    await page.fill('#reg-email', MEMBER.email);
    await page.fill('#reg-password', MEMBER.password);
    await page.fill('#reg-password2', MEMBER.password);
  }, 'form[action="/register"] button[type="submit"]', (url) => url.pathname === '/login' && url.searchParams.get('ok') === '1');
}

async function submitItem(page, archive) {
  await page.goto(`${baseURL}/user/submit?vt_locale=en`);
  await page.check('input[name=resource_kind][value=software]');
  await page.fill('#f-title', TITLE);
  await page.fill('#f-version', '2.1.0');
  await page.selectOption('#f-lang', { index: 1 });
  await page.selectOption('#f-license', '2');
  await page.selectOption('#f-uilang', '2');
  await page.locator('input[name=category_id]').first().check();
  await page.fill('#f-tags', 'cli');
  await page.fill('#f-intro', 'A tool that walked the whole road.');
  await page.fill('#f-detail', '## Road\n\nFrom the wizard to the download.');
  await page.setInputFiles('#f-shots', path.join(env.sourceDir, 'tests/fixtures/images/favicon_32x32.png'));
  await page.locator('#shot-list .upload-status', { hasText: 'Uploaded' }).waitFor();
  await page.setInputFiles('.dl-row .dl-file', archive);
  await page.locator('.dl-row .dl-status', { hasText: 'Uploaded' }).waitFor();
  await page.check('#f-terms');
  await Promise.all([page.waitForURL(/\/user\/submit\?ok=1$/), page.click('#submit-button')]);
}

test('install, sign up, submit, approve, browse and download', async (t) => {
  t.after(() => {
    if (t.passed === false) console.log(`--- server log ---\n${logs.join('')}`);
  });
  const archive = makeZip(env.sourceDir, 'road-tool-2.1.zip', [{ name: 'road/main.py', data: 'print("road")\n' }]);
  const admin = await openContext();
  const member = await openContext();
  const visitor = await openContext();
  try {
    await installThroughWizard(admin.page);
    await signIn(admin.page, ADMIN.username, ADMIN.password);

    await register(member.page);
    await signIn(member.page, MEMBER.username, MEMBER.password);
    await submitItem(member.page, archive);
    await maybeScreenshot(member.page, 'road-1-submitted.png');
    const [itemId, status] = sql(`SELECT i.id, i.status FROM vt_items i JOIN vt_users u ON u.id = i.user_id
      WHERE u.username = ${sqlString(MEMBER.username)}`, DATABASE).split('\t');
    assert.equal(status, '1', 'the submitted item waits for review');

    // The pending item is not public yet.
    await visitor.page.goto(`${baseURL}/source?vt_locale=en`);
    assert.equal(await visitor.page.locator('.browse-grid .item-title a', { hasText: TITLE }).count(), 0);

    await admin.page.goto(`${baseURL}/admin/audit`);
    await Promise.all([admin.page.waitForURL(new RegExp(`/admin/audit/${itemId}$`)),
      admin.page.click(`.admin-table a[href="/admin/audit/${itemId}"]`)]);
    await maybeScreenshot(admin.page, 'road-2-review.png');
    await Promise.all([admin.page.waitForNavigation(),
      admin.page.click(`form[action="/admin/audit/${itemId}"] input[value=approve] ~ button[type=submit]`)]);
    assert.equal(sql(`SELECT status FROM vt_items WHERE id = ${itemId}`, DATABASE), '2', 'approved items are published');

    await visitor.page.goto(`${baseURL}/source?vt_locale=en`);
    const card = visitor.page.locator('.browse-grid .item-title a', { hasText: TITLE });
    assert.equal(await card.count(), 1, 'the published item is on the browse page');
    await Promise.all([visitor.page.waitForURL((url) => url.pathname !== '/source'), card.click()]);
    assert.match(await visitor.page.textContent('h1'), new RegExp(`^\\s*${TITLE} 2\\.1\\.0\\s*$`));
    await maybeScreenshot(visitor.page, 'road-3-item.png');

    const [download] = await Promise.all([visitor.page.waitForEvent('download'),
      visitor.page.locator('a.download-link').first().click()]);
    assert.ok(download.url().startsWith(`${store.r2.public_url}/`), download.url());
    assert.deepEqual(readFileSync(await download.path()), readFileSync(archive));
    assert.equal(sql(`SELECT download_count FROM vt_items WHERE id = ${itemId}`, DATABASE), '1');

    assert.deepEqual(admin.problems.filter((p) => !p.startsWith(`requestfailed: ${baseURL}/ `)), []);
    assert.deepEqual(member.problems, []);
    // A navigation that turns into a download is reported as aborted; nothing else may fail.
    assert.deepEqual(visitor.problems.filter((p) => !p.includes('net::ERR_ABORTED')), []);
  } finally {
    for (const { context } of [admin, member, visitor]) await context.close();
  }
});
