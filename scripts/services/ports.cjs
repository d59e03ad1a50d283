// Checks, before anything is built or started, that the ports a local run listens on are free:
// a port the system handed to another program's connection (even one in TIME-WAIT, with nothing
// listening) refuses a server as surely as a listener does, so each port is tried by listening
// on it the way the servers do.
//
//   node ports.cjs CONFIG_PATH [VARIABLE=PORT ...]
//
// Each VARIABLE=PORT is a loopback port of a local service and the variable that chooses it; the
// server's own address comes from CONFIG_PATH and VANTREL_HTTP_HOST/_PORT (site_config.cjs).
// Prints one line per busy port, naming the variable to set and a free port for it, and exits 1
// when any is busy.
'use strict';

const net = require('net');
const { readConfig, serverAddress } = require('./site_config.cjs');

// Below the range the system picks outgoing ports from (32768 to 60999 by default).
const EPHEMERAL_FLOOR = 32768;

// Resolves to the error code of listening on host:port, or '' when the port is free.
function tryListen(host, port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', (e) => resolve(e.code || e.message));
    server.listen({ host, port, exclusive: true }, () => server.close(() => resolve('')));
  });
}

// A free port to suggest instead of a busy one: the next ones above it, below the ephemeral range
// when the busy one was.
async function suggestion(host, busy) {
  for (let port = busy + 1; port < busy + 100 && (busy >= EPHEMERAL_FLOOR || port < EPHEMERAL_FLOOR); port += 1) {
    if (await tryListen(host, port) === '') return port;
  }
  return 0;
}

async function main([configPath, ...services]) {
  const wanted = services.map((arg) => {
    const [variable, port] = arg.split('=');
    return { variable, host: '127.0.0.1', port };
  });
  const server = serverAddress(readConfig(configPath), process.env);
  wanted.push({ variable: 'VANTREL_HTTP_PORT', host: server.host, port: server.port,
    hostVariable: 'VANTREL_HTTP_HOST' });

  let refused = 0;
  for (const { variable, host, port: text, hostVariable } of wanted) {
    const port = /^[0-9]{1,5}$/.test(text) ? Number(text) : 0;
    if (port < 1 || port > 65535) {
      refused += 1;
      console.error(`${variable} must be a port number from 1 to 65535, not "${text}".`);
      continue;
    }
    const code = await tryListen(host, port);
    if (code === '') continue;
    refused += 1;
    if (code !== 'EADDRINUSE') {
      const choice = hostVariable ? `${hostVariable} and ${variable}` : variable;
      console.error(`Cannot listen on ${host}:${port} (${code}): set ${choice} to an address this machine can use.`);
      continue;
    }
    const other = await suggestion(host, port);
    const example = other ? `, for example ${variable}=${other} scripts/run` : '';
    console.error(`Port ${port} (${variable}) is already taken on ${host}: set ${variable} to a free port${example}.`);
  }
  process.exitCode = refused ? 1 : 0;
}

main(process.argv.slice(2)).catch((e) => {
  console.error(e.message);
  process.exitCode = 1;
});
