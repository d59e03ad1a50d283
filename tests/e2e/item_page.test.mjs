// The public item page in a real browser: a seeded item renders without console errors, the
// vote and favourite buttons update the page and the database, and the download button reaches
// the stored object through the site's redirect.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, maybeScreenshot, openAs, requireEnv, signedInUser, skipWithout, sqlString, startSite } from './lib/site.mjs';

requireEnv();

const ITEM_ID = 7001;
const OBJECT_KEY = `e2e/item-${Date.now()}/pkg.zip`;
const OBJECT_BODY = 'vantrel item download\n';
const s3 = {
  endpoint: process.env.VANTREL_TEST_S3_ENDPOINT,
  bucket: process.env.VANTREL_TEST_S3_BUCKET,
  accessKey: process.env.VANTREL_TEST_S3_ACCESS_KEY,
  secretKey: process.env.VANTREL_TEST_S3_SECRET_KEY,
};
const haveStore = Boolean(s3.endpoint && s3.bucket && s3.accessKey && s3.secretKey);

let site;
let browser;
let owner;

before(async () => {
  // The store's settings come from the site settings, which win over the (absent) r2 section.
  const storeSettings = haveStore ? { r2_endpoint: s3.endpoint, r2_bucket: s3.bucket, r2_access_key: s3.accessKey,
    r2_secret_key: s3.secretKey } : {};
  site = await startSite('item_page', { settings: storeSettings });
  browser = await launchBrowser();
  owner = await signedInUser(site, { username: 'maker', nickname: 'Maker' });
  await site.query(
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, detail_html, release_log, ' +
    'license_type, ui_lang, status, published_at, created_at, updated_at) VALUES ' +
    `(${ITEM_ID}, ${owner.id}, 1, 1, 'Seeded Toolkit', '2.1', '**Fast** toolkit for tests', ` +
    `'## Features\n\n- one\n- two', 'First release', 4, 2, 2, 1700000000, 1700000000, 1700000000)`);
  await site.query(
    'INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, original_filename, size_bytes, status, ' +
    `index_status) VALUES (7101, ${ITEM_ID}, ${owner.id}, 'archive', ${sqlString(OBJECT_KEY)}, '', ` +
    `${OBJECT_BODY.length}, 'ready', 'ready')`);
  await site.query('INSERT INTO vt_item_download_rows (item_id, sort_order, file_id, mirror_url, button_label) ' +
    `VALUES (${ITEM_ID}, 0, 7101, NULL, 'Get the toolkit')`);
  if (haveStore) {
    const put = await fetch(`${s3.endpoint}/${s3.bucket}/${OBJECT_KEY}`, {
      method: 'PUT', body: OBJECT_BODY, headers: { 'Content-Type': 'application/zip' },
    });
    assert.ok(put.ok, `upload to the test store: ${put.status}`);
  }
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

function open(path, options) {
  return openAs(browser, site, path, options);
}

async function scalar(sql) {
  return (await site.query(sql)).trim();
}

describe('item page', () => {
  for (const width of [390, 1280]) {
    test(`renders the seeded item at ${width}px without console errors`, async () => {
      const { context, page, response, problems } = await open(`/item/${ITEM_ID}`, { width });
      try {
        assert.equal(response.status(), 200);
        assert.match(await page.textContent('h1.item-heading'), /Seeded Toolkit/);
        assert.equal(await page.textContent('.item-intro-body strong'), 'Fast');
        assert.equal(await page.locator('.item-detail-body li').count(), 2);
        assert.equal((await page.textContent('.item-author')).trim(), 'Maker');
        assert.equal((await page.textContent('a.download-link')).trim(), 'Get the toolkit');
        assert.match(await page.getAttribute('link[rel="canonical"]', 'href'), /\/soft\/[A-Za-z0-9_-]{22}$/);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        const layout = await page.evaluate(() => {
          const top = (sel) => document.querySelector(sel).getBoundingClientRect().top;
          const header = document.querySelector('.site-header');
          const links = [...document.querySelectorAll('.main-nav .nav-link')].map((a) => a.getBoundingClientRect());
          return { title: top('h1.item-heading'), download: top('a.download-link'), intro: top('.item-intro-body'),
            headerHeight: header.getBoundingClientRect().height, sticky: getComputedStyle(header).position === 'sticky',
            navInside: links.every((r) => r.left >= 0 && r.right <= window.innerWidth) };
        });
        assert.ok(layout.title < 320, `the title starts ${layout.title}px down`);
        assert.ok(layout.navInside, 'every navigation link is on screen');
        if (width === 390) {
          // One column: the title, then the text, then the download card.
          assert.ok(layout.title < layout.intro && layout.intro < layout.download, JSON.stringify(layout));
          assert.equal(layout.sticky, false, 'the phone header scrolls away');
        } else {
          assert.equal(layout.sticky, true);
        }
        await maybeScreenshot(page, `item-${width}.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test('a guest vote updates the count and is stored under the guest key', async () => {
    const { context, page, problems } = await open(`/item/${ITEM_ID}`);
    try {
      const like = page.locator('[data-vote="like"]');
      assert.equal(await like.getAttribute('aria-pressed'), 'false');
      await like.click();
      await page.locator('[data-vote="like"][aria-pressed="true"]').waitFor();
      assert.equal(await page.textContent('[data-count="like"]'), '1');
      const key = (await context.cookies()).find((c) => c.name === 'vt_vote_vid');
      assert.match(key.value, /^[0-9a-f]{64}$/);
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_item_like_guests WHERE anon_key = ${sqlString(key.value)} ` +
        `AND item_id = ${ITEM_ID}`), '1');

      await page.locator('[data-vote="dislike"]').click();
      await page.locator('[data-count="like"]:text-is("0")').waitFor();
      assert.equal(await page.textContent('[data-count="dislike"]'), '1');
      assert.equal(await page.getAttribute('[data-vote="dislike"]', 'aria-pressed'), 'true');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('a signed-in visitor favourites the item and votes', async () => {
    const fan = await signedInUser(site, { username: 'fan' });
    const { context, page, problems } = await open(`/item/${ITEM_ID}`, { user: fan });
    try {
      const fav = page.locator('[data-fav]');
      assert.equal(await fav.getAttribute('aria-pressed'), 'false');
      await fav.click();
      await page.locator('[data-fav][aria-pressed="true"]').waitFor();
      assert.equal((await fav.textContent()).trim(), 'In favourites');
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ${fan.id} AND item_id = ${ITEM_ID}`), '1');
      await page.reload();
      assert.equal(await page.getAttribute('[data-fav]', 'aria-pressed'), 'true', 'the state survives a reload');
      // A member's vote, and taking it back, show on the next page at once.
      for (const pressed of ['true', 'false']) {
        await page.locator('[data-vote="like"]').click();
        await page.locator(`[data-vote="like"][aria-pressed="${pressed}"]`).waitFor();
        await page.reload();
        assert.equal(await page.getAttribute('[data-vote="like"]', 'aria-pressed'), pressed, 'the vote after a reload');
      }
      // The comment form fetched its captcha image.
      await page.locator('[data-captcha-img][src^="data:image/png"]').waitFor();
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('the download button reaches the stored object and is logged', { skip: skipWithout(haveStore, 'no test store') }, async () => {
    const { context, page, problems } = await open(`/item/${ITEM_ID}`);
    try {
      const [download] = await Promise.all([page.waitForEvent('download'), page.locator('a.download-link').click()]);
      assert.ok(download.url().startsWith(`${s3.endpoint}/${s3.bucket}/`), download.url());
      assert.equal(await readFile(await download.path(), 'utf8'), OBJECT_BODY);
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_download_logs WHERE item_id = ${ITEM_ID}`), '1');
      assert.equal(await scalar(`SELECT download_count FROM vt_items WHERE id = ${ITEM_ID}`), '1');
      // A navigation that turns into a download is reported as aborted; nothing else may fail.
      assert.deepEqual(problems.filter((p) => !p.includes('net::ERR_ABORTED')), []);
    } finally {
      await context.close();
    }
  });

  test('a download started from another site is sent to the blocked page', async () => {
    const res = await fetch(`${site.baseURL}/item/${ITEM_ID}/download`, {
      redirect: 'manual', headers: { Referer: 'https://elsewhere.example/' },
    });
    assert.equal(res.status, 302);
    assert.equal(res.headers.get('location'), '/page/download-blocked');
    const { context, page, response, problems } = await open('/page/download-blocked', { locale: 'zh-cn' });
    try {
      assert.equal(response.status(), 200);
      assert.equal(await page.getAttribute('meta[name="robots"]', 'content'), 'noindex');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
