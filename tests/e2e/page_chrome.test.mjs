// The chrome around every page, in both languages: the public header never clips an item from
// 1024 to 1920 px (with a 160x40 image logo, for visitors, members and administrators) and takes
// about an eighth of a phone's screen, off its top edge and with sign-up offered; the back office's navigation sits in one short row of
// groups with a sign-out link; the menu marks the right entry; counts read in the singular; the
// English pages carry no Chinese text (seeded names, back-office titles, hub errors, the refusal
// of a member at /admin, which is the site's error page).
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { solidPNG } from './lib/png.mjs';
import { freePort, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite } from
  './lib/site.mjs';

requireEnv();

const LOGO = '/cache/logo/site_logo.1700000000.png';
const ITEM = 4101;
const PENDING = 4102;
const T = 1700000000;
const LOCALES = ['en', 'zh-cn'];

let site;
let browser;
let member;
let admin;

before(async () => {
  // Nobody listens on the hub's port: the IP-database screen shows the hub's failure.
  const closedPort = await freePort();
  site = await startSite('page_chrome', {
    files: { [LOGO.slice(1)]: solidPNG(160, 40) },
    config: {
      app: {
        name: 'Vantrel E2E', item_url_secret: `vantrel_${randomBytes(36).toString('base64url')}`,
        logo_type: 'image', logo: LOGO, official_hub_url: `http://127.0.0.1:${closedPort}`,
      },
    },
  });
  browser = await launchBrowser();
  member = await signedInUser(site, { username: 'reader', nickname: 'Reader' });
  admin = await signedInUser(site, { username: 'chief', nickname: 'Chief', role: 1 });
  const m = member.id;
  await site.query([
    // One published item in the "other" database and the first category, one waiting for review.
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, intro, license_type, ' +
      `ui_lang, status, download_count, like_count, published_at, created_at, updated_at) VALUES (${ITEM}, ${m}, 1, 1, ` +
      `'Lone Tool', '1.0', 1, 'The only one', 4, 2, 2, 1, 1, ${T}, ${T}, ${T}), (${PENDING}, ${m}, 1, 1, ` +
      `'Queued Tool', '0.1', 1, 'Waits', 4, 2, 1, 0, 0, 0, ${T}, ${T});`,
    `INSERT INTO vt_item_databases (item_id, database_id) VALUES (${ITEM}, 9), (${PENDING}, 9);`,
    `INSERT INTO vt_item_categories (item_id, category_id) VALUES (${ITEM}, 8), (${PENDING}, 8);`,
    `INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (${m}, ${admin.id}, ${T});`,
    "INSERT INTO vt_tickets (id, ticket_no, user_id, category, title, content, status, priority, created_at, " +
      `updated_at) VALUES (4301, 'T2023111400001', ${m}, 'billing', 'Charged twice', 'Twice.', 1, 2, ${T}, ${T});`,
  ].join('\n'));
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

const USERS = { visitor: () => null, member: () => member, admin: () => admin };

async function open(path, { who = 'visitor', locale = 'en', width = 1366, height = 900 } = {}) {
  const watched = await newWatchedPage(browser, { width, height });
  const user = USERS[who]();
  if (user) await watched.context.addCookies(user.cookies);
  const response = await watched.page.goto(`${site.baseURL}${path}${path.includes('?') ? '&' : '?'}vt_locale=${locale}`);
  return { ...watched, response };
}

// Header items that are clipped: outside the viewport, cut by an ancestor that hides overflow, or
// with text cut inside themselves.
function clippedHeaderItems(page) {
  return page.evaluate(() => {
    const bar = document.querySelector('.header-bar');
    const out = [];
    const items = bar.querySelectorAll('.brand, .brand-logo-img, .brand-text, .nav-link, .nav-search, ' +
      '.header-actions > a, .header-actions .menu-button, .header-actions .btn, .user-name');
    for (const el of items) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || getComputedStyle(el).visibility === 'hidden') continue;
      const name = `${el.className} "${el.textContent.trim().slice(0, 20)}"`;
      if (r.left < -0.5 || r.right > window.innerWidth + 0.5) out.push(`${name} leaves the viewport`);
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible') out.push(`${name} cut`);
      for (let p = el.parentElement; p && p !== bar.parentElement; p = p.parentElement) {
        if (getComputedStyle(p).overflowX === 'visible') continue;
        const pr = p.getBoundingClientRect();
        if (r.left < pr.left - 0.5 || r.right > pr.right + 0.5) out.push(`${name} cut by ${p.className}`);
      }
    }
    return out;
  });
}

describe('public header', () => {
  for (const locale of LOCALES) {
    for (const who of ['visitor', 'member', 'admin']) {
      test(`every item readable from 1024 to 1920 px (${locale}, ${who}, image logo)`, async () => {
        const { context, page, problems } = await open('/', { who, locale });
        try {
          for (const width of [1024, 1280, 1366, 1440, 1920]) {
            await page.setViewportSize({ width, height: 900 });
            assert.deepEqual(await clippedHeaderItems(page), [], `at ${width}px`);
            const logo = await page.locator('.brand-logo-img').boundingBox();
            assert.deepEqual([logo.width, logo.height], [160, 40], `the logo keeps its size at ${width}px`);
            const links = await page.locator('.main-nav .nav-link').count();
            assert.equal(links, 5);
            if (width === 1366) await maybeScreenshot(page, `header-${locale}-${who}-${width}.png`);
          }
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }

    test(`takes about an eighth of a phone's screen, menu and search still at hand (${locale})`, async () => {
      for (const who of ['visitor', 'member']) {
        const { context, page, problems } = await open('/', { who, locale, width: 390, height: 844 });
        try {
          const header = await page.locator('.site-header').boundingBox();
          assert.ok(header.height <= 844 / 8 + 6, `the ${who}'s header is ${header.height}px high`);
          // Its first row keeps off the screen's top edge, every item whole; a visitor may sign up.
          const actions = await page.locator('.header-actions').boundingBox();
          assert.ok(actions.y >= 6, `the ${who}'s buttons start ${actions.y}px from the top`);
          assert.deepEqual(await clippedHeaderItems(page), []);
          if (who === 'visitor') assert.ok(await page.locator('.site-header a[href="/register"]').isVisible());
          assert.equal(await page.locator('.nav-search').isVisible(), false);
          await page.click('[data-search-toggle]');
          assert.equal(await page.locator('#nav-search-q').isVisible(), true);
          assert.equal(await page.evaluate(() => document.activeElement.id), 'nav-search-q');
          // The last menu entry can be scrolled to; the page itself never scrolls sideways.
          await page.locator('.main-nav .nav-link').last().scrollIntoViewIfNeeded();
          assert.equal(await page.locator('.main-nav .nav-link').last().isVisible(), true);
          assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
          await maybeScreenshot(page, `header-phone-${locale}-${who}.png`);
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      }
    });
  }

  const MARKED = [
    ['/', '/'],
    ['/source', '/source'],
    ['/source?tab=latest', '/source?tab=latest'],
    ['/source?tab=recommend', '/source?tab=recommend'],
    ['/articles', '/articles'],
  ];
  for (const [path, marked] of MARKED) {
    test(`${path} marks ${marked} in the menu`, async () => {
      const { context, page, problems } = await open(path);
      try {
        assert.deepEqual(await page.locator('.main-nav [aria-current="page"]').evaluateAll(
          (links) => links.map((a) => a.getAttribute('href'))), [marked]);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});

describe('back office navigation', () => {
  for (const locale of LOCALES) {
    for (const width of [1366, 390]) {
      test(`groups its screens in one short bar with a sign-out button (${locale}, ${width}px)`, async () => {
        const { context, page, problems } = await open('/admin/users', { who: 'admin', locale, width });
        try {
          // Signing out is a POST, so another site's link cannot do it.
          const signOut = page.locator('.admin-bar form[method="post"][action="/logout"] button.admin-sign-out');
          assert.equal(await signOut.count(), 1);
          if (width === 390) await page.click('[data-admin-nav-toggle]');
          const bar = await page.locator('.admin-bar').boundingBox();
          if (width === 1366) assert.ok(bar.height <= 80, `the bar is ${bar.height}px high`);
          assert.equal(await page.locator('.admin-nav-group').count(), 7);
          // The group of the open screen is marked; a group opens on a click and lists its screens.
          assert.equal(await page.locator('.admin-nav-group.is-active a[aria-current="page"]').getAttribute('href'),
            '/admin/users');
          const moderation = page.locator('.admin-nav-group').nth(2);
          await moderation.locator('summary').click();
          await moderation.locator('a[href="/admin/audit"]').waitFor();
          await Promise.all([page.waitForURL(/\/admin\/audit$/), moderation.locator('a[href="/admin/audit"]').click()]);
          assert.equal(await page.locator('.admin-nav-group.is-active a[aria-current="page"]').getAttribute('href'),
            '/admin/audit');
          assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
          await maybeScreenshot(page, `admin-nav-${locale}-${width}.png`);
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }
  }
});

describe('counts', () => {
  const COUNTS = [
    ['/source', 'visitor', '.browse-count', /^1 resource$/],
    ['/source', 'visitor', '.browse-grid .item-meta', /\b1 download\b.*\b1 like\b/s],
    ['/user/following', 'member', '.uc-main', /You follow 1 member\./],
    ['/admin/tickets', 'admin', '.admin-sub', /^1 ticket\b/],
  ];
  for (const [path, who, selector, text] of COUNTS) {
    test(`${path} says ${text.source} in the singular`, async () => {
      const { context, page, problems } = await open(path, { who });
      try {
        assert.match((await page.locator(selector).first().textContent()).trim(), text);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});

describe('English pages', () => {
  // [path, who, text that must be there]: the seeded Chinese names, the back office's own titles,
  // the hub's failure and the refusal of a member, all in English.
  const PAGES = [
    ['/source', 'visitor', 'Other'],
    ['/user/submit', 'member', 'Other'],
    [`/admin/audit/${PENDING}`, 'admin', 'Other'],
    ['/admin/users', 'admin', 'Members'],
    ['/admin/groups', 'admin', 'Administrators'],
    ['/admin/config', 'admin', 'Members'],
    ['/admin/site-embed', 'admin', 'Page embed code'],
    ['/admin/ipgeo-upgrade', 'admin', 'Could not reach the official hub'],
    ['/admin', 'member', 'This area is for administrators'],
  ];
  for (const [path, who, expected] of PAGES) {
    test(`${path} (${who}) has no Chinese text`, async () => {
      const { context, page, response, problems } = await open(path, { who });
      try {
        await page.getByText(expected, { exact: false }).first().waitFor({ state: 'attached' });
        const chinese = await page.evaluate(() => {
          // Languages are named in their own script wherever they are offered.
          const text = `${document.title}\n${document.body.innerText}`.replaceAll('简体中文', '');
          return text.match(/.{0,20}[\u3400-\u9fff\uff00-\uffef]+.{0,20}/g) || [];
        });
        assert.deepEqual(chinese, []);
        if (path === '/admin') {
          assert.equal(response.status(), 403);
          assert.equal(await page.locator('link[href^="/static/css/site.css"]').count(), 1, 'the site\'s own page');
        } else {
          // The failed hub check is the only error this test expects on its page.
          const unexpected = problems.filter((p) => !(path === '/admin/ipgeo-upgrade' && /ipgeo-check/.test(p)));
          assert.deepEqual(unexpected, []);
        }
        await maybeScreenshot(page, `english-${path.replace(/\W+/g, '_')}.png`);
      } finally {
        await context.close();
      }
    });
  }
});
