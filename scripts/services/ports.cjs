// Checks, before anything is built or started, that the ports a local run listens on are free:
// a port the system handed to another program's connection (even one in TIME-WAIT, with nothing
// listening) refuses a server as surely as a listener does, so each port is tried by listening
// on it the way the servers do.
//
//   node ports.cjs CONFIG_PATH [VARIABLE=PORT ...]
//
// Each VARIABLE=PORT is a loopback port of a local service and the variable that chooses it; the
// server's own address comes from CONFIG_PATH and VANTREL_HTTP_HOST/_PORT (site_config.cjs).
// Prints one line per port given to two services, and per busy port, naming the variable to set
// and a port to set it to (free, and wanted by no other service of the run), and exits 1 when any
// port was refused.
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

// A port to suggest instead of a refused one: the next free one above it that the run wants for no
// other service (nor was suggested for one), below the ephemeral range when the refused one was.
async function suggestion(host, refused, reserved) {
  for (let port = refused + 1; port < refused + 100 && (refused >= EPHEMERAL_FLOOR || port < EPHEMERAL_FLOOR);
    port += 1) {
    if (!reserved.has(port) && await tryListen(host, port) === '') {
      reserved.add(port);
      return port;
    }
  }
  return 0;
}

const example = (variable, port) => (port ? `, for example ${variable}=${port} scripts/run` : '');

async function main([configPath, ...services]) {
  const wanted = services.map((arg) => {
    const [variable, port] = arg.split('=');
    return { variable, host: '127.0.0.1', port };
  });
  const server = serverAddress(readConfig(configPath), process.env);
  wanted.push({ variable: 'VANTREL_HTTP_PORT', host: server.host, port: server.port,
    hostVariable: 'VANTREL_HTTP_HOST' });

  let refused = 0;
  for (const service of wanted) {
    service.number = /^[0-9]{1,5}$/.test(service.port) ? Number(service.port) : 0;
    if (service.number < 1 || service.number > 65535) {
      refused += 1;
      console.error(`${service.variable} must be a port number from 1 to 65535, not "${service.port}".`);
    }
  }
  const valid = wanted.filter((service) => service.number >= 1 && service.number <= 65535);
  // Every port of the run is kept from the suggestions, whichever host it is on: a server on
  // 0.0.0.0 takes the port on 127.0.0.1 too.
  const reserved = new Set(valid.map((service) => service.number));

  // One port for two services: the second would fail to start after the build.
  const byPort = new Map();
  for (const service of valid) byPort.set(service.number, [...(byPort.get(service.number) ?? []), service]);
  for (const [port, sharing] of byPort) {
    if (sharing.length < 2) continue;
    refused += 1;
    const names = sharing.map((service) => service.variable);
    const last = sharing.at(-1);
    const other = await suggestion(last.host, port, reserved);
    console.error(`${names.slice(0, -1).join(', ')} and ${names.at(-1)} are both ${port}: give each service a port ` +
      `of its own${example(last.variable, other)}.`);
  }

  for (const { variable, host, number: port, hostVariable } of valid) {
    if (byPort.get(port).length > 1) continue;
    const code = await tryListen(host, port);
    if (code === '') continue;
    refused += 1;
    if (code !== 'EADDRINUSE') {
      const choice = hostVariable ? `${hostVariable} and ${variable}` : variable;
      console.error(`Cannot listen on ${host}:${port} (${code}): set ${choice} to an address this machine can use.`);
      continue;
    }
    const other = await suggestion(host, port, reserved);
    console.error(`Port ${port} (${variable}) is already taken on ${host}: set ${variable} to a free port` +
      `${example(variable, other)}.`);
  }
  process.exitCode = refused ? 1 : 0;
}

main(process.argv.slice(2)).catch((e) => {
  console.error(e.message);
  process.exitCode = 1;
});
