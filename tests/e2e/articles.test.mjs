// The article pages in a real browser: a visitor finds an article in the list, reads it and
// votes; a member comments (answering the captcha), favourites it and finds it in the user
// centre, where it is removed again; a held comment shows only to its author.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { readCaptcha } from './lib/captcha.mjs';
import { launchBrowser, maybeScreenshot, openAs, requireEnv, signedInUser, sqlString, startSite } from './lib/site.mjs';

requireEnv();

const ARTICLE_ID = 8001;
const TITLE = 'Writing fast C++ servers';

let site;
let browser;
let author;

before(async () => {
  site = await startSite('articles');
  browser = await launchBrowser();
  author = await signedInUser(site, { username: 'writer' });
  await site.query(
    'INSERT INTO vt_articles (id, user_id, title, summary, content_format, content_raw, status, is_recommend, ' +
    'published_at, created_at, updated_at) VALUES ' +
    `(${ARTICLE_ID}, ${author.id}, ${sqlString(TITLE)}, 'Notes from building one', 2, ` +
    `${sqlString('## Why\n\nBecause **speed** matters.\n\n| a | b |\n|---|---|\n| 1 | 2 |')}, 2, 1, 1700000000, 1700000000, 1700000000), ` +
    `(8002, ${author.id}, 'Second article', 'Another one', 2, 'Plain text body', 2, 0, 1700000100, 1700000100, 1700000100)`);
  await site.query("INSERT INTO vt_tags (id, name, tag_key, status, article_count) VALUES (1, 'Performance', 'performance', 1, 1)");
  await site.query(`INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (${ARTICLE_ID}, 1)`);
  await site.query('INSERT INTO vt_item_files (article_id, user_id, kind, storage, object_key, original_filename, ' +
    `size_bytes, status, is_article_download) VALUES (${ARTICLE_ID}, ${author.id}, 'article_attachment', 'drelmo', ` +
    "'https://files.example/d/slides', 'slides.pdf', 4096, 'ready', 1)");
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

async function postComment(page, text) {
  const image = page.locator('[data-captcha-img][src^="data:image/png"]');
  await image.waitFor();
  await page.fill('textarea[name="content"]', text);
  await page.fill('input[name="captcha"]', await readCaptcha(await image.getAttribute('src')));
  await page.click('[data-comment-form] button[type="submit"]');
}

// Through the settings screen, so that the running site sees the setting at once.
async function turnOnModeration() {
  const admin = await signedInUser(site, { username: 'moderator', role: 1 });
  const { context, page } = await open('/admin/config', { user: admin });
  try {
    await page.fill('input[name="cfg_comment_moderation"]', '1');
    await Promise.all([page.waitForURL(/\/admin\/config\?flash=/), page.click('[data-config-form] button[type="submit"]')]);
  } finally {
    await context.close();
  }
}

describe('article pages', () => {
  for (const [width, locale] of [[390, 'zh-cn'], [1280, 'en']]) {
    test(`a visitor finds the article in the list and reads it at ${width}px (${locale})`, async () => {
      const { context, page, response, problems } = await open('/articles', { width, locale });
      try {
        assert.equal(response.status(), 200);
        assert.equal(await page.locator('.article-card').count(), 2);
        assert.match(await page.textContent('.tag-cloud'), /Performance/);
        await maybeScreenshot(page, `articles-${width}.png`);
        await page.click(`.article-card .item-title a:text-is("${TITLE}")`);
        await page.waitForURL(/\/article\/[A-Za-z0-9_-]{22}/);
        assert.equal((await page.textContent('h1.item-heading')).trim(), TITLE);
        assert.equal(await page.textContent('.article-content strong'), 'speed');
        assert.equal(await page.locator('.article-content table').count(), 1);
        assert.equal((await page.textContent('a.download-link')).trim(), 'slides.pdf');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
        await maybeScreenshot(page, `article-${width}.png`);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test('a visitor votes and is asked to sign in before commenting', async () => {
    const { context, page, problems } = await open(`/article/${ARTICLE_ID}`);
    try {
      await page.waitForURL(/\/article\/[A-Za-z0-9_-]{22}/);
      await page.locator('[data-vote="like"]').click();
      await page.locator('[data-vote="like"][aria-pressed="true"]').waitFor();
      assert.equal(await page.textContent('[data-count="like"]'), '1');
      const key = (await context.cookies()).find((c) => c.name === 'vt_vote_vid');
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_article_like_guests WHERE anon_key = ${sqlString(key.value)}`), '1');
      await page.locator('[data-vote="dislike"]').click();
      await page.locator('[data-count="like"]:text-is("0")').waitFor();
      assert.equal(await page.textContent('[data-count="dislike"]'), '1');
      assert.equal(await page.locator('[data-comment-form]').count(), 0);
      assert.match(await page.getAttribute('#comments a[href^="/login"]', 'href'), /redirect=(\/|%2f)article(\/|%2f)/i);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('a member comments, favourites the article and finds it in the user centre', async () => {
    const member = await signedInUser(site, { username: 'reader' });
    const { context, page, problems } = await open(`/article/${ARTICLE_ID}`, { user: member });
    try {
      await page.waitForURL(/\/article\/[A-Za-z0-9_-]{22}/);
      await postComment(page, 'Great write-up, thanks!');
      await page.locator('.comment-body:text-is("Great write-up, thanks!")').waitFor();

      // Voting on the comment moves its score.
      await page.locator('[data-comment-vote="like"]').click();
      await page.locator('[data-comment-score]:text-is("1")').waitFor();

      const fav = page.locator('[data-fav]');
      await fav.click();
      await page.locator('[data-fav][aria-pressed="true"]').waitFor();
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_article_favorites WHERE user_id = ${member.id}`), '1');

      await page.goto(`${site.baseURL}/user/article-favorites`);
      assert.equal((await page.textContent('.user-row-title a')).trim(), TITLE);
      await maybeScreenshot(page, 'article-favorites.png');
      await page.locator('[data-fav-remove]').click();
      await page.locator('.empty-note').waitFor();
      assert.equal(await scalar(`SELECT COUNT(*) FROM vt_article_favorites WHERE user_id = ${member.id}`), '0');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('with moderation on, a held comment shows only to its author', async () => {
    await turnOnModeration();
    const member = await signedInUser(site, { username: 'careful' });
    const { context, page, problems } = await open('/article/8002', { user: member, locale: 'zh-cn' });
    try {
      await page.waitForURL(/\/article\/[A-Za-z0-9_-]{22}/);
      await postComment(page, 'Held for review');
      await page.locator('.form-status:not(:empty)').waitFor();
      await page.reload();
      await page.locator('.comment-pending .comment-pending-mark').waitFor();
      const other = await open('/article/8002');
      try {
        await other.page.waitForURL(/\/article\/[A-Za-z0-9_-]{22}/);
        assert.equal(await other.page.locator('.comment-body:text-is("Held for review")').count(), 0);
      } finally {
        await other.context.close();
      }
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("the author's own list shows every article with its status", async () => {
    const { context, page, problems } = await open('/user/articles', { user: author });
    try {
      assert.equal(await page.locator('.user-row').count(), 2);
      assert.match(await page.textContent('.status-chip'), /Published/);
      await maybeScreenshot(page, 'user-articles.png');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
