// Published item and article texts as readers see them, at both widths and in both languages:
// diagrams drawn as SVG by the site's own copy of the library (a broken one keeps its source, and a
// page without diagrams never loads it), code blocks and quotes styled like the editor's preview
// with long lines scrolling inside their block, tags that are not enabled shown as plain chips,
// the content before the side boxes on a phone, screenshot links with names, list headings in
// order and cover images with a size.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { solidPNG } from './lib/png.mjs';
import {
  afterFrames, launchBrowser, maybeScreenshot, newWatchedPage, requireEnv, signedInUser, sqlString, startSite,
} from './lib/site.mjs';

requireEnv();

const ITEM = 5101;
const PLAIN_ITEM = 5102;
const LATE_ITEM = 5103;  // its diagram far down the page
const ARTICLE = 5201;
const T = 1700000000;
const LOCALES = ['en', 'zh-cn'];
const WIDTHS = [390, 1366];

const LONG_LINE = `const line = "${'x'.repeat(300)}";`;
const DIAGRAM = '```mermaid\ngraph TD\n  Start --> Finish\n```';
const BROKEN_DIAGRAM = '```mermaid\nsequenceDiagram\n  Alice ->> Bob: Hi\n  ((( broken\n```';
const BODY = `Intro text.\n\n${DIAGRAM}\n\n${BROKEN_DIAGRAM}\n\n\`\`\`js\n${LONG_LINE}\n\`\`\`\n\n> A quoted line.\n`;
const LATE_BODY = `${Array.from({ length: 60 }, (_, i) => `Paragraph ${i + 1} of the reading.`).join('\n\n')}\n\n${DIAGRAM}\n`;

let images;
let site;
let browser;
let member;

// The object store's public side: any path answers a 640x360 picture.
function startImages() {
  const png = solidPNG(640, 360);
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
    res.end(png);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((r) => server.close(r)),
  })));
}

before(async () => {
  images = await startImages();
  // The store itself is never called on these pages; only its public side serves the pictures.
  site = await startSite('published_texts', { config: { r2: { endpoint: images.url, bucket: 'pictures',
    access_key_id: 'e2e', secret_access_key: 'e2e-secret', public_url: images.url } } });
  browser = await launchBrowser();
  member = await signedInUser(site, { username: 'author', nickname: 'Author' });
  const m = member.id;
  await site.query([
    'INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, intro, detail_html, ' +
      'license_type, ui_lang, status, published_at, created_at, updated_at) VALUES ' +
      `(${ITEM}, ${m}, 1, 1, 'Diagram Kit', '1.0', 1, 'Draws things.', ${sqlString(BODY)}, 4, 2, 2, ${T}, ${T}, ${T}), ` +
      `(${PLAIN_ITEM}, ${m}, 1, 1, 'Plain Kit', '1.0', 1, 'No pictures.', 'Just words.', 4, 2, 2, ${T}, ${T}, ${T}), ` +
      `(${LATE_ITEM}, ${m}, 1, 1, 'Late Kit', '1.0', 1, 'Reads first.', ${sqlString(LATE_BODY)}, 4, 2, 2, ${T}, ${T}, ${T});`,
    'INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, original_filename, size_bytes, status) VALUES ' +
      `(5301, ${ITEM}, ${m}, 'screenshot', 'shots/one.png', 'one.png', 100, 'ready'), ` +
      `(5302, ${ITEM}, ${m}, 'screenshot', 'shots/two.png', 'two.png', 100, 'ready'), ` +
      `(5303, NULL, ${m}, 'article_cover', 'covers/a.png', 'a.png', 100, 'ready');`,
    `INSERT INTO vt_item_screenshots (item_id, file_id, sort_order) VALUES (${ITEM}, 5301, 0), (${ITEM}, 5302, 1);`,
    "INSERT INTO vt_tags (id, name, tag_key, status, item_count, article_count) VALUES " +
      "(51, 'Charts', 'charts', 1, 1, 1), (52, 'Fresh', 'fresh', 2, 0, 0);",
    `INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (${ITEM}, 51, 'Charts'), (${ITEM}, 52, 'Fresh');`,
    `INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (${ITEM}, 'Charts', 'charts'), (${ITEM}, 'Fresh', 'fresh');`,
    'INSERT INTO vt_articles (id, user_id, title, summary, cover_file_id, content_format, content_raw, status, ' +
      `published_at, created_at, updated_at) VALUES (${ARTICLE}, ${m}, 'Drawing with text', 'How diagrams work', ` +
      `5303, 2, ${sqlString(BODY)}, 2, ${T}, ${T}, ${T});`,
    `INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (${ARTICLE}, 51), (${ARTICLE}, 52);`,
  ].join('\n'));
});

after(async () => {
  await browser?.close();
  await site?.stop();
  await images?.stop();
});

async function open(path, { locale = 'en', width = 1366, user } = {}) {
  const watched = await newWatchedPage(browser, { width, height: width < 500 ? 844 : 900 });
  const libraryRequests = [];
  watched.page.on('request', (req) => { if (/\/static\/vendor\/mermaid\//.test(req.url())) libraryRequests.push(req.url()); });
  if (user) await watched.context.addCookies(user.cookies);
  const response = await watched.page.goto(`${site.baseURL}${path}?vt_locale=${locale}`);
  return { ...watched, response, libraryRequests };
}

// How often the library's entry module was asked for (its chunks follow it).
const entryRequests = (urls) => urls.filter((url) => /\/mermaid\.esm\.min\.mjs(\?|$)/.test(url)).length;

// Whether every file of the diagram library was fetched after the page's load event.
function libraryAfterLoad(page) {
  return page.evaluate(() => {
    const [navigation] = performance.getEntriesByType('navigation');
    const library = performance.getEntriesByType('resource').filter((e) => e.name.includes('/static/vendor/mermaid/'));
    return library.length > 0 && navigation.loadEventEnd > 0 &&
      library.every((e) => e.startTime >= navigation.loadEventEnd);
  });
}

// What a reader sees of the texts: diagrams, code, quotes and the page's width.
function textLooks(page, scope) {
  return page.evaluate((scopeSelector) => {
    const root = document.querySelector(scopeSelector);
    const drawn = [...root.querySelectorAll('.vt-md-diagram[data-diagram="drawn"]')];
    const failed = [...root.querySelectorAll('.vt-md-diagram[data-diagram="failed"]')];
    const code = [...root.querySelectorAll('pre')].find((p) => p.textContent.includes('const line'));
    const quote = root.querySelector('blockquote');
    const codeStyle = getComputedStyle(code);
    return {
      drawnSVG: drawn.map((d) => Boolean(d.querySelector('svg') && d.textContent.includes('Finish'))),
      failedSource: failed.map((d) => d.querySelector('pre.mermaid')?.textContent.includes('Alice') || false),
      codeScrolls: codeStyle.overflowX === 'auto' && code.scrollWidth > code.clientWidth,
      codePadded: parseFloat(codeStyle.paddingLeft) >= 8 && codeStyle.backgroundColor !== 'rgba(0, 0, 0, 0)',
      quoteBorder: parseFloat(getComputedStyle(quote).borderLeftWidth) >= 2,
      pageOverflow: document.documentElement.scrollWidth - window.innerWidth,
    };
  }, scope);
}

const EXPECTED_LOOKS = { drawnSVG: [true], failedSource: [true], codeScrolls: true, codePadded: true,
  quoteBorder: true, pageOverflow: 0 };

describe('published texts', () => {
  for (const locale of LOCALES) {
    for (const width of WIDTHS) {
      test(`the item page draws its diagram and styles code and quotes (${locale}, ${width}px)`, async () => {
        const { context, page, response, problems, libraryRequests } = await open(`/item/${ITEM}`, { locale, width });
        try {
          assert.equal(response.status(), 200);
          await page.locator('.item-detail-body .vt-md-diagram').last().scrollIntoViewIfNeeded();
          await page.locator('.item-detail-body .vt-md-diagram[data-diagram="failed"]').waitFor();
          await page.locator('.item-detail-body .vt-md-diagram[data-diagram="drawn"] svg').waitFor();
          assert.deepEqual(await textLooks(page, '.item-detail-body'), EXPECTED_LOOKS);
          assert.ok(libraryRequests.every((url) => url.startsWith(site.baseURL)), 'the library is the site\'s own');
          assert.equal(entryRequests(libraryRequests), 1);
          assert.ok(await libraryAfterLoad(page), 'the library is fetched once the page has loaded');

          // Enabled tags lead to their hub; one still pending is a plain chip.
          assert.deepEqual(await page.locator('.item-tags .chip').evaluateAll((chips) => chips.map(
            (c) => [c.textContent.trim(), c.tagName, c.getAttribute('href')])), [
            ['#Charts', 'A', '/tag/charts'], ['#Fresh', 'SPAN', null]]);

          // Each screenshot link is named by its picture.
          const names = await page.locator('#screens a').evaluateAll((links) => links.map((a) => a.querySelector('img').alt));
          assert.equal(names.length, 2);
          for (const [i, name] of names.entries()) assert.match(name, new RegExp(`Diagram Kit.*${i + 1}`));
          // Each has its frame before it loads: the same 16:9 box, the picture shown whole inside.
          const frames = await page.locator('#screens img').evaluateAll((imgs) => imgs.map((img) => [
            img.getAttribute('width'), img.getAttribute('height'),
            Math.abs(img.getBoundingClientRect().width / img.getBoundingClientRect().height - 16 / 9) < 0.03,
            getComputedStyle(img).objectFit]));
          assert.deepEqual(frames, Array(2).fill(['320', '180', true, 'contain']));

          // On a phone the content comes before the download box, the comments after it.
          const top = async (selector) => (await page.locator(selector).boundingBox()).y;
          const order = [await top('.item-head'), await top('#screens'), await top('.item-detail-body'),
            await top('.item-download'), await top('#comments')];
          if (width < 900) assert.deepEqual([...order].sort((a, b) => a - b), order, `order ${order}`);
          await maybeScreenshot(page, `item-texts-${locale}-${width}.png`);
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });

      test(`the article page draws its diagram and keeps the body in the screen (${locale}, ${width}px)`, async () => {
        const { context, page, response, problems, libraryRequests } = await open(`/article/${ARTICLE}`,
          { locale, width });
        try {
          assert.equal(response.status(), 200);
          await page.locator('.article-content .vt-md-diagram').last().scrollIntoViewIfNeeded();
          await page.locator('.article-content .vt-md-diagram[data-diagram="failed"]').waitFor();
          await page.locator('.article-content .vt-md-diagram[data-diagram="drawn"] svg').waitFor();
          assert.deepEqual(await textLooks(page, '.article-content'), EXPECTED_LOOKS);
          assert.equal(entryRequests(libraryRequests), 1);
          assert.deepEqual(await page.locator('.item-tags .chip').evaluateAll((chips) => chips.map(
            (c) => [c.tagName, c.getAttribute('href')])), [['A', '/tag/charts'], ['SPAN', null]]);
          // Only the enabled tag offers more reading.
          assert.equal(await page.locator('.item-side a[href^="/articles?tag="]').count(), 1);
          // The cover has its size before it loads; on a phone the body comes before the side boxes.
          assert.deepEqual(await page.locator('.article-cover').evaluate((img) => [img.getAttribute('width'),
            img.getAttribute('height')]), ['1200', '630']);
          if (width < 900) {
            const bodyTop = (await page.locator('.article-body-card').boundingBox()).y;
            const sideTop = (await page.locator('.item-side').boundingBox()).y;
            assert.ok(bodyTop < sideTop, 'the body comes first');
          }
          await maybeScreenshot(page, `article-texts-${locale}-${width}.png`);
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }
  }

  test('a diagram far down the page is drawn once, when the reader comes near it', async () => {
    const { context, page, problems, libraryRequests } = await open(`/item/${LATE_ITEM}`, { width: 390 });
    try {
      await page.waitForLoadState('load');
      // Loaded, and made interactive by a key (as by a reader): the diagram, still far away, is
      // not taken, once the page's observer has had a frame to report where it is.
      await page.keyboard.press('Shift');
      await afterFrames(page);
      const box = page.locator('.item-detail-body .vt-md-diagram');
      assert.ok((await box.boundingBox()).y > 3 * 844, 'the fixture puts the diagram far down');
      assert.deepEqual(libraryRequests, []);
      assert.equal(await box.getAttribute('data-diagram'), null);
      assert.match(await box.textContent(), /Start --> Finish/, 'its source is readable meanwhile');

      // Just below the screen is near enough.
      await page.evaluate(() => {
        const top = document.querySelector('.item-detail-body .vt-md-diagram').getBoundingClientRect().top;
        window.scrollBy(0, top - window.innerHeight - 100);
      });
      await box.locator('svg').waitFor({ state: 'attached' });
      assert.equal(entryRequests(libraryRequests), 1);
      assert.ok(await libraryAfterLoad(page));

      // Drawn once: scrolling away and back leaves the same drawing, and no second one is made.
      await page.evaluate(() => { document.querySelector('.vt-md-diagram-drawing').dataset.mark = 'first'; });
      await page.evaluate(() => window.scrollTo(0, 0));
      await afterFrames(page);
      await box.scrollIntoViewIfNeeded();
      await afterFrames(page);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.vt-md-diagram-drawing')].map(
        (d) => d.dataset.mark)), ['first']);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[id^="vt-diagram-"]')]
        .map((e) => e.id).filter((id) => /^vt-diagram-\d+$/.test(id))), ['vt-diagram-1']);
      assert.equal(entryRequests(libraryRequests), 1);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('a page without a diagram never loads the diagram library', async () => {
    const { context, page, problems, libraryRequests } = await open(`/item/${PLAIN_ITEM}`);
    try {
      await page.waitForLoadState('load');
      assert.deepEqual(libraryRequests, []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('the editor\'s preview draws a diagram and styles code as the published page does', async () => {
    const { context, page, problems } = await open('/user/article/submit', { user: member });
    try {
      await page.fill('#ae-f-body', BODY);
      await page.click('#ae-tab-preview');
      const frame = page.frameLocator('#ae-preview-frame');
      await frame.locator('.vt-md-diagram svg').waitFor();
      assert.match(await frame.locator('.vt-md-diagram svg').textContent(), /Finish/);
      assert.equal(await frame.locator('pre', { hasText: 'const line' }).evaluate((pre) => getComputedStyle(pre).overflowX),
        'auto');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('lists', () => {
  for (const locale of LOCALES) {
    for (const [path, card] of [['/source', '.item-card'], ['/articles', '.article-card'], ['/tag/charts', '.item-card']]) {
      test(`${path} puts a heading between the page title and its cards, and sizes its pictures (${locale})`,
        async () => {
          const { context, page, problems } = await open(path, { locale });
          try {
            const levels = await page.evaluate(() => [...document.querySelectorAll('main h1, main h2, main h3')]
              .map((h) => Number(h.tagName[1])));
            assert.equal(levels[0], 1);
            for (let i = 1; i < levels.length; i += 1) {
              assert.ok(levels[i] <= levels[i - 1] + 1, `heading levels ${levels} skip one`);
            }
            for (const size of await page.locator(`${card} .item-thumb img`).evaluateAll((imgs) => imgs.map(
              (img) => [img.getAttribute('width'), img.getAttribute('height')]))) {
              assert.deepEqual(size, ['640', '360']);
            }
            assert.ok(await page.locator(`${card}`).count() > 0);
            assert.deepEqual(problems, []);
          } finally {
            await context.close();
          }
        });
    }
  }
});
