// Follows and private messages in a real browser: a member follows an item's author from the
// item page and writes to them; the author sees the unread count in the header, opens the
// conversation, follows back and replies.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, maybeScreenshot, newWatchedPage, signedInUser, startSite } from './lib/site.mjs';

const ITEM_ID = 31;

let site;
let browser;
let ann;
let bob;

before(async () => {
  site = await startSite('social');
  browser = await launchBrowser();
  ann = await signedInUser(site, { username: 'ann_writer', nickname: 'Ann' });
  bob = await signedInUser(site, { username: 'bob_author', nickname: 'Bob' });
  await site.query(
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, license_type, ui_lang, status, ' +
    `published_at, created_at, updated_at) VALUES (${ITEM_ID}, ${bob.id}, 1, 1, 'Bob''s Toolkit', '1.0', ` +
    "'A toolkit.', 4, 2, 2, 1700000000, 1700000000, 1700000000)");
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function memberPage(user, options) {
  const watched = await newWatchedPage(browser, options);
  await watched.context.addCookies(user.cookies);
  return watched;
}

describe('follows and private messages', () => {
  test('a member follows an author and writes; the author sees the count and replies', async () => {
    const a = await memberPage(ann);
    const b = await memberPage(bob, { width: 390, height: 800 });
    try {
      // Ann follows Bob from his item's author strip and opens the compose form.
      await a.page.goto(`${site.baseURL}/item/${ITEM_ID}?vt_locale=en`);
      const followButton = a.page.locator('.item-author-strip [data-follow-toggle]');
      assert.equal((await followButton.textContent()).trim(), 'Follow');
      await followButton.click();
      // A locator wait, not waitForFunction: the page's script policy can refuse evaluated code.
      await a.page.locator('.item-author-strip [data-follow-toggle][data-following="1"]').waitFor();
      assert.equal((await followButton.textContent()).trim(), 'Unfollow');
      const follows = (await site.query(`SELECT COUNT(*) FROM vt_user_follows WHERE follower_id = ${ann.id} ` +
        `AND followee_id = ${bob.id}`)).trim();
      assert.equal(follows, '1');

      await Promise.all([a.page.waitForURL(/\/user\/messages\?with=/),
        a.page.click('.item-author-strip a[href^="/user/messages?with="]')]);
      assert.match(await a.page.textContent('#compose-title'), /New message to Bob/);
      await a.page.fill('form[data-pm-form] textarea', 'Hello Bob,\nI like your <b>toolkit</b>.');
      await Promise.all([a.page.waitForURL(/\/user\/message\/\d+$/), a.page.click('form[data-pm-form] button[type="submit"]')]);
      const sent = a.page.locator('.pm-message.is-mine .pm-bubble');
      assert.equal(await sent.count(), 1);
      assert.equal(await sent.textContent(), 'Hello Bob,\nI like your toolkit.', 'stored as plain text');
      assert.match(await a.page.textContent('.pm-limit-note'), /1 left today/);
      const threadPath = new URL(a.page.url()).pathname;
      await maybeScreenshot(a.page, 'social-thread-ann.png');

      // Bob sees one unread message on the account button, on a phone-sized screen.
      await b.page.goto(`${site.baseURL}/?vt_locale=en`);
      const badge = b.page.locator('.user-menu summary [data-inbox-count="all"]');
      await badge.waitFor({ state: 'visible' });
      assert.equal((await badge.textContent()).trim(), '1');
      await b.page.click('.user-menu summary');
      await Promise.all([b.page.waitForURL(/\/user\/messages$/), b.page.click('.user-menu a[href="/user/messages"]')]);
      assert.match(await b.page.textContent('.uc-head'), /1 unread/);
      const row = b.page.locator('.thread-row.is-unread');
      assert.match(await row.textContent(), /Ann/);
      await maybeScreenshot(b.page, 'social-inbox-bob.png');

      // Opening the conversation marks it read; he must follow Ann before he can answer.
      await Promise.all([b.page.waitForURL((url) => url.pathname === threadPath), row.click()]);
      await badge.waitFor({ state: 'hidden' });
      await b.page.waitForLoadState('networkidle');
      assert.equal(await b.page.locator('form[data-pm-form]').count(), 0);
      await b.page.click('.thread-head [data-follow-toggle]');
      await b.page.locator('form[data-pm-form] textarea').waitFor();
      await b.page.waitForLoadState('networkidle');
      await b.page.fill('form[data-pm-form] textarea', 'Thanks, Ann!');
      await b.page.click('form[data-pm-form] button[type="submit"]');
      await b.page.locator('.pm-message.is-mine').waitFor();
      await b.page.waitForLoadState('networkidle');
      assert.equal(await b.page.locator('.pm-message').count(), 2);
      assert.equal(await b.page.locator('.pm-limit-note').count(), 0, 'Ann has written in the thread');
      await maybeScreenshot(b.page, 'social-thread-bob.png');

      // Ann's header now counts Bob's reply.
      await a.page.goto(`${site.baseURL}/user/messages`);
      const annBadge = a.page.locator('.user-menu summary [data-inbox-count="all"]');
      await annBadge.waitFor({ state: 'visible' });
      assert.equal((await annBadge.textContent()).trim(), '1');
      assert.match(await a.page.textContent('.thread-row'), /Thanks, Ann!/);

      assert.deepEqual(a.problems, []);
      assert.deepEqual(b.problems, []);
    } finally {
      await a.context.close();
      await b.context.close();
    }
  });

  test('the pages speak Chinese and send visitors to sign in', async () => {
    const { context, page, problems } = await memberPage(ann);
    try {
      await page.goto(`${site.baseURL}/user/following?vt_locale=zh-cn`);
      assert.equal((await page.textContent('h1')).trim(), '我的关注');
      assert.match(await page.textContent('.member-list'), /Bob/);
      await page.goto(`${site.baseURL}/user/messages`);
      assert.equal((await page.textContent('h1')).trim(), '私信');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
    const guest = await newWatchedPage(browser);
    try {
      await guest.page.goto(`${site.baseURL}/user/messages`);
      assert.equal(new URL(guest.page.url()).pathname, '/login');
      assert.equal(new URL(guest.page.url()).searchParams.get('redirect'), '/user/messages');
    } finally {
      await guest.context.close();
    }
  });
});
