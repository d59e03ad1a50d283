// A newcomer's first scripts/run on a machine where a port it needs is taken: the run stops
// before its long build with one line that names the port and the variable choosing another,
// whether a server listens there or another program's outgoing connection holds it (nothing
// listening, yet no server could bind). With every port free the run goes on to the build.
//
// The run happens in a throw-away project root that links the scripts and the npm packages; a
// cmake placed first on PATH records that the build began and stops it there.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { freePort, SKIP_CODE } from './lib/site.mjs';

const sourceDir = process.env.VANTREL_SOURCE_DIR;
if (!sourceDir || !existsSync(path.join(sourceDir, 'node_modules/@20minutes/s3rver'))) {
  console.log('# SKIP e2e: VANTREL_SOURCE_DIR with its npm packages installed is needed');
  process.exit(SKIP_CODE);
}

let root;
let toolDir;
const buildMark = () => path.join(toolDir, 'build-started');

before(() => {
  root = mkdtempSync(path.join(os.tmpdir(), 'vt-e2e-first-run-'));
  for (const entry of ['scripts', 'node_modules', 'package.json']) {
    symlinkSync(path.join(sourceDir, entry), path.join(root, entry));
  }
  mkdirSync(path.join(root, 'static'));
  toolDir = path.join(root, 'tools');
  mkdirSync(toolDir);
  writeFileSync(path.join(toolDir, 'cmake'), `#!/bin/sh\ntouch '${buildMark()}'\nexit 1\n`);
  chmodSync(path.join(toolDir, 'cmake'), 0o755);
});

after(() => rmSync(root, { recursive: true, force: true }));

// scripts/run as from a fresh shell: none of the test services' variables, the ports given.
function runScript(ports) {
  rmSync(buildMark(), { force: true });
  const clean = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('VANTREL_')));
  const result = spawnSync(path.join(root, 'scripts/run'), [], {
    cwd: root,
    encoding: 'utf8',
    timeout: 120000,
    env: { ...clean, PATH: `${toolDir}:${clean.PATH}`, VANTREL_DB_PORT: String(ports.db),
      VANTREL_S3_PORT: String(ports.s3), VANTREL_HTTP_HOST: '127.0.0.1', VANTREL_HTTP_PORT: String(ports.http) },
  });
  return { ...result, output: `${result.stdout}${result.stderr}`, built: existsSync(buildMark()) };
}

// A server listening on the port.
async function listenOn(port) {
  const server = net.createServer();
  await new Promise((resolve, reject) => server.once('error', reject).listen(port, '127.0.0.1', resolve));
  return () => new Promise((resolve) => server.close(resolve));
}

// An outgoing loopback connection whose own end is the port, made the way ordinary client
// programs make theirs (no SO_REUSEADDR), with nothing listening on the port itself.
async function connectionFrom(port) {
  const holder = spawn('python3', ['-c', `
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
client = socket.socket()
client.bind(("127.0.0.1", ${port}))
client.connect(server.getsockname())
peer, _ = server.accept()
print("ready", flush=True)
sys.stdin.read()
`], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.once('exit', (code) => reject(new Error(`the connection holder ended (${code})`)));
  });
  return () => new Promise((resolve) => {
    holder.once('exit', resolve);
    holder.stdin.end();
  });
}

async function freePorts() {
  return { db: await freePort(), s3: await freePort(), http: await freePort() };
}

test('a taken port stops the run before the build, with one line naming its variable', async () => {
  const cases = [
    { name: 'a listener on the database port', port: 'db', variable: 'VANTREL_DB_PORT', take: listenOn },
    { name: "a connection's end on the store port", port: 's3', variable: 'VANTREL_S3_PORT', take: connectionFrom },
    { name: 'a listener on the server port', port: 'http', variable: 'VANTREL_HTTP_PORT', take: listenOn },
  ];
  for (const c of cases) {
    const ports = await freePorts();
    const release = await c.take(ports[c.port]);
    let run;
    try {
      run = runScript(ports);
    } finally {
      await release();
    }
    assert.notEqual(run.status, 0, `${c.name}: the run went on\n${run.output}`);
    assert.equal(run.built, false, `${c.name}: the build began\n${run.output}`);
    const hints = run.stderr.split('\n').filter((line) => line.startsWith('Port '));
    assert.deepEqual(hints.length, 1, `${c.name}\n${run.output}`);
    assert.match(hints[0], new RegExp(`^Port ${ports[c.port]} \\(${c.variable}\\) is already taken on 127\\.0\\.0\\.1: ` +
      `set ${c.variable} to a free port, for example ${c.variable}=\\d+ scripts/run\\.$`), c.name);
    assert.equal(run.stderr.trim().split('\n').at(-1), hints[0], `${c.name}: the hint is not the last word`);
    assert.equal(existsSync(path.join(root, 'run')), false, `${c.name}: the run started services`);
    assert.equal(existsSync(path.join(root, 'config.json')), false, `${c.name}: the run wrote config.json`);
  }
});

test('with every port free the run goes on to the build', async () => {
  const run = runScript(await freePorts());
  assert.equal(run.built, true, run.output);
  assert.doesNotMatch(run.output, /already taken/);
});
