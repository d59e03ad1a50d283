// A member writes an article in Chromium: a file is relayed in chunks to a local file host and
// offered for download, the article is saved as a draft, reopened and submitted for review.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { assertNoOverflow, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser,
  startSite } from './lib/site.mjs';
import { startFileHost } from './lib/filehost.mjs';

requireEnv();

let host;
let site;
let browser;

before(async () => {
  host = await startFileHost();
  site = await startSite('article_editor', { settings: { drelmo_api_base: host.baseURL, drelmo_api_key: host.apiKey } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  await host?.stop();
});

const body = 'Building small tools is a good way to learn.\n\n## Steps\n\n- Write the code\n- Test it\n\nThat is all.';

test('a member writes an article with an attachment, saves a draft and submits it', async () => {
  const member = await signedInUser(site, { username: 'writer', nickname: 'Writer' });
  const { context, page, problems } = await newWatchedPage(browser, { locale: 'en' });
  await context.addCookies(member.cookies);

  const response = await page.goto(`${site.baseURL}/user/article/submit?vt_locale=en`);
  assert.equal(response.status(), 200);
  assert.equal((await page.textContent('#ae-title')).trim(), 'Write an article');
  assert.equal((await page.textContent('.uc-nav a[aria-current=page]')).trim(), 'Write an article', 'in the user centre');
  await page.fill('#ae-f-title', 'Learning by building');
  await page.fill('#ae-f-summary', 'Why small tools teach the most.');
  await page.fill('#ae-f-tags', 'learning, tools');
  await page.fill('#ae-f-body', body);

  // Relayed in chunks of the host's size (4 bytes): 26 bytes take seven chunks.
  await page.setInputFiles('#ae-add-attachment', {
    name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('notes about building tools'),
  });
  const row = page.locator('#ae-files li[data-file-id]');
  await row.waitFor();
  assert.match(await row.textContent(), /notes\.txt/);
  await row.locator('.ae-offer input').check();
  await row.locator('button', { hasText: 'Insert into body' }).click();
  assert.match(await page.inputValue('#ae-f-body'), /\[notes\.txt\]\(http:\/\/127\.0\.0\.1:\d+\/api\.html\?act=file-download&id=\d+\)/);

  // A larger file goes in chunks of 2 MiB, above the default body cap of other routes.
  const big = Buffer.alloc(3 * 1048576 + 5, 7);
  await page.setInputFiles('#ae-add-attachment', { name: 'big.bin', mimeType: 'application/octet-stream', buffer: big });
  const bigRow = page.locator('#ae-files li[data-file-id]', { hasText: 'big.bin' });
  await bigRow.waitFor();
  assert.match(await bigRow.textContent(), /3\.0 MB/);
  await bigRow.locator('button', { hasText: 'Remove' }).click();

  await page.click('#ae-tab-preview');
  const preview = page.frameLocator('#ae-preview-frame');
  assert.equal((await preview.locator('h2').textContent()).trim(), 'Steps');
  await page.click('#ae-tab-write');
  await assertNoOverflow(page);
  await maybeScreenshot(page, 'article-editor.png');

  await Promise.all([page.waitForURL(/\/user\/articles\?ok=saved/), page.click('#ae-draft')]);
  const [id, status] = (await site.query('SELECT id, status FROM vt_articles')).trim().split('\t').map(Number);
  assert.equal(status, 0);
  const files = (await site.query('SELECT article_id, is_article_download, storage, original_filename, etag ' +
    "FROM vt_item_files WHERE original_filename = 'notes.txt'")).trim().split('\t');
  assert.deepEqual(files.slice(0, 4), [String(id), '1', 'drelmo', 'notes.txt']);
  assert.equal(host.files.get(files[4]).data.toString(), 'notes about building tools', 'stored on the file host');
  assert.ok([...host.files.values()].some((f) => f.filename === 'big.bin' && f.data.equals(big)), 'the large file too');
  assert.equal((await site.query("SELECT COALESCE(article_id, 0) FROM vt_item_files WHERE original_filename = 'big.bin'")).trim(),
    '0', 'removed from the panel, so left unbound');

  // Reopened, the draft shows its text and its file; submitting without the terms is refused.
  await page.goto(`${site.baseURL}/user/article/submit?id=${id}&vt_locale=en`);
  assert.equal(await page.inputValue('#ae-f-title'), 'Learning by building');
  await page.locator('#ae-files li[data-file-id]').waitFor();
  assert.equal(await page.locator('#ae-files .ae-offer input').isChecked(), true);
  await page.click('#ae-submit');
  assert.match(await page.textContent('#ae-err'), /Accept the terms/);

  await page.check('#ae-terms');
  await Promise.all([page.waitForURL(/\/user\/articles\?ok=submitted/), page.click('#ae-submit')]);
  assert.equal((await site.query(`SELECT status FROM vt_articles WHERE id = ${id}`)).trim(), '1');
  assert.equal((await site.query('SELECT COUNT(*) FROM vt_articles')).trim(), '1');
  assert.equal((await site.query(`SELECT COUNT(*) FROM vt_item_files WHERE article_id = ${id}`)).trim(), '1');

  // Until the author's list exists the redirect target may be missing; nothing else may fail.
  const unexpected = problems.filter((p) => !/\/user\/articles/.test(p));
  assert.deepEqual(unexpected, []);
  await context.close();
});

test('the editor fits a phone and works in Chinese', async () => {
  const member = await signedInUser(site, { username: 'phone', nickname: '' });
  const { context, page, problems } = await newWatchedPage(browser, { width: 375, height: 740, locale: 'zh-CN' });
  await context.addCookies(member.cookies);
  const response = await page.goto(`${site.baseURL}/user/article/submit?vt_locale=zh-cn`);
  assert.equal(response.status(), 200);
  assert.equal((await page.textContent('#ae-title')).trim(), '撰写文章');
  await assertNoOverflow(page);
  await maybeScreenshot(page, 'article-editor-phone.png');
  assert.deepEqual(problems, []);
  await context.close();
});
