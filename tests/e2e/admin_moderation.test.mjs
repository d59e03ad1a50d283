// The back office's tag, comment, article review and action-log screens in a real browser: the
// administrator merges two tags, hides a comment, rejects an article, and finds each action in
// the action log.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  assertNoOverflow, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite,
} from './lib/site.mjs';

requireEnv();

let site;
let browser;

before(async () => {
  site = await startSite('admin_moderation', { config: { app: { name: 'Vantrel E2E' } } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

// A local date as the action log names its days.
const logDay = (at) => `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;

test('a tag merge, a hidden comment and a rejected article show in the action log', async () => {
  const began = new Date();
  const admin = await signedInUser(site, { username: 'e2e_boss', role: 1 });
  const member = await signedInUser(site, { username: 'e2e_member' });
  await site.query(`INSERT INTO vt_items (id, user_id, title, status, created_at) VALUES (501, ${member.id}, 'Merge me', 2, 1)`);
  await site.query("INSERT INTO vt_tags (id, name, tag_key, status) VALUES (601, 'JS', 'js', 1), (602, 'JavaScript', 'javascript', 1)");
  await site.query("INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (501, 601, 'JS')");
  await site.query("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (501, 'JS', 'js')");
  await site.query(`INSERT INTO vt_item_comments (id, item_id, user_id, content, status, created_at) VALUES (701, 501, ${member.id}, 'Buy cheap pills', 1, 1)`);
  await site.query(`INSERT INTO vt_articles (id, user_id, title, summary, content_format, content_raw, status, created_at) VALUES (801, ${member.id}, 'Thin article', 'Says little', 2, 'Only **one** line', 1, 1), (802, ${member.id}, 'Good article', '', 2, 'Fine', 2, 1)`);
  await site.query(`INSERT INTO vt_article_comments (id, article_id, user_id, content, status, created_at) VALUES (901, 802, ${member.id}, 'Held for review', 2, 1)`);

  const { context, page, problems } = await newWatchedPage(browser, { width: 1280 });
  try {
    await context.addCookies(admin.cookies);

    // Merge "JS" into "JavaScript" from the tag screen.
    await page.goto(`${site.baseURL}/admin/tags?vt_locale=en`);
    assert.equal((await page.textContent('.admin-nav-link.is-active')).trim(), 'Tags');
    assert.equal(await page.locator('tr[data-tag-row]').count(), 2);
    await page.fill('[data-tag-merge] input[name="from_id"]', '601');
    await page.fill('[data-tag-merge] input[name="to_id"]', '602');
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForURL(/\/admin\/tags\?flash=/), page.click('[data-tag-merge] button[type="submit"]')]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Tag 601 merged into tag 602.');
    assert.equal(await page.locator('tr[data-tag-row]').count(), 1);
    assert.equal((await page.textContent('tr[data-tag-row="602"] td[data-label="Items / articles"]')).trim(), '1 / 0');
    await maybeScreenshot(page, 'admin-tags.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    await page.setViewportSize({ width: 1280, height: 800 });
    // The public count follows the merge.
    const counts = await page.evaluate(async () => (await fetch('/api/tags/published-counts?tags=javascript,js')).json());
    assert.deepEqual(counts.data.items.map((i) => [i.key, i.count]), [['javascript', 1], ['js', 0]]);

    // Hide the comment from the comment screen.
    await page.goto(`${site.baseURL}/admin/comments?vt_locale=en`);
    const row = page.locator('tr[data-comment-row="701"]');
    assert.match(await row.textContent(), /Buy cheap pills/);
    assert.match(await row.textContent(), /Merge me/);
    await row.locator('select[name="status"]').selectOption('3');
    await row.locator('input[name="spam"]').check();
    await Promise.all([page.waitForURL(/\/admin\/comments\?flash=/), row.locator('button[type="submit"]').click()]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Saved.');
    await page.goto(`${site.baseURL}/admin/comments?status=3&vt_locale=en`);
    assert.equal(await page.locator('tr[data-comment-row="701"]').count(), 1);
    assert.equal(await page.locator('tr[data-comment-row="701"] input[name="spam"]').isChecked(), true);
    await maybeScreenshot(page, 'admin-comments.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    await page.setViewportSize({ width: 1280, height: 800 });

    // Reject the pending article from the article review.
    await page.goto(`${site.baseURL}/admin/article/audit?vt_locale=en`);
    assert.equal((await page.textContent('.admin-nav-link.is-active')).trim(), 'Article review');
    const articleRow = page.locator('tr[data-article-row="801"]');
    assert.match(await articleRow.textContent(), /e2e_member/);
    await Promise.all([page.waitForURL(/\/admin\/article\/audit\/801$/), articleRow.locator('a').click()]);
    assert.equal((await page.textContent('.admin-prose strong')).trim(), 'one');
    await maybeScreenshot(page, 'admin-article-review.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.fill('textarea[name="reject_reason"]', 'Too thin for the site');
    await Promise.all([page.waitForURL(/\/admin\/article\/audit\?flash=ok$/), page.click('[data-article-reject]')]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Decision saved.');
    assert.equal(await page.locator('tr[data-article-row="801"]').count(), 0, 'no longer pending');
    await page.goto(`${site.baseURL}/admin/article/audit?status=3&vt_locale=en`);
    assert.equal((await page.textContent('tr[data-article-row="801"] [data-article-status]')).trim(), 'Rejected');
    // A decided article offers no decision any more.
    await page.goto(`${site.baseURL}/admin/article/audit/801?vt_locale=en`);
    assert.equal(await page.locator('[data-article-reject]').count(), 0);
    assert.match(await page.textContent('.admin-facts'), /Too thin for the site/);

    // Approve the article comment held for review.
    await page.goto(`${site.baseURL}/admin/article-comments?status=2&vt_locale=en`);
    assert.equal((await page.textContent('.admin-nav-link.is-active')).trim(), 'Article comments');
    const held = page.locator('tr[data-comment-row="901"]');
    assert.match(await held.textContent(), /Held for review/);
    assert.match(await held.textContent(), /Good article/);
    await Promise.all([page.waitForURL(/\/admin\/article-comments\?flash=/), held.locator('[data-comment-approve]').click()]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Saved.');
    assert.equal((await page.textContent('tr[data-comment-row="901"] .admin-badge')).trim(), 'Visible');
    await maybeScreenshot(page, 'admin-article-comments.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    await page.setViewportSize({ width: 1280, height: 800 });

    // Take the published article offline from the article management.
    await page.goto(`${site.baseURL}/admin/articles?vt_locale=en`);
    const published = page.locator('tr[data-article-row="802"]');
    assert.equal(await published.locator('a[href^="/article/"]').count(), 1);
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForURL(/\/admin\/articles\?flash=/), published.locator('[data-article-offline]').click()]);
    assert.equal((await page.textContent('.admin-flash')).trim(), 'Saved.');
    assert.equal(await page.locator('tr[data-article-row="802"]').count(), 0);
    await page.click('a[href="/admin/articles?tab=offline"]');
    await page.waitForURL(/tab=offline/);
    assert.equal(await page.locator('tr[data-article-row="802"]').count(), 1);
    await maybeScreenshot(page, 'admin-articles.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    await page.setViewportSize({ width: 1280, height: 800 });

    // Every action in the log, newest first (in the day files of the days the test ran on); the
    // search narrows it to one.
    const actions = [];
    for (const day of new Set([logDay(new Date()), logDay(began)])) {
      await page.goto(`${site.baseURL}/admin/logs?date=${day}&vt_locale=en`);
      actions.push(...await page.locator('tr[data-log-row] code').allTextContents());
    }
    assert.deepEqual(actions.filter((a) => !a.startsWith('submit.')),
      ['article.offline', 'article_comment.moderate', 'article.reject', 'comment.moderate', 'tags.merge_tag']);
    await page.fill('input[name="q"]', 'MERGE_TAG');
    await Promise.all([page.waitForURL(/q=MERGE_TAG/), page.click('form[role="search"] button[type="submit"]')]);
    assert.deepEqual(await page.locator('tr[data-log-row] code').allTextContents(), ['tags.merge_tag']);
    assert.match(await page.textContent('tr[data-log-row]'), /e2e_boss/);
    await maybeScreenshot(page, 'admin-logs.png');
    await page.setViewportSize({ width: 390, height: 800 });
    await assertNoOverflow(page);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
