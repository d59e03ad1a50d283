// The back office's home, statistics and user screens in a real browser: the dashboard draws its
// chart and shows the hub's notices as text; the administrator disables a member, who is signed
// out at once and can no longer sign in.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { solveCaptcha } from './lib/captcha.mjs';
import { hubSiteConfig, startHub } from './lib/hub.mjs';
import {
  assertNoOverflow, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite, waitForInputValue,
} from './lib/site.mjs';

requireEnv();

function startNoticeHub() {
  return startHub({
    '/api/v1/version': () => ({ json: { success: true, message: '', data: { latest: '9.1.0', has_update: true, current: '9.0.0' } } }),
    '/api/v1/notices': () => ({ json: { success: true, data: [{ title: 'Patch <img src=x onerror=alert(1)>', content: 'Apply soon' }] } }),
  });
}

let hub;
let site;
let browser;

before(async () => {
  hub = await startNoticeHub();
  site = await startSite('admin_users', hubSiteConfig(hub));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  hub?.close();
});

async function signIn(page, username, password) {
  await page.goto(`${site.baseURL}/login?redirect=%2F&vt_locale=en`);
  await page.fill('#login-username', username);
  await page.fill('#login-password', password);
  await solveCaptcha(page);
  await page.click('form[action="/login"] button[type="submit"]');
  await page.waitForLoadState('load');
}

test('the dashboard draws its chart and notices; a disabled member can no longer sign in', async () => {
  const member = await newWatchedPage(browser);
  const adminPage = await newWatchedPage(browser, { width: 1280 });
  try {
    // A member registers and signs in.
    const m = member.page;
    await m.goto(`${site.baseURL}/register?vt_locale=en`);
    await m.fill('#reg-username', 'e2e_member');
    await m.fill('#reg-email', 'member@example.org');
    await m.fill('#reg-password', 'Sturdy-pass-42');
    await m.fill('#reg-password2', 'Sturdy-pass-42');
    await solveCaptcha(m);
    await Promise.all([m.waitForURL(/\/login\?ok=1$/), m.click('form[action="/register"] button[type="submit"]')]);
    await signIn(m, 'e2e_member', 'Sturdy-pass-42');
    assert.equal(new URL(m.url()).pathname, '/');
    assert.equal(await m.locator('details.user-menu').count(), 1);
    const downloadDay = new Date().toDateString();
    await site.query("INSERT INTO vt_download_logs (item_id, created_at) VALUES (1, UNIX_TIMESTAMP())");

    // The administrator's home page.
    const admin = await signedInUser(site, { username: 'e2e_boss', role: 1 });
    const { page, problems } = adminPage;
    await adminPage.context.addCookies(admin.cookies);
    const response = await page.goto(`${site.baseURL}/admin?vt_locale=en`);
    assert.equal(response.status(), 200);
    assert.equal((await page.textContent('h1')).trim(), 'Dashboard');
    assert.equal((await page.textContent('.admin-nav-link.is-active')).trim(), 'Dashboard');
    assert.equal((await page.textContent('[data-counter="users"]')).trim(), '2');
    // Today's download, unless midnight came between it and the page (the site's day is local too).
    const todayDownloads = (await page.textContent('[data-counter="today_download"]')).trim();
    if (new Date().toDateString() === downloadDay) assert.equal(todayDownloads, '1');
    else assert.ok(['0', '1'].includes(todayDownloads), todayDownloads);
    await page.locator('[data-week-chart] svg polyline').first().waitFor({ state: 'attached' });
    assert.equal(await page.locator('[data-week-chart] svg polyline').count(), 5);
    assert.equal(await page.locator('[data-week-table] tbody tr').count(), 8);  // seven days and the total
    await page.locator('[data-summary-key="pending_tickets"]', { hasText: '0' }).waitFor();
    await page.locator('[data-update-prompt]:not([hidden])').waitFor();
    assert.equal((await page.textContent('[data-update-prompt]')).trim(), 'Version 9.1.0 is available.');
    await page.locator('[data-notices] strong').waitFor();
    assert.equal(await page.textContent('[data-notices] strong'), 'Patch <img src=x onerror=alert(1)>');
    assert.equal(await page.locator('[data-notices] img').count(), 0);
    await maybeScreenshot(page, 'admin-dashboard.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    await page.setViewportSize({ width: 1280, height: 800 });

    // The statistics screen, 7 then 30 days.
    await page.goto(`${site.baseURL}/admin/stats?vt_locale=en`);
    await page.locator('[data-stats-table] tbody tr').first().waitFor();
    assert.equal(await page.locator('[data-chart] svg').count(), 2);
    assert.equal(await page.locator('[data-stats-table] tbody tr').count(), 8);
    await page.click('[data-days="30"]');
    await page.locator('[data-stats-table] tbody tr:nth-child(31)').waitFor();
    assert.equal(await page.getAttribute('[data-days="30"]', 'aria-pressed'), 'true');
    await maybeScreenshot(page, 'admin-stats.png');

    // A new group, listed with the members' permissions.
    await page.goto(`${site.baseURL}/admin/groups?vt_locale=en`);
    await page.fill('[data-group-form] input[name="slug"]', 'Editors');
    await page.fill('[data-group-form] input[name="name"]', 'Editors');
    await Promise.all([page.waitForURL(/\/admin\/groups\?flash=/), page.click('[data-group-form] button[type="submit"]')]);
    assert.equal((await page.textContent('.admin-flash')).trim(), '已创建用户组');
    const editors = page.locator('tr', { hasText: 'editors' });
    assert.equal(await editors.count(), 1);
    await maybeScreenshot(page, 'admin-groups.png');

    // The member's details, then disabling the account.
    await page.goto(`${site.baseURL}/admin/users?q=e2e_member&vt_locale=en`);
    const row = page.locator('tr[data-user-row]', { hasText: 'e2e_member' });
    assert.equal(await row.count(), 1);
    await row.locator('[data-user-detail]').click();
    const dialog = page.locator('[data-user-dialog]');
    await dialog.locator('input[name="username"]').waitFor();
    await waitForInputValue(page.locator('[data-user-form] input[name="username"]'), 'e2e_member');
    assert.equal(await dialog.locator('input[name="email"]').inputValue(), 'member@example.org');
    assert.equal(await dialog.locator('[data-user-delete]').isDisabled(), false);
    await maybeScreenshot(page, 'admin-user-dialog.png');
    await dialog.locator('[data-user-close]').click();

    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForURL(/\/admin\/users\?flash=/), row.locator('button', { hasText: 'Disable' }).click()]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Saved.');
    await page.goto(`${site.baseURL}/admin/users?q=e2e_member&vt_locale=en`);
    assert.equal((await page.locator('tr[data-user-row] .admin-badge.is-bad').textContent()).trim(), 'Disabled');
    await maybeScreenshot(page, 'admin-users.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    assert.deepEqual(problems, []);

    // The member's session is gone and the password no longer opens the account.
    await m.goto(`${site.baseURL}/?vt_locale=en`);
    assert.equal(await m.locator('details.user-menu').count(), 0);
    assert.equal(await m.locator('.auth-links a[href="/login"]').count(), 1);
    await signIn(m, 'e2e_member', 'Sturdy-pass-42');
    assert.match(m.url(), /\/login\?err=1$/);
  } finally {
    await member.context.close();
    await adminPage.context.close();
  }
});
