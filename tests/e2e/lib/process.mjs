// Processes the browser tests start and wait for: a server whose output is kept for failure
// messages, polling until something holds, and an orderly stop.
import { spawn } from 'node:child_process';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a browser test waits for what it expects (an element, a load or a response of a page, a
// line in a log, a poll): for what the page or process promises to do, not how fast; on a busy
// machine a page that loads a large script (the diagram library) has taken more than Playwright's
// 30 s. A process's start is waited for longer (START_WAIT_MS).
export const WAIT_MS = 90000;
export const START_WAIT_MS = 120000;

// Polls `check` every 200 ms until it returns true; a throwing check counts as not yet.
export async function until(what, check, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // not there yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

// Starts a program whose standard output and error are collected, in order, in `logs`.
export function spawnLogged(command, args, options = {}) {
  const logs = [];
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => logs.push(String(d)));
  child.stderr.on('data', (d) => logs.push(String(d)));
  return { child, logs };
}

// SIGTERM, then SIGKILL when the process has not ended within 3 seconds.
export async function stopProcess(child) {
  if (!child || child.exitCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await Promise.race([exited, sleep(3000)]);
  if (child.exitCode === null) child.kill('SIGKILL');
}
