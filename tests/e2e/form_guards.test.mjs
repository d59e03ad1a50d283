// Forms that protect the member's work and say what they need, at both widths and in both
// languages: the item form and the article editor warn before a page with unsaved changes is left
// (and not when it is sent), a report needs a chosen reason, a conversation with someone the member
// does not follow offers the follow button, a refused version is named alone and marks its field,
// a form refused by its rate window comes back with what was typed, and a run of wrong passwords
// says to wait.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { readCaptcha, solveCaptcha } from './lib/captcha.mjs';
import {
  afterFrames, assertNoOverflow, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, sqlString,
  startSite,
} from './lib/site.mjs';

requireEnv();

const ITEM = 6101;
const LONG_ITEM = 6102;  // a long description and a full side column
const THREAD = 6201;
const T = 1700000000;
const CASES = [['en', 1366], ['zh-cn', 390]];
const LONG_DETAIL = Array.from({ length: 80 }, (_, i) => `Paragraph ${i + 1} of the description.`).join('\n\n');
const TEXTS = {
  en: {
    needFollow: 'Follow this member to reply.', follow: 'Follow',
    articles: /You have submitted many articles for review recently/,
    registrations: /Too many accounts were registered from your network recently/,
    profileWait: /Too many wrong passwords were tried on this account/, passwordWait: /Too many wrong passwords/,
  },
  'zh-cn': {
    needFollow: '关注对方后才能回复。', follow: '关注', articles: /近期提交审核的文章过多/,
    registrations: /您所在的网络近期注册的账号过多/, profileWait: /该账号密码错误次数过多/, passwordWait: /该账号密码错误次数过多/,
  },
};

let site;
let browser;
let member;
let peer;

before(async () => {
  site = await startSite('form_guards');
  browser = await launchBrowser();
  member = await signedInUser(site, { username: 'keeper', nickname: 'Keeper' });
  peer = await signedInUser(site, { username: 'stranger', nickname: 'Stranger' });
  await site.query([
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, license_type, ui_lang, status, ' +
      `published_at, created_at, updated_at) VALUES (${ITEM}, ${peer.id}, 1, 1, 'Reported Tool', '1.0', 'Hm.', 4, 2, 2, ` +
      `${T}, ${T}, ${T});`,
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, intro, detail_html, ' +
      'license_type, ui_lang, status, published_at, created_at, updated_at) VALUES ' +
      [LONG_ITEM, ...Array.from({ length: 8 }, (_, i) => LONG_ITEM + 10 + i)].map((id) => `(${id}, ${peer.id}, 1, 1, ` +
        `'Long Tool ${id}', '1.0', 1, 'Much to say.', ${sqlString(LONG_DETAIL)}, 4, 2, 2, ${T}, ${T}, ${T})`).join(', ') + ';',
    // The stranger wrote first; the member follows nobody.
    `INSERT INTO vt_user_pm_threads (id, user_small, user_large, last_message_at, created_at) VALUES (${THREAD}, ` +
      `${Math.min(member.id, peer.id)}, ${Math.max(member.id, peer.id)}, ${T}, ${T});`,
    `INSERT INTO vt_user_pm_messages (thread_id, sender_id, body, created_at) VALUES (${THREAD}, ${peer.id}, 'Hi there', ${T});`,
  ].join('\n'));
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function open(path, locale, width) {
  const watched = await newWatchedPage(browser, { width, height: width < 500 ? 844 : 900 });
  await watched.context.addCookies(member.cookies);
  const dialogs = [];
  watched.page.on('dialog', (dialog) => {
    dialogs.push(dialog.type());
    dialog.dismiss().catch(() => {});
  });
  await watched.page.goto(`${site.baseURL}${path}?vt_locale=${locale}`);
  return { ...watched, dialogs };
}

// Follows a header link where the page is to ask first: once the leave warning came up (and was
// dismissed by the page's dialog handler), tells whether the page stayed. A page that asks
// nothing fails here rather than after a guessed time.
async function tryToLeave(page) {
  const before = page.url();
  const asked = page.waitForEvent('dialog');
  await page.locator('.main-nav a[href="/articles"]').click({ noWaitAfter: true });
  await asked;
  return page.url() === before;
}

describe('leave warnings', () => {
  const FORMS = [
    ['/user/submit', '#f-title'],
    ['/user/article/submit', '#ae-f-title'],
  ];
  for (const [locale, width] of CASES) {
    for (const [path, field] of FORMS) {
      test(`${path} warns before unsaved changes are left (${locale}, ${width}px)`, async () => {
        const { context, page, problems, dialogs } = await open(path, locale, width);
        try {
          // Untouched, the page is left without a question.
          await Promise.all([page.waitForURL(/\/articles$/), page.locator('.main-nav a[href="/articles"]').click()]);
          assert.deepEqual(dialogs, []);
          await page.goBack();
          await page.fill(field, 'Half-written title');
          assert.equal(await tryToLeave(page), true, 'the page stays');
          assert.deepEqual(dialogs, ['beforeunload']);
          assert.equal(await page.inputValue(field), 'Half-written title');
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }
  }

  test('the item form sends without a warning, and a refused version is marked', async () => {
    const { context, page, problems, dialogs } = await open('/user/submit', 'en', 1366);
    try {
      await page.check('input[name=resource_kind][value=software]');
      await page.fill('#f-title', 'Tiny Tool');
      await page.fill('#f-version', '1.0 beta');
      await page.selectOption('#f-lang', { index: 1 });
      await page.selectOption('#f-license', '2');
      await page.selectOption('#f-uilang', '2');
      await page.fill('#f-tags', 'cli');
      await page.fill('#f-intro', 'A tiny tool.');
      await page.fill('#f-detail', 'It prints.');
      await page.locator('input[name=category_id]').first().check();
      await page.check('#f-terms');
      await Promise.all([page.waitForURL(/\/user\/submit/), page.click('#submit-button')]);
      await page.locator('#submit-err').waitFor();
      assert.deepEqual(dialogs, []);
      // Only the wrong field is named.
      assert.equal((await page.textContent('#submit-err')).trim(),
        'Please enter a valid version: 1 to 64 letters, digits, dots, underscores or hyphens.');
      assert.equal(await page.getAttribute('#f-version', 'aria-invalid'), 'true');
      assert.equal(await page.getAttribute('#f-title', 'aria-invalid'), null);
      assert.equal(await page.inputValue('#f-version'), '1.0 beta');
      await maybeScreenshot(page, 'submit-version-refused.png');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('report reason', () => {
  for (const [locale, width] of CASES) {
    test(`a report needs a chosen reason (${locale}, ${width}px)`, async () => {
      // One open report per member and item: each case files its own.
      await site.query(`DELETE FROM vt_item_reports WHERE item_id = ${ITEM}`);
      const { context, page, problems } = await open(`/item/${ITEM}`, locale, width);
      try {
        const posts = [];
        page.on('request', (req) => { if (req.method() === 'POST' && /\/report$/.test(req.url())) posts.push(req.url()); });
        await page.click('.item-report summary');
        const form = page.locator('[data-report-form]');
        assert.equal(await form.locator('select[name=reason]').inputValue(), '');
        await form.locator('button[type=submit]').click();
        assert.equal(await form.locator('select[name=reason]').evaluate((s) => s.validity.valueMissing), true);

        await form.locator('select[name=reason]').selectOption({ index: 2 });
        const chosen = await form.locator('select[name=reason]').inputValue();
        await Promise.all([page.waitForResponse(/\/report$/), form.locator('button[type=submit]').click()]);
        // A post of the first click would have gone out before the second click was taken.
        assert.equal(posts.length, 1, 'nothing is filed without a reason');
        const stored = (await site.query(`SELECT reason FROM vt_item_reports WHERE item_id = ${ITEM} ORDER BY id DESC LIMIT 1`)).trim();
        assert.equal(stored, chosen);
        assert.notEqual(stored, '');
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});

describe('a form in the side column', () => {
  test('the report button shows once the form is opened, at 1366x900, however long the page', async () => {
    const { context, page, problems } = await open(`/item/${LONG_ITEM}`, 'en', 1366);
    try {
      const side = page.locator('.item-side');
      const button = page.locator('[data-report-form] button[type=submit]');
      // Whether the button lies whole on the screen, as the reader sees it (no scrolling by the test).
      const onScreen = () => button.evaluate((b) => {
        const r = b.getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
      });
      await page.locator('.item-report summary').click();
      await page.waitForFunction(() => document.querySelector('.item-report').open);
      assert.ok(await side.evaluate((s) => s.scrollHeight > window.innerHeight), 'the side column outgrows the screen');
      await afterFrames(page);
      assert.ok(await onScreen(), 'the opened form shows its button');
      const { scrolled, end } = await page.evaluate(() => ({ scrolled: window.scrollY,
        end: document.documentElement.scrollHeight - window.innerHeight }));
      assert.ok(scrolled < end / 2, `the page is not scrolled to its end (${scrolled} of ${end})`);

      // Halfway down the long description the column is still at hand: scrolling it (not the page)
      // brings the button back.
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
      await side.evaluate((s) => { s.scrollTop = 0; });
      await afterFrames(page);
      const halfway = await page.evaluate(() => window.scrollY);
      await button.evaluate((b) => b.scrollIntoView({ block: 'nearest' }));
      await afterFrames(page);
      assert.ok(await onScreen(), 'halfway down the page');
      assert.equal(await page.evaluate(() => window.scrollY), halfway, 'only the column scrolled');
      await maybeScreenshot(page, 'report-form-open-1366.png');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('reply to a member not followed', () => {
  for (const [locale, width] of CASES) {
    test(`offers the follow button, then the reply form (${locale}, ${width}px)`, async () => {
      await site.query(`DELETE FROM vt_user_follows WHERE follower_id = ${member.id}`);
      const { context, page, problems } = await open(`/user/message/${THREAD}`, locale, width);
      try {
        const note = page.locator('.compose-need-follow');
        assert.equal((await note.locator('p').textContent()).trim(), TEXTS[locale].needFollow);
        const button = note.locator('[data-follow-toggle]');
        assert.equal((await button.textContent()).trim(), TEXTS[locale].follow);
        await maybeScreenshot(page, `need-follow-${locale}-${width}.png`);
        await Promise.all([page.waitForEvent('load'), button.click()]);
        await page.locator('form[data-pm-form]').waitFor();
        assert.equal(await note.count(), 0);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});

// A refused document answers 429, which the browser reports as a failed resource: expected here.
const unexpectedProblems = (problems) => problems.filter((p) => !/status of 429/.test(p));

describe('refused by a rate window, a form keeps what was typed', () => {
  for (const [locale, width] of CASES) {
    test(`the article editor after five submissions in the hour (${locale}, ${width}px)`, async () => {
      const writer = await signedInUser(site, { username: `prolific_${locale.replace('-', '_')}` });
      const cookie = writer.cookies.map((c) => `${c.name}=${c.value}`).join('; ');
      for (let i = 0; i < 5; i++) {
        const res = await fetch(`${site.baseURL}/user/article/submit`, {
          method: 'POST',
          redirect: 'manual',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: cookie },
          body: new URLSearchParams({ action: 'submit', title: `Article ${i}`, summary: 'A summary.', tags: 'limits',
            content_format: '2', agree_terms: '1', content_body: 'A body long enough to be read as an article of the site.' }),
        });
        assert.equal(res.headers.get('location'), '/user/articles?ok=submitted');
      }
      const watched = await newWatchedPage(browser, { width, height: width < 500 ? 844 : 900 });
      const { context, page, problems } = watched;
      try {
        await context.addCookies(writer.cookies);
        await page.goto(`${site.baseURL}/user/article/submit?vt_locale=${locale}`);
        await page.fill('#ae-f-title', 'The sixth one');
        await page.fill('#ae-f-summary', 'Written in a hurry.');
        await page.fill('#ae-f-tags', 'limits, windows');
        await page.fill('#ae-f-body', 'A body that must not be lost when the site asks the writer to wait a while.');
        await page.check('#ae-terms');
        const [refused] = await Promise.all([page.waitForResponse((r) => r.request().method() === 'POST'),
          page.click('#ae-submit')]);
        assert.equal(refused.status(), 429);
        assert.ok(Number(refused.headers()['retry-after']) >= 1);
        await page.locator('#ae-err').waitFor();
        assert.match(await page.textContent('#ae-err'), TEXTS[locale].articles);
        assert.equal(await page.inputValue('#ae-f-title'), 'The sixth one');
        assert.equal(await page.inputValue('#ae-f-summary'), 'Written in a hurry.');
        assert.equal(await page.inputValue('#ae-f-tags'), 'limits, windows');
        assert.match(await page.inputValue('#ae-f-body'), /must not be lost/);
        await assertNoOverflow(page);
        await maybeScreenshot(page, `article-window-${locale}-${width}.png`);
        assert.deepEqual(unexpectedProblems(problems), []);
      } finally {
        await context.close();
      }
    });
  }

  test('registration after five accounts from one address', async () => {
    for (let i = 0; i < 5; i++) {
      const captcha = await (await fetch(`${site.baseURL}/api/captcha/new`)).json();
      const res = await fetch(`${site.baseURL}/register`, {
        method: 'POST',
        redirect: 'manual',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ username: `newcomer${i}`, email: `newcomer${i}@example.test`,
          password: 'Long-enough-1', password2: 'Long-enough-1', captcha_key: captcha.data.key,
          captcha: await readCaptcha(captcha.data.image) }),
      });
      assert.equal(res.headers.get('location'), '/login?ok=1');
    }
    for (const [locale, width] of CASES) {
      const { context, page, problems } = await newWatchedPage(browser, { width, height: width < 500 ? 844 : 900 });
      try {
        await page.goto(`${site.baseURL}/register?vt_locale=${locale}`);
        await page.fill('#reg-username', `latecomer${width}`);
        await page.fill('#reg-email', `latecomer${width}@example.test`);
        await page.fill('#reg-password', 'Long-enough-1');
        await page.fill('#reg-password2', 'Long-enough-1');
        await solveCaptcha(page);
        const [refused] = await Promise.all([page.waitForResponse((r) => r.request().method() === 'POST'),
          page.click('form[action="/register"] button[type=submit]')]);
        assert.equal(refused.status(), 429);
        await page.locator('.flash-error').first().waitFor();
        assert.match(await page.textContent('.flash-error'), TEXTS[locale].registrations);
        assert.equal(await page.inputValue('#reg-username'), `latecomer${width}`);
        assert.equal(await page.inputValue('#reg-email'), `latecomer${width}@example.test`);
        assert.equal(await page.inputValue('#reg-password'), '', 'a password is never sent back');
        await assertNoOverflow(page);
        await maybeScreenshot(page, `register-window-${locale}-${width}.png`);
        assert.deepEqual(unexpectedProblems(problems), []);
      } finally {
        await context.close();
      }
    }
  });
});

describe('a run of wrong current passwords', () => {
  for (const [locale, width] of CASES) {
    test(`the profile and security pages say to wait (${locale}, ${width}px)`, async () => {
      const owner = await signedInUser(site, { username: `guessed_${locale.replace('-', '_')}` });
      const cookie = owner.cookies.map((c) => `${c.name}=${c.value}`).join('; ');
      const post = (path, form) => fetch(`${site.baseURL}${path}`, {
        method: 'POST', redirect: 'manual',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: cookie },
        body: new URLSearchParams(form),
      });
      const locations = [];
      for (let i = 0; i < 6; i++) {
        const res = await post('/user/security', { old_password: `wrong-${i}`, new_password: 'Another-one-2',
          new_password2: 'Another-one-2' });
        locations.push(res.headers.get('location'));
      }
      assert.deepEqual(locations, [...Array(5).fill('/user/security?pwd=old'), '/user/security?pwd=throttled']);
      const profile = await post('/user/profile', { username: 'renamed_owner', email: `guessed@example.test`,
        nickname: 'G', current_password: 'wrong-again' });
      assert.equal(profile.headers.get('location'), '/user/profile?err=throttled', 'the same run');

      for (const [name, path, selector, text] of [
        ['security', '/user/security?pwd=throttled', '#pwd-err', TEXTS[locale].passwordWait],
        ['profile', '/user/profile?err=throttled', '#profile-err', TEXTS[locale].profileWait]]) {
        const { context, page, problems } = await newWatchedPage(browser, { width, height: width < 500 ? 844 : 900 });
        try {
          await context.addCookies(owner.cookies);
          await page.goto(`${site.baseURL}${path}&vt_locale=${locale}`);
          assert.match(await page.textContent(selector), text);
          await assertNoOverflow(page);
          await maybeScreenshot(page, `${name}-throttled-${locale}-${width}.png`);
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      }
    });
  }
});
