// The user centre in a real browser: a member edits the profile, changes the password and signs
// in again with it, opens "my items" and deletes a pending item; the public item page shows the
// archive's file tree; the pages fit a phone in Chinese.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { solveCaptcha } from './lib/captcha.mjs';
import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite } from './lib/site.mjs';

requireEnv();

const PUBLISHED_ID = 8001;
const PENDING_ID = 8002;

let site;
let browser;

before(async () => {
  site = await startSite('user_center');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function scalar(sql) {
  return (await site.query(sql)).trim();
}

async function signIn(page, username, password, redirect) {
  await page.goto(`${site.baseURL}/login?vt_locale=en&redirect=${encodeURIComponent(redirect)}`);
  await page.fill('#login-username', username);
  await page.fill('#login-password', password);
  await solveCaptcha(page);
  await Promise.all([page.waitForURL((url) => url.pathname === '/user/items'),
    page.click('form[action="/login"] button[type="submit"]')]);
}

// A published item of the member with an indexed archive, and a pending one.
async function seedItems(userID) {
  await site.query('INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, status, ' +
    `published_at, created_at, updated_at) VALUES (${PUBLISHED_ID}, ${userID}, 1, 1, 'Indexed Kit', '1.0', 'kit', 2, ` +
    `1700000000, 1700000000, 1700000000), (${PENDING_ID}, ${userID}, 2, NULL, 'Draft Tool', '0.1', 'tool', 1, 0, ` +
    '1700000100, 1700000100)');
  await site.query('INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, original_filename, size_bytes, ' +
    `status, index_status) VALUES (8101, ${PUBLISHED_ID}, ${userID}, 'archive', 'e2e/kit.zip', 'kit.zip', 200, ` +
    `'ready', 'ready'), (8102, ${PENDING_ID}, ${userID}, 'archive', 'e2e/tool.zip', 'tool.zip', 100, 'ready', 'ready')`);
  await site.query(`UPDATE vt_items SET archive_file_id = 8101 WHERE id = ${PUBLISHED_ID}`);
  await site.query('INSERT INTO vt_item_archive_entries (file_id, item_id, rel_path, is_dir, size_bytes, sort_order) ' +
    `VALUES (8101, ${PUBLISHED_ID}, 'src', 1, 0, 0), (8101, ${PUBLISHED_ID}, 'README.md', 0, 120, 1), ` +
    `(8101, ${PUBLISHED_ID}, 'src/main.c', 0, 80, 2)`);
}

describe('user centre', () => {
  test('profile, password, my items and deleting a pending item', async () => {
    const { context, page, problems } = await newWatchedPage(browser);
    try {
      await page.goto(`${site.baseURL}/register?vt_locale=en`);
      await page.fill('#reg-username', 'uc_member');
      await page.fill('#reg-email', 'uc.member@example.org');
      await page.fill('#reg-password', 'Sturdy-pass-42');
      await page.fill('#reg-password2', 'Sturdy-pass-42');
      await solveCaptcha(page);
      await Promise.all([page.waitForURL(/\/login\?ok=1$/), page.click('form[action="/register"] button[type="submit"]')]);
      const userID = Number(await scalar("SELECT id FROM vt_users WHERE username = 'uc_member'"));
      await seedItems(userID);

      // /user opens the item list once signed in.
      await signIn(page, 'uc_member', 'Sturdy-pass-42', '/user');
      assert.equal(await page.locator('.uc-nav a[aria-current="page"]').getAttribute('href'), '/user/items');
      assert.equal(await page.locator('#user-items tbody tr').count(), 2);

      // The profile: a new display name shows in the header.
      await page.locator('.uc-nav a[href="/user/profile"]').click();
      await page.fill('#p-nickname', 'Nova Member');
      await Promise.all([page.waitForURL(/\/user\/profile\?ok=1$/), page.click('#profile-form button[type="submit"]')]);
      assert.equal((await page.textContent('.user-menu .user-name')).trim(), 'Nova Member');
      assert.equal(await scalar(`SELECT nickname FROM vt_users WHERE id = ${userID}`), 'Nova Member');

      // The password: a wrong current password is refused, the right one changes it.
      await page.locator('.uc-nav a[href="/user/security"]').click();
      await page.fill('#s-old', 'not-my-password');
      await page.fill('#s-new', 'Fresh-pass-77');
      await page.fill('#s-new2', 'Fresh-pass-77');
      await Promise.all([page.waitForURL(/pwd=old$/), page.click('#password-form button[type="submit"]')]);
      assert.match(await page.textContent('#pwd-err'), /current password is wrong/);
      await page.fill('#s-old', 'Sturdy-pass-42');
      await page.fill('#s-new', 'Fresh-pass-77');
      await page.fill('#s-new2', 'Fresh-pass-77');
      await Promise.all([page.waitForURL(/pwd=ok$/), page.click('#password-form button[type="submit"]')]);
      assert.match(await page.textContent('#pwd-ok'), /password has been changed/);
      await maybeScreenshot(page, 'user-security.png');

      // Signed out, the old password no longer works and the new one does.
      await context.clearCookies();
      await page.goto(`${site.baseURL}/login?vt_locale=en`);
      await page.fill('#login-username', 'uc_member');
      await page.fill('#login-password', 'Sturdy-pass-42');
      await solveCaptcha(page);
      await Promise.all([page.waitForURL(/\/login\?err=1$/), page.click('form[action="/login"] button[type="submit"]')]);
      await signIn(page, 'uc_member', 'Fresh-pass-77', '/user/items');

      // Deleting the pending item after confirming; the published one has no delete button.
      const pendingRow = page.locator('#user-items tr', { hasText: 'Draft Tool' });
      const publishedRow = page.locator('#user-items tr', { hasText: 'Indexed Kit' });
      assert.equal(await publishedRow.locator('button.btn-danger').count(), 0);
      page.once('dialog', (dialog) => dialog.accept());
      await Promise.all([page.waitForURL(/deleted=1$/), pendingRow.locator('button.btn-danger').click()]);
      assert.match(await page.textContent('#items-deleted'), /has been deleted/);
      assert.equal(await page.locator('#user-items tbody tr').count(), 1);
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_items WHERE id = ${PENDING_ID}`), '0');
      assert.equal(await scalar('SELECT COUNT(*) FROM vt_item_files WHERE id = 8102 AND item_id IS NULL'), '1');
      await maybeScreenshot(page, 'user-items.png');

      // The owner's view of the published item lists its download.
      await Promise.all([page.waitForURL(/\/user\/item\/[A-Za-z0-9_-]{22}$/), publishedRow.locator('a', { hasText: 'View' }).click()]);
      assert.match(await page.textContent('h1'), /Indexed Kit/);
      assert.match(await page.textContent('#uc-dl-title + .plain-list'), /kit\.zip/);
      await maybeScreenshot(page, 'user-item-view.png');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('the item page shows the archive tree', async () => {
    const { context, page, problems } = await newWatchedPage(browser);
    try {
      await page.goto(`${site.baseURL}/item/${PUBLISHED_ID}?vt_locale=en`);
      await page.locator('[data-archive-tree]').click();
      const tree = page.locator('.archive-tree');
      await tree.locator('li.tree-dir').first().waitFor();
      assert.equal((await tree.locator(':scope > li.tree-dir').first().textContent()).startsWith('src'), true);
      assert.equal(await tree.locator('li.tree-dir li.tree-file').count(), 1, 'main.c sits inside src');
      assert.match(await tree.locator(':scope > li.tree-file').first().textContent(), /README\.md\s*120 B/);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('a member removes a favourite and deletes a comment', async () => {
    const fan = await signedInUser(site, { username: 'uc_fan' });
    await site.query(`INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (${fan.id}, ${PUBLISHED_ID}, 1700000500)`);
    await site.query('INSERT INTO vt_item_comments (item_id, user_id, content, status, created_at) VALUES ' +
      `(${PUBLISHED_ID}, ${fan.id}, 'Works well for me', 1, 1700000600)`);
    const { context, page, problems } = await newWatchedPage(browser);
    try {
      await context.addCookies(fan.cookies);
      await page.goto(`${site.baseURL}/user/favorites?vt_locale=en`);
      await page.locator('#user-favorites input[name="item_id"]').check();
      await Promise.all([page.waitForLoadState('load'), page.waitForEvent('framenavigated'), page.click('[data-fav-remove]')]);
      await page.locator('.empty-note').waitFor();
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ${fan.id}`), '0');

      await page.goto(`${site.baseURL}/user/comments?vt_locale=en`);
      assert.match(await page.textContent('#user-comments'), /Works well for me/);
      page.once('dialog', (dialog) => dialog.accept());
      await Promise.all([page.waitForEvent('framenavigated'), page.click('[data-comment-delete]')]);
      await page.locator('.empty-note').waitFor();
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_item_comments WHERE user_id = ${fan.id}`), '0');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  for (const path of ['/user/items', '/user/favorites', '/user/comments', '/user/profile', '/user/security']) {
    test(`${path} fits a phone in Chinese`, async () => {
      const member = await signedInUser(site, { username: `phone${path.replace(/\W/g, '_')}` });
      const { context, page, problems } = await newWatchedPage(browser, { width: 390 });
      try {
        await context.addCookies(member.cookies);
        const response = await page.goto(`${site.baseURL}${path}?vt_locale=zh-cn`);
        assert.equal(response.status(), 200);
        assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        await maybeScreenshot(page, `user${path.replace(/\//g, '-')}-390.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});
