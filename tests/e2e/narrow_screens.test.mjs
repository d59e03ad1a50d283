// Every page the site renders, on a phone: a 390 px wide viewport must never scroll sideways and
// no page may log a console error. Public pages, the user centre with the support desk and every
// back-office screen are opened over a little seeded data, so that lists, forms and detail pages
// show their rows rather than their empty states.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { hubSiteConfig, startHub } from './lib/hub.mjs';
import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite } from './lib/site.mjs';

requireEnv();

const WIDTH = 390;
const ITEM = 9101;        // published, by the member
const PENDING_ITEM = 9102;  // waiting in the audit queue
const ARTICLE = 9201;     // published
const PENDING_ARTICLE = 9202;
const ANNOUNCEMENT = 9301;
const THREAD = 9601;
const T = 1700000000;

// [path, who opens it]. `visitor` is signed out, `member` an ordinary member, `admin` staff.
const PAGES = [
  ['/', 'visitor'],
  ['/source', 'visitor'],
  ['/soft', 'visitor'],
  ['/category/website', 'visitor'],
  ['/lang/php', 'visitor'],
  ['/database/mysql', 'visitor'],
  [`/item/${ITEM}`, 'visitor'],
  [`/item/${ITEM}`, 'member'],
  ['/page/download-blocked', 'visitor'],
  ['/help', 'visitor'],
  ['/terms', 'visitor'],
  ['/privacy', 'visitor'],
  ['/contact', 'visitor'],
  ['/about', 'visitor'],
  ['/faq', 'visitor'],
  ['/articles', 'visitor'],
  [`/article/${ARTICLE}`, 'visitor'],
  [`/article/${ARTICLE}`, 'member'],
  ['/tag/laravel', 'visitor'],
  ['/announcements', 'visitor'],
  [`/announcements?id=${ANNOUNCEMENT}`, 'visitor'],
  ['/login', 'visitor'],
  ['/register', 'visitor'],
  ['/no-such-page', 'visitor'],

  ['/user', 'member'],
  ['/user/items', 'member'],
  [`/user/item/${PENDING_ITEM}`, 'member'],
  ['/user/favorites', 'member'],
  ['/user/comments', 'member'],
  ['/user/profile', 'member'],
  ['/user/security', 'member'],
  ['/user/submit', 'member'],
  ['/user/article/submit', 'member'],
  ['/user/articles', 'member'],
  ['/user/article-favorites', 'member'],
  ['/user/following', 'member'],
  ['/user/messages', 'member'],
  [`/user/message/${THREAD}`, 'member'],
  ['/user/tickets', 'member'],

  ['/admin', 'admin'],
  ['/admin/stats', 'admin'],
  ['/admin/users', 'admin'],
  ['/admin/groups', 'admin'],
  ['/admin/audit', 'admin'],
  [`/admin/audit/${PENDING_ITEM}`, 'admin'],
  [`/admin/audit/${PENDING_ITEM}?embed=1`, 'admin'],
  ['/admin/items', 'admin'],
  [`/admin/items/${ITEM}`, 'admin'],
  [`/admin/items/${ITEM}?embed=1`, 'admin'],
  ['/admin/article/audit', 'admin'],
  [`/admin/article/audit/${PENDING_ARTICLE}`, 'admin'],
  ['/admin/articles', 'admin'],
  ['/admin/tags', 'admin'],
  ['/admin/comments', 'admin'],
  ['/admin/article-comments', 'admin'],
  ['/admin/reports', 'admin'],
  ['/admin/orders', 'admin'],
  ['/admin/dict/os', 'admin'],
  ['/admin/dict/langs', 'admin'],
  ['/admin/dict/databases', 'admin'],
  ['/admin/dict/categories', 'admin'],
  ['/admin/logs', 'admin'],
  ['/admin/site-embed', 'admin'],
  ['/admin/site-pages', 'admin'],
  ['/admin/product-agreement', 'admin'],
  ['/admin/config', 'admin'],
  ['/admin/announcements', 'admin'],
  [`/admin/announcements?edit=${ANNOUNCEMENT}`, 'admin'],
  ['/admin/tickets', 'admin'],
  ['/admin/source-inquiries', 'admin'],
  ['/admin/ipgeo-upgrade', 'admin'],
  ['/admin/software-upgrade', 'admin'],
];

let hub;
let site;
let browser;
const viewers = {};

async function seed(member, admin) {
  const m = member.id;
  await site.query([
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, intro, detail_html, ' +
      'release_log, license_type, ui_lang, status, published_at, created_at, updated_at) VALUES ' +
      `(${ITEM}, ${m}, 1, 1, 'Shop Engine', '2.1', 1, 'A shop for **small** teams', '## Features\n\n- carts\n- orders', ` +
      `'First release', 4, 2, 2, ${T}, ${T}, ${T}), ` +
      `(${PENDING_ITEM}, ${m}, 1, 1, 'Queue Runner', '0.9', 1, 'Runs queues', 'Waits for review', '', 0, 0, 1, 0, ${T}, ${T});`,
    `INSERT INTO vt_item_categories (item_id, category_id) VALUES (${ITEM}, 1), (${PENDING_ITEM}, 1);`,
    `INSERT INTO vt_item_databases (item_id, database_id) VALUES (${ITEM}, 1);`,
    "INSERT INTO vt_tags (id, name, tag_key, status, item_count, article_count) VALUES (1, 'Laravel', 'laravel', 1, 1, 1);",
    `INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (${ITEM}, 1, 'Laravel');`,
    `INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (${ITEM}, 'Laravel', 'laravel');`,
    `INSERT INTO vt_item_comments (id, item_id, user_id, content, status, created_at) VALUES (9401, ${ITEM}, ${m}, 'Works well', 1, ${T}), ` +
      `(9402, ${ITEM}, ${m}, 'Buy cheap pills at https://spam.example/pills', 2, ${T});`,
    `INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (${m}, ${ITEM}, ${T});`,
    `INSERT INTO vt_item_reports (reporter_id, item_id, reason, detail, created_at) VALUES (${m}, ${ITEM}, 'spam', 'Looks copied', ${T});`,
    `INSERT INTO vt_orders (user_id, item_id, status, remark, created_at) VALUES (${m}, ${ITEM}, 1, 'Paid by transfer', ${T});`,
    `INSERT INTO vt_download_logs (item_id, user_id, created_at) VALUES (${ITEM}, ${m}, UNIX_TIMESTAMP());`,
    'INSERT INTO vt_articles (id, user_id, title, summary, content_format, content_raw, status, published_at, created_at, ' +
      `updated_at) VALUES (${ARTICLE}, ${m}, 'Scaling a small shop', 'Notes from running one', 2, ` +
      `'## Why\n\nBecause **speed** matters.\n\n| a | b |\n|---|---|\n| 1 | 2 |', 2, ${T}, ${T}, ${T}), ` +
      `(${PENDING_ARTICLE}, ${m}, 'Draft for review', 'Says little', 2, 'Only **one** line', 1, 0, ${T}, ${T});`,
    `INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (${ARTICLE}, 1);`,
    `INSERT INTO vt_article_comments (id, article_id, user_id, content, status, created_at) VALUES (9501, ${ARTICLE}, ${m}, 'Good read', 1, ${T}), ` +
      `(9502, ${ARTICLE}, ${m}, 'Held for review', 2, ${T});`,
    `INSERT INTO vt_article_favorites (user_id, article_id, created_at) VALUES (${m}, ${ARTICLE}, ${T});`,
    'INSERT INTO vt_announcements (id, show_in_nav, sort_order, status, title, body, published_at, created_at, updated_at) ' +
      `VALUES (${ANNOUNCEMENT}, 1, 1, 1, 'Maintenance on Sunday', 'The site is read-only for an hour.', ${T}, ${T}, ${T});`,
    `INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (${m}, ${admin.id}, ${T});`,
    `INSERT INTO vt_user_pm_threads (id, user_small, user_large, last_message_at, created_at) VALUES (${THREAD}, ${Math.min(m, admin.id)}, ` +
      `${Math.max(m, admin.id)}, ${T}, ${T});`,
    `INSERT INTO vt_user_pm_messages (thread_id, sender_id, body, created_at) VALUES (${THREAD}, ${admin.id}, 'Welcome aboard', ${T}), ` +
      `(${THREAD}, ${m}, 'Thank you', ${T + 60});`,
    "INSERT INTO vt_tickets (id, ticket_no, user_id, category, title, content, status, priority, created_at, updated_at) VALUES " +
      `(9701, 'T2023111400001', ${m}, 'billing', 'Charged twice', 'My card was charged twice.', 1, 2, ${T}, ${T});`,
    `INSERT INTO vt_ticket_replies (ticket_id, user_id, content, is_admin, created_at) VALUES (9701, ${admin.id}, 'Refunded.', 1, ${T + 60});`,
    "INSERT INTO vt_source_inquiries (user_id, contact, description, ip, user_agent, status, created_at) VALUES " +
      `(0, 'visitor@example.test', 'Is the source of the shop for sale?', '127.0.0.1', 'Phone', 1, ${T});`,
  ].join('\n'));
}

// The back office asks the hub for news; a local one answers with an update and a notice.
function startNewsHub() {
  return startHub({
    '/api/v1/version': () => ({ json: { success: true, message: '', data: { latest: '9.1.0', has_update: true, current: '9.0.0' } } }),
    '/api/v1/notices': () => ({ json: { success: true, data: [{ title: 'Security release', content: 'Upgrade this week' }] } }),
  });
}

before(async () => {
  hub = await startNewsHub();
  site = await startSite('narrow_screens', {
    ...hubSiteConfig(hub),
    files: { 'cache/site_pages_custom.json': JSON.stringify({ items: [{ stem: 'faq', label: 'Questions', sort: 1 }] }) },
  });
  browser = await launchBrowser();
  const member = await signedInUser(site, { username: 'phone_member', nickname: 'Phone Member' });
  const admin = await signedInUser(site, { username: 'phone_admin', role: 1 });
  await seed(member, admin);
  // One page per role, reused for all its addresses.
  for (const [who, user] of [['visitor', null], ['member', member], ['admin', admin]]) {
    viewers[who] = await newWatchedPage(browser, { width: WIDTH, height: 800, locale: 'en-US' });
    if (user) await viewers[who].context.addCookies(user.cookies);
  }
});

after(async () => {
  for (const v of Object.values(viewers)) await v.context.close();
  await browser?.close();
  await site?.stop();
  hub?.close();
});

describe(`every page at ${WIDTH} px`, () => {
  for (const [path, who] of PAGES) {
    test(`${path} as ${who}`, async () => {
      const { page, problems } = viewers[who];
      problems.length = 0;
      const response = await page.goto(`${site.baseURL}${path}${path.includes('?') ? '&' : '?'}vt_locale=en`,
        { waitUntil: 'networkidle' });
      const wanted = path === '/no-such-page' ? 404 : 200;
      assert.equal(response.status(), wanted, `${path} answered ${response.status()}`);
      const { scrollWidth, innerWidth } = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
      }));
      await maybeScreenshot(page, `narrow${path.replace(/[^a-z0-9]+/gi, '-')}-${who}.png`);
      assert.ok(scrollWidth <= innerWidth, `${path} is ${scrollWidth - innerWidth}px wider than the viewport`);
      assert.deepEqual(problems, []);
    });
  }
});
