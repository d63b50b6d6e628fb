// Benchmark, not a test: how long the dashboard takes to be complete after login over a large
// data folder (for example one made by the bench data generator).
//   node e2e/dashboard-tti.mjs <data folder> [pin] [runs]
// Prints, per run, the milliseconds from pressing Enter on the PIN to the login's answer, from
// that answer to every panel of the dashboard filled, and the server time of each of its reads.
import { startAll } from './server.mjs';

const [dataDir, pin = '1234', runsArg = '5'] = process.argv.slice(2);
if (!dataDir) {
  console.error('usage: node e2e/dashboard-tti.mjs <data folder> [pin] [runs]');
  process.exit(2);
}
const env = await startAll({ dataDir });
const { page, base } = env;
page.setDefaultTimeout(60000);
try {
  const times = [];
  const logins = [];
  const reads = new Map();
  page.on('requestfinished', async (req) => {
    const path = new URL(req.url()).pathname;
    if (!path.startsWith('/api/dashboard/')) return;
    const t = req.timing();
    (reads.get(path) ?? reads.set(path, []).get(path)).push(Math.round(t.responseEnd - t.requestStart));
  });
  for (let i = 0; i < Number(runsArg); i++) {
    await page.goto('about:blank');
    await page.goto(base + '/');
    await page.locator('#login-user option[value="1"]').waitFor({ state: 'attached' });
    await page.locator('#login-pin').fill(pin);
    const start = await page.evaluate(() => performance.now());
    await page.keyboard.press('Enter');
    await page.locator('.dashboard[data-ready]').waitFor({ timeout: 15000 }).catch(async (e) => {
      console.error(await page.locator('body').innerText());
      throw e;
    });
    const [answered, ready] = await page.evaluate(() => [
      performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/api/auth/login')).pop().responseEnd,
      performance.getEntriesByName('dashboard-ready').pop().startTime,
    ]);
    logins.push(Math.round(answered - start));
    times.push(Math.round(ready - answered));
    // The next run starts at the login screen again: the session lives in cookies.
    await page.context().clearCookies();
  }
  console.log(`login answered after Enter (ms):   ${logins.join(', ')}`);
  console.log(`dashboard complete after login (ms): ${times.join(', ')}`);
  for (const [path, ms] of reads) console.log(`  ${path}: ${ms.join(', ')} ms`);
} finally {
  await env.stop();
}
