// The dashboard and the update screen when the official hub cannot be reached: the notices box
// stays empty with a quiet note in the reader's language and the page logs no error (the relay
// once answered 502 on every load), in both languages and at both widths.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { assertNoOverflow, launchBrowser, openAs, requireEnv, signedInUser, startSite } from './lib/site.mjs';

requireEnv();

let site;
let browser;

before(async () => {
  // Nothing listens on port 1: every hub request is refused at once.
  site = await startSite('admin_hub_down', { config: { app: { name: 'Vantrel E2E', official_hub_url: 'http://127.0.0.1:1' } } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

test('an unreachable hub leaves the notices box empty with a quiet note', async () => {
  const admin = await signedInUser(site, { username: 'e2e_hub_boss', role: 1 });
  const cases = [
    { locale: 'en', width: 1280, note: 'Not available right now.' },
    { locale: 'zh-cn', width: 390, note: '暂时无法获取。' },
  ];
  for (const c of cases) {
    const { context, page, problems, response } = await openAs(browser, site, '/admin', { user: admin, locale: c.locale, width: c.width });
    try {
      assert.equal(response.status(), 200);
      const note = page.locator('[data-notices] li.vt-notices-note');
      await note.waitFor();
      assert.equal((await note.textContent()).trim(), c.note, `${c.locale} at ${c.width}`);
      assert.equal(await page.locator('[data-notices] li').count(), 1);
      assert.equal(await page.locator('[data-update-prompt]').isHidden(), true);
      await assertNoOverflow(page);
      assert.deepEqual(problems, [], `${c.locale} at ${c.width}`);
    } finally {
      await context.close();
    }
  }
});

test("the update screen says in the reader's language that notices cannot be fetched", async () => {
  const admin = await signedInUser(site, { username: 'e2e_hub_upgrader', role: 1 });
  const cases = [
    { locale: 'en', width: 1280, note: 'Notices cannot be fetched right now.' },
    { locale: 'zh-cn', width: 390, note: '暂时无法获取公告。' },
  ];
  for (const c of cases) {
    const { context, page, problems } = await openAs(browser, site, '/admin/software-upgrade',
      { user: admin, locale: c.locale, width: c.width });
    try {
      const notes = page.locator('[data-ota-notices] li');
      await notes.first().waitFor();
      assert.deepEqual((await notes.allTextContents()).map((t) => t.trim()), [c.note], `${c.locale} at ${c.width}`);
      await assertNoOverflow(page);
      assert.deepEqual(problems, [], `${c.locale} at ${c.width}`);
    } finally {
      await context.close();
    }
  }
});
