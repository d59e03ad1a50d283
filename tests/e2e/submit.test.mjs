// A member submits an item in Chromium: a screenshot and a zip go straight to a real object store
// through presigned PUTs, the form is saved, and the item waits for review with its archive indexed.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { WAIT_MS } from './lib/process.mjs';
import { launchBrowser, maybeScreenshot, newContext, requireEnv, signedInUser, startSite } from './lib/site.mjs';
import { startStore } from './lib/store.mjs';
import { makeZip } from './lib/zip.mjs';

const env = requireEnv();

let store;
let site;
let browser;

before(async () => {
  store = await startStore(env.sourceDir);
  site = await startSite('submit', { config: { r2: store.r2 } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  await store?.stop();
});

// Polls until `check` gives a value, for as long as a page's waits.
async function waitFor(check, what) {
  const deadline = Date.now() + WAIT_MS;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`timed out waiting for ${what}`);
}

test('a member submits an item with uploaded files and sees it pending', async () => {
  const member = await signedInUser(site, { username: 'maker', nickname: 'Maker' });
  // The site's policy admits the configured store's plain-http loopback origin and nothing more.
  const problems = [];
  const ctx = await newContext(browser, { viewport: { width: 1280, height: 900 }, locale: 'en' });
  await ctx.addCookies(member.cookies);
  const watched = await ctx.newPage();
  watched.on('pageerror', (err) => problems.push(`pageerror: ${err.message}`));
  watched.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console: ${msg.text()}`); });
  watched.on('requestfailed', (req) => problems.push(`requestfailed: ${req.url()} ${req.failure()?.errorText}`));
  try {
    const response = await watched.goto(`${site.baseURL}/user/submit?vt_locale=en`);
    assert.equal(response.status(), 200);
    assert.equal((await watched.textContent('#submit-title')).trim(), 'Submit a new item');

    await watched.check('input[name=resource_kind][value=software]');
    await watched.fill('#f-title', 'Tiny Tool');
    await watched.fill('#f-version', '1.0.0');
    await watched.selectOption('#f-lang', { index: 1 });
    await watched.selectOption('#f-license', '2');
    await watched.selectOption('#f-uilang', '2');
    await watched.locator('input[name=category_id]').first().check();
    await watched.fill('#f-tags', 'cli, tools');
    await watched.fill('#f-intro', 'A tiny tool for the command line.');
    await watched.fill('#f-detail', '## What it does\n\nIt prints a greeting.');

    await watched.setInputFiles('#f-shots', path.join(env.sourceDir, 'tests/fixtures/images/favicon_32x32.png'));
    await watched.locator('#shot-list li[data-file-id]').waitFor();
    await watched.locator('#shot-list .upload-status', { hasText: 'Uploaded' }).waitFor();
    const shotId = await watched.inputValue('#f-shot-ids');
    assert.match(shotId, /^\d+$/);
    assert.equal(await watched.inputValue('#f-cover-id'), shotId, 'the first screenshot becomes the cover');

    await watched.setInputFiles('.dl-row .dl-file', makeZip(env.sourceDir, 'tool-1.0.zip', [
      { name: 'tool/main.py', data: 'print("hi")\n' }, { name: 'tool/README.md', data: '# Tool\n' }]));
    await watched.locator('.dl-row .dl-status', { hasText: 'Uploaded' }).waitFor();
    const archiveId = await watched.inputValue('.dl-row .dl-file-id');
    assert.match(archiveId, /^\d+$/);

    // Sending without the terms ticked is stopped with a message on the page.
    await watched.click('#submit-button');
    assert.equal(await watched.isVisible('#submit-js-err'), true);
    assert.match(watched.url(), /\/user\/submit/);

    await watched.check('#f-terms');
    await Promise.all([watched.waitForURL(/\/user\/submit\?ok=1$/), watched.click('#submit-button')]);
    assert.equal((await watched.textContent('#submit-ok')).trim(),
      'Thank you! Your item was saved and is waiting for review.');
    await maybeScreenshot(watched, 'submit-done.png');

    const row = (await site.query(`SELECT id, status, title, cover_file_id, archive_file_id FROM vt_items WHERE user_id = ${member.id}`)).trim().split('\t');
    assert.equal(row[1], '1', 'the item waits for review');
    assert.equal(row[2], 'Tiny Tool');
    assert.equal(row[3], shotId);
    assert.equal(row[4], archiveId);
    const files = (await site.query(`SELECT id, status, item_id, content_type FROM vt_item_files ORDER BY id`)).trim().split('\n');
    assert.deepEqual(files, [`${shotId}\tready\t${row[0]}\timage/png`, `${archiveId}\tready\t${row[0]}\tapplication/zip`]);
    const indexed = await waitFor(async () => (await site.query(
      `SELECT index_status FROM vt_item_files WHERE id = ${archiveId}`)).trim() === 'ready', 'the archive index');
    assert.ok(indexed);
    assert.equal((await site.query(`SELECT COUNT(*) FROM vt_item_archive_entries WHERE file_id = ${archiveId} AND item_id = ${row[0]}`)).trim(), '3');
    assert.deepEqual(problems, []);
  } finally {
    await ctx.close();
  }
});

test('on a phone the form fits the screen, and an unreachable store is named in the upload error', async () => {
  const member = await signedInUser(site, { username: 'phone_maker' });
  const ctx = await newContext(browser, { viewport: { width: 390, height: 844 }, locale: 'en' });
  await ctx.addCookies(member.cookies);
  const page = await ctx.newPage();
  try {
    await page.goto(`${site.baseURL}/user/submit?vt_locale=en`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the form is ${overflow}px wider than the phone`);
    await maybeScreenshot(page, 'submit-390.png');

    // The presigned address points at the store; with the store gone the page says so.
    await store.stop();
    store = null;
    await page.setInputFiles('#f-shots', path.join(env.sourceDir, 'tests/fixtures/images/favicon_32x32.png'));
    await page.locator('#submit-js-err:not([hidden])').waitFor();
    assert.match(await page.textContent('#submit-js-err'), /favicon_32x32\.png: The file store at http:\/\/127\.0\.0\.1:\d+ could not be reached/);

    // A file the form cannot take names what it can.
    await page.setInputFiles('#f-shots', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    assert.match(await page.textContent('#submit-js-err'), /notes\.txt: .*allowed: \.jpg \.jpeg \.png \.gif \.webp/);
  } finally {
    await ctx.close();
  }
});
