// The home and browse pages in a real browser: both render without console errors, the filters
// and the pager navigate and combine, and switching the language keeps the chosen filters.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, startSite } from './lib/site.mjs';

requireEnv();

let site;
let browser;

// Twenty published items (even ids are e-commerce, every third one PHP, ids 1 to 4 recommended)
// and one pending item that no list may show.
function catalogueSQL() {
  const rows = [];
  const categories = [];
  for (let id = 1; id <= 20; id += 1) {
    const type = id % 2 === 0 ? 2 : 1;
    const lang = id % 3 === 0 ? 1 : 2;
    rows.push(`(${id}, 1, ${type}, ${type === 1 ? 1 : 'NULL'}, 'Item ${String(id).padStart(2, '0')}', '1.${id}', ${lang}, ` +
      `'Introduction of item ${id}.', 2, ${id <= 4 ? 1 : 0}, ${1700000000 + id * 100}, ${id * 10})`);
    if (id % 2 === 0) categories.push(`(${id}, 3)`);
  }
  rows.push("(21, 1, 1, 1, 'Pending item', '', 1, '', 1, 1, 1800000000, 0)");
  return 'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, intro, status, ' +
    `is_recommend, published_at, download_count) VALUES ${rows.join(', ')}; ` +
    `INSERT INTO vt_item_categories (item_id, category_id) VALUES ${categories.join(', ')}; ` +
    "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (2, 'Shop', 'shop'), (4, 'Shop', 'shop');";
}

before(async () => {
  site = await startSite('catalogue');
  await site.query(catalogueSQL());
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

function pathAndQuery(url) {
  const u = new URL(url);
  return u.pathname + u.search;
}

describe('home page', () => {
  for (const [locale, lang, featured] of [['en', 'en', 'Recommended'], ['zh-cn', 'zh-CN', '精选推荐']]) {
    test(`renders in ${locale} without console errors`, async () => {
      const { context, page, response, problems } = await open(`/?vt_locale=${locale}`);
      try {
        assert.equal(response.status(), 200);
        assert.equal(await page.getAttribute('html', 'lang'), lang);
        assert.equal((await page.textContent('#home-featured')).trim(), featured);
        const featuredTitles = await page.locator('.featured-card .item-title a').allTextContents();
        assert.deepEqual(featuredTitles, ['Item 04', 'Item 03', 'Item 02', 'Item 01']);
        const latest = await page.locator('section[aria-labelledby="home-latest"] .item-title a').allTextContents();
        assert.deepEqual(latest, ['Item 20', 'Item 19', 'Item 18', 'Item 17', 'Item 16', 'Item 15']);
        assert.equal(await page.locator('text=Pending item').count(), 0);
        assert.match(await page.getAttribute('link[rel="canonical"]', 'href'), /^http:\/\/127\.0\.0\.1:\d+\/$/);
        const ld = JSON.parse(await page.textContent('script[type="application/ld+json"]'));
        assert.equal(ld['@type'], 'WebSite');
        assert.match(ld.potentialAction.target, /\/source\?q=\{search_term_string\}$/);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        await maybeScreenshot(page, `home-${locale}.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test('the search box leads to the browse list', async () => {
    const { context, page, problems } = await open('/?vt_locale=en');
    try {
      await page.fill('#home-search-q', 'Item 1');
      await Promise.all([page.waitForURL(/\/source\?q=Item\+1$/), page.press('#home-search-q', 'Enter')]);
      assert.equal(await page.inputValue('#browse-q'), 'Item 1');
      assert.equal(await page.locator('.browse-grid .item-card').count(), 8);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('browse page', () => {
  for (const width of [390, 1280]) {
    test(`renders at ${width}px without console errors`, async () => {
      const { context, page, response, problems } = await open('/source?vt_locale=en', { width });
      try {
        assert.equal(response.status(), 200);
        assert.equal(await page.locator('.browse-grid .item-card').count(), 8);
        assert.equal((await page.textContent('.browse-count')).trim(), '20 resources');
        assert.equal(await page.getAttribute('.browse-tab[aria-current="page"]', 'href'), '/source?tab=latest');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        await maybeScreenshot(page, `browse-${width}.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test('filters combine and the pager keeps them', async () => {
    const { context, page, problems } = await open('/source?vt_locale=en');
    try {
      await Promise.all([page.waitForURL(/type=2/), page.click('.filter-option[data-type="2"]')]);
      assert.equal(pathAndQuery(page.url()), '/source?type=2');
      assert.equal((await page.textContent('.browse-count')).trim(), '10 resources');

      await Promise.all([page.waitForURL(/category=/), page.click('.filter-option[data-slug="ecommerce"]')]);
      assert.equal(pathAndQuery(page.url()), '/source?category=ecommerce&type=2');
      assert.equal(await page.getAttribute('.filter-option[data-slug="ecommerce"]', 'aria-current'), 'true');
      assert.equal((await page.textContent('.browse-count')).trim(), '10 resources');
      assert.match(await page.title(), /^E-commerce|^电子商务/);

      await Promise.all([page.waitForURL(/page=2/), page.click('.pager-next')]);
      assert.equal(pathAndQuery(page.url()), '/source?category=ecommerce&page=2&type=2');
      assert.equal((await page.textContent('.pager-link[aria-current="page"]')).trim(), '2');
      assert.deepEqual(await page.locator('.browse-grid .item-title a').allTextContents(), ['Item 04', 'Item 02']);

      await Promise.all([page.waitForURL(/\/source\?category=ecommerce&type=2$/), page.click('.pager-pages a:text-is("1")')]);
      await Promise.all([page.waitForURL(/tab=recommend/), page.click('.browse-tab[href*="recommend"]')]);
      assert.equal(pathAndQuery(page.url()), '/source?category=ecommerce&tab=recommend&type=2');
      assert.deepEqual(await page.locator('.browse-grid .item-title a').allTextContents(), ['Item 04', 'Item 02']);

      await Promise.all([page.waitForURL(/\/source$/), page.click('.browse-reset')]);
      assert.equal((await page.textContent('.browse-count')).trim(), '20 resources');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('a tag link filters and can be cleared', async () => {
    const { context, page, problems } = await open('/source?vt_locale=en&type=2');
    try {
      await Promise.all([page.waitForURL(/tag=shop/), page.click('.tag-cloud a[href="/source?tag=shop"]')]);
      assert.deepEqual(await page.locator('.browse-grid .item-title a').allTextContents(), ['Item 04', 'Item 02']);
      assert.equal(await page.getAttribute('.tag-cloud a[href="/source?tag=shop"]', 'aria-current'), 'true');
      await Promise.all([page.waitForURL(/\/source$/), page.click('.chip-active')]);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('switching the language keeps the filters', async () => {
    const { context, page, problems } = await open('/source?vt_locale=en');
    try {
      await page.goto(`${site.baseURL}/source?category=ecommerce&type=2&page=2&q=Item`);
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      await page.click('.lang-menu summary');
      const reloaded = page.waitForEvent('load');
      await page.click('.lang-menu [data-locale="zh-cn"]');
      await reloaded;
      assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
      assert.equal(pathAndQuery(page.url()), '/source?category=ecommerce&type=2&page=2&q=Item');
      assert.equal(await page.inputValue('#browse-q'), 'Item');
      assert.equal(await page.getAttribute('.filter-option[data-slug="ecommerce"]', 'aria-current'), 'true');
      assert.equal((await page.textContent('.browse-count')).trim(), '共 10 个资源');
      assert.equal((await page.textContent('.pager-link[aria-current="page"]')).trim(), '2');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('old and short addresses redirect', async () => {
    for (const [path, location] of [
      ['/soft?type=1', '/source?type=1'],
      ['/source?cat=ecommerce', '/source?category=ecommerce'],
      ['/category/ECOMMERCE?page=2', '/source?category=ecommerce&page=2'],
      ['/lang/PHP', '/source?lang=php'],
    ]) {
      const res = await fetch(site.baseURL + path, { redirect: 'manual' });
      assert.equal(res.status, 301, path);
      assert.equal(res.headers.get('location'), location, path);
    }
    assert.equal((await fetch(`${site.baseURL}/category/nosuch`, { redirect: 'manual' })).status, 404);
  });
});
