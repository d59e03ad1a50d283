// The back office's item management in a real browser: the administrator takes an item offline,
// edits another's price and deletes the offline one.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  assertNoOverflow, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite,
} from './lib/site.mjs';

requireEnv();

let site;
let browser;

before(async () => {
  site = await startSite('admin_items', { config: { app: { name: 'Vantrel E2E' } } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

test('the administrator takes an item offline, edits another and deletes the offline one', async () => {
  const admin = await signedInUser(site, { username: 'e2e_boss', role: 1 });
  await site.query('INSERT INTO vt_items (user_id, item_type, title, version, status, updated_at) VALUES ' +
    `(${admin.id}, 1, 'Keep me', '1.0', 2, UNIX_TIMESTAMP()), (${admin.id}, 2, 'Retire me', '2.0', 2, UNIX_TIMESTAMP() - 60)`);
  const watched = await newWatchedPage(browser, { width: 1280 });
  const { page, problems } = watched;
  try {
    await watched.context.addCookies(admin.cookies);
    await page.goto(`${site.baseURL}/admin/items?vt_locale=en`);
    assert.equal((await page.textContent('.admin-nav-link.is-active')).trim(), 'Items');
    assert.equal(await page.locator('tr[data-item-row]').count(), 2);

    const retire = page.locator('tr[data-item-row]', { hasText: 'Retire me' });
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForURL(/\/admin\/items\?flash=/), retire.locator('button', { hasText: 'Take offline' }).click()]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Saved.');
    assert.equal(await page.locator('tr[data-item-row]').count(), 1);
    await maybeScreenshot(page, 'admin-items.png');

    // The edit page stores the price in cents.
    const keep = await page.locator('tr[data-item-row]', { hasText: 'Keep me' }).getAttribute('data-item-row');
    await page.locator('tr[data-item-row]', { hasText: 'Keep me' }).locator('a', { hasText: 'Edit' }).click();
    await page.fill('input[name="price_yuan"]', '12.345');
    await page.selectOption('select[name="access_mode"]', '1');
    await Promise.all([page.waitForURL(/\/admin\/items\/\d+\?flash=/), page.click('form.admin-form button[type="submit"]')]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Saved.');
    assert.equal(await page.inputValue('input[name="price_yuan"]'), '12.35');
    await maybeScreenshot(page, 'admin-item-edit.png');

    await page.goto(`${site.baseURL}/admin/items?tab=offline&vt_locale=en`);
    const offline = page.locator('tr[data-item-row]', { hasText: 'Retire me' });
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForURL(/\/admin\/items\?flash=/), offline.locator('button', { hasText: 'Delete' }).click()]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'The item and its files were deleted.');
    assert.equal((await site.query("SELECT COUNT(*) FROM vt_items WHERE title = 'Retire me'")).trim(), '0');

    await page.setViewportSize({ width: 390, height: 800 });
    for (const path of ['/admin/items?tab=offline', '/admin/items', `/admin/items/${keep}`]) {
      await page.goto(`${site.baseURL}${path}${path.includes('?') ? '&' : '?'}vt_locale=en`);
      await assertNoOverflow(page);
    }
    assert.deepEqual(problems, []);
  } finally {
    await watched.context.close();
  }
});
