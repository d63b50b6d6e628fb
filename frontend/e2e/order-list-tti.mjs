// Benchmark, not a test: how long the order list takes to become usable over a
// large data folder (for example one made by the bench data generator).
//   node e2e/order-list-tti.mjs <data folder> [pin] [runs]
// Prints, per run, the milliseconds from navigation start to the first page of
// orders on screen, and the same for the login screen.
import { startAll } from './server.mjs';

const [dataDir, pin = '1234', runsArg = '5'] = process.argv.slice(2);
if (!dataDir) {
  console.error('usage: node e2e/order-list-tti.mjs <data folder> [pin] [runs]');
  process.exit(2);
}
const env = await startAll({ dataDir });
const { page, base } = env;
page.setDefaultTimeout(60000);
try {
  const login = await (await fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ user_id: 1, pin }),
  })).json();
  if (!login.token) throw new Error('login failed: ' + JSON.stringify(login));

  const loginTimes = [];
  for (let i = 0; i < Number(runsArg); i++) {
    await page.goto('about:blank');
    await page.goto(base + '/');
    await page.locator('#login-pin').waitFor();
    await page.locator('#login-user option').nth(1).waitFor({ state: 'attached' });
    loginTimes.push(Math.round(await page.evaluate(() => performance.now())));
  }

  // The session lives in cookies shared by the browser's tabs.
  await page.evaluate(([t, u]) => {
    document.cookie = `quorvel.token=${encodeURIComponent(t)}; path=/; SameSite=Strict`;
    document.cookie = `quorvel.user=${encodeURIComponent(JSON.stringify(u))}; path=/; SameSite=Strict`;
  }, [login.token, login.user]);
  const listTimes = [];
  for (let i = 0; i < Number(runsArg); i++) {
    await page.goto('about:blank');
    await page.goto(base + '/orders');
    await page.locator('#order-table tbody tr.clickable').first().waitFor();
    listTimes.push(Math.round(await page.evaluate(() => performance.now())));
  }
  const total = await page.locator('.pager-count').first().innerText();
  console.log(`login screen usable (ms): ${loginTimes.join(', ')}`);
  console.log(`order list usable (ms):  ${listTimes.join(', ')}  [${total}]`);
} finally {
  await env.stop();
}
