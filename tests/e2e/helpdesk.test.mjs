// The support desk in a browser: a member opens a ticket, staff answer it from the desk, the
// member reads the answer and closes the ticket; a visitor sends a source inquiry from an item
// page and staff move it along in the back office.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { readCaptcha } from './lib/captcha.mjs';
import { launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, startSite } from './lib/site.mjs';

requireEnv();

const ITEM_ID = 7301;
let site;
let browser;
let member;
let staff;

before(async () => {
  site = await startSite('helpdesk');
  browser = await launchBrowser();
  member = await signedInUser(site, { username: 'desk_member' });
  staff = await signedInUser(site, { username: 'desk_staff', role: 1 });
  await site.query(
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, license_type, status, ' +
    `published_at, created_at, updated_at) VALUES (${ITEM_ID}, ${member.id}, 1, 1, 'Shop Engine', '1.0', ` +
    "'A shop', 0, 2, 1700000000, 1700000000, 1700000000)");
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function noOverflow(page) {
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page is ${overflow}px wider than the viewport`);
}

describe('support tickets', () => {
  test('a member opens a ticket, staff answer from the desk, the member reads it and closes it', async () => {
    const memberSide = await newWatchedPage(browser, { width: 390 });
    const staffSide = await newWatchedPage(browser, { width: 1280 });
    try {
      await memberSide.context.addCookies(member.cookies);
      await staffSide.context.addCookies(staff.cookies);
      const mp = memberSide.page;
      const sp = staffSide.page;

      await mp.goto(`${site.baseURL}/user/tickets?vt_locale=en`);
      assert.equal((await mp.textContent('main h1')).trim(), 'Support tickets');
      await mp.click('[data-ticket-new]');
      await mp.selectOption('[data-ticket-create] select[name="category"]', 'billing');
      await mp.selectOption('[data-ticket-create] select[name="priority"]', '4');
      await mp.fill('[data-ticket-create] input[name="title"]', 'Charged twice: 5 < 6 & more');
      await mp.fill('[data-ticket-create] textarea[name="content"]', 'My card was charged twice for one order.');
      await Promise.all([mp.waitForNavigation(), mp.click('[data-ticket-create] button[type="submit"]')]);
      assert.match(await mp.textContent('[data-ticket-flash]'), /Your ticket has been opened\. T\d+/);
      const title = mp.locator('[data-ticket-open]');
      assert.equal((await title.textContent()).trim(), 'Charged twice: 5 < 6 & more');
      await noOverflow(mp);
      await maybeScreenshot(mp, 'helpdesk-member-list-390.png');

      await sp.goto(`${site.baseURL}/admin/tickets?vt_locale=en`);
      assert.equal((await sp.textContent('.admin-nav-link.is-active')).trim(), 'Tickets');
      await sp.locator('[data-desk-counter="pending_tickets"]', { hasText: /^1$/ }).waitFor();
      await sp.click('[data-desk-open]');
      await sp.locator('[data-desk-dialog] .hd-message').first().waitFor();
      assert.equal((await sp.textContent('[data-desk-dialog] .hd-message-body')).trim(),
        'My card was charged twice for one order.');
      await sp.fill('[data-desk-reply] textarea[name="content"]', 'Refunded the second charge.');
      await sp.click('[data-desk-reply] button[type="submit"]');
      await sp.locator('[data-desk-dialog] .hd-message.is-staff').waitFor();
      assert.equal((await sp.textContent('[data-desk-dialog] [data-detail-status]')).trim(), 'In progress');
      await maybeScreenshot(sp, 'helpdesk-staff-desk-1280.png');
      await Promise.all([sp.waitForNavigation(), sp.click('[data-desk-dialog] [data-dialog-close]')]);
      assert.equal((await sp.textContent('tbody tr td:nth-child(7)')).trim(), 'desk_staff');

      await mp.reload();
      assert.equal((await mp.textContent('[data-ticket-unread]')).trim(), '1 new reply');
      await mp.click('[data-ticket-open]');
      const staffMessage = mp.locator('[data-ticket-detail-dialog] .hd-message.is-staff');
      await staffMessage.waitFor();
      assert.match(await staffMessage.textContent(), /Support staff[\s\S]*Refunded the second charge\./);
      await maybeScreenshot(mp, 'helpdesk-member-detail-390.png');
      mp.once('dialog', (dialog) => dialog.accept());
      await Promise.all([mp.waitForNavigation(), mp.click('[data-ticket-close]')]);
      assert.equal((await mp.textContent('[data-ticket-flash]')).trim(), 'The ticket is closed.');
      assert.equal((await mp.textContent('tbody .hd-badge.secondary')).trim(), 'Closed');
      assert.equal(await mp.locator('[data-ticket-unread]').count(), 0);

      await mp.goto(`${site.baseURL}/user/tickets?vt_locale=zh-cn`);
      assert.equal((await mp.textContent('main h1')).trim(), '我的工单');
      assert.deepEqual(memberSide.problems, []);
      assert.deepEqual(staffSide.problems, []);
    } finally {
      await memberSide.context.close();
      await staffSide.context.close();
    }
  });
});

describe('source inquiries', () => {
  test('a visitor asks for an item\'s source and staff follow it up', async () => {
    const visitor = await newWatchedPage(browser, { width: 1280 });
    const staffSide = await newWatchedPage(browser, { width: 1280 });
    try {
      const vp = visitor.page;
      await vp.goto(`${site.baseURL}/item/${ITEM_ID}?vt_locale=en`);
      await vp.click('[data-inquiry-start]');
      const image = vp.locator('[data-inquiry-captcha] img');
      await vp.locator('[data-inquiry-captcha] img[src^="data:"]').waitFor();
      await vp.fill('[data-inquiry-public-form] input[name="contact"]', 'wechat 13800138000');
      const description = vp.locator('[data-inquiry-public-form] textarea[name="description"]');
      const prefilled = await description.inputValue();
      assert.equal(prefilled, 'About: Shop Engine\n');
      await description.fill(`${prefilled}I would like to buy the full source with the admin panel and a licence.`);
      await vp.fill('[data-inquiry-public-form] input[name="captcha"]', await readCaptcha(await image.getAttribute('src')));
      await vp.click('[data-inquiry-public-form] button[type="submit"]');
      await vp.locator('[data-form-ok]:not([hidden])').waitFor();
      await maybeScreenshot(vp, 'helpdesk-inquiry-form.png');

      await staffSide.context.addCookies(staff.cookies);
      const sp = staffSide.page;
      await sp.goto(`${site.baseURL}/admin/source-inquiries?vt_locale=en`);
      assert.match(await sp.textContent('tbody tr'), /wechat 13800138000/);
      await sp.click('[data-inquiry-open]');
      await sp.locator('[data-inquiry-dialog][open]').waitFor();
      assert.match(await sp.textContent('[data-inquiry-dialog] [data-field="description"]'), /^About: Shop Engine/);
      await sp.selectOption('[data-inquiry-form] select[name="status"]', '2');
      await Promise.all([sp.waitForNavigation(), sp.click('[data-inquiry-form] button[type="submit"]')]);
      assert.equal((await sp.textContent('tbody .hd-badge')).trim(), 'Following up');
      assert.deepEqual(visitor.problems, []);
      assert.deepEqual(staffSide.problems, []);
    } finally {
      await visitor.context.close();
      await staffSide.context.close();
    }
  });
});
