// Accounts receivable in Chromium: a payment recorded on its screen makes the invoice paid,
// the next invoice of a carried-forward customer brings the balance forward, and both covers
// print to PDF on A4 with the figures they were saved with.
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

async function login(pin) {
  const r = await api('POST', '/api/auth/login', { user_id: 1, pin });
  token = r.token;
  await env.context.addCookies([
    { name: 'quorvel.token', value: token, url: env.base, sameSite: 'Strict' },
    { name: 'quorvel.user', value: encodeURIComponent(JSON.stringify(r.user)), url: env.base, sameSite: 'Strict' },
  ]);
}

// An invoice of one hand-typed line, its period ending on its date.
const invoice = (date, amount) =>
  api('POST', '/api/invoices', {
    customer_id: 1, invoice_date: date, billing_period_start: date.slice(0, 8) + '01', billing_period_end: date,
    payment_due_date: date, details: [{ product_name: '事務用品一式', amount }],
  });

const pageCount = (pdf) => (pdf.match(/\/Type\s*\/Page[^s]/g) ?? []).length;

// The cover of a stored invoice as printed, its carried-forward figures read off the sheet.
async function printedCover(invoiceId) {
  const r = await fetch(`${env.base}/api/reports/invoice`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
    body: JSON.stringify({ invoice_id: invoiceId }),
  });
  assert.equal(r.status, 200);
  const html = await r.text();
  const tab = await env.context.newPage();
  const url = `${env.base}/print-preview/invoice-${invoiceId}`;
  await tab.route(url, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html }));
  await tab.setViewportSize({ width: 740, height: 1000 });
  await tab.emulateMedia({ media: 'print' });
  await tab.goto(url, { waitUntil: 'load' });
  try {
    const figures = await tab.evaluate(() => {
      const table = document.querySelector('table.carried');
      if (!table) return null;
      const heads = Array.from(table.querySelectorAll('th')).map((th) => th.textContent);
      const cells = Array.from(table.querySelectorAll('td')).map((td) => td.textContent);
      return Object.fromEntries(heads.map((h, i) => [h, cells[i]]));
    });
    const pdf = (await tab.pdf({ preferCSSPageSize: true, printBackground: true })).toString('latin1');
    return { figures, pages: pageCount(pdf), total: await tab.locator('.total-box').textContent() };
  } finally {
    await tab.close();
  }
}

before(async () => {
  env = await startAll();
  page = env.page;
  page.setDefaultTimeout(8000);
  await login(INITIAL_PIN);
  await api('POST', '/api/auth/change-pin', { current_pin: INITIAL_PIN, new_pin: PIN });
  await login(PIN);
  execFileSync('sqlite3', [join(env.dataDir, 'quorvel.db')], {
    input: `INSERT INTO customers (id, customer_code, customer_name, closing_day, invoice_form) VALUES (1, 201, '繰越商事', 31, '繰越');`,
  });
});

after(async () => {
  await env?.stop();
});

test('a payment makes its invoice paid and the next invoice carries the balance forward, both covers on A4', async () => {
  const first = await invoice('2026-11-30', 10000);  // 11,000 with tax

  await page.goto(env.base + '/payments');
  await page.locator('#p-customer').fill('201');
  await page.locator('.combo-list li', { hasText: '繰越商事' }).first().waitFor();
  await page.keyboard.press('Enter');
  await page.locator('#p-date').fill('2026-12-10');
  await page.locator('#p-amount').fill('10340');
  await page.locator('#p-fee').fill('660');
  await page.locator('#p-save').click();
  await page.locator('.toast-ok', { hasText: '入金' }).waitFor();
  await page.locator('#payment-table tbody tr', { hasText: '2026-12-10' }).waitFor();

  await page.goto(env.base + '/invoices');
  const row = page.locator('#invoice-table tbody tr', { hasText: first.invoice_number });
  await row.waitFor();
  assert.equal((await row.locator('.payment-state').textContent()).trim(), '入金済');

  const second = await invoice('2026-12-31', 5000);  // 5,500 with tax
  const firstCover = await printedCover(first.id);
  const secondCover = await printedCover(second.id);
  assert.deepEqual(firstCover.figures, {
    前回請求額: '0', 今回入金額: '0', 繰越金額: '0', 今回お買上額: '10,000', 消費税: '1,000', 今回請求額: '11,000',
  });
  assert.deepEqual(secondCover.figures, {
    前回請求額: '11,000', 今回入金額: '11,000', 繰越金額: '0', 今回お買上額: '5,000', 消費税: '500', 今回請求額: '5,500',
  });
  assert.match(secondCover.total, /5,500/);
  for (const cover of [firstCover, secondCover]) assert.equal(cover.pages, 2, 'the cover and one detail page');

  // The ledger on screen ends where the second invoice bills.
  await page.goto(env.base + '/ledger/1');
  await page.locator('#l-from').fill('2026-01-01');
  await page.locator('#l-to').fill('2026-12-31');
  await page.getByRole('button', { name: '表示' }).click();
  await page.locator('#ledger-table tbody tr', { hasText: second.invoice_number }).waitFor();
  assert.match(await page.locator('#ledger-closing').textContent(), /5,500/);
});
