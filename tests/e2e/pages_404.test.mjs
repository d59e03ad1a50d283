// The site's shared page chrome seen through a real browser on the not-found page: both
// languages, the language switch, the vt_locale redirect and a signed-in visitor.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { until } from './lib/process.mjs';
import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite } from './lib/site.mjs';

requireEnv();

let site;
let browser;

before(async () => {
  // Compliance on, so that the footer's privacy-rights links and the cookie banner show.
  site = await startSite('pages', { files: { 'cache/compliance_settings.json': '{"enabled": true}\n' } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function open(path, options = {}) {
  const watched = await newWatchedPage(browser, options);
  const response = await watched.page.goto(site.baseURL + path);
  return { ...watched, response };
}

const texts = {
  en: { lang: 'en', heading: "We can't find that page", title: /^Page not found - /, login: 'Log in' },
  'zh-cn': { lang: 'zh-CN', heading: '找不到这个页面', title: /^页面未找到 - /, login: '登录' },
};

describe('not-found page', () => {
  for (const [locale, want] of Object.entries(texts)) {
    for (const width of [390, 1280]) {
      test(`renders in ${locale} at ${width}px without console errors`, async () => {
        const { context, page, response, problems } = await open(`/no/such/page?vt_locale=${locale}`, { width });
        try {
          assert.equal(response.status(), 404);
          assert.equal(new URL(page.url()).search, '', 'the one-off locale parameter is dropped');
          assert.equal(await page.getAttribute('html', 'lang'), want.lang);
          assert.match(await page.title(), want.title);
          assert.equal((await page.textContent('h1')).trim(), want.heading);
          assert.equal((await page.textContent('.error-path')).trim(), '/no/such/page');
          assert.equal(await page.getAttribute('.error-actions a.btn-primary', 'href'), '/');
          assert.equal(await page.locator('.auth-links a[href="/login"]').textContent(), want.login);
          assert.equal(await page.locator('a[href^="/admin"], a[href="/user/submit"]').count(), 0);
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
          assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
          const stylesApplied = await page.evaluate(() => getComputedStyle(document.querySelector('.site-header')).position);
          // The header stays on screen from tablets up; on phones it scrolls away.
          assert.equal(stylesApplied, width < 900 ? 'static' : 'sticky', 'the stylesheet loaded');
          await maybeScreenshot(page, `404-${locale}-${width}.png`);
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }
  }

  test('fits a 360px screen', async () => {
    const { context, page, problems } = await open('/missing?vt_locale=zh-cn', { width: 360, height: 740 });
    try {
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
      // The page's own search box is on screen; the header's opens from its button.
      assert.ok(await page.locator('#error-search-q').isVisible());
      await page.click('[data-search-toggle]');
      assert.ok(await page.locator('#nav-search-q').isVisible());
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('paths under /admin offer the way back to the back office', async () => {
    const { context, page, response } = await open('/admin-nothing-here?vt_locale=en');
    try {
      assert.equal(response.status(), 404);
      assert.equal(await page.locator('.error-actions a[href="/admin"]').textContent(), 'Back to admin');
    } finally {
      await context.close();
    }
  });
});

describe('language', () => {
  test('the switcher changes the page language and sets the cookie', async () => {
    const { context, page, problems } = await open('/somewhere?vt_locale=en');
    try {
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      await page.click('.lang-menu summary');
      const [reply] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/api/locale/switch')),
        page.waitForEvent('load'),
        page.click('.lang-menu [data-locale="zh-cn"]'),
      ]);
      assert.equal(reply.request().method(), 'POST');
      assert.equal(reply.status(), 200);
      assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
      assert.equal((await page.textContent('h1')).trim(), texts['zh-cn'].heading);
      const cookie = (await context.cookies(site.baseURL)).find((c) => c.name === 'vt_locale');
      assert.equal(cookie?.value, 'zh-cn');
      assert.equal(cookie.sameSite, 'Lax');
      assert.equal(await page.getAttribute('.lang-menu [aria-current="true"]', 'data-locale'), 'zh-cn');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('?vt_locale= redirects to the same address without it', async () => {
    const res = await fetch(`${site.baseURL}/some/page?q=a&vt_locale=en&b=2`, { redirect: 'manual' });
    assert.equal(res.status, 302);
    assert.equal(res.headers.get('location'), '/some/page?b=2&q=a');
    assert.equal(res.headers.get('cache-control'), 'no-store');
    assert.match(res.headers.get('set-cookie') ?? '', /vt_locale=en/);

    const { context, page } = await open('/some/page?vt_locale=zh-cn&b=2');
    try {
      assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/some/page?b=2');
      assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
    } finally {
      await context.close();
    }
  });
});

describe('signed-in visitor', () => {
  test('a member sees their name, avatar and account menu', async () => {
    const user = await signedInUser(site, { username: 'e2e_member', nickname: 'alice' });
    const watched = await newWatchedPage(browser);
    const { context, page, problems } = watched;
    try {
      await context.addCookies(user.cookies);
      await page.goto(`${site.baseURL}/lost?vt_locale=en`);
      assert.equal((await page.textContent('.user-menu .user-name')).trim(), 'alice');
      assert.equal((await page.textContent('.user-menu .avatar')).trim(), 'A');
      assert.equal(await page.locator('.auth-links').count(), 0, 'no login links for a signed-in user');
      await page.click('.user-menu summary');
      assert.ok(await page.locator('.user-menu a[href="/user"]').isVisible());
      assert.equal(await page.locator('.user-menu a[href="/admin"]').count(), 0);
      await page.click('.user-menu [data-logout-confirm]');
      assert.ok(await page.locator('#logout-dialog').isVisible(), 'logging out asks first');
      await page.click('#logout-dialog [data-dialog-close]');
      assert.equal(await page.locator('#logout-dialog').isVisible(), false);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("a member's refusal at /admin speaks the language of the rest of their visit", async () => {
    const user = await signedInUser(site, { username: 'e2e_member_zh', nickname: 'bo' });
    const { context, page, problems } = await newWatchedPage(browser);
    try {
      await context.addCookies(user.cookies);
      await page.goto(`${site.baseURL}/?vt_locale=zh-cn`);
      const response = await page.goto(`${site.baseURL}/admin`);
      assert.equal(response.status(), 403);
      assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
      assert.equal((await page.textContent('h1')).trim(), '无权访问后台');
      assert.equal((await page.textContent('.main-nav .nav-link[href="/"]')).trim(), '首页');
      assert.match(await page.title(), /^无权访问 - /);

      // Switching the language there changes it for the member's pages, this one included.
      await page.click('.lang-menu summary');
      await Promise.all([page.waitForEvent('load'), page.click('.lang-menu [data-locale="en"]')]);
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      assert.equal((await page.textContent('h1')).trim(), 'This area is for administrators');
      assert.deepEqual(problems.filter((p) => !/status of 403 .*\/admin\)$/.test(p)), []);
    } finally {
      await context.close();
    }
  });

  test('an administrator gets the admin link', async () => {
    const user = await signedInUser(site, { username: 'e2e_admin', role: 1 });
    const { context, page } = await newWatchedPage(browser);
    try {
      await context.addCookies(user.cookies);
      await page.goto(`${site.baseURL}/lost?vt_locale=zh-cn`);
      assert.equal((await page.textContent('.user-menu .user-name')).trim(), 'e2e_admin');
      await page.click('.user-menu summary');
      assert.equal((await page.textContent('.user-menu a[href="/admin/audit"]')).trim(), '管理后台');
      assert.equal((await page.textContent('.site-header a.header-admin')).trim(), '后台');
      assert.equal((await page.textContent('.site-header a.header-submit')).trim(), '发布');
    } finally {
      await context.close();
    }
  });
});

describe('cookie banner', () => {
  test('shows until the visitor chooses, then stays away', async () => {
    const { context, page, problems } = await open('/gone?vt_locale=en', { width: 390 });
    try {
      const banner = page.locator('#cookie-banner');
      assert.ok(await banner.isVisible());
      assert.equal((await banner.locator('h2').textContent()).trim(), 'Cookies & privacy');
      assert.equal(await page.locator('.site-footer a[href="/privacy#data-rights"]').count(), 1);
      assert.equal(await page.locator('.site-footer a[href="/privacy#ccpa"]').count(), 1);
      await banner.locator('[data-consent="necessary"]').click();
      assert.equal(await banner.isVisible(), false);
      // The page's cookie reaches the browser's store a moment after the script wrote it.
      const consent = async () => (await context.cookies(site.baseURL)).find((c) => c.name === 'vt_cookie_consent');
      await until('the consent cookie', async () => (await consent()) !== undefined).catch(() => {});
      assert.equal((await consent())?.value, 'necessary');
      await page.reload();
      assert.equal(await page.locator('#cookie-banner').isVisible(), false);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
