// The footer's information pages in both languages, and an administrator who edits the about
// page and adds a page of the site's own, which a visitor then reaches from the footer.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  assertNoOverflow, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite,
} from './lib/site.mjs';

requireEnv();

let site;
let browser;

before(async () => {
  site = await startSite('site_pages');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

const footerPages = {
  en: { help: 'Help', terms: 'Terms of use', privacy: 'Privacy policy', contact: 'Contact', about: 'About' },
  'zh-cn': { help: '帮助', terms: '用户协议', privacy: '隐私政策', contact: '联系我们', about: '关于我们' },
};

describe('built-in pages', () => {
  for (const [locale, titles] of Object.entries(footerPages)) {
    for (const width of [390, 1280]) {
      test(`every footer link leads to its page in ${locale} at ${width}px`, async () => {
        const { context, page, problems } = await newWatchedPage(browser, { width });
        try {
          await page.goto(`${site.baseURL}/help?vt_locale=${locale}`);
          for (const [stem, title] of Object.entries(titles)) {
            const [response] = await Promise.all([
              page.waitForNavigation(),
              page.click(`.site-footer a[href="/${stem}"]`),
            ]);
            assert.equal(response.status(), 200, stem);
            assert.equal(new URL(page.url()).pathname, `/${stem}`);
            assert.equal((await page.textContent('main h1')).trim(), title);
            assert.ok((await page.locator('main .prose h2').count()) > 0, `${stem} has its body`);
            assert.match(await page.title(), new RegExp(`^${title} - `));
            await assertNoOverflow(page);
            await maybeScreenshot(page, `site-page-${stem}-${locale}-${width}.png`);
          }
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }
  }

  test('search engines get robots.txt and a sitemap of the pages', async () => {
    const robots = await fetch(`${site.baseURL}/robots.txt`);
    assert.equal(robots.status, 200);
    assert.equal(robots.headers.get('cache-control'), 'public, max-age=3600');
    // Shared caches keep both for an hour: no visitor's cookie may ride along.
    assert.equal(robots.headers.get('set-cookie'), null);
    assert.match(await robots.text(), /Disallow: \/admin\n[\s\S]*Sitemap: http:\/\/127\.0\.0\.1:\d+\/sitemap\.xml\n$/);
    const sitemap = await fetch(`${site.baseURL}/sitemap.xml`);
    assert.equal(sitemap.headers.get('content-type'), 'application/xml; charset=utf-8');
    assert.equal(sitemap.headers.get('set-cookie'), null);
    assert.match((await fetch(`${site.baseURL}/about`)).headers.get('set-cookie'), /^vt_locale=/);
    const locs = [...(await sitemap.text()).matchAll(/<loc>([^<]*)<\/loc>/g)].map((m) => new URL(m[1]).pathname);
    assert.deepEqual(locs.slice(4), ['/help', '/terms', '/privacy', '/contact', '/about']);
  });
});

describe('administration', () => {
  test('the administrator edits about and adds a page that visitors reach from the footer', async () => {
    const admin = await signedInUser(site, { username: 'e2e_pages_admin', role: 1 });
    const { context, page, problems } = await newWatchedPage(browser, { width: 1280 });
    try {
      await context.addCookies(admin.cookies);
      await page.goto(`${site.baseURL}/admin/site-pages?page=about&content_lang=en&vt_locale=en`);
      assert.equal((await page.textContent('.admin-nav-link.is-active')).trim(), 'Site pages');
      assert.equal(await page.inputValue('input[name="field_page_title"]'), 'About');
      assert.equal((await page.textContent('.sp-lang[aria-current="true"]')).trim(), 'English');
      assert.equal((await page.textContent('.sp-lang[hreflang="zh-cn"]')).trim(), '简体中文');
      await page.fill('input[name="field_page_title"]', 'About this community');
      await page.fill('textarea[name="field_page_body"]', '<h2>Who we are</h2><p>Friendly people.</p><script>alert(1)</script>');
      await Promise.all([page.waitForNavigation(), page.click('[data-sp-page-form] button[type="submit"]')]);
      assert.match(page.url(), /page=about&content_lang=en&saved=1$/);
      assert.equal((await page.textContent('.admin-flash')).trim(), 'The page was saved.');
      assert.equal(await page.inputValue('textarea[name="field_page_body"]'), '<h2>Who we are</h2><p>Friendly people.</p>');

      await page.fill('input[name="custom_stem"]', 'faq');
      await page.fill('input[name="custom_label"]', 'Questions');
      await Promise.all([page.waitForNavigation(), page.click('.sp-create button[type="submit"]')]);
      assert.match(page.url(), /page=faq&content_lang=en&custom_created=1#sd-sitepages-public$/);
      assert.equal((await page.textContent('.admin-flash')).trim(), 'The page was added.');
      await page.fill('textarea[name="field_page_body"]', '<p>Ask us anything.</p>');
      await Promise.all([page.waitForNavigation(), page.click('[data-sp-page-form] button[type="submit"]')]);
      await maybeScreenshot(page, 'admin-site-pages.png');

      await page.setViewportSize({ width: 390, height: 800 });
      await assertNoOverflow(page);
      await page.goto(`${site.baseURL}/admin/product-agreement`);
      assert.equal(await page.locator('.admin-flash').count(), 0, 'the agreement file is read');
      assert.ok((await page.locator('.product-agreement h1, .product-agreement h2, .product-agreement pre').count()) > 0);
      await assertNoOverflow(page);
      await maybeScreenshot(page, 'admin-product-agreement.png');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }

    const visitor = await newWatchedPage(browser, { width: 390 });
    try {
      await visitor.page.goto(`${site.baseURL}/help?vt_locale=en`);
      await Promise.all([visitor.page.waitForNavigation(), visitor.page.click('.site-footer a[href="/about"]')]);
      assert.equal((await visitor.page.textContent('main h1')).trim(), 'About this community');
      assert.equal((await visitor.page.textContent('main .prose p')).trim(), 'Friendly people.');
      assert.equal(await visitor.page.locator('main script').count(), 0);
      await Promise.all([visitor.page.waitForNavigation(), visitor.page.click('.site-footer a[href="/faq"]')]);
      assert.equal((await visitor.page.textContent('main h1')).trim(), 'Questions');
      assert.equal((await visitor.page.textContent('main .prose')).trim(), 'Ask us anything.');
      await visitor.page.goto(`${site.baseURL}/about?vt_locale=zh-cn`);
      assert.equal((await visitor.page.textContent('main h1')).trim(), '关于我们', 'the other language keeps its text');
      assert.deepEqual(visitor.problems, []);
    } finally {
      await visitor.context.close();
    }
    const sitemap = await (await fetch(`${site.baseURL}/sitemap.xml`)).text();
    assert.match(sitemap, /<loc>http:\/\/127\.0\.0\.1:\d+\/faq<\/loc><\/url>\n<\/urlset>\n$/);
  });
});
