// A newcomer's first scripts/run on a machine where a port it needs is taken: the run stops
// before its long build with one line that names the port and the variable choosing another,
// whether a server listens there or another program's outgoing connection holds it (nothing
// listening, yet no server could bind); the port it suggests is wanted by no other service of the
// run; two services given one port stop it just as early. With every port free the run goes on to
// the build. A service that still cannot start (scripts/serve) ends the run with one sentence.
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

// scripts/run (or another script with its arguments) as from a fresh shell: none of the test
// services' variables, the ports given.
function runScript(ports, script = ['scripts/run']) {
  rmSync(buildMark(), { force: true });
  const clean = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('VANTREL_')));
  const result = spawnSync(path.join(root, script[0]), script.slice(1), {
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

// Whether a server could listen on the loopback port now.
function isFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false)).listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

// Ports for the database, the store and the server one after another, each free now along with the
// next few after them: the database's next free port is the store's unless the advice skips it.
async function adjacentPorts() {
  for (let tries = 0; tries < 50; tries += 1) {
    const base = await freePort();
    const next = [base, base + 1, base + 2, base + 3, base + 4];
    if (base + 4 <= 65535 && (await Promise.all(next.map(isFree))).every(Boolean)) return { db: base, s3: base + 1, http: base + 2 };
  }
  throw new Error('no five adjacent free ports found');
}

// The one refusal the run printed; it must be its last word, and nothing may have started.
function refusal(run, name, pattern) {
  assert.notEqual(run.status, 0, `${name}: the run went on\n${run.output}`);
  assert.equal(run.built, false, `${name}: the build began\n${run.output}`);
  const lines = run.stderr.trim().split('\n').filter((line) => pattern.test(line));
  assert.equal(lines.length, 1, `${name}\n${run.output}`);
  assert.equal(run.stderr.trim().split('\n').at(-1), lines[0], `${name}: the refusal is not the last word`);
  assert.equal(existsSync(path.join(root, 'run')), false, `${name}: the run started services`);
  return lines[0];
}

test('a taken port stops the run before the build, with one line naming its variable', async () => {
  const cases = [
    { name: 'a listener on the database port', port: 'db', variable: 'VANTREL_DB_PORT', take: listenOn },
    { name: "a connection's end on the store port", port: 's3', variable: 'VANTREL_S3_PORT', take: connectionFrom },
    { name: 'a listener on the server port', port: 'http', variable: 'VANTREL_HTTP_PORT', take: listenOn },
  ];
  for (const c of cases) {
    // The ports are free when chosen, but on a busy machine another program (an outgoing
    // connection, another test's server) may take one more of them before the script looks: the
    // script then rightly names that one too, and the case is tried again on other ports.
    let ports;
    let run;
    for (let tries = 0; tries < 5; tries += 1) {
      ports = await freePorts();
      const release = await c.take(ports[c.port]);
      try {
        run = runScript(ports);
      } finally {
        await release();
      }
      const others = run.stderr.split('\n').filter((line) => line.startsWith('Port ') && !line.startsWith(`Port ${ports[c.port]} `));
      if (others.length === 0) break;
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

test('the port suggested for a taken one is wanted by no other service of the run', async () => {
  const ports = await adjacentPorts();
  const release = await listenOn(ports.db);
  let run;
  try {
    run = runScript(ports);
  } finally {
    await release();
  }
  const hint = refusal(run, 'the database port taken', /^Port /);
  const suggested = Number(hint.match(/VANTREL_DB_PORT=(\d+) scripts\/run\.$/)?.[1]);
  assert.ok(suggested > ports.db, hint);
  assert.ok(![ports.s3, ports.http].includes(suggested), `the advice takes another service's port: ${hint}`);
});

test('two services given one port stop the run before the build, in one sentence', async () => {
  const cases = [
    { name: 'the database and the store', same: ['db', 's3'], variables: 'VANTREL_DB_PORT and VANTREL_S3_PORT' },
    { name: 'the store and the server', same: ['s3', 'http'], variables: 'VANTREL_S3_PORT and VANTREL_HTTP_PORT' },
  ];
  for (const c of cases) {
    const ports = await adjacentPorts();
    ports[c.same[1]] = ports[c.same[0]];
    const run = runScript(ports);
    const sentence = refusal(run, c.name, /are both/);
    assert.match(sentence, new RegExp(`^${c.variables} are both ${ports[c.same[0]]}: give each service a port of ` +
      'its own, for example VANTREL_\\w+_PORT=\\d+ scripts/run\\.$'), c.name);
    const suggested = Number(sentence.match(/=(\d+) scripts/)[1]);
    assert.ok(!Object.values(ports).includes(suggested), `${c.name}: the advice takes a port of the run: ${sentence}`);
  }
});

test('a service that cannot start ends the run with one sentence, and what did start is stopped', async () => {
  const cases = [
    // The store's directory is a file: the database starts, the store does not.
    { name: 'the store', block: () => writeFileSync(path.join(root, 'run/s3'), ''),
      sentence: /^The object store did not start on 127\.0\.0\.1:\d+: see run\/s3\.start\.log\.$/ },
    // A data directory without its system tables: the database server aborts as it starts.
    { name: 'the database', block: () => mkdirSync(path.join(root, 'run/mysql/data/mysql'), { recursive: true }),
      sentence: /^The database did not start on 127\.0\.0\.1:\d+: see run\/mysql\.start\.log\.$/ },
  ];
  for (const c of cases) {
    mkdirSync(path.join(root, 'run'));
    c.block();
    try {
      const run = runScript(await freePorts(), ['scripts/serve', '/bin/true']);
      assert.notEqual(run.status, 0, `${c.name}\n${run.output}`);
      assert.match(run.stderr.trim(), c.sentence, `${c.name}: not one sentence of the script's own\n${run.output}`);
      const database = spawnSync(path.join(root, 'scripts/services/mariadb.sh'), ['pid', path.join(root, 'run/mysql')]);
      assert.notEqual(database.status, 0, `${c.name}: the database the run started still runs`);
    } finally {
      spawnSync(path.join(root, 'scripts/services/mariadb.sh'), ['stop', path.join(root, 'run/mysql')]);
      rmSync(path.join(root, 'run'), { recursive: true, force: true });
      rmSync(path.join(root, 'config.json'), { force: true });
    }
  }
});

test('with every port free the run goes on to the build', async () => {
  const run = runScript(await freePorts());
  assert.equal(run.built, true, run.output);
  assert.doesNotMatch(run.output, /already taken/);
});
