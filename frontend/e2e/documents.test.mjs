// The printed documents in Chromium: each prints on A4 with the page count of
// the paging rule, every row keeps its fixed height once the autofit script
// has shrunk long names, and no script injected through a text ever runs.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { INITIAL_PIN, startAll } from './server.mjs';

const SCRIPT = '<script>window.__injected = 1</script>';
const IMAGE = '<img src=x onerror="window.__injected = 1">';
const EVIL = SCRIPT + IMAGE;
const LONG_NAME = 'あ'.repeat(30) + 'LongProductName'.repeat(2);  // 60 characters
let env;
let token;

const q = (s) => `'${String(s).replaceAll("'", "''")}'`;

before(async () => {
  env = await startAll();
  const login = await fetch(`${env.base}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ user_id: 1, pin: INITIAL_PIN }),
  });
  token = (await login.json()).token;
  assert.ok(token, 'login gives a token');
  const lines = [];
  for (let i = 0; i < 20; i++) {
    const name = [LONG_NAME, SCRIPT, IMAGE][i] ?? `品名${i}`;
    const maker = i === 1 ? SCRIPT : i === 2 ? IMAGE : 'メーカー';
    lines.push(`(1, 1, 1, 2, 100, 60, 200, 120, ${q(name)}, ${q('MODEL-' + 'X'.repeat(i === 0 ? 40 : 3))}, ${q(maker)})`);
  }
  const sql = [
    `UPDATE company_settings SET company_name = ${q(EVIL)}, address = ${q(EVIL)} WHERE id = 1;`,
    `INSERT INTO customers (customer_code, customer_name) VALUES (1, ${q(EVIL)});`,
    `INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, ${q(EVIL)});`,
    `INSERT INTO products (product_code, product_name, unit_price) VALUES ('P1', 'One', 100);`,
    `INSERT INTO orders (order_number, branch_number, instruction_number, customer_id, order_date, order_delivery_date, delivery_destination)` +
      ` VALUES ('E2E1', 0, ${q(EVIL)}, 1, '2026-03-01', '2026-03-20', ${q(EVIL)});`,
    `INSERT INTO order_details (order_id, product_id, supplier_id, quantity, unit_price, purchase_price, amount, purchase_amount,` +
      ` product_name_snapshot, product_code_snapshot, manufacturer_name_snapshot) VALUES ${lines.join(', ')};`,
  ].join('\n');
  execFileSync('sqlite3', [join(env.dataDir, 'quorvel.db')], { input: sql });
});

after(async () => {
  await env?.stop();
});

const DOCUMENTS = [
  { path: 'purchase-order', body: { orders: [{ order_number: 'E2E1' }] }, pages: 2, width: 740 },
  { path: 'shipping-notice', body: { orders: [{ order_number: 'E2E1' }], date: '2026-03-05' }, pages: 2, width: 800 },
  { path: 'delivery-note', body: { orders: [{ order_number: 'E2E1' }], date: '2026-03-05' }, pages: 2, width: 800 },
  { path: 'purchase-ledger', body: { orders: [{ order_number: 'E2E1' }] }, pages: 2, width: 740 },
];

for (const doc of DOCUMENTS) {
  test(`${doc.path}: A4 pages, fixed rows, no injected script`, async () => {
    const r = await fetch(`${env.base}/api/reports/${doc.path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
      body: JSON.stringify(doc.body),
    });
    assert.equal(r.status, 200);
    const html = await r.text();
    const page = await env.context.newPage();
    try {
      // The width the sheet's content has on paper, so the fitting done on
      // screen holds in print.
      await page.setViewportSize({ width: doc.width, height: 1000 });
      await page.emulateMedia({ media: 'print' });
      await page.setContent(html, { waitUntil: 'load' });
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => window.__injected), undefined, 'no injected script ran');

      const heights = await page.evaluate(() =>
        Array.from(document.querySelectorAll('table')).map((t) => {
          const rows = Array.from(t.tBodies[0].rows).filter((row) => !row.querySelector('[rowspan]'));
          return rows.map((row) => Math.round(row.getBoundingClientRect().height * 10) / 10);
        }),
      );
      for (const table of heights) {
        assert.ok(table.length > 0);
        const spread = Math.max(...table) - Math.min(...table);
        assert.ok(spread <= 1, `rows keep one height: ${JSON.stringify(table)}`);
      }
      const shrunk = await page.evaluate(() =>
        Array.from(document.querySelectorAll('.auto-shrink')).some((c) => c.style.fontSize !== ''),
      );
      assert.ok(shrunk, 'the long name was shrunk to fit');

      const pdf = (await page.pdf({ format: 'A4', preferCSSPageSize: true, printBackground: true })).toString('latin1');
      const pages = (pdf.match(/\/Type\s*\/Page[^s]/g) ?? []).length;
      assert.equal(pages, doc.pages, 'pages of the paging rule');
    } finally {
      await page.close();
    }
  });
}
