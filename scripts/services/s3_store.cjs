// Runs the S3-compatible store (the npm package pinned in package.json) on loopback with one
// bucket that browsers may upload to straight from a page of the site.
//
//   node s3_store.cjs DATA_DIR PORT BUCKET
'use strict';

const [dataDir, port, bucket] = process.argv.slice(2);

// The store canonicalises presigned query strings with encodeURIComponent, which leaves !'()*
// bare where Signature V4 (and every real store) percent-encodes them, so a download whose
// disposition holds filename*=UTF-8''name failed with SignatureDoesNotMatch.
const loose = encodeURIComponent;
globalThis.encodeURIComponent = (s) =>
  loose(s).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);

// Pages upload with PUT and read the ETag of the answer; downloads and images are plain GETs.
const cors = `<CORSConfiguration>
  <CORSRule>
    <AllowedOrigin>*</AllowedOrigin>
    <AllowedMethod>PUT</AllowedMethod>
    <AllowedMethod>GET</AllowedMethod>
    <AllowedMethod>HEAD</AllowedMethod>
    <AllowedHeader>*</AllowedHeader>
    <ExposeHeader>ETag</ExposeHeader>
    <MaxAgeSeconds>600</MaxAgeSeconds>
  </CORSRule>
</CORSConfiguration>
`;

const S3rver = require('@20minutes/s3rver');

new S3rver({
  address: '127.0.0.1',
  port: Number(port),
  directory: dataDir,
  silent: true,
  vhostBuckets: false,
  configureBuckets: [{ name: bucket, configs: [cors] }],
})
  .run()
  .catch((e) => {
    console.error(e);
    process.exit(1);
  });
