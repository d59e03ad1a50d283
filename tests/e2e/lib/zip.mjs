// Small zip archives for upload tests, made by the fixture generator of the source tree.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The browser reads an archive when the page submits it, so its folder stays until the test
// process ends.
const made = [];
process.on('exit', () => {
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

// Writes `fileName` holding the given { name, data } entries and returns its path.
export function makeZip(sourceDir, fileName, entries) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-zip-'));
  made.push(dir);
  const spec = path.join(dir, 'spec.json');
  const out = path.join(dir, fileName);
  writeFileSync(spec, JSON.stringify({ entries }));
  const run = spawnSync('/usr/bin/python3', [path.join(sourceDir, 'tests/fixtures/zips/make_zip.py'), spec, out]);
  if (run.status !== 0) throw new Error(`zip generator failed: ${run.stderr}`);
  return out;
}
