// The API's reference page: drawn in the browser from the server's own
// document, under the page's content policy, with none of the app's bundle.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startAll } from './server.mjs';

let env;

before(async () => {
  env = await startAll();
});

after(async () => {
  await env?.stop();
});

test('the reference page shows the routes of the document without a session', async () => {
  const { page } = env;
  const refused = [];
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) refused.push(m.text());
  });
  const scripts = [];
  page.on('request', (r) => {
    if (r.resourceType() === 'script') scripts.push(new URL(r.url()).pathname);
  });
  // A long document is drawn only around where the reader is, so the page
  // is opened at the operation by its link rather than searched from the top.
  const answer = await page.goto(`${env.base}/api/docs#/masters/listCustomers`);
  assert.equal(answer.status(), 200);
  // Operations are drawn as they scroll into sight, so scroll until it shows.
  const customers = page.getByText('/api/masters/customers', { exact: true }).first();
  for (let i = 0; i < 200 && !(await customers.isVisible()); i++) {
    await page.mouse.wheel(0, 1500);
    await page.waitForTimeout(50);
  }
  await customers.waitFor({ timeout: 15000 });
  await page.getByText('得意先の一覧（コードの昇順）').first().waitFor();
  assert.deepEqual(refused, [], 'nothing of the page is refused by its content policy');
  assert.ok(scripts.length > 0 && scripts.every((p) => p.startsWith('/reference/')), `scripts: ${scripts.join(', ')}`);
});
