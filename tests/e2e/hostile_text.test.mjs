// Member-written text built to make the Markdown and HTML parsers' work explode, sent to the real
// binary: a draft is saved or refused, item pages fetched meanwhile are answered whole, and a
// published body is shown as text. How long each takes depends on the machine: bench/hostile_text.sh
// measures it (docs/performance.md holds the figures).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { requireEnv, signedInUser, sqlString, startSite } from './lib/site.mjs';

requireEnv();

const FIRST_ITEM = 9100;
let site;
let cookie;
let member;

before(async () => {
  site = await startSite('hostile_text');
  member = await signedInUser(site, { username: 'writer' });
  cookie = member.cookies.map((c) => `${c.name}=${c.value}`).join('; ');
});

after(async () => {
  await site?.stop();
});

// Published items whose texts no view has rendered yet, so that each page parses Markdown.
async function freshItems(firstID, count) {
  const rows = [];
  for (let id = firstID; id < firstID + count; id++) {
    rows.push(`(${id}, ${member.id}, 1, 1, 'Item ${id}', '1.0', ${sqlString(`**Item ${id}** in short`)}, ` +
      `${sqlString(`## Item ${id}\n\n- one\n- ~~two~~ www.example.test`)}, 4, 2, 2, 1700000000, 1700000000, 1700000000)`);
  }
  await site.query('INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, detail_html, ' +
    `license_type, ui_lang, status, published_at, created_at, updated_at) VALUES ${rows.join(', ')}`);
  return Array.from({ length: count }, (_, i) => `${site.baseURL}/item/${firstID + i}`);
}

async function timed(request) {
  const started = performance.now();
  const res = await request();
  const text = await res.text();
  return { status: res.status, text, ms: performance.now() - started, location: res.headers.get('location') };
}

function saveDraft(format, body) {
  const form = new URLSearchParams({
    action: 'draft', title: 'Hostile draft', summary: 'Built to be costly', content_format: format,
    content_body: body, tags: 'test',
  });
  return timed(() => fetch(`${site.baseURL}/user/article/submit`, {
    method: 'POST',
    headers: { Cookie: `${cookie}; vt_locale=en`, 'Content-Type': 'application/x-www-form-urlencoded' },
    body: form.toString(),
    redirect: 'manual',
  }));
}

test('a hostile draft is saved or refused while item pages are answered beside it', async () => {
  const tooLong = 'The body is too long (at most 100,000 characters).';
  const cases = [
    ['Markdown of image openers around empty links, within the body cap', '2', '![[]()'.repeat(16000), 302],
    ['HTML of nested division elements, within the body cap', '1', '<div>'.repeat(20000), 302],
    ['250 KB of image openers around empty links', '2', '![[]()'.repeat(42000), 200],
    ['250 KB of nested division elements', '1', '<div>'.repeat(50000), 200],
  ];
  let firstItem = FIRST_ITEM;
  for (const [name, format, body, status] of cases) {
    const pages = await freshItems(firstItem, 40);
    firstItem += 40;
    let settled = false;
    const saving = saveDraft(format, body).finally(() => { settled = true; });
    // Item pages one after another for as long as the save runs, each parsing its own texts.
    const meanwhile = [];
    while (!settled && meanwhile.length < pages.length) {
      const page = await timed(() => fetch(pages[meanwhile.length]));
      assert.equal(page.status, 200, name);
      assert.ok(page.text.includes('<del>two</del>'), `${name}: the item page rendered its Markdown`);
      meanwhile.push(page.ms);
    }
    const saved = await saving;
    console.log(`# ${name}: save ${saved.ms.toFixed(0)} ms, item pages meanwhile ` +
      `${meanwhile.map((ms) => ms.toFixed(0)).join(', ')} ms`);
    assert.equal(saved.status, status, `${name}: ${saved.text.slice(0, 200)}`);
    if (status === 302) assert.equal(saved.location, '/user/articles?ok=saved', name);
    else assert.ok(saved.text.includes(tooLong), `${name}: the form says why`);
  }
  const stored = await site.query("SELECT COUNT(*) FROM vt_articles WHERE title = 'Hostile draft'");
  assert.equal(Number(stored.trim()), 2, 'the two drafts within the cap were stored, the others not');
});

test('a published hostile body is shown as text on every view', async () => {
  // Rows written before the forms had their caps: 250 KB bodies in both formats and an item's details
  // (made by the database, since a statement holding them would not fit one command-line argument).
  const bodies = [
    [8201, 1, "CONCAT(REPEAT('<div>', 50000), 'end')"],
    [8202, 2, "REPEAT('![[]()', 42000)"],
  ];
  for (const [id, format, body] of bodies) {
    await site.query('INSERT INTO vt_articles (id, user_id, title, summary, content_format, content_raw, status, ' +
      `published_at, created_at, updated_at) VALUES (${id}, ${member.id}, 'Published ${id}', 'Costly', ${format}, ` +
      `${body}, 2, 1700000000, 1700000000, 1700000000)`);
  }
  const itemID = FIRST_ITEM + 500;
  await site.query('INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, detail_html, ' +
    `license_type, ui_lang, status, published_at, created_at, updated_at) VALUES (${itemID}, ${member.id}, 1, 1, ` +
    "'Costly item', '1.0', 'Short intro', CONCAT('Item ', REPEAT('![[]()', 42000)), 4, 2, 2, 1700000000, 1700000000, " +
    '1700000000)');
  const pages = [
    [`${site.baseURL}/article/8201`, '&lt;div&gt;&lt;div&gt;'],
    [`${site.baseURL}/article/8202`, '![[]()![[]()'],
    [`${site.baseURL}/item/${itemID}`, '![[]()![[]()'],
  ];
  for (const [url, shown] of pages) {
    const first = await timed(() => fetch(url));
    assert.equal(first.status, 200, url);
    assert.ok(first.text.includes(shown), `${url}: the body is shown as text`);
    const later = [];
    for (let i = 0; i < 5; i++) {
      const again = await timed(() => fetch(url));
      assert.equal(again.status, 200, url);
      assert.ok(again.text.includes(shown), `${url}: a later view shows the body as text too`);
      later.push(again.ms);
    }
    console.log(`# ${url}: first view ${first.ms.toFixed(0)} ms, later views ${later.map((ms) => ms.toFixed(0)).join(', ')} ms`);
  }
});
