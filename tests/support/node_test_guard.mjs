// Makes a node:test file fail when it ran nothing: tests/CMakeLists.txt runs each such file with
// this module both imported first (--import) and as a reporter of the file's test events
// (--test-reporter), one module instance for both. The reporter counts the cases that ran; when the
// process ends, a file in which no case ran fails (a file that declares no case never starts the
// test harness, so only the exit hook sees it), and so does a skipped or todo case where every
// test must run (VANTREL_NO_SKIP=1, set by scripts/test). Elsewhere a file whose cases all skipped
// exits 77, which ctest reports as a skip. A process ending with an error or its own code (the
// harness's 77 for a missing environment) keeps it.
import path from 'node:path';

const SKIP_CODE = 77;
let ran = 0;
const notRun = [];

process.on('exit', (code) => {
  if (code !== 0) return;
  const file = path.basename(process.argv[1] ?? 'the test file');
  if (ran === 0 && notRun.length === 0) {
    console.error(`No test case ran in ${file}: it declares none, or they never started.`);
    process.exitCode = 1;
  } else if (notRun.length && process.env.VANTREL_NO_SKIP === '1') {
    console.error(`${notRun.length} test case(s) of ${file} skipped or left to do where every test must run ` +
      `(VANTREL_NO_SKIP=1):\n${notRun.map((name) => `  ${name}`).join('\n')}`);
    process.exitCode = 1;
  } else if (ran === 0) {
    process.exitCode = SKIP_CODE;
  }
});

export default async function* countCases(events) {
  for await (const { type, data } of events) {
    if (type !== 'test:pass' && type !== 'test:fail') continue;
    if (data.skip !== undefined || data.todo !== undefined) {
      const why = data.skip ?? data.todo;
      notRun.push(`${data.name} (${data.skip !== undefined ? 'skip' : 'todo'}${typeof why === 'string' ? `: ${why}` : ''})`);
    } else if (data.details?.type !== 'suite') {
      ran += 1;
    }
  }
}
