// The tag hub page, the header's search suggestions, the QR code image and the published tag
// counts, against a real server and in a real browser.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, startSite } from './lib/site.mjs';

requireEnv();

let site;
let browser;

// Three published items and one published article under the tag "Laravel"; a pending item
// carries the tag too and one more published item carries none, and neither may show on the hub.
// Items are tagged both through the tag registry (the hub) and the legacy tag rows (the counts).
const seedSQL = [
  'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, intro, status, ' +
    'is_recommend, published_at, download_count) VALUES ' +
    "(1, 1, 1, 1, 'Laravel Starter', '1.0', 1, 'A starter kit.', 2, 0, 1700000100, 5), " +
    "(2, 1, 1, 1, 'Queue Monitor', '2.1', 1, 'Watches the queues.', 2, 0, 1700000200, 3), " +
    "(3, 1, 1, 1, 'Admin Panel Kit', '0.9', 1, 'An admin panel.', 2, 0, 1700000300, 0), " +
    "(4, 1, 1, 1, 'Laravel Draft', '', 1, 'Not reviewed yet.', 1, 0, 1700000400, 0), " +
    "(5, 1, 1, 1, 'Untagged Tool', '', 1, 'No tags here.', 2, 0, 1700000500, 0);",
  "INSERT INTO vt_articles (id, user_id, title, summary, status, published_at, created_at) VALUES " +
    "(1, 1, 'Routing in depth', 'How routes are matched.', 2, 1700000250, 1700000250), " +
    "(2, 1, 'Unpublished notes', 'Still a draft.', 0, 1700000600, 1700000600);",
  "INSERT INTO vt_tags (id, name, tag_key, status, item_count, article_count) VALUES (1, 'Laravel', 'laravel', 1, 3, 1);",
  "INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (1, 1, 'Laravel'), (2, 1, 'Laravel'), " +
    "(3, 1, 'Laravel'), (4, 1, 'Laravel');",
  'INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (1, 1), (2, 1);',
  "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (1, 'Laravel', 'laravel'), (2, 'Laravel', 'laravel'), " +
    "(3, 'Laravel', 'laravel'), (4, 'Laravel', 'laravel');",
].join(' ');

before(async () => {
  site = await startSite('taghub');
  await site.query(seedSQL);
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

const cardTitles = (page) => page.locator('.card-grid .item-title a').allTextContents();

describe('tag hub page', () => {
  for (const width of [390, 1280]) {
    test(`lists the tag's published items and articles at ${width}px without console errors`, async () => {
      const { context, page, response, problems } = await open('/tag/laravel?vt_locale=en', { width });
      try {
        assert.equal(response.status(), 200);
        assert.equal((await page.textContent('h1')).trim(), '#Laravel');
        assert.match(await page.title(), /^Laravel - Tag/);
        assert.equal((await page.textContent('.tag-hub-summary')).trim(), 'Resources: 3 · Articles: 1');
        assert.deepEqual(await cardTitles(page), ['Admin Panel Kit', 'Routing in depth', 'Queue Monitor', 'Laravel Starter']);
        assert.equal(await page.locator('.card-grid .article-card').count(), 1);
        assert.equal(await page.locator('.card-grid a[href="/tag/laravel"]').count(), 4);
        assert.deepEqual(await page.locator('.browse-tab').allTextContents(), ['All', 'Resources (3)', 'Articles (1)']);
        assert.equal(await page.getAttribute('.browse-tab[aria-current="page"]', 'href'), '/tag/laravel');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        await maybeScreenshot(page, `tag-hub-${width}.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test('the kind tabs narrow the list', async () => {
    const { context, page, problems } = await open('/tag/laravel?vt_locale=en');
    try {
      await Promise.all([page.waitForURL(/ctype=item$/), page.click('.browse-tab[href$="ctype=item"]')]);
      assert.deepEqual(await cardTitles(page), ['Admin Panel Kit', 'Queue Monitor', 'Laravel Starter']);
      await Promise.all([page.waitForURL(/ctype=article$/), page.click('.browse-tab[href$="ctype=article"]')]);
      assert.deepEqual(await cardTitles(page), ['Routing in depth']);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('the tag key is matched case-insensitively and unknown tags are not found', async () => {
    assert.equal((await fetch(`${site.baseURL}/tag/LARAVEL`)).status, 200);
    assert.equal((await fetch(`${site.baseURL}/tag/no-such-tag`)).status, 404);
  });
});

describe('header search suggestions', () => {
  test('typing lists matching published content', async () => {
    const { context, page, problems } = await open('/tag/laravel?vt_locale=en');
    try {
      await page.click('#nav-search-q');
      // Under load the debounce can fire on a prefix first: wait for the whole word's answer.
      const replied = page.waitForResponse((res) => {
        const url = new URL(res.url());
        return url.pathname === '/api/search/items' && url.searchParams.get('q') === 'Laravel';
      });
      await page.keyboard.type('Laravel');
      assert.equal((await replied).status(), 200);
      const list = page.locator('#nav-search-q-suggest');
      await list.waitFor({ state: 'visible' });
      assert.equal(await page.getAttribute('#nav-search-q', 'aria-expanded'), 'true');
      assert.deepEqual(await list.locator('li[role="option"] .ss-title').allTextContents(), ['Laravel Starter']);
      assert.match(await list.locator('li[role="option"] a').first().getAttribute('href'), /^\/soft\/./);

      await page.keyboard.press('Escape');
      await list.waitFor({ state: 'hidden' });
      await page.fill('#nav-search-q', 'zzz-nothing');
      await list.waitFor({ state: 'visible' });
      assert.equal(await list.locator('li[role="option"]').count(), 0);
      assert.equal((await list.locator('.ss-empty').textContent()).trim(),
        'No matches yet. Press Enter to search everything.');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('public API', () => {
  test('the QR code endpoint answers a PNG image', async () => {
    const res = await fetch(`${site.baseURL}/api/qrcode?data=hello`);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/png');
    const body = Buffer.from(await res.arrayBuffer());
    assert.deepEqual([...body.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal((await fetch(`${site.baseURL}/api/qrcode`)).status, 400);
  });

  test('published counts count only published items per tag', async () => {
    const res = await fetch(`${site.baseURL}/api/tags/published-counts?tags=${encodeURIComponent('Laravel, Nothing')}`);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /^application\/json/);
    assert.deepEqual(await res.json(), {
      success: true,
      data: { items: [{ key: 'laravel', label: 'Laravel', count: 3 }, { key: 'nothing', label: 'Nothing', count: 0 }] },
    });
  });
});
