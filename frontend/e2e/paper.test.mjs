// What the documents say on paper, in Chromium against the real server:
// invoice lines as billed (price decimals, the model under a long name, the
// branch of the order), the 取消 mark on every sheet of a cancelled invoice,
// the shipping day chosen in the dialog printed as 出荷日, and 〒, 様 and 御中
// shown beside the fields and never printed twice.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { INITIAL_PIN, jsonApi, startAll } from './server.mjs';

const PIN = '7531';
const LONG_NAME = '業務用高圧洗浄機ステンレス製ノズル付き'.repeat(3);  // 60 characters, wraps in the cell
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
  const invoiceLines = (invoice, n) =>
    Array.from({ length: n }, (_, i) =>
      i === 0
        ? `(${invoice}, 0, 2, '1001', '2026-12-05', '${LONG_NAME}', 'HPW-2000-STAINLESS', 1, 1234.5, 1235)`
        : `(${invoice}, ${i}, 1, '1001', '2026-12-05', '品名${i}', 'M-${i}', 2, 100, 200)`,
    ).join(', ');
  execFileSync('sqlite3', [join(env.dataDir, 'quorvel.db')], {
    input: [
      `UPDATE company_settings SET company_name = '東邦商会', postal_code = '〒100-0001', address = '東京都千代田区' WHERE id = 1;`,
      `INSERT INTO customers (customer_code, customer_name) VALUES (101, '佐藤様');`,
      `INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, '東邦文具');`,
      `INSERT INTO products (product_code, product_name, unit_price) VALUES ('P-A', 'ボールペン', 100);`,
      `INSERT INTO orders (order_number, branch_number, customer_id, order_date, order_delivery_date, status) VALUES` +
        ` ('1001', 0, 1, '2026-12-01', '2026-12-24', '受注'), ('1001', 1, 1, '2026-12-01', '2026-12-24', '受注');`,
      `INSERT INTO order_details (order_id, product_id, supplier_id, quantity, unit_price, amount, product_name_snapshot) VALUES` +
        ` (1, 1, 1, 2, 100, 200, 'ボールペン'), (2, 1, 1, 1, 1234.5, 1235, 'ボールペン');`,
      `INSERT INTO invoices (invoice_number, customer_id, invoice_date, status) VALUES` +
        ` ('INV-1', 1, '2026-12-31', '発行済み'), ('INV-2', 1, '2026-12-31', '取消');`,
      `INSERT INTO invoice_details (invoice_id, display_order, order_id, order_number, delivery_date, product_name, product_code, quantity, unit_price, amount)` +
        ` VALUES ${invoiceLines(1, 2)}, ${invoiceLines(2, 23)};`,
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

// The pages of a PDF as Chromium writes it.
const pageCount = (pdf) => (pdf.match(/\/Type\s*\/Page[^s]/g) ?? []).length;

// A document as printed: opened in print media at the sheet's width.
async function printedPage(path, body) {
  const r = await fetch(`${env.base}/api/reports/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
    body: JSON.stringify(body),
  });
  assert.equal(r.status, 200);
  const html = await r.text();
  const tab = await env.context.newPage();
  const url = `${env.base}/print-preview/${path}`;
  await tab.route(url, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html }));
  await tab.setViewportSize({ width: 740, height: 1000 });
  await tab.emulateMedia({ media: 'print' });
  await tab.goto(url, { waitUntil: 'load' });
  return tab;
}

test('invoice lines: the price with its decimals, the model under a long name, the order number with its branch', async () => {
  const tab = await printedPage('invoice', { invoice_id: 1 });
  try {
    const rows = await tab.evaluate(() =>
      Array.from(document.querySelectorAll('table.detail tbody tr')).slice(0, 2).map((row) => {
        const cell = row.cells[3].getBoundingClientRect();
        const model = row.querySelector('.model')?.getBoundingClientRect();
        return {
          number: row.cells[1].textContent,
          price: row.cells[5].textContent,
          amount: row.cells[6].textContent,
          height: row.getBoundingClientRect().height,
          modelShown: !!model && model.height > 0 && model.top >= cell.top && model.bottom <= cell.bottom + 0.5,
        };
      }),
    );
    assert.deepEqual(rows.map((r) => [r.number, r.price, r.amount]), [['1001-1', '1,234.50', '1,235'], ['1001', '100', '200']]);
    assert.ok(rows.every((r) => r.modelShown), 'the model line stays inside its cell under a wrapping name');
    assert.ok(Math.abs(rows[0].height - rows[1].height) <= 1, 'the long name does not grow its row');
    const pdf = (await tab.pdf({ preferCSSPageSize: true, printBackground: true })).toString('latin1');
    assert.equal(pageCount(pdf), 2);
  } finally {
    await tab.close();
  }
});

test('a cancelled invoice carries the 取消 mark on every sheet and keeps its page count', async () => {
  const tab = await printedPage('invoice', { invoice_id: 2 });
  try {
    const sheets = await tab.evaluate(() =>
      Array.from(document.querySelectorAll('.page')).map((p) => {
        const mark = p.querySelector('.void-mark');
        if (!mark) return null;
        const m = mark.getBoundingClientRect(), s = p.getBoundingClientRect();
        const style = getComputedStyle(mark);
        return { text: mark.textContent, inside: m.height > 20 && m.top >= s.top && m.bottom <= s.bottom, shown: style.visibility === 'visible' && style.display !== 'none' };
      }),
    );
    assert.equal(sheets.length, 3);
    for (const s of sheets) assert.deepEqual(s, { text: '取消', inside: true, shown: true });
    const pdf = (await tab.pdf({ preferCSSPageSize: true, printBackground: true })).toString('latin1');
    assert.equal(pageCount(pdf), 3, 'cover and two detail pages, as for a valid invoice');
  } finally {
    await tab.close();
  }
  const valid = await printedPage('invoice', { invoice_id: 1 });
  try {
    assert.equal(await valid.locator('.void-mark').count(), 0);
  } finally {
    await valid.close();
  }
});

test('the shipping day chosen in the dialog is the 出荷日 printed, also on a later reprint', async () => {
  await page.clock.setFixedTime(new Date(2026, 11, 21, 10, 0, 0));
  const rowOf = (label) => page.locator('#order-table tbody tr', { has: page.locator('td.mono', { hasText: new RegExp(`^${label}$`) }) });
  const printNotice = async (date) => {
    await page.goto(env.base + '/orders');
    await rowOf('1001').locator('input[type=checkbox]').check();
    await page.locator('#print-shipping-notice').click();
    const dialog = page.getByRole('dialog', { name: '出荷案内書の印刷' });
    const field = dialog.locator('label.field', { has: page.locator('#print-date') });
    assert.equal((await field.locator('.field-label').innerText()).trim(), '出荷日', 'the field says what the date is');
    await page.locator('#print-date').fill(date);
    await page.locator('#print-date').press('Tab');
    const [tab] = await Promise.all([env.context.waitForEvent('page'), dialog.getByRole('button', { name: '印刷' }).click()]);
    await tab.waitForLoadState();
    const text = await tab.locator('body').innerText();
    await tab.close();
    return text;
  };
  let text = await printNotice('2026-12-18');
  assert.ok(text.includes('出荷日: 2026年12月18日'), 'the chosen day, not today');
  assert.ok(text.includes('納期: 2026年12月24日'), "the order's own delivery date");
  text = await printNotice('2026-12-22');
  assert.ok(text.includes('出荷日: 2026年12月18日'), 'the day on record');
  assert.ok(text.includes('佐藤様') && !text.includes('佐藤様 御中'), 'a typed 様 is not followed by 御中');
  assert.ok(text.includes('〒100-0001') && !text.includes('〒〒'), 'a typed 〒 is printed once');
});

test('the forms show the 〒, 御中 and 様 that the documents print', async () => {
  const beside = async (input) =>
    page.locator(input).evaluate((el) => Array.from(el.parentElement.querySelectorAll('.affix')).map((a) => a.textContent));
  await page.goto(env.base + '/settings/company');
  await page.locator('#company-postal_code').waitFor();
  assert.deepEqual(await beside('#company-postal_code'), ['〒']);
  assert.deepEqual(await beside('#company-company_name'), []);

  await page.goto(env.base + '/masters/customers');
  await page.getByRole('button', { name: '新規登録' }).click();
  assert.deepEqual(await beside('#master-name'), ['御中']);
  assert.deepEqual(await beside('#master-postal'), ['〒']);

  await page.goto(env.base + '/quotations/new');
  await page.locator('#q-contact').waitFor();
  assert.deepEqual(await beside('#q-contact'), ['様']);
});
