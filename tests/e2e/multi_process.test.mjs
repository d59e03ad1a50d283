// A site run as two server processes on one database, each with a project root of its own (the
// uploaded favicons' folder shared): settings saved through one show in the other, a write through
// one shows on the next request there and in the other once its change feed has read it, also on
// the pages kept for visitors, and on the writer's own next page through the other; the two count
// in the same rate windows and sign-in throttle. How soon the other process shows a write is
// printed here and measured under load by bench/staleness.sh.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { readFileSync } from 'node:fs';
import path from 'node:path';

import { readCaptcha } from './lib/captcha.mjs';
import { WAIT_MS, sleep } from './lib/process.mjs';
import { signedInUser, sqlString, startSecondProcess, startSite } from './lib/site.mjs';

let first;
let second;
let admin;

function cookieHeader(user) {
  return user.cookies.map((c) => `${c.name}=${c.value}`).join('; ');
}

async function get(proc, path, user) {
  const res = await fetch(`${proc.baseURL}${path}`, { headers: user ? { Cookie: cookieHeader(user) } : {} });
  return { status: res.status, body: await res.text() };
}

async function post(proc, path, form, user) {
  return fetch(`${proc.baseURL}${path}`, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: cookieHeader(user) },
    body: new URLSearchParams(form).toString(),
  });
}

// Polls until `check` holds, for as long as a page's waits; the time it took.
async function reached(what, check) {
  const start = Date.now();
  for (;;) {
    if (await check()) return Date.now() - start;
    if (Date.now() - start > WAIT_MS) assert.fail(`${what}: not after ${WAIT_MS} ms`);
    await sleep(25);
  }
}

before(async () => {
  first = await startSite('multi_process');
  second = await startSecondProcess(first, { shared: ['cache/favicon'] });
  admin = await signedInUser(first, { username: 'multi_admin', role: 1 });
});

after(async () => {
  await second?.stop();
  await first?.stop();
});

test('site name, texts and logo saved through one process show in the other', async () => {
  const marker = `Two Processes ${Date.now()}`;
  // Both pages are kept warm first, so the other process has something to renew.
  assert.match((await get(second, '/')).body, /Vantrel E2E/);
  const res = await post(first, '/admin/config', {
    cfg_site_name: marker,
    cfg_site_keywords: 'shared,settings',
    cfg_site_description: 'Saved through the first process.',
    cfg_preview_max_unzip_bytes: '50',
    cfg_upload_max_file_bytes: '100',
    logo_type: 'text',
    logo: 'Shared Logo',
    logo_icon: 'bx-code',
    language_default: 'en',
    language_allow_switch: '1',
  }, admin);
  assert.equal(res.status, 302, await res.text());

  const page = await get(first, '/');
  assert.match(page.body, new RegExp(`<title>[^<]*${marker}`), 'the writer sees its write on its next request');
  const took = await reached('the other process shows the saved settings', async () => {
    const other = await get(second, '/');
    return other.body.includes(marker) && other.body.includes('Shared Logo') &&
      other.body.includes('Saved through the first process.');
  });
  console.log(`# settings reached the other process in ${took} ms`);

  // The settings live in the database: none went to either process's configuration file.
  const stored = (await first.query("SELECT config_value FROM vt_config WHERE config_key = 'site_name'")).trim();
  assert.equal(stored, marker);
});

test('an approval shows on the next request of the process that made it, and in the other', async () => {
  const now = Math.floor(Date.now() / 1000);
  const title = `Freshly approved ${now}`;
  await first.query('INSERT INTO vt_items (user_id, item_type, title, intro, status, created_at, updated_at) VALUES ' +
    `(${admin.id}, 1, ${sqlString(title)}, 'intro', 1, ${now}, ${now})`);
  const id = Number((await first.query(`SELECT id FROM vt_items WHERE title = ${sqlString(title)}`)).trim());
  // The lists are kept in both processes before the approval.
  for (const proc of [first, second]) assert.doesNotMatch((await get(proc, '/source')).body, new RegExp(title));

  const res = await post(first, `/admin/audit/${id}`, { action: 'approve' }, admin);
  assert.ok([200, 302].includes(res.status), `approve answered ${res.status}`);
  assert.match((await get(first, '/source')).body, new RegExp(title), 'the next request of the same process');
  const took = await reached('the other process lists the approved item',
    async () => (await get(second, '/source')).body.includes(title));
  console.log(`# the approval reached the other process in ${took} ms`);
});

test('a page kept for visitors in the other process shows a like', async () => {
  const now = Math.floor(Date.now() / 1000);
  const title = `Kept for visitors ${now}`;
  await first.query('INSERT INTO vt_items (user_id, item_type, title, intro, status, created_at, updated_at) VALUES ' +
    `(${admin.id}, 1, ${sqlString(title)}, 'intro', 2, ${now}, ${now})`);
  const id = Number((await first.query(`SELECT id FROM vt_items WHERE title = ${sqlString(title)}`)).trim());
  const likes = (body) => /data-count="like">(\d+)</.exec(body)?.[1];
  // Served twice, so that the second process serves the kept page.
  for (let i = 0; i < 2; i++) assert.equal(likes((await get(second, `/item/${id}`)).body), '0');

  const res = await fetch(`${first.baseURL}/api/item/${id}/like`, {
    method: 'POST',
    headers: { Cookie: 'vt_vote_vid=multiprocessguest0123456789' },
  });
  assert.equal(res.status, 200, await res.text());
  assert.equal(likes((await get(first, `/item/${id}`)).body), '1', 'the next request of the same process');
  const took = await reached('the other process shows the like',
    async () => likes((await get(second, `/item/${id}`)).body) === '1');
  console.log(`# the like reached the other process in ${took} ms`);
});

test('the two processes grant one rate window and one sign-in throttle between them', async () => {
  const member = await signedInUser(first, { username: 'multi_reporter' });
  const now = Math.floor(Date.now() / 1000);
  const ids = [];
  for (let i = 0; i < 10; i++) {
    const title = `Reported ${now} ${i}`;
    await first.query('INSERT INTO vt_items (user_id, item_type, title, intro, status, created_at, updated_at) ' +
      `VALUES (${admin.id}, 1, ${sqlString(title)}, 'intro', 2, ${now}, ${now})`);
    ids.push(Number((await first.query(`SELECT id FROM vt_items WHERE title = ${sqlString(title)}`)).trim()));
  }
  // Five reports in ten minutes, whichever process takes them: the window frees one use every two
  // minutes, so a report answered within two minutes of the first one sent is refused.
  const reports = [];
  let firstSent;
  for (const [i, id] of ids.entries()) {
    const sent = performance.now();
    firstSent ??= sent;
    const res = await fetch(`${(i % 2 ? second : first).baseURL}/api/item/${id}/report`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Cookie: cookieHeader(member) },
      body: JSON.stringify({ reason: 'spam' }),
    });
    reports.push(i < 5 || performance.now() - firstSent < 120000 ? res.status : `${res.status} (a use freed?)`);
  }
  assert.deepEqual(reports.slice(0, 5), [200, 200, 200, 200, 200]);
  for (const status of reports.slice(5)) assert.ok(status === 429 || /a use freed/.test(status), `${reports}`);

  // Five wrong passwords for one account from one address, whichever process checks them; then
  // every further attempt waits (for seconds: the captchas are solved first, so that the attempts
  // follow each other at once).
  const attempts = [];
  for (let i = 0; i < 8; i++) {
    const proc = i % 2 ? second : first;
    const captcha = await (await fetch(`${proc.baseURL}/api/captcha/new`)).json();
    attempts.push({ proc, key: captcha.data.key, answer: await readCaptcha(captcha.data.image) });
  }
  const answers = [];
  let fifthSent;
  for (const [i, { proc, key, answer }] of attempts.entries()) {
    const sent = performance.now();
    if (i === 4) fifthSent = sent;
    const res = await fetch(`${proc.baseURL}/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: 'vt_locale=en' },
      body: new URLSearchParams({ username: 'multi_reporter', password: `wrong-${i}`, _ajax: '1',
        captcha_key: key, captcha: answer }).toString(),
    });
    const message = (await res.json()).message;
    // The fifth failure makes the next attempts wait 5 s: one answered within 5 s of the fifth's
    // sending certainly fell in that wait; a later one (a very slow machine) may count again.
    answers.push(i < 5 || performance.now() - fifthSent < 5000 ? message : `${message} (after the wait?)`);
  }
  const wrong = 'Wrong user name or password.';
  const waiting = 'Too many failed attempts. Please wait a few minutes and try again.';
  assert.deepEqual(answers.slice(0, 5), [wrong, wrong, wrong, wrong, wrong]);
  for (const answer of answers.slice(5)) assert.ok(answer === waiting || /after the wait/.test(answer), `${answers}`);
});

test('an uploaded favicon is served on the next request of that process, and by the other', async () => {
  const fixture = (name) => readFileSync(path.join(process.env.VANTREL_SOURCE_DIR, 'tests/fixtures/images', name));
  const icon = async (proc) => Buffer.from(await (await fetch(`${proc.baseURL}/favicon.ico`)).arrayBuffer());
  // Both serve the built-in icon first.
  const builtin = await icon(first);
  assert.deepEqual(await icon(second), builtin);
  for (const name of ['favicon_48x48.ico', 'favicon_32x32.png']) {
    const form = new FormData();
    form.append('favicon', new Blob([fixture(name)]), name);
    const res = await fetch(`${first.baseURL}/api/admin/favicon`, {
      method: 'POST', headers: { Cookie: cookieHeader(admin) }, body: form,
    });
    assert.equal(res.status, 200, await res.text());
    assert.deepEqual(await icon(first), fixture(name), `${name}: the next request of the same process`);
    const took = await reached(`${name}: the other process serves the new favicon`,
      async () => (await icon(second)).equals(fixture(name)));
    console.log(`# ${name} reached the other process in ${took} ms`);
  }
});

test("a member's vote through one process shows on their next page through the other", async () => {
  const now = Math.floor(Date.now() / 1000);
  const title = `Voted across ${now}`;
  await first.query('INSERT INTO vt_items (user_id, item_type, title, intro, status, created_at, updated_at) VALUES ' +
    `(${admin.id}, 1, ${sqlString(title)}, 'intro', 2, ${now}, ${now})`);
  const id = Number((await first.query(`SELECT id FROM vt_items WHERE title = ${sqlString(title)}`)).trim());
  const member = await signedInUser(first, { username: `voter_${now}` });
  const likes = (body) => /data-count="like">(\d+)</.exec(body)?.[1];
  const pressed = (body) => /data-vote="like" aria-pressed="(true|false)"/.exec(body)?.[1];
  // The page is kept in the other process (the item's row and the member's marks) before each vote.
  assert.equal(likes((await get(second, `/item/${id}`, member)).body), '0');
  for (let round = 1; round <= 8; round++) {
    const res = await fetch(`${first.baseURL}/api/item/${id}/like`, {
      method: 'POST', headers: { Cookie: cookieHeader(member) },
    });
    assert.equal(res.status, 200, await res.text());
    // The writer's mark goes with the member's next request, as the browser sends it.
    const mark = res.headers.getSetCookie().find((c) => c.startsWith('vt_fresh='))?.split(';')[0];
    assert.ok(mark, 'the vote sets the writer mark');
    const liked = round % 2 === 1;
    const page = await fetch(`${second.baseURL}/item/${id}`, { headers: { Cookie: `${cookieHeader(member)}; ${mark}` } });
    const body = await page.text();
    assert.equal(likes(body), liked ? '1' : '0', `round ${round}: the figure`);
    assert.equal(pressed(body), String(liked), `round ${round}: the button`);
  }
});

test('a sign-out through one process stops the member writing through the other at once', async () => {
  const now = Math.floor(Date.now() / 1000);
  const member = await signedInUser(first, { username: `leaver_${now}` });
  const followees = [];
  for (let i = 0; i < 8; i++) followees.push((await signedInUser(first, { username: `followed_${now}_${i}` })).id);
  const follow = (proc, id) => fetch(`${proc.baseURL}/api/user/follow`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Cookie: cookieHeader(member) },
    body: JSON.stringify({ user_id: id, follow: true }),
  });
  const followed = async () =>
    Number((await first.query(`SELECT COUNT(*) FROM vt_user_follows WHERE follower_id = ${member.id}`)).trim());
  // The other process keeps the member's session: they are signed in there.
  await reached('the other process knows the member',
    async () => (await get(second, `/api/user/follow/status?user_id=${followees[0]}`, member)).status === 200);

  const out = await post(first, '/logout', {}, member);
  assert.equal(out.status, 302);
  const statuses = await Promise.all(followees.map(async (id) => (await follow(second, id)).status));
  assert.equal(await followed(), 0, `writes accepted after the sign-out's reply (answers ${statuses.join(', ')})`);
});
