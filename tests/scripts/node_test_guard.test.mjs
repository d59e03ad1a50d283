// tests/support/node_test_guard.mjs, loaded the way tests/CMakeLists.txt loads it: a test file in
// which no case ran fails, and so does a skipped or todo case where every test must run.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

const guard = path.join(process.env.VANTREL_SOURCE_DIR, 'tests/support/node_test_guard.mjs');
const dir = mkdtempSync(path.join(os.tmpdir(), 'vt-node-test-guard-'));
after(() => rmSync(dir, { recursive: true, force: true }));

const HEAD = "import { describe, test } from 'node:test';\n";
const CASES = [
  { name: 'cases that pass', body: "test('a', () => {});\ntest('b', () => {});", code: 0 },
  { name: 'no case at all', body: '', code: 1, says: /No test case ran in no_case_at_all\.test\.mjs/ },
  { name: 'a case that fails', body: "test('a', () => { throw new Error('no'); });", code: 1 },
  { name: 'a skip beside a pass', body: "test('a', () => {});\ntest('b', { skip: 'no store' }, () => {});", noSkip: true,
    code: 1, says: /skipped or left to do[^]*b \(skip: no store\)/ },
  { name: 'a todo beside a pass', body: "test('a', () => {});\ntest.todo('c');", noSkip: true, code: 1, says: /c \(todo\)/ },
  { name: 'a skipped suite', body: "test('a', () => {});\ndescribe.skip('s', () => { test('d', () => {}); });",
    noSkip: true, code: 1, says: /s \(skip\)/ },
  { name: 'a skip beside a pass, skips allowed', body: "test('a', () => {});\ntest('b', { skip: true }, () => {});", code: 0 },
  { name: 'every case skipped, skips allowed', body: "test('b', { skip: 'no store' }, () => {});", code: 77 },
  { name: 'an exit 77 of its own', body: 'process.exit(77);', noSkip: true, code: 77 },
];

test('a file fails unless a case ran, and where every test must run, unless every case ran', () => {
  for (const c of CASES) {
    const file = path.join(dir, `${c.name.replace(/\W+/g, '_')}.test.mjs`);
    writeFileSync(file, HEAD + c.body);
    const env = { ...process.env, VANTREL_NO_SKIP: c.noSkip ? '1' : '' };
    const run = spawnSync(process.execPath, [`--import=${guard}`, '--test-reporter=tap', '--test-reporter-destination=stdout',
      `--test-reporter=${guard}`, '--test-reporter-destination=stderr', file], { env, encoding: 'utf8' });
    assert.equal(run.status, c.code, `${c.name}\n${run.stdout}${run.stderr}`);
    if (c.says) assert.match(run.stderr, c.says, c.name);
  }
});
