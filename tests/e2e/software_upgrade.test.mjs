// The software-upgrade screen in a real browser against a local fake hub: the update prompt and
// notices, the package download with its verification, the package list and the schema card.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { hubSiteConfig, startHub } from './lib/hub.mjs';
import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite } from './lib/site.mjs';

requireEnv();

const pkg = randomBytes(3 * 1024 * 1024);
const name = 'vantrel-3.48.0.zip';

function startUpgradeHub() {
  return startHub({
    '/api/v1/version': (url, base) => ({ json: { success: true, message: '', data: { latest: '3.48.0', has_update: true,
      current: '3.47.5', package_url: `${base}/files/${name}`, package_filename: name, package_size: pkg.length,
      package_sha256: createHash('sha256').update(pkg).digest('hex') } } }),
    '/api/v1/notices': () => ({ json: { success: true, data: [{ title: 'Maintenance <b>window</b>', content: 'Saturday 02:00 UTC' }] } }),
    [`/files/${name}`]: () => ({ body: pkg, type: 'application/zip' }),
  });
}

let hub;
let site;
let browser;

before(async () => {
  hub = await startUpgradeHub();
  site = await startSite('upgrade', hubSiteConfig(hub));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  hub?.close();
});

test('the administrator sees the update, downloads the package and finds it verified', async () => {
  const admin = await signedInUser(site, { username: 'upadmin', role: 1 });
  const { context, page, problems } = await newWatchedPage(browser, { width: 1280 });
  try {
    await context.addCookies(admin.cookies);
    const response = await page.goto(`${site.baseURL}/admin/software-upgrade?vt_locale=en`);
    assert.equal(response.status(), 200);
    await page.locator('[data-ota-prompt]', { hasText: 'Version 3.48.0 is available.' }).waitFor();
    assert.equal(await page.textContent('[data-field="current"]'), '3.47.5');
    // Notices arrive as text: the hub's markup is shown, never run.
    await page.locator('[data-ota-notices] li', { hasText: 'Maintenance <b>window</b>' }).waitFor();
    assert.equal(await page.locator('[data-ota-notices] b').count(), 0);
    await page.locator('[data-ota-schema]', { hasText: 'up to date' }).waitFor();

    await page.click('[data-ota-start]');
    await page.locator('[data-ota-state]', { hasText: 'Downloaded and verified' }).waitFor();
    const file = path.join(site.root, name);
    assert.ok(existsSync(file));
    assert.ok(readFileSync(file).equals(pkg));
    const row = page.locator('[data-ota-files] tr', { hasText: name });
    await row.waitFor();
    await row.locator('[data-ota-sha]').click();
    await page.locator('[data-ota-digest]', { hasText: createHash('sha256').update(pkg).digest('hex') }).waitFor();
    await maybeScreenshot(page, 'software-upgrade-en-1280.png');

    // "Skip this version" hides the prompt's buttons from then on.
    await page.click('[data-ota-dismiss-version]');
    await page.locator('[data-ota-dismiss-version]').waitFor({ state: 'hidden' });
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the screen reads well in Chinese on a phone', async () => {
  const admin = await signedInUser(site, { username: 'upadmin2', role: 1 });
  const { context, page, problems } = await newWatchedPage(browser, { width: 390 });
  try {
    await context.addCookies(admin.cookies);
    await page.goto(`${site.baseURL}/admin/software-upgrade?vt_locale=zh-cn`);
    assert.equal((await page.textContent('h1')).trim(), '系统升级');
    await page.locator('[data-ota-files] tr', { hasText: name }).waitFor();
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
    await maybeScreenshot(page, 'software-upgrade-zh-390.png');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
