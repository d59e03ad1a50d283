// A local stand-in for the official hub: each route answers a path with a JSON envelope or a
// file; anything else is 404.
import http from 'node:http';

// `routes` maps a path to a function of (url, baseURL) that returns { json } for a JSON reply
// or { body, type } for a file, or null for a 404.
export function startHub(routes) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://hub');
    const reply = routes[url.pathname]?.(url, `http://127.0.0.1:${server.address().port}`);
    if (reply?.json !== undefined) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(reply.json));
    } else if (reply?.body !== undefined) {
      res.writeHead(200, { 'Content-Type': reply.type, 'Content-Length': reply.body.length });
      res.end(reply.body);
    } else {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => server.close(),
  })));
}

// The config.json sections of a site that asks this hub (the app section as the hub tests use it).
export function hubSiteConfig(hub) {
  return { config: { app: { name: 'Vantrel E2E', official_hub_url: hub.url } } };
}
