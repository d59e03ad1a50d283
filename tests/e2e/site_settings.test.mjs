// The back-office settings screen, logo and favicon uploads, and announcements: what the
// administrator changes there is what a visitor then sees on the home page and in the header.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { solidPNG } from './lib/png.mjs';
import {
  assertNoOverflow, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite,
} from './lib/site.mjs';

const env = requireEnv();
const image = (name) => readFileSync(path.join(env.sourceDir, 'tests/fixtures/images', name));

let site;
let browser;
let admin;

before(async () => {
  site = await startSite('site_settings');
  browser = await launchBrowser();
  admin = await signedInUser(site, { username: 'e2e_settings_admin', role: 1 });
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function adminPage(width = 1280) {
  const watched = await newWatchedPage(browser, { width });
  await watched.context.addCookies(admin.cookies);
  return watched;
}

describe('settings screen', () => {
  test('the administrator renames the site and uploads a logo that visitors then see', async () => {
    const { context, page, problems } = await adminPage();
    try {
      await page.goto(`${site.baseURL}/admin/config?vt_locale=en`);
      assert.equal((await page.textContent('.admin-nav-link.is-active')).trim(), 'Settings');
      await page.fill('input[name="cfg_site_name"]', 'Harbour of Code');
      await page.fill('input[name="cfg_upload_max_file_bytes"]', '12,5');

      const logoBlock = page.locator('[data-logo-block][data-surface="public"]');
      await logoBlock.locator('[data-logo-file]').setInputFiles({
        name: 'harbour.png', mimeType: 'image/png', buffer: solidPNG(400, 100),
      });
      await logoBlock.locator('[data-logo-preview]:not([hidden])').waitFor();
      const logoURL = await logoBlock.locator('[data-logo-value]').inputValue();
      assert.match(logoURL, /^\/cache\/logo\/site_logo\.\d+\.png$/);
      assert.equal(await logoBlock.locator('input[value="image"]').isChecked(), true);

      await page.locator('[data-favicon-file]').setInputFiles({
        name: 'icon.ico', mimeType: 'image/x-icon', buffer: image('favicon_48x48.ico'),
      });
      await page.locator('[data-favicon-state].is-ok').waitFor();

      await Promise.all([page.waitForURL(/\/admin\/config\?flash=/), page.click('[data-config-form] button[type="submit"]')]);
      assert.equal((await page.textContent('.admin-flash')).trim(), 'Settings saved.');
      assert.equal(await page.inputValue('input[name="cfg_site_name"]'), 'Harbour of Code');
      assert.equal(await page.inputValue('input[name="cfg_upload_max_file_bytes"]'), '12.50');
      await maybeScreenshot(page, 'admin-config.png');

      await page.setViewportSize({ width: 390, height: 800 });
      await assertNoOverflow(page);
      assert.deepEqual(problems, []);

      // A refused save answers 400, which the browser notes; the message shows above the form.
      await page.fill('input[name="cfg_site_name"]', 'x'.repeat(65));
      await page.click('[data-config-form] button[type="submit"]');
      await page.locator('[data-config-error]:not([hidden])').waitFor();
      assert.match(await page.textContent('[data-config-error]'), /at most 64 characters/);
      assert.ok(problems.every((p) => /400/.test(p) && p.includes('/admin/config')), problems.join('\n'));

      const visitor = await newWatchedPage(browser, { width: 390 });
      try {
        await visitor.page.goto(`${site.baseURL}/?vt_locale=en`);
        assert.match(await visitor.page.title(), /Harbour of Code$/);
        const logo = visitor.page.locator('header .brand-logo-img');
        assert.equal(await logo.getAttribute('src'), logoURL);
        assert.ok(await logo.evaluate((img) => img.complete && img.naturalWidth === 400), 'the logo image loads');
        // Its place is kept before it loads: the size it is shown at (40 pixels high), which a phone's
        // header narrows in proportion.
        const [width, height, shown] = await logo.evaluate((img) => [img.getAttribute('width'),
          img.getAttribute('height'), img.getBoundingClientRect()]);
        assert.deepEqual([width, height], ['160', '40']);
        assert.ok(shown.height <= 40 && Math.abs(shown.width / shown.height - 4) < 0.1, JSON.stringify(shown));
        assert.match(await visitor.page.getAttribute('link[rel="icon"]', 'href'), /^\/favicon\.ico\?v=\d+$/);
        const icon = await fetch(`${site.baseURL}/favicon.ico`);
        assert.deepEqual(Buffer.from(await icon.arrayBuffer()), image('favicon_48x48.ico'));
        assert.deepEqual(visitor.problems, []);
      } finally {
        await visitor.context.close();
      }
    } finally {
      await context.close();
    }
  });

  test('the screen and its records in the action log read in Chinese', async () => {
    const { context, page, problems } = await adminPage(390);
    try {
      await page.goto(`${site.baseURL}/admin/config?vt_locale=zh-cn`);
      assert.equal((await page.textContent('main h1')).trim(), '网站设置');
      assert.equal((await page.textContent('#admin-config-download')).trim(), '下载');
      const keywords = page.locator('input[name="cfg_site_keywords"]');
      assert.equal(await page.locator('label', { has: keywords }).evaluate((label) => label.firstChild.textContent.trim()),
        'SEO 关键词');
      await assertNoOverflow(page);
      await keywords.fill('代码, 工具');
      await Promise.all([page.waitForURL(/\/admin\/config\?flash=/), page.click('[data-config-form] button[type="submit"]')]);

      await page.goto(`${site.baseURL}/admin/logs?q=site_keywords`);
      assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
      assert.equal((await page.locator('tr[data-log-row] td').nth(4).textContent()).trim(),
        '修改了设置：SEO 关键词（site_keywords）');
      await assertNoOverflow(page);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('announcements', () => {
  test('a published announcement appears in the header list and opens', async () => {
    const { context, page, problems } = await adminPage();
    try {
      await page.goto(`${site.baseURL}/admin/announcements?vt_locale=en`);
      await page.fill('input[name="title"]', 'Spring maintenance');
      await page.fill('textarea[name="body"]', '<p>The site rests <b>tonight</b>.</p><script>alert(1)</script>');
      assert.equal(await page.inputValue('select[name="status"]'), '0', 'a new announcement starts as a draft');
      await page.selectOption('select[name="status"]', '1');
      await page.check('input[name="show_in_nav"]');
      await Promise.all([page.waitForNavigation(), page.click('form[action="/admin/announcements"] button[type="submit"]')]);
      assert.match(page.url(), /\?ok=created$/);
      assert.equal((await page.textContent('.admin-flash')).trim(), 'Announcement created.');
      assert.equal(await page.locator('.admin-table tbody tr').count(), 1);
      await maybeScreenshot(page, 'admin-announcements.png');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }

    const visitor = await newWatchedPage(browser, { width: 1280 });
    try {
      await visitor.page.goto(`${site.baseURL}/?vt_locale=en`);
      const link = visitor.page.locator('.announce-bar .announce-link');
      assert.equal((await link.textContent()).trim(), 'Spring maintenance');
      await Promise.all([visitor.page.waitForNavigation(), link.click()]);
      assert.equal((await visitor.page.textContent('main h1')).trim(), 'Spring maintenance');
      assert.equal((await visitor.page.textContent('main .prose')).trim(), 'The site rests tonight.');
      assert.equal(await visitor.page.locator('main script').count(), 0);
      await Promise.all([visitor.page.waitForNavigation(), visitor.page.click('main a[href="/announcements"]')]);
      assert.equal(await visitor.page.locator('main .plain-list li').count(), 1);
      await assertNoOverflow(visitor.page);
      assert.deepEqual(visitor.problems, []);
    } finally {
      await visitor.context.close();
    }
  });
});
