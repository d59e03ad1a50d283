// The main road of a new site in Chromium, set up the README's way: scripts/serve (what scripts/run
// runs after building) starts its own MariaDB and object store under run/ and writes both into
// config.json; then install through the wizard, whose summary names the store, the administrator
// signs in, a visitor registers and submits an item with a screenshot and an archive uploaded
// straight to the store, the administrator approves it in the audit queue, and anyone can then see
// the screenshot on the item page and download the archive. No setting is patched by the test; its
// config.json only starts with the captcha answer log on, since no script can read a captcha.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { solveCaptcha } from './lib/captcha.mjs';
import { START_WAIT_MS, spawnLogged, stopProcess, until } from './lib/process.mjs';
import {
  freePort, launchBrowser, maybeScreenshot, newContext, requireEnv, runningSiteLogs, sqlString, sqlSync,
} from './lib/site.mjs';
import { parseServiceEnv } from './lib/store.mjs';
import { makeZip } from './lib/zip.mjs';

const env = requireEnv();
const ADMIN = { username: 'road_admin', password: 'Road-Admin-2026', email: 'admin@example.test' };
const MEMBER = { username: 'road_member', password: 'Road-Member-2026', email: 'member@example.test' };
const TITLE = 'Road Tool';
// What the project root needs beside the binary: the trees the server reads and the scripts (with
// the store's npm package) that set it up.
const LINKED = ['template', 'language', 'static', 'install', 'migrations', 'scripts', 'node_modules', 'package.json'];

let db;  // the MariaDB that scripts/serve started, as run/mysql.env names it

const sql = (statement) => sqlSync({ host: db.VANTREL_DB_HOST, port: db.VANTREL_DB_PORT, user: db.VANTREL_DB_USER,
  password: db.VANTREL_DB_PASSWORD }, statement, db.VANTREL_DB_NAME);

let root;
let server;
let baseURL;
let storeURL;
let browser;
let logs = [];

// The environment of a fresh shell: none of the test services' variables, the ports chosen here.
function serveEnv(ports) {
  const clean = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('VANTREL_')));
  return { ...clean, VANTREL_DB_PORT: String(ports.db), VANTREL_S3_PORT: String(ports.s3),
    VANTREL_HTTP_HOST: '127.0.0.1', VANTREL_HTTP_PORT: String(ports.http) };
}

// What a service that did not start printed: scripts/serve names the file in one sentence, and the
// file goes with the project root when the test ends.
function serviceStartLogs() {
  return ['run/mysql.start.log', 'run/s3.start.log'].filter((file) => existsSync(path.join(root, file)))
    .map((file) => `\n${file}:\n${readFileSync(path.join(root, file), 'utf8')}`).join('');
}

before(async () => {
  root = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-road-'));
  for (const entry of LINKED) symlinkSync(path.join(env.sourceDir, entry), path.join(root, entry));
  const ports = { db: await freePort(), s3: await freePort(), http: await freePort() };
  writeFileSync(path.join(root, 'config.json'), JSON.stringify({ app: { captcha_answer_log: true } }), { mode: 0o600 });
  ({ child: server, logs } = spawnLogged(path.join(root, 'scripts/serve'), [env.binary], { cwd: root,
    env: serveEnv(ports) }));
  runningSiteLogs.add(logs);
  baseURL = `http://127.0.0.1:${ports.http}`;
  storeURL = `http://127.0.0.1:${ports.s3}`;
  // Past the bound of each service's own start (scripts/services), so that a slow start on a busy
  // machine is waited for and a service that does not start fails with its own sentence.
  await until('install mode', async () => {
    if (server.exitCode !== null) throw new Error(`scripts/serve ended:\n${logs.join('')}`);
    return (await fetch(`${baseURL}/install`)).status === 200;
  }, 300000).catch((e) => { throw new Error(`${e.message}\n${logs.join('')}${serviceStartLogs()}`); });
  db = parseServiceEnv(readFileSync(path.join(root, 'run/mysql.env'), 'utf8'));
  browser = await launchBrowser();
});

after(async () => {
  runningSiteLogs.delete(logs);
  await browser?.close();
  await stopProcess(server);
  if (root) {
    for (const [service, dir] of [['mariadb', 'run/mysql'], ['s3', 'run/s3']]) {
      try {
        execFileSync(path.join(root, `scripts/services/${service}.sh`), ['stop', path.join(root, dir)]);
      } catch {
        // never started
      }
    }
    rmSync(root, { recursive: true, force: true });
  }
});

// A browser context whose page records script errors and failed requests.
async function openContext() {
  const context = await newContext(browser, { viewport: { width: 1280, height: 900 }, locale: 'en' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(`pageerror: ${err.message}`));
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console: ${msg.text()} (${msg.location().url})`);
  });
  page.on('requestfailed', (req) => problems.push(`requestfailed: ${req.url()} ${req.failure()?.errorText}`));
  return { context, page, problems };
}

async function installThroughWizard(page) {
  await page.goto(`${baseURL}/install?lang=en`);
  await page.waitForSelector('[data-panel="language"]:not([hidden])');
  await page.click('[data-panel="language"] [data-next]');
  await page.check('#agree');
  await page.click('#agreement-next');

  // The database step offers what scripts/serve wrote; the password stays on the server.
  await until('the stored database settings', async () => (await page.inputValue('#db-host')) !== '');
  assert.equal(await page.inputValue('#db-host'), '127.0.0.1');
  assert.equal(await page.inputValue('#db-port'), db.VANTREL_DB_PORT);
  assert.equal(await page.inputValue('#db-user'), db.VANTREL_DB_USER);
  assert.equal(await page.inputValue('#db-name'), db.VANTREL_DB_NAME);
  await page.click('#db-test');
  await page.waitForSelector('#db-status.ok');
  await page.click('#db-next');
  await page.click('#import-start');
  await page.waitForSelector('#import-status.ok');
  await page.click('#import-next');

  await page.fill('#admin-username', ADMIN.username);
  await page.fill('#admin-password', ADMIN.password);
  await page.fill('#admin-password2', ADMIN.password);
  await page.fill('#admin-email', ADMIN.email);
  await page.click('#admin-submit');
  await page.waitForSelector('[data-panel="done"]:not([hidden])');
  assert.equal(await page.textContent('#done-storage'), `${storeURL} · vantrel`);
  assert.equal(await page.textContent('#done-public-url'), `${storeURL}/vantrel`);
  await maybeScreenshot(page, 'road-0-installed.png');
  await page.waitForSelector('#go-home:not(.disabled)');
  await until('the normal-mode banner', () => logs.join('').includes(`监听 ${baseURL}`), START_WAIT_MS);
}

// A refused captcha (one that expired, say) is answered again on the fresh form the site shows,
// while any other outcome ends the attempt.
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
  // Members find the form through the header.
  await page.goto(`${baseURL}/?vt_locale=en`);
  await Promise.all([page.waitForURL(/\/user\/submit$/), page.click('.site-header a.header-submit')]);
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
      WHERE u.username = ${sqlString(MEMBER.username)}`).split('\t');
    assert.equal(status, '1', 'the submitted item waits for review');

    // The pending item is not public yet.
    await visitor.page.goto(`${baseURL}/source?vt_locale=en`);
    assert.equal(await visitor.page.locator('.browse-grid .item-title a', { hasText: TITLE }).count(), 0);

    // Administrators find the audit queue through the header.
    await admin.page.goto(`${baseURL}/?vt_locale=en`);
    await Promise.all([admin.page.waitForURL(/\/admin\/audit$/), admin.page.click('.site-header a.header-admin')]);
    await Promise.all([admin.page.waitForURL(new RegExp(`/admin/audit/${itemId}$`)),
      admin.page.click(`.admin-table a[href="/admin/audit/${itemId}"]`)]);
    await maybeScreenshot(admin.page, 'road-2-review.png');
    await Promise.all([admin.page.waitForNavigation(),
      admin.page.click(`form[action="/admin/audit/${itemId}"] input[value=approve] ~ button[type=submit]`)]);
    assert.equal(sql(`SELECT status FROM vt_items WHERE id = ${itemId}`), '2', 'approved items are published');

    await visitor.page.goto(`${baseURL}/source?vt_locale=en`);
    const card = visitor.page.locator('.browse-grid .item-title a', { hasText: TITLE });
    assert.equal(await card.count(), 1, 'the published item is on the browse page');
    await Promise.all([visitor.page.waitForURL((url) => url.pathname !== '/source'), card.click()]);
    assert.match(await visitor.page.textContent('h1'), new RegExp(`^\\s*${TITLE} 2\\.1\\.0\\s*$`));
    // The screenshot loads from the store's public address.
    const shot = visitor.page.locator('.item-screens img').first();
    assert.ok((await shot.getAttribute('src')).startsWith(`${storeURL}/vantrel/`));
    await until('the screenshot to load', () => shot.evaluate((img) => img.complete && img.naturalWidth === 32));
    await maybeScreenshot(visitor.page, 'road-3-item.png');

    const [download] = await Promise.all([visitor.page.waitForEvent('download'),
      visitor.page.locator('a.download-link').first().click()]);
    assert.ok(download.url().startsWith(`${storeURL}/vantrel/`), download.url());
    assert.deepEqual(readFileSync(await download.path()), readFileSync(archive));
    assert.equal(sql(`SELECT download_count FROM vt_items WHERE id = ${itemId}`), '1');

    // While the wizard's process restarts, the page's polls of the home page may find nobody listening.
    const restartGap = (p) => p.startsWith(`requestfailed: ${baseURL}/ `) ||
      p === `console: Failed to load resource: net::ERR_CONNECTION_REFUSED (${baseURL}/)`;
    assert.deepEqual(admin.problems.filter((p) => !restartGap(p)), []);
    assert.deepEqual(member.problems, []);
    // A navigation that turns into a download is reported as aborted; nothing else may fail.
    assert.deepEqual(visitor.problems.filter((p) => !p.includes('net::ERR_ABORTED')), []);
  } finally {
    for (const { context } of [admin, member, visitor]) await context.close();
  }
});
