// The archive of issued documents in Chromium: an invoice printed, then
// changed, keeps its first version; the history shows the change and opens
// that version as it was issued; the search finds it by its amount.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { INITIAL_PIN, jsonApi, startAll } from './server.mjs';

const PIN = '8642';
let env;
let page;
let token;
const api = jsonApi(() => env.base, () => token);

before(async () => {
  env = await startAll();
  page = env.page;
  page.setDefaultTimeout(8000);
  let r = await api('POST', '/api/auth/login', { user_id: 1, pin: INITIAL_PIN });
  token = r.token;
  await api('POST', '/api/auth/change-pin', { current_pin: INITIAL_PIN, new_pin: PIN });
  r = await api('POST', '/api/auth/login', { user_id: 1, pin: PIN });
  token = r.token;
  execFileSync('sqlite3', [join(env.dataDir, 'quorvel.db')], {
    input: [
      `INSERT INTO customers (customer_code, customer_name) VALUES (301, '湊川商会');`,
      `INSERT INTO invoices (invoice_number, customer_id, invoice_date, billing_period_start, billing_period_end, subtotal, tax_rate, tax_amount, total_amount)` +
        ` VALUES ('INV-ARC1', 1, '2026-11-30', '2026-11-01', '2026-11-30', 1000, 10, 100, 1100);`,
      `INSERT INTO invoice_details (invoice_id, display_order, product_name, quantity, unit_price, amount) VALUES (1, 0, '保管用テスト品', 1, 1000, 1000);`,
    ].join('\n'),
  });
  const user = (await api('GET', '/api/auth/users')).users[0];
  await env.context.addCookies([
    { name: 'quorvel.token', value: token, url: env.base, sameSite: 'Strict' },
    { name: 'quorvel.user', value: encodeURIComponent(JSON.stringify(user)), url: env.base, sameSite: 'Strict' },
  ]);
});

after(async () => {
  await env?.stop();
});

// The document opens in a tab of its own under its own policy; its text.
async function openedTab(click) {
  const [tab] = await Promise.all([env.context.waitForEvent('page'), click()]);
  const refused = [];
  tab.on('console', (m) => { if (/Content Security Policy/.test(m.text())) refused.push(m.text()); });
  await tab.waitForURL(/\/api\/print-views\/[0-9a-f]{32}$/);
  await tab.waitForLoadState();
  await tab.waitForTimeout(200);
  assert.deepEqual(refused, [], 'nothing on the page is refused');
  const text = await tab.locator('body').innerText();
  await tab.close();
  return text;
}

test('an invoice printed and then changed opens its first version from its history and is found by amount', async () => {
  await page.goto(env.base + '/billing?invoice=1');
  await page.locator('#b-head').waitFor();
  const first = await openedTab(() => page.locator('#b-print').click());
  assert.ok(first.includes('INV-ARC1') && first.includes('1,100'), 'the first print');

  await page.getByLabel('1行目 金額').fill('2000');
  await page.locator('#b-save').click();
  await page.getByText('請求書 INV-ARC1 を更新しました').first().waitFor();

  await page.locator('#doc-history-open').click();
  const revision = page.locator('#doc-history-revisions tbody tr').first();
  await revision.waitFor();
  const revisionText = await revision.innerText();
  assert.ok(revisionText.includes('変更') && revisionText.includes('¥1,100'), `the change is kept with the total before it: ${revisionText}`);
  assert.equal(await page.locator('#doc-history-prints tbody tr').count(), 1);
  const opened = await openedTab(() => page.locator('#doc-history-prints').getByRole('button', { name: '発行時の内容を開く' }).click());
  assert.ok(opened.includes('1,100') && !opened.includes('2,200'), 'the first version as it was issued');
  assert.equal(opened, first, 'exactly as printed');

  await page.goto(env.base + '/archive');
  await page.locator('#archive-amount-min').fill('１０００');
  await page.locator('#archive-amount-max').fill('1,500');
  await page.locator('#archive-search').click();
  const row = page.locator('#archive-table tbody tr', { hasText: 'INV-ARC1' });
  await row.waitFor();
  assert.ok((await row.innerText()).includes('湊川商会'));
  await page.locator('#archive-amount-min').fill('2000');
  await page.locator('#archive-amount-max').fill('3000');
  await page.locator('#archive-search').click();
  await page.locator('#archive-table', { hasText: '該当する帳票はありません' }).waitFor();
  const again = await openedTab(async () => {
    await page.locator('#archive-amount-min').fill('');
    await page.locator('#archive-amount-max').fill('');
    await page.locator('#archive-search').click();
    await page.locator('#archive-table tbody tr', { hasText: 'INV-ARC1' }).getByRole('button', { name: '開く' }).click();
  });
  assert.equal(again, first);
});
