// The install wizard end to end: a fresh project root in install mode, the whole wizard walked
// in Chromium against the test MariaDB, then the self-restart into a normal-mode site.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { START_WAIT_MS, spawnLogged, stopProcess, until } from './lib/process.mjs';
import { freePort, launchBrowser, maybeScreenshot, newContext, newWatchedPage, requireEnv, sqlSync } from './lib/site.mjs';

const env = requireEnv();
const DATABASE = 'appdb_test_e2e_install_wizard';
const ADMIN = { username: 'wizard_admin', password: 'Wizard-Pass-2026', email: 'admin@example.test' };

const sql = (statement, database = '') => sqlSync(env.mysql, statement, database);

let root;
let port;
let server;
let baseURL;
let browser;
let logs = [];

before(async () => {
  root = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-install-'));
  for (const tree of ['template', 'language', 'static', 'install', 'migrations']) {
    symlinkSync(path.join(env.sourceDir, tree), path.join(root, tree));
  }
  // Install mode takes its listen address from the file, also while the item-URL secret is still
  // the shipped placeholder (the wizard replaces it); the database section is the wizard's to fill.
  port = await freePort();
  writeFileSync(path.join(root, 'config.json'), JSON.stringify({
    server: { host: '127.0.0.1', port }, database: {}, app: { item_url_secret: 'please-change-me' },
  }), { mode: 0o600 });
  sql(`DROP DATABASE IF EXISTS \`${DATABASE}\`; CREATE DATABASE \`${DATABASE}\` ` +
    'CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci');

  ({ child: server, logs } = spawnLogged(env.binary, [path.join(root, 'config.json')], { cwd: root }));
  baseURL = `http://127.0.0.1:${port}`;
  await until('install mode', async () => (await fetch(`${baseURL}/install`)).status === 200, START_WAIT_MS);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopProcess(server);
  try {
    sql(`DROP DATABASE IF EXISTS \`${DATABASE}\``);
  } catch {
    // the server may be gone already
  }
  if (root) rmSync(root, { recursive: true, force: true });
});

// Through a proxy, or from any other machine, the wizard first wants the code the server printed.
test('from another machine the wizard first asks for the setup code', async () => {
  const code = readFileSync(path.join(root, 'cache', 'setup_code'), 'utf8').trim();
  assert.match(code, /^[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}$/);
  assert.ok(logs.join('').includes(`Setup code for the install wizard opened from another machine: ${code}`));
  const remote = { 'X-Forwarded-For': '198.51.100.4' };
  const refused = await fetch(`${baseURL}/api/install/database-options`, { headers: remote });
  assert.equal(refused.status, 403);
  assert.equal((await refused.json()).setup_code_required, true);
  assert.equal((await fetch(`${baseURL}/api/install/database-options`, { headers: { ...remote, 'X-Setup-Code': code } })).status, 200);

  const context = await newContext(browser, { viewport: { width: 390, height: 800 }, extraHTTPHeaders: remote });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(err.message));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(msg.text()); });
  try {
    await page.goto(`${baseURL}/install?lang=en`);
    await page.waitForSelector('[data-panel="setup"]:not([hidden])');
    assert.equal((await page.textContent('[data-panel="setup"] h2')).trim(), 'Enter the setup code');
    await page.fill('#setup-code', 'AAAA-BBBB-CCCC');
    await page.click('#setup-submit');
    await page.waitForSelector('#setup-status.error');
    assert.match(await page.textContent('#setup-status'), /not right/);
    await maybeScreenshot(page, 'install-0-setup-code.png');
    await page.fill('#setup-code', code.toLowerCase());
    await page.click('#setup-submit');
    await page.waitForSelector('[data-panel="language"]:not([hidden])');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the wizard installs the site and the process restarts into normal mode', async (t) => {
  t.after(() => {
    if (t.passed === false) console.log(`--- server log ---\n${logs.join('')}`);
  });
  const { context, page, problems } = await newWatchedPage(browser, { width: 1100, height: 900 });
  try {
    await page.goto(`${baseURL}/install?lang=en`);
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    await page.waitForSelector('[data-panel="language"]:not([hidden])');
    assert.equal((await page.textContent('[data-panel="language"] h2')).trim(), "Choose the wizard's language");
    assert.match(await page.textContent('#product-name'), /\S/);

    // Switching the language re-labels the wizard without a reload.
    await page.check('#lang-list input[value="zh-cn"]');
    await page.locator('[data-panel="language"] h2', { hasText: '选择安装向导的语言' }).waitFor();
    assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
    await page.selectOption('#lang-select', 'en');
    await page.waitForSelector('html[lang="en"]', { state: 'attached' });
    await maybeScreenshot(page, 'install-1-language.png');
    await page.click('[data-panel="language"] [data-next]');

    await page.waitForSelector('#agreement h3');
    assert.equal((await page.textContent('#agreement h3')).trim(), 'Product Agreement');
    assert.equal(await page.isDisabled('#agreement-next'), true);
    await page.check('#agree');
    await page.click('#agreement-next');

    // Defaults come from the server; a wrong password is saved but reported.
    await until('the stored database settings', async () => (await page.inputValue('#db-host')) !== '');
    await page.fill('#db-host', env.mysql.host);
    await page.fill('#db-port', String(env.mysql.port));
    await page.fill('#db-user', env.mysql.user);
    await page.fill('#db-name', DATABASE);
    await page.fill('#db-pass', 'not-the-password');
    await page.click('#db-test');
    await page.waitForSelector('#db-status.error');
    assert.match(await page.textContent('#db-status'), /Database connection failed/);
    assert.equal(await page.isDisabled('#db-next'), true);
    await page.fill('#db-pass', env.mysql.password);
    await page.click('#db-test');
    await page.waitForSelector('#db-status.ok');
    await maybeScreenshot(page, 'install-3-database.png');
    await page.click('#db-next');

    await page.click('#import-start');
    await page.waitForSelector('#import-status.ok');
    assert.match(await page.textContent('#import-log'), /\[1\] ✓ OK: CREATE TABLE vt_/);
    await maybeScreenshot(page, 'install-4-import.png');
    await page.click('#import-next');

    await page.fill('#admin-username', ADMIN.username);
    await page.fill('#admin-password', '12345');
    await page.fill('#admin-password2', '12345');
    await page.fill('#admin-email', ADMIN.email);
    await page.click('#admin-submit');
    await page.waitForSelector('#admin-status.error');
    // The password policy's refusal in the wizard's language.
    assert.match(await page.textContent('#admin-status'), /The password was refused.*at least 6 characters/);
    assert.equal(sql('SELECT COUNT(*) FROM vt_users', DATABASE), '0');

    await page.fill('#admin-password', ADMIN.password);
    await page.fill('#admin-password2', ADMIN.password);
    await page.click('#admin-submit');
    await page.waitForSelector('[data-panel="done"]:not([hidden])');
    assert.equal((await page.textContent('#done-username')).trim(), ADMIN.username);
    await page.waitForSelector('#go-home:not(.disabled)');
    assert.equal((await page.textContent('#done-status')).trim(), 'The site is ready.');
    await maybeScreenshot(page, 'install-6-done.png');
    // While the process restarts, the page's polls of the home page may find nobody listening, be
    // cut off with the old process's listening socket (a connection the kernel had taken but the
    // process had not yet accepted), or wait in the old process's queue when it stops and be told
    // it is busy (503), as every request still waiting for a worker at a stop is.
    const restartGap = (p) => p.startsWith('requestfailed: ' + baseURL + '/ ') ||
      p === `console: Failed to load resource: net::ERR_CONNECTION_REFUSED (${baseURL}/)` ||
      p === `console: Failed to load resource: net::ERR_CONNECTION_RESET (${baseURL}/)` ||
      p === `response 503: ${baseURL}/` ||
      p === `console: Failed to load resource: the server responded with a status of 503 (Service Unavailable) (${baseURL}/)`;
    assert.deepEqual(problems.filter((p) => !restartGap(p)), []);
  } finally {
    await context.close();
  }

  // The lock is written, the process re-executed itself and now serves the installed site.
  assert.ok(existsSync(path.join(root, 'cache', 'install.lock')));
  await until('the normal-mode banner', () => logs.join('').includes(`监听 ${baseURL}`), START_WAIT_MS);
  const log = logs.join('');
  assert.ok(log.indexOf('[install] self-restart scheduled') < log.lastIndexOf('监听 http://'), log);
  assert.equal(server.exitCode, null, 'the same child process keeps serving after re-executing itself');
  assert.equal((await fetch(`${baseURL}/index.html`, { redirect: 'manual' })).status, 302, 'a normal-mode route');
  assert.ok(!existsSync(path.join(root, 'cache', 'need_restart')), 'normal mode removes the restart marker');

  const saved = JSON.parse(readFileSync(path.join(root, 'config.json'), 'utf8'));
  assert.equal(saved.admin.username, ADMIN.username);
  assert.equal(saved.admin.site_url, `${baseURL}/`);
  assert.match(saved.app.item_url_secret, /^vantrel_[A-Za-z0-9_-]{48}$/, 'the placeholder is replaced');
  assert.deepEqual({ host: saved.server.host, port: saved.server.port }, { host: '127.0.0.1', port }, 'the configured address is kept');
  assert.equal(saved.database.database, DATABASE);
  assert.equal(sql(`SELECT CONCAT(username, ' ', role, ' ', group_id) FROM vt_users`, DATABASE), `${ADMIN.username} 1 1`);

  // The installed site answers the wizard with the restart page and keeps its endpoints closed.
  assert.equal((await fetch(`${baseURL}/install`)).status, 503, 'the wizard routes are registered in normal mode too');
  const again = await fetch(`${baseURL}/api/install/import-database`, { method: 'POST' });
  assert.equal(again.status, 403);
  assert.equal(sql('SELECT COUNT(*) FROM vt_users', DATABASE), '1');
});

// A configuration file the start-up check refuses is left exactly as written: install mode warns
// and goes on with the default address, and nothing fills defaults into the file first.
test('install mode never rewrites a configuration file that fails the check', async () => {
  const badRoot = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-install-bad-'));
  const text = JSON.stringify({ server: { host: '127.0.0.1', port: await freePort() }, database: { database: DATABASE },
    mail: { smtp_port: 70000 } });
  writeFileSync(path.join(badRoot, 'config.json'), text, { mode: 0o600 });
  const bad = spawnLogged(env.binary, [path.join(badRoot, 'config.json')], { cwd: badRoot });
  try {
    await until('the install-mode warning', () => bad.logs.join('').includes('warn: config not ready'),
      START_WAIT_MS);
    assert.match(bad.logs.join(''), /mail\.smtp_port/);
    assert.equal(readFileSync(path.join(badRoot, 'config.json'), 'utf8'), text);
  } finally {
    await stopProcess(bad.child);
    rmSync(badRoot, { recursive: true, force: true });
  }
});
