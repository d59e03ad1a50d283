// The identity provider of the tests. Each authorization names the person who signs in through
// extra query values of the authorize request, which the site passes through unchanged:
//   test_sub, test_username (preferred_username), test_email, test_email_verified ("true"/"false")
//   test_error: answer the site with this OAuth2 error (such as access_denied) instead of a code
// The claims travel inside the signed access token, so the userinfo endpoint needs no state.
import { OAuth2Server } from 'oauth2-mock-server';

const port = Number(process.argv[2]);
if (!Number.isInteger(port) || port <= 0) {
  console.error('usage: node oauth_mock.mjs PORT');
  process.exit(2);
}

const claimsByCode = new Map();
const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');

server.service.on('beforeAuthorizeRedirect', (redirect, req) => {
  const q = req.query;
  if (q.test_error) {
    redirect.url.searchParams.delete('code');
    redirect.url.searchParams.set('error', String(q.test_error));
    return;
  }
  const claims = { sub: String(q.test_sub || 'mock-subject') };
  if (q.test_username !== undefined) claims.preferred_username = String(q.test_username);
  if (q.test_email !== undefined) claims.email = String(q.test_email);
  if (q.test_email_verified !== undefined) claims.email_verified = q.test_email_verified === 'true';
  claimsByCode.set(redirect.url.searchParams.get('code'), claims);
});

server.service.on('beforeTokenSigning', (token, req) => {
  const claims = claimsByCode.get(req.body?.code);
  if (!claims) return;
  claimsByCode.delete(req.body.code);
  token.payload.test_claims = claims;
});

server.service.on('beforeUserinfo', (response, req) => {
  const bearer = String(req.headers.authorization || '').replace(/^Bearer\s+/i, '');
  try {
    const payload = JSON.parse(Buffer.from(bearer.split('.')[1], 'base64url').toString('utf8'));
    if (payload.test_claims) response.body = payload.test_claims;
  } catch {
    response.statusCode = 401;
    response.body = { error: 'invalid_token' };
  }
});

await server.start(port, '127.0.0.1');
console.log(`oauth provider at ${server.issuer.url}`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    await server.stop();
    process.exit(0);
  });
}
