// Answers the captchas of the sites the browser tests start. No script can read the picture (that
// is its purpose), so the sites run with app.captcha_answer_log, which logs each answer beside the
// SHA-256 of its image: the answer is looked up by the image the page shows.
import { createHash } from 'node:crypto';

import { runningSiteLogs } from './site.mjs';
import { WAIT_MS, until } from './process.mjs';

function answerIn(digest) {
  const pattern = new RegExp(`\\[captcha\\] png=${digest} answer=([0-9A-Z]+)`);
  for (const logs of runningSiteLogs) {
    const m = pattern.exec(logs.join(''));
    if (m) return m[1];
  }
  return '';
}

// The answer of the captcha whose image is the data URL; waits for the site's log line.
export async function readCaptcha(dataURL) {
  const png = Buffer.from(dataURL.replace(/^data:image\/png;base64,/, ''), 'base64');
  const digest = createHash('sha256').update(png).digest('hex');
  let answer = '';
  await until(`the answer of captcha ${digest.slice(0, 12)} in a site's log`, () => (answer = answerIn(digest)) !== '',
    WAIT_MS);
  return answer;
}

// Fills the captcha field of the sign-in or registration form shown on the page.
export async function solveCaptcha(page) {
  const image = page.locator('[data-captcha-image]');
  await image.waitFor({ state: 'visible' });
  await page.fill('#auth-captcha', await readCaptcha(await image.getAttribute('src')));
}
