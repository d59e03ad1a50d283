// Hostile member text against two server binaries side by side (run by bench/hostile_text.sh):
// article drafts built to make the Markdown and HTML parsers' work explode, the time each save
// takes and what an anonymous item page fetched meanwhile waits, then a published hostile body
// viewed again and again.
//
//   node bench/hostile_text.mjs ROUNDS NAME=BINARY:SOURCE_DIR...
//
// Each round starts every binary in turn on a fresh database of the test MariaDB
// (VANTREL_TEST_MYSQL_* in the environment) and runs the same requests against it; the table
// shows each measure's median over the rounds. Traffic goes to 127.0.0.1 only.
import os from 'node:os';

import { signedInUser, sqlString, startSite } from '../tests/e2e/lib/site.mjs';

const [roundsArg, ...sideArgs] = process.argv.slice(2);
const rounds = Number(roundsArg);
const sides = sideArgs.map((arg) => {
  const match = /^([a-z]+)=([^:]+):(.+)$/.exec(arg);
  if (!match) throw new Error(`expected NAME=BINARY:SOURCE_DIR, got ${arg}`);
  return { name: match[1], binary: match[2], sourceDir: match[3] };
});
if (!(rounds >= 1) || sides.length === 0) {
  console.error('usage: node bench/hostile_text.mjs ROUNDS NAME=BINARY:SOURCE_DIR...');
  process.exit(2);
}

// The shapes of the security report, and the same at sizes the article form now takes.
const DRAFTS = [
  ['Markdown `![[]()` x 16,000 (96 KB)', '2', '![[]()'.repeat(16000)],
  ['Markdown `![[]()` x 40,000 (240 KB)', '2', '![[]()'.repeat(40000)],
  ['HTML `<div>` x 20,000 (100 KB)', '1', '<div>'.repeat(20000)],
  ['HTML `<div>` x 50,000 (250 KB)', '1', '<div>'.repeat(50000)],
];
// Rows written directly, as bodies published before the form had its cap would be; each differs
// from the drafts above, whose renderings a server may have kept.
const PUBLISHED = [
  ['published HTML `<div>` x 50,000 (250 KB)', 1, "CONCAT(REPEAT('<div>', 50000), 'end')"],
  ['published Markdown `![[]()` x 16,000 (96 KB)', 2, "CONCAT('Published ', REPEAT('![[]()', 16000))"],
];
const PAGES_PER_DRAFT = 40;
const LATER_VIEWS = 3;

async function timed(request) {
  const started = performance.now();
  const res = await request();
  await res.arrayBuffer();
  return { status: res.status, ms: performance.now() - started };
}

const median = (values) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Published items whose texts no view has rendered yet, so that each page parses Markdown.
async function freshItems(site, userID, firstID, count) {
  const rows = [];
  for (let id = firstID; id < firstID + count; id++) {
    rows.push(`(${id}, ${userID}, 1, 1, 'Item ${id}', '1.0', ${sqlString(`**Item ${id}** in short`)}, ` +
      `${sqlString(`## Item ${id}\n\n- one\n- ~~two~~ www.example.test`)}, 4, 2, 2, 1700000000, 1700000000, 1700000000)`);
  }
  await site.query('INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, intro, detail_html, ' +
    `license_type, ui_lang, status, published_at, created_at, updated_at) VALUES ${rows.join(', ')}`);
  return Array.from({ length: count }, (_, i) => `${site.baseURL}/item/${firstID + i}`);
}

function saveDraft(site, cookie, format, body) {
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

// One side's figures for one round: measure name to milliseconds (or a note).
async function measureSide(side, round) {
  process.env.VANTREL_BINARY = side.binary;
  process.env.VANTREL_SOURCE_DIR = side.sourceDir;
  const site = await startSite(`bench_hostile_${side.name}`);
  const figures = new Map();
  try {
    const member = await signedInUser(site, { username: 'writer' });
    const cookie = member.cookies.map((c) => `${c.name}=${c.value}`).join('; ');

    const alone = [];
    for (const url of await freshItems(site, member.id, 9000, 20)) alone.push((await timed(() => fetch(url))).ms);
    figures.set('item page, nothing else running: median', median(alone));

    let firstItem = 10000;
    for (const [name, format, body] of DRAFTS) {
      const pages = await freshItems(site, member.id, firstItem, PAGES_PER_DRAFT);
      firstItem += PAGES_PER_DRAFT;
      let settled = false;
      const saving = saveDraft(site, cookie, format, body).finally(() => { settled = true; });
      const meanwhile = [];
      while (!settled && meanwhile.length < pages.length) meanwhile.push((await timed(() => fetch(pages[meanwhile.length]))).ms);
      const saved = await saving;
      const answer = saved.status === 302 ? 'saved' : saved.status === 200 ? 'refused' : `HTTP ${saved.status}`;
      figures.set(`draft ${name}: save (${answer})`, saved.ms);
      figures.set(`draft ${name}: slowest item page meanwhile`, meanwhile.length ? Math.max(...meanwhile) : NaN);
      process.stderr.write(`# round ${round} ${side.name}: ${name}: ${answer} in ${saved.ms.toFixed(0)} ms, ` +
        `${meanwhile.length} item pages meanwhile, slowest ${Math.max(0, ...meanwhile).toFixed(0)} ms\n`);
    }

    let articleID = 8200;
    for (const [name, format, body] of PUBLISHED) {
      articleID++;
      await site.query('INSERT INTO vt_articles (id, user_id, title, summary, content_format, content_raw, status, ' +
        `published_at, created_at, updated_at) VALUES (${articleID}, ${member.id}, 'Published ${articleID}', ` +
        `'Costly', ${format}, ${body}, 2, 1700000000, 1700000000, 1700000000)`);
      const url = `${site.baseURL}/article/${articleID}`;
      const first = await timed(() => fetch(url));
      const later = [];
      for (let i = 0; i < LATER_VIEWS; i++) later.push((await timed(() => fetch(url))).ms);
      figures.set(`${name}: first view`, first.ms);
      figures.set(`${name}: later views, median`, median(later));
      process.stderr.write(`# round ${round} ${side.name}: ${name}: first view ${first.ms.toFixed(0)} ms, later ` +
        `${later.map((ms) => ms.toFixed(0)).join(', ')} ms\n`);
    }
  } finally {
    await site.stop();
  }
  return figures;
}

const cpu = os.cpus();
console.log(`# ${cpu.length} vCPU ${cpu[0]?.model.trim()}, ${Math.round(os.totalmem() / 2 ** 30)} GiB, ` +
  `${new Date().toISOString().slice(0, 10)}, load average at start ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const results = new Map(sides.map((side) => [side.name, []]));
for (let round = 1; round <= rounds; round++) {
  for (const side of sides) results.get(side.name).push(await measureSide(side, round));
}
console.log(`# load average at the end ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; ` +
  `medians of ${rounds} round(s), milliseconds`);

// Both sides name a save by its answer, which may differ: rows pair up by what comes before it.
const rowKey = (measure) => measure.replace(/ \((saved|refused|HTTP \d+)\)$/, '');
const rows = new Map();
for (const side of sides) {
  for (const figures of results.get(side.name)) {
    for (const [measure, ms] of figures) {
      const key = rowKey(measure);
      if (!rows.has(key)) rows.set(key, new Map());
      const cell = rows.get(key);
      if (!cell.has(side.name)) cell.set(side.name, { values: [], answers: new Set() });
      cell.get(side.name).values.push(ms);
      const answer = /\((saved|refused|HTTP \d+)\)$/.exec(measure);
      if (answer) cell.get(side.name).answers.add(answer[1]);
    }
  }
}
const format = (cell) => {
  if (!cell) return '-';
  const value = median(cell.values);
  const text = Number.isNaN(value) ? '(none)' : value.toFixed(0);
  return cell.answers.size ? `${text} (${[...cell.answers].join('/')})` : text;
};
console.log(`| measure | ${sides.map((s) => s.name).join(' | ')} |`);
console.log(`|---|${sides.map(() => '---').join('|')}|`);
for (const [measure, cells] of rows) console.log(`| ${measure} | ${sides.map((s) => format(cells.get(s.name))).join(' | ')} |`);
