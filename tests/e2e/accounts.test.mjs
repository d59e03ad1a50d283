// Local accounts through a real browser: register, sign in, the user menu, sign out and sign in
// again, in both languages' forms as the site serves them; a sign-out the database did not take.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { solveCaptcha } from './lib/captcha.mjs';
import { launchBrowser, maybeScreenshot, newWatchedPage, openAs, signedInUser, startSite } from './lib/site.mjs';

let site;
let browser;

before(async () => {
  site = await startSite('accounts');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function signIn(page, username, password) {
  await page.fill('#login-username', username);
  await page.fill('#login-password', password);
  await solveCaptcha(page);
  await Promise.all([page.waitForURL((url) => url.pathname === '/'), page.click('form[action="/login"] button[type="submit"]')]);
}

describe('local accounts', () => {
  test('register, sign in, see the user menu, sign out and sign in again', async () => {
    const { context, page, problems } = await newWatchedPage(browser);
    try {
      await page.goto(`${site.baseURL}/register?vt_locale=en`);
      assert.equal((await page.textContent('h1')).trim(), 'Create an account');
      await page.fill('#reg-username', 'e2e_member');
      await page.fill('#reg-email', 'E2E.Member@Example.org');
      await page.fill('#reg-password', 'Sturdy-pass-42');
      await page.fill('#reg-password2', 'Sturdy-pass-42');
      await solveCaptcha(page);
      await maybeScreenshot(page, 'register-en.png');
      await Promise.all([page.waitForURL(/\/login\?ok=1$/), page.click('form[action="/register"] button[type="submit"]')]);
      assert.match(await page.textContent('.flash-ok'), /account has been created/);
      const stored = (await site.query("SELECT email, role, status FROM vt_users WHERE username = 'e2e_member'")).trim();
      assert.equal(stored, 'e2e.member@example.org\t0\t1');

      // Signing in from the login page with a return path to the home page.
      await page.goto(`${site.baseURL}/login?redirect=%2F`);
      await signIn(page, 'e2e_member', 'Sturdy-pass-42');
      const menu = page.locator('details.user-menu');
      await menu.locator('summary').click();
      assert.equal((await menu.locator('.user-name').textContent()).trim().startsWith('User'), true,
        'a new account shows its default display name');
      assert.equal(await page.locator('.auth-links').count(), 0);
      await maybeScreenshot(page, 'signed-in-menu.png');

      // Signing out through the menu and its confirmation.
      await menu.locator('form[action="/logout"] button[data-logout-confirm]').click();
      await Promise.all([page.waitForURL(`${site.baseURL}/`),
        page.locator('#logout-dialog form[action="/logout"] button').click()]);
      assert.equal(await page.locator('details.user-menu').count(), 0);
      assert.equal(await page.locator('.auth-links a[href="/login"]').count(), 1);
      const cookies = (await context.cookies()).map((c) => c.name);
      assert.ok(!cookies.includes('vt_token'), 'the session cookie is gone');

      // A wrong password is refused; the right one, by e-mail address, works.
      await page.goto(`${site.baseURL}/login?redirect=%2F`);
      await page.fill('#login-username', 'e2e_member');
      await page.fill('#login-password', 'wrong-password');
      await solveCaptcha(page);
      await Promise.all([page.waitForURL(/\/login\?err=1$/), page.click('form[action="/login"] button[type="submit"]')]);
      assert.match(await page.textContent('.flash-error'), /Wrong user name or password/);
      await page.goto(`${site.baseURL}/login?redirect=%2F`);
      await signIn(page, 'e2e.member@example.org', 'Sturdy-pass-42');
      assert.equal(await page.locator('details.user-menu').count(), 1);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  // The accounts table refuses writes as a read-only server does (error 1290), so the sign-out
  // cannot be recorded: the page says so, the member stays signed in, and signs out once it can.
  const readOnlyUsers = 'CREATE TRIGGER e2e_users_read_only BEFORE UPDATE ON vt_users FOR EACH ROW ' +
    "SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1290, MESSAGE_TEXT = 'running with the --read-only option'";
  const notDone = {
    en: { heading: 'Log-out did not complete: you are still logged in', why: /takes no changes right now/,
      confirm: 'Log out?' },
    'zh-cn': { heading: '退出登录未完成，您仍处于登录状态', why: /数据库当前只读/, confirm: '确定退出登录？' },
  };
  for (const [locale, words] of Object.entries(notDone)) {
    test(`a sign-out the database did not take says so and can be tried again (${locale})`, async () => {
      const user = await signedInUser(site, { username: `e2e_stays_${locale.replace('-', '_')}` });
      const { context, page, problems } = await openAs(browser, site, '/', { user, locale });
      try {
        const menu = page.locator('details.user-menu');
        await menu.locator('summary').click();
        await menu.locator('form[action="/logout"] button[data-logout-confirm]').click();
        await site.query(readOnlyUsers);
        let answer;
        try {
          [answer] = await Promise.all([page.waitForResponse((r) => new URL(r.url()).pathname === '/logout'),
            page.locator('#logout-dialog form[action="/logout"] button').click()]);
        } finally {
          await site.query('DROP TRIGGER IF EXISTS e2e_users_read_only');
        }
        assert.equal(answer.status(), 503, 'the sign-out was answered as done');
        await page.waitForURL(`${site.baseURL}/logout`);
        assert.equal(Number(answer.headers()['retry-after']), 30);
        assert.equal((await page.textContent('h1')).trim(), words.heading);
        assert.match(await page.textContent('.error-text'), words.why);
        await maybeScreenshot(page, `logout-not-done-${locale}.png`);
        const token = user.cookies.find((c) => c.name === 'vt_token').value;
        assert.ok((await context.cookies()).some((c) => c.name === 'vt_token' && c.value === token),
          'the cookies of the live session were kept');

        // Trying again: the retry leads to the sign-out page, whose button now signs out.
        await Promise.all([page.waitForURL(/\/logout$/), page.click('.error-actions a')]);
        assert.equal((await page.textContent('h1')).trim(), words.confirm);
        await Promise.all([page.waitForURL(`${site.baseURL}/`), page.click('#main form[action="/logout"] button[type="submit"]')]);
        assert.equal(await page.locator('details.user-menu').count(), 0);
        assert.ok(!(await context.cookies()).some((c) => c.name === 'vt_token'), 'the session cookie is gone');
        const stored = (await site.query(`SELECT COALESCE(login_token, 'none') FROM vt_users WHERE id = ${user.id}`)).trim();
        assert.equal(stored, 'none');
        assert.deepEqual(problems.filter((p) => !/status of 503/.test(p)), []);
      } finally {
        await context.close();
      }
    });
  }

  for (const width of [390, 1280]) {
    test(`the sign-in page fits ${width}px in Chinese`, async () => {
      const { context, page, problems } = await newWatchedPage(browser, { width });
      try {
        await page.goto(`${site.baseURL}/login?vt_locale=zh-cn`);
        assert.equal((await page.textContent('h1')).trim(), '登录');
        await page.locator('[data-captcha-image]').waitFor({ state: 'visible' });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        await maybeScreenshot(page, `login-zh-${width}.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});
