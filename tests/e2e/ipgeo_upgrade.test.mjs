// The IP-database screen in a real browser: the administrator sees the hub's package (a local
// fake hub), starts the update and watches it install; the lookups then use the new file.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { hubSiteConfig, startHub } from './lib/hub.mjs';
import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite } from './lib/site.mjs';

const env = requireEnv();

function makePackage() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-xdb-'));
  try {
    const out = path.join(dir, 'ip2region_v4.zip');
    const run = spawnSync('/usr/bin/python3', [path.join(env.sourceDir, 'tests/fixtures/xdb/make_xdb_zip.py'), out,
      'ip2region_v4.xdb', '1.0.0.0', '1.0.255.255', 'Testland|0|0|0|TL']);
    if (run.status !== 0) throw new Error(`xdb generator failed: ${run.stderr}`);
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The official hub: the v4 package, and no v6 package.
function startIpgeoHub(pkg) {
  return startHub({
    '/api/v1/ipgeo': (url, base) => ({ json: { success: true, message: '', data: url.searchParams.get('kind') === 'v4' ? {
      kind: 'v4', release_date: '2026-12-01', published_at: 1764547200, filename: 'ip2region_v4.zip',
      package_url: `${base}/files/ip2region_v4.zip`, sha256: createHash('sha256').update(pkg).digest('hex'),
      size_bytes: pkg.length, title: 'IPv4 test database',
    } : null } }),
    '/files/ip2region_v4.zip': () => ({ body: pkg, type: 'application/zip' }),
  });
}

let hub;
let site;
let browser;

before(async () => {
  hub = await startIpgeoHub(makePackage());
  site = await startSite('ipgeo', hubSiteConfig(hub));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  hub?.close();
});

test('the administrator installs the hub\'s IPv4 database from the screen', async () => {
  const admin = await signedInUser(site, { username: 'geoadmin', role: 1 });
  const { context, page, problems } = await newWatchedPage(browser, { width: 1280 });
  try {
    await context.addCookies(admin.cookies);
    const response = await page.goto(`${site.baseURL}/admin/ipgeo-upgrade?vt_locale=en`);
    assert.equal(response.status(), 200);
    assert.equal((await page.textContent('h1')).trim(), 'IP-region database');
    const v4 = page.locator('[data-ipgeo-kind="v4"]');
    const v6 = page.locator('[data-ipgeo-kind="v6"]');
    await v4.locator('[data-field="hub"]', { hasText: 'IPv4 test database' }).waitFor();
    assert.match(await v4.locator('[data-field="hub"]').textContent(), /not installed here/);
    assert.equal(await v4.locator('[data-field="exists"]').textContent(), 'Not installed');
    await v6.locator('[data-field="hub"]', { hasText: 'no package' }).waitFor();
    assert.equal(await v6.locator('[data-ipgeo-start]').isDisabled(), true);

    await v4.locator('[data-ipgeo-start]').click();
    await page.locator('[data-ipgeo-state]', { hasText: 'Installed' }).waitFor();
    await v4.locator('[data-field="exists"]', { hasText: 'Installed' }).waitFor();
    await v4.locator('[data-field="hub"]', { hasText: 'up to date' }).waitFor();
    assert.equal(await v4.locator('[data-ipgeo-start]').isDisabled(), true);
    assert.ok(existsSync(path.join(site.root, 'data/ip2region/ip2region_v4.xdb')));
    const meta = JSON.parse(readFileSync(path.join(site.root, 'cache/ipgeo_meta.json'), 'utf8'));
    assert.equal(meta.v4.published_at, 1764547200);
    await maybeScreenshot(page, 'ipgeo-upgrade-en-1280.png');

    await page.locator('[data-ipgeo-dismiss]').click();
    await page.locator('[data-ipgeo-state]', { hasText: 'Idle' }).waitFor();
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the screen reads well in Chinese on a phone', async () => {
  const admin = await signedInUser(site, { username: 'geoadmin2', role: 1 });
  const { context, page, problems } = await newWatchedPage(browser, { width: 390 });
  try {
    await context.addCookies(admin.cookies);
    await page.goto(`${site.baseURL}/admin/ipgeo-upgrade?vt_locale=zh-cn`);
    assert.equal((await page.textContent('h1')).trim(), 'IP 归属地数据库');
    await page.locator('[data-ipgeo-kind="v6"] [data-field="hub"]', { hasText: '官方暂无' }).waitFor();
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
    await maybeScreenshot(page, 'ipgeo-upgrade-zh-390.png');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
