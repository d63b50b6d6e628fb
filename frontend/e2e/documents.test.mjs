// The printed documents in Chromium, opened at an office screen's size: each
// prints on A4 with the page count of the paging rule, every row keeps its
// fixed height however long the names and codes, a long name is shrunk no
// smaller than 7pt and cut with its whole text kept in the cell's title, and
// no script injected through a text ever runs.
// The quotation and the invoice, which cut texts instead of fitting them,
// print on A4 with their own page counts and numbering.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { INITIAL_PIN, startAll } from './server.mjs';

const SCRIPT = '<script>window.__injected = 1</script>';
const IMAGE = '<img src=x onerror="window.__injected = 1">';
const EVIL = SCRIPT + IMAGE;
const LONG_NAME = '高耐久ステンレス製配管継手'.repeat(5).slice(0, 60);  // 60 characters, all Japanese
const LONG_CODE = 'SUS316L-' + 'X'.repeat(37);  // 45 characters
// Four lines of the fixture carry the long name, spread over both pages.
const LONG_AT = new Set([0, 5, 17, 18]);
const SCREEN = { width: 1366, height: 768 };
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
  // The first login must change the initial PIN before anything else.
  const changed = await fetch(`${env.base}/api/auth/change-pin`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
    body: JSON.stringify({ current_pin: INITIAL_PIN, new_pin: '2468' }),
  });
  assert.equal(changed.status, 200, 'the initial PIN is changed');
  const lines = [];
  for (let i = 0; i < 20; i++) {
    const name = LONG_AT.has(i) ? LONG_NAME : [undefined, SCRIPT, IMAGE][i] ?? `品名${i}`;
    const maker = i === 1 ? SCRIPT : i === 2 ? IMAGE : 'メーカー';
    const code = LONG_AT.has(i) ? LONG_CODE : 'MODEL-XXX';
    lines.push(`(1, 1, 1, 2, 100, 60, 200, 120, ${q(name)}, ${q(code)}, ${q(maker)})`);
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
    `INSERT INTO quotations (quotation_number, customer_id, quotation_date, subject, remarks, tax_rate)` +
      ` VALUES ('Q-E2E', 1, '2026-03-01', ${q(EVIL)}, ${q(EVIL)}, 8.5);`,
    `INSERT INTO quotation_details (quotation_id, display_order, product_name, product_code, quantity, unit_price, amount)` +
      ` VALUES ${Array.from({ length: 15 }, (_, i) => `(1, ${i}, ${q(i === 0 ? LONG_NAME + EVIL : i === 13 ? LONG_NAME : '品名' + i)}, ${q(i < 2 || i === 13 ? LONG_CODE : 'M-' + i)}, 1.5, 100, 150)`).join(', ')};`,
    `INSERT INTO invoices (invoice_number, customer_id, invoice_date, billing_period_start, billing_period_end, remarks)` +
      ` VALUES ('INV-E2E', 1, '2026-03-31', '2026-03-01', '2026-03-31', ${q(EVIL)});`,
    `INSERT INTO invoice_details (invoice_id, display_order, order_number, delivery_date, product_name, product_code, quantity, unit_price, amount)` +
      ` VALUES ${Array.from({ length: 23 }, (_, i) => `(1, ${i}, 'E2E1', '2026-03-05', ${q(i === 0 ? LONG_NAME + EVIL : i === 21 ? LONG_NAME : '品名' + i)}, ${q(i < 2 || i === 21 ? LONG_CODE : 'M-' + i)}, 2, 100, 200)`).join(', ')};`,
  ].join('\n');
  execFileSync('sqlite3', [join(env.dataDir, 'quorvel.db')], { input: sql });
});

after(async () => {
  await env?.stop();
});

// The page a document endpoint answers.
async function printed(doc) {
  const r = await fetch(`${env.base}/api/reports/${doc.path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
    body: JSON.stringify(doc.body),
  });
  assert.equal(r.status, 200);
  return { html: await r.text(), policy: r.headers.get('content-security-policy') };
}

// Opens a document as the browser gets it from the server: under the content
// policy of its answer, which must let its own script and print button work
// and nothing else. Violations are collected on the page.
async function open(page, doc) {
  const url = `${env.base}/print-preview/${doc.path}`;
  await page.route(url, (route) =>
    route.fulfill({
      status: 200,
      contentType: 'text/html; charset=utf-8',
      headers: { 'Content-Security-Policy': doc.policy },
      body: doc.html,
    }),
  );
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
    window.print = () => { window.__printed = 1; };
  });
  await page.goto(url, { waitUntil: 'load' });
}

// The pages of a PDF as Chromium writes it.
const pageCount = (pdf) => (pdf.match(/\/Type\s*\/Page[^s]/g) ?? []).length;

const DOCUMENTS = [
  { path: 'purchase-order', body: { orders: [{ order_number: 'E2E1' }] }, pages: 2 },
  { path: 'shipping-notice', body: { orders: [{ order_number: 'E2E1' }], date: '2026-03-05' }, pages: 2, halves: 2 },
  { path: 'delivery-note', body: { orders: [{ order_number: 'E2E1' }], date: '2026-03-05' }, pages: 2, halves: 2 },
  { path: 'purchase-ledger', body: { orders: [{ order_number: 'E2E1' }] }, pages: 2 },
];

for (const doc of DOCUMENTS) {
  test(`${doc.path}: A4 pages, fixed rows, no injected script`, async () => {
    const answer = await printed(doc);
    assert.ok(answer.policy, 'the document has a content policy of its own');
    const page = await env.context.newPage();
    try {
      // Opened on screen, as the print dialog is reached: the fitting done
      // there must hold on paper.
      await page.setViewportSize(SCREEN);
      await open(page, { ...doc, ...answer });
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => window.__injected), undefined, 'no injected script ran');
      await page.emulateMedia({ media: 'screen' });
      await page.click('.print-area button');
      assert.equal(await page.evaluate(() => window.__printed), 1, 'the print button works under the policy');
      await page.emulateMedia({ media: 'print' });
      assert.deepEqual(await page.evaluate(() => window.__violations), [], 'nothing of the page itself was blocked');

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
      const pdf = (await page.pdf({ format: 'A4', preferCSSPageSize: true, printBackground: true })).toString('latin1');
      assert.equal(pageCount(pdf), doc.pages, 'pages of the paging rule');

      const fitted = await page.evaluate(() =>
        Array.from(document.querySelectorAll('.auto-shrink')).map((c) => {
          const box = c.firstElementChild ?? c;
          return {
            shrunk: c.style.fontSize !== '',
            size: parseFloat(getComputedStyle(c).fontSize),
            cut: box.scrollHeight > box.clientHeight + 1 || box.scrollWidth > box.clientWidth + 1,
            text: c.textContent.trim(),
            title: c.title,
          };
        }),
      );
      assert.ok(fitted.some((c) => c.shrunk), 'the long name was shrunk to fit');
      const smallest = Math.min(...fitted.map((c) => c.size));
      assert.ok(smallest >= 28 / 3 - 0.01, `no text below 7pt: ${smallest}px`);
      for (const c of fitted) assert.equal(c.title, c.cut ? c.text : '', `a cut text, and only that, keeps its whole text in the title: ${c.text}`);
      const named = fitted.filter((c) => c.title === LONG_NAME).length;
      assert.equal(named, LONG_AT.size * (doc.halves ?? 1), 'every long name is cut and kept whole in its title');
    } finally {
      await page.close();
    }
  });
}

// A4 in PDF points, as Chromium rounds it.
const A4 = { width: 595, height: 842 };

const STORED = [
  { path: 'quotation', body: { quotation_id: 1 }, pages: 2, perPage: 14 },
  { path: 'invoice', body: { invoice_id: 1 }, pages: 3, perPage: 22 },
];

for (const doc of STORED) {
  test(`${doc.path}: A4 pages of the paging rule, numbered on, no injected script`, async () => {
    const answer = await printed(doc);
    const page = await env.context.newPage();
    try {
      await page.setViewportSize(SCREEN);
      await open(page, { ...doc, ...answer });
      await page.emulateMedia({ media: 'print' });
      assert.equal(await page.evaluate(() => window.__injected), undefined, 'no injected script ran');
      assert.deepEqual(await page.evaluate(() => window.__violations), [], 'nothing of the page itself was blocked');

      const tables = await page.evaluate(() =>
        Array.from(document.querySelectorAll('table.detail')).map((t) =>
          Array.from(t.tBodies[0].rows).map((row) => ({
            first: row.cells[0].textContent.trim(),
            titles: Array.from(row.cells).map((c) => c.title),
            height: Math.round(row.getBoundingClientRect().height * 10) / 10,
          })),
        ),
      );
      for (const rows of tables) {
        assert.equal(rows.length, doc.perPage, 'every table is filled to its rows');
        const heights = rows.map((row) => row.height);
        // A long name that wraps must not grow its row and push the page over.
        assert.ok(Math.max(...heights) - Math.min(...heights) <= 1, `rows keep one height: ${heights}`);
      }
      const titles = tables.flat().flatMap((row) => row.titles);
      assert.ok(
        titles.some((t) => t === LONG_NAME || t === `${LONG_NAME} ${LONG_CODE}`),
        `the name cut at two lines is kept whole in its title: ${titles.filter(Boolean).slice(0, 3)}`,
      );
      if (doc.path === 'quotation') {
        assert.equal(tables[0][0].first, '1');
        assert.equal(tables[1][0].first, '15', 'page 2 goes on from line 15');
      }

      // No paper size is asked for: the page's own style must say A4.
      const pdf = (await page.pdf({ preferCSSPageSize: true, printBackground: true })).toString('latin1');
      assert.equal(pageCount(pdf), doc.pages, 'pages of the paging rule');
      const boxes = [...pdf.matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)];
      assert.ok(boxes.length > 0, 'the PDF states its page size');
      for (const [, w, h] of boxes) {
        assert.ok(Math.abs(Number(w) - A4.width) < 2 && Math.abs(Number(h) - A4.height) < 2, `A4, not ${w} x ${h}`);
      }
    } finally {
      await page.close();
    }
  });
}
