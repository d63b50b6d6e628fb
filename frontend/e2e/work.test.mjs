// A month of work in the browser against the real server: documents printed from
// the order list, the purchase ledger, a quotation turned into an order, an invoice
// drafted by closing day; and the faults a first day of use found.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { INITIAL_PIN, jsonApi, orderLine, startAll } from './server.mjs';

const PIN = '7531';
const SHOTS = process.env.E2E_SCREENSHOTS;
const LONG_ADDRESS = '東京都千代田区丸の内一丁目一番一号 丸の内パークビルディング 二十三階 総務部 受付窓口気付'.repeat(2);
let env;
let page;
let token;

const api = jsonApi(() => env.base, () => token);

const line = orderLine;
const order = (number, customer, lines) =>
  api('POST', '/api/orders', { order_number: number, branch_number: 0, customer_code: customer, order_date: '2026-12-01', details: lines });

before(async () => {
  env = await startAll();
  page = env.page;
  page.setDefaultTimeout(8000);
  let r = await api('POST', '/api/auth/login', { user_id: 1, pin: INITIAL_PIN });
  token = r.token;
  await api('POST', '/api/auth/change-pin', { current_pin: INITIAL_PIN, new_pin: PIN });
  r = await api('POST', '/api/auth/login', { user_id: 1, pin: PIN });
  token = r.token;
  const q = (s) => `'${String(s).replaceAll("'", "''")}'`;
  execFileSync('sqlite3', [join(env.dataDir, 'quorvel.db')], {
    input: [
      `INSERT INTO customers (customer_code, customer_name, address, phone) VALUES (101, '丸の内商事', ${q(LONG_ADDRESS)}, '03-1111-2222'), (102, '大手町物産', '', '');`,
      `INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, '東邦文具'), (2, '北斗紙工');`,
      `INSERT INTO products (product_code, product_name, unit_price, purchase_price, default_supplier_id) VALUES ('P-A', 'ボールペン', 100, 60, 1), ('P-B', '画用紙', 8.5, 5, 2), ('P-C', 'クリップ', 40, 20, 1),` +
        // Products without a flagged supplier row: one with a standard supplier, one with none.
        ` ('P-D', 'ノート', 150, 30, 2), ('P-E', 'ふせん', 80, 25, NULL);`,
      `INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, unit_price, is_default) VALUES (1, 1, 60, 100, 1), (2, 2, 5, 8.5, 1), (3, 1, 20, 40, 1);`,
      `INSERT INTO customer_prices (customer_id, product_id, unit_price) VALUES (2, 1, 90);`,
      // Billed before by a period that closed on the 20th.
      `INSERT INTO invoices (invoice_number, customer_id, invoice_date, billing_period_start, billing_period_end, status) VALUES ('INV202611-001', 1, '2026-11-20', '2026-10-21', '2026-11-20', '発行済み');`,
    ].join('\n'),
  });
  await order('6001', '101', [line('P-A', 'ボールペン', '東邦文具', 10, 100, 60), line('P-C', 'クリップ', '東邦文具', 5, 40, 20)]);
  await order('6002', '102', [line('P-B', '画用紙', '北斗紙工', 100, 8.5, 5)]);
  await order('7001', '101', [line('P-A', 'ボールペン', '東邦文具', 2, 100, 60), line('P-C', 'クリップ', '東邦文具', 3, 40, 20)]);
  await api('POST', '/api/reports/delivery-note', { orders: [{ order_number: '7001', branch_number: 0 }], date: '2026-12-05' });

  const user = (await api('GET', '/api/auth/users')).users[0];
  await env.context.addCookies([
    { name: 'quorvel.token', value: token, url: env.base, sameSite: 'Strict' },
    { name: 'quorvel.user', value: encodeURIComponent(JSON.stringify(user)), url: env.base, sameSite: 'Strict' },
  ]);
  await page.clock.setFixedTime(new Date(2026, 11, 21, 10, 0, 0));
});

after(async () => {
  await env?.stop();
});

const shot = async (name) => SHOTS && page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
const visible = (text) => page.getByText(text, { exact: false }).first().waitFor();
const rowOf = (label) => page.locator('#order-table tbody tr', { has: page.locator('td.mono', { hasText: new RegExp(`^${label}$`) }) });
const statusOf = async (label) => (await rowOf(label).locator('.badge').innerText()).trim();

async function until(fn, what) {
  let last;
  for (let i = 0; i < 80; i++) {
    last = await fn();
    if (last) return last;
    await page.waitForTimeout(100);
  }
  assert.fail(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// The document opens in a tab of its own; its text once the page has arrived.
async function printedTab(click, shotName) {
  const [tab] = await Promise.all([env.context.waitForEvent('page'), click()]);
  const refused = [];
  tab.on('console', (m) => { if (/Content Security Policy/.test(m.text())) refused.push(m.text()); });
  await tab.waitForURL(/\/api\/print-views\/[0-9a-f]{32}$/);
  await tab.waitForLoadState();
  // The page's own script (row fitting, the print button) must run in the tab.
  await tab.waitForTimeout(300);
  assert.deepEqual(refused, [], 'nothing on the printed page is refused');
  if (SHOTS && shotName) await tab.screenshot({ path: join(SHOTS, `${shotName}.png`), fullPage: true });
  const text = await tab.locator('body').innerText();
  await tab.close();
  return text;
}

async function pick(text) {
  await page.locator('.combo-list li', { hasText: text }).first().waitFor();
  await page.keyboard.press('Enter');
  await page.locator('.combo-list').waitFor({ state: 'detached' });
}

test('a purchase order for two suppliers\' orders opens in a new tab and the list shows them ordered', async () => {
  await page.goto(env.base + '/orders?status=受注');
  await rowOf('6001').waitFor();
  // The number is a real link, for a new tab by Ctrl+click.
  assert.equal(await rowOf('6001').locator('a').getAttribute('href'), '/orders/6001/0/edit');
  // The orders still to be ordered are the page, chosen at once (the delivered 7001 is not among them).
  await page.locator('#choose-page').check();
  await page.locator('.print-count', { hasText: '2 件を選択中' }).waitFor();
  const text = await printedTab(() => page.locator('#print-purchase-order').click());
  for (const part of ['注　文　書', '東邦文具 御中', '北斗紙工 御中', 'ボールペン', '画用紙']) assert.ok(text.includes(part), `the purchase order shows ${part}`);
  await page.locator('#order-table', { hasText: '条件に合う受注はありません' }).waitFor();
  await page.locator('#f-status').selectOption('');
  await page.locator('#f-search').click();
  await until(async () => (await statusOf('6001')) === '発注済' && (await statusOf('6002')) === '発注済', 'the statuses the print moved');
});

test('a shipping notice and a delivery note for part of an order\'s lines, and the overwrite asked on reprinting', async () => {
  await page.goto(env.base + '/orders');
  await rowOf('6001').locator('input[type=checkbox]').check();
  await page.locator('#print-shipping-notice').click();
  const dialog = page.getByRole('dialog', { name: '出荷案内書の印刷' });
  await dialog.getByLabel('クリップ を印刷する').uncheck();
  assert.equal(await page.locator('#print-date').inputValue(), '2026-12-21', 'today by default');
  await shot('print-lines');
  let text = await printedTab(() => dialog.getByRole('button', { name: '印刷' }).click());
  assert.ok(text.includes('出　荷　案　内　書') && text.includes('ボールペン') && !text.includes('クリップ'), 'only the chosen line is on the notice');
  await until(async () => (await statusOf('6001')) === '出荷済', 'the shipped status');

  await page.locator('#print-delivery-note').click();
  const note = page.getByRole('dialog', { name: '納品書の印刷' });
  await note.getByLabel('クリップ を印刷する').uncheck();
  await page.locator('#print-date').fill('12/22');
  await page.locator('#print-date').press('Tab');
  assert.equal(await page.locator('#print-date').inputValue(), '2026-12-22');
  text = await printedTab(() => note.getByRole('button', { name: '印刷' }).click());
  assert.ok(text.includes('納　品　書') && text.includes('2026年12月22日'), 'the note carries its date');
  const preview = await api('GET', '/api/reports/delivery-note/preview?order_number=6001');
  assert.deepEqual(preview.details.map((d) => d.delivery_date), ['2026-12-22', ''], 'the printed line alone is delivered');

  // Printing the delivered line again asks whether its date is to be overwritten.
  await rowOf('6001').locator('input[type=checkbox]').check();
  await page.locator('#print-delivery-note').click();
  await page.locator('.overwrite-question', { hasText: '1 件には既に納品日があります' }).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'キャンセル' }).click();
});

test('the purchase ledger: a month\'s open orders, a purchase date typed short, saved and printed', async () => {
  await page.goto(env.base + '/purchase-ledger');
  assert.equal(await page.locator('#ledger-month').innerText(), '2026年12月');
  await page.locator('#ledger-orders tr', { hasText: '6002' }).click();
  const arrival = page.getByLabel('1行目 仕入日');
  await arrival.fill('12/18');
  await arrival.press('Tab');
  assert.equal(await arrival.inputValue(), '2026-12-18');
  await page.locator('#ledger-lines .weekday', { hasText: '(金)' }).first().waitFor();
  await page.getByLabel('1行目 納品日').fill('2026-02-30');
  await page.getByLabel('1行目 備考').click();
  await page.locator('#ledger-lines .field-error', { hasText: '日付が正しくありません' }).waitFor();
  await shot('ledger');
  await page.getByLabel('1行目 納品日').fill('');
  await page.locator('#ledger-save').click();
  await visible('オーダー 6002 の仕入帳を保存しました');
  const saved = await api('GET', '/api/reports/purchase-ledger/edit?order_number=6002');
  assert.equal(saved.details[0].arrival_date, '2026-12-18');
  const text = await printedTab(() => page.locator('#ledger-print').click());
  assert.ok(text.includes('仕　入　帳') && text.includes('12/18'), 'the printed ledger shows the purchase date');
  await page.locator('#ledger-prev').click();
  assert.equal(await page.locator('#ledger-month').innerText(), '2026年11月');
});

test('a quotation entered by keyboard, totalled as the server will, then transferred to order entry', async () => {
  await page.goto(env.base + '/quotations/new');
  await until(async () => (await page.evaluate(() => document.activeElement?.id)) === 'q-customer', 'focus on the customer');
  await page.keyboard.type('102');
  await pick('大手町物産');
  await page.locator('#q-subject').fill('文具一式');
  // The number follows a date changed before the first save.
  await until(async () => /^\d{8}-\d{3}$/.test(await page.locator('#q-number').inputValue()), 'the suggested number');
  await page.locator('#q-date').fill('2026-12-01');
  await page.locator('#q-date').press('Tab');
  await until(async () => (await page.locator('#q-number').inputValue()) === '20261201-001', 'the number of the changed date');
  await page.getByLabel('1行目 商品コード').click();
  await page.keyboard.type('P-A');
  await pick('P-A');
  await page.keyboard.type('3');
  await page.getByLabel('2行目 商品コード').click();
  await page.keyboard.type('P-B');
  await pick('P-B');
  await page.keyboard.type('5');
  // 3 × 90 (the customer's price) + 5 × 8.5 = 42.5 → 42, halves to even; tax 10 % of 312.
  await until(async () => (await page.locator('#doc-subtotal').innerText()) === '¥312', 'the subtotal');
  assert.equal(await page.locator('#doc-tax').innerText(), '¥31');
  assert.equal(await page.locator('#doc-total').innerText(), '¥343');
  await shot('quotation-entry');
  await page.keyboard.press('Control+Enter');
  await visible('を登録しました');
  await until(() => /\/quotations\/\d+$/.test(page.url()), 'the saved quotation to stay open');
  const detail = await api('GET', '/api/quotations/' + page.url().split('/').pop());
  assert.equal(detail.header.total_amount, 343, 'the server totals what the screen showed');

  await page.locator('#q-transfer').click();
  await page.getByRole('heading', { name: '受注入力' }).waitFor();
  await until(async () => (await page.locator('#customer-name').innerText()).includes('大手町物産'), 'the customer from the quotation');
  assert.equal(await page.getByLabel('1行目 数量').inputValue(), '3');
  assert.equal(await page.getByLabel('2行目 単価').inputValue(), '8.5');
  assert.equal(await page.locator('#instruction-number').inputValue(), '', 'the subject is no instruction number');
  assert.equal(await page.locator('#order-remarks').inputValue(), '文具一式', 'the subject is kept in the remarks');
  assert.equal(await page.locator('#order-quotation').innerText(), '20261201-001');
  await page.locator('#order-number').fill('8001');
  await page.keyboard.press('Control+Enter');
  await visible('オーダー 8001 を登録しました');
  await page.locator('#order-quotation a').click();
  await page.getByRole('heading', { name: '見積 20261201-001' }).waitFor();
  assert.equal(await page.locator('#q-status').inputValue(), '受注済み', 'the quotation is marked as ordered');
  await page.locator('#q-orders a', { hasText: '8001' }).click();
  await page.getByRole('heading', { name: '受注編集 オーダー 8001' }).waitFor();
  assert.equal(await page.locator('#order-remarks').inputValue(), '文具一式', 'the remarks are stored');
});

test('a transferred product without a flagged supplier takes its standard one; a line with none is marked before the save', async () => {
  const q = await api('POST', '/api/quotations', {
    customer_id: 1, quotation_date: '2026-12-02', subject: '', details: [
      { product_code: 'P-D', product_name: 'ノート', quantity: 2, unit_price: 150, amount: 300 },
      { product_code: 'P-E', product_name: 'ふせん', quantity: 1, unit_price: 80, amount: 80 },
    ],
  });
  await page.goto(env.base + `/orders/new?quotation=${q.id}`);
  await until(async () => (await page.getByLabel('1行目 仕入先').inputValue()) === '北斗紙工', 'the standard supplier');
  assert.equal(await page.getByLabel('1行目 仕入単価').inputValue(), '30');
  assert.equal(await page.getByLabel('2行目 仕入先').inputValue(), '');
  assert.equal(await page.getByLabel('2行目 仕入単価').inputValue(), '25');
  const marks = page.locator('#order-lines tr', { hasText: '仕入先が未設定です' });
  assert.equal(await marks.count(), 1, 'only the line without a supplier is marked');
  assert.equal(await marks.first().getAttribute('data-key'), await page.locator('#order-lines tbody tr').nth(1).getAttribute('data-key'));
  await page.getByLabel('2行目 仕入先').fill('東邦文具');
  await until(async () => (await marks.count()) === 0, 'the mark to go once a supplier is named');
});

// A document as printed: its HTML from the API opened in print media, and its text.
async function printedText(path, body) {
  const html = await api('POST', `/api/reports/${path}`, body);
  const tab = await env.context.newPage();
  const url = `${env.base}/print-preview/${path}`;
  await tab.route(url, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html }));
  await tab.emulateMedia({ media: 'print' });
  await tab.goto(url, { waitUntil: 'load' });
  const text = await tab.locator('body').innerText();
  await tab.close();
  return text;
}

test('a quotation\'s free line becomes the order\'s, another is typed by keyboard; both are billed and printed, and ordered from no one', async () => {
  const q = await api('POST', '/api/quotations', {
    customer_id: 2, quotation_date: '2026-12-03', subject: '', details: [
      { product_code: 'P-A', product_name: 'ボールペン', quantity: 2, unit_price: 100, amount: 200 },
      { product_name: '取付工事一式', quantity: 1, unit: '式', unit_price: 85000, amount: 85000 },
    ],
  });
  await page.goto(env.base + `/orders/new?quotation=${q.id}`);
  await until(async () => (await page.getByLabel('2行目 商品名').inputValue()) === '取付工事一式', 'the free line');
  assert.equal(await page.getByLabel('2行目 商品コード').inputValue(), '');
  assert.equal(await page.getByLabel('2行目 単価').inputValue(), '85000');
  assert.equal(await page.locator('#order-lines tr', { hasText: '仕入先が未設定です' }).count(), 0, 'a free line needs no supplier');

  // Enter from an empty code goes to the name, which makes the line a free line.
  await page.getByLabel('3行目 商品コード').click();
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '3行目 商品名');
  await page.keyboard.type('運賃');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '3行目 数量');
  await page.keyboard.type('1');
  await page.getByLabel('3行目 単価').fill('1500');
  await until(async () => (await page.locator('#total-sales').innerText()) === '¥86,700', 'the total with both free lines');
  await page.locator('#order-number').fill('8101');
  await page.keyboard.press('Control+Enter');
  await visible('オーダー 8101 を登録しました');
  const saved = await api('GET', '/api/orders/8101/0/edit');
  assert.deepEqual(saved.details.map((d) => [d.product_code, d.product_name, d.amount]), [['P-A', 'ボールペン', 200], [null, '取付工事一式', 85000], [null, '運賃', 1500]]);

  const named = { orders: [{ order_number: '8101', branch_number: 0 }] };
  const purchase = await printedText('purchase-order', named);
  assert.ok(purchase.includes('ボールペン') && purchase.includes('東邦文具 御中'), purchase);
  assert.ok(!purchase.includes('取付工事一式') && !purchase.includes('運賃') && !purchase.includes('未設定仕入先'), 'no free line is ordered');
  const delivered = await printedText('delivery-note', { ...named, date: '2026-12-10' });
  assert.ok(delivered.includes('取付工事一式') && delivered.includes('85,000') && delivered.includes('運賃'), delivered);

  const draft = await api('POST', '/api/invoices/draft', { customer_id: 2, period_month: '2026-12', closing_day: null, editing_invoice_id: null });
  const lines = draft.details.filter((d) => d.order_number === '8101');
  assert.deepEqual(lines.map((d) => [d.product_name, d.unit, d.amount]), [['ボールペン', '個', 200], ['取付工事一式', '式', 85000], ['運賃', '個', 1500]]);
  const invoice = await api('POST', '/api/invoices', {
    customer_id: 2, invoice_date: draft.invoice_date, invoice_number: 'F-8101', billing_period_start: draft.billing_period_start,
    billing_period_end: draft.billing_period_end, payment_due_date: draft.payment_due_date, details: lines,
  });
  const billed = await printedText('invoice', { invoice_id: invoice.id });
  assert.ok(billed.includes('取付工事一式') && billed.includes('85,000') && billed.includes('運賃'), billed);
});

test('an invoice drafted by closing day 20, edited, saved and printed; billed lines leave the next draft until cancelled', async () => {
  await page.goto(env.base + '/billing');
  await page.locator('#b-customer').fill('101');
  await pick('丸の内商事');
  await until(async () => (await page.locator('#b-closing').inputValue()) === '20', 'the closing day of the last invoice');
  assert.equal(await page.locator('#b-month').inputValue(), '2026-12');
  await page.locator('#b-draft').click();
  await until(async () => (await page.locator('#b-start').inputValue()) === '2026-11-21', 'the period');
  assert.equal(await page.locator('#b-end').inputValue(), '2026-12-20');
  assert.equal(await page.locator('#b-due').inputValue(), '2027-01-31');
  assert.equal(await page.getByLabel('2行目 金額').inputValue(), '120');
  await page.getByLabel('2行目 金額').fill('100');
  await until(async () => (await page.locator('#doc-total').innerText()) === '¥330', 'the edited total 200 + 100 with tax');
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'billing-draft.png'), fullPage: true });
  await page.locator('#b-save').click();
  await visible('請求書 INV202612-001 を登録しました');
  const text = await printedTab(() => page.locator('#b-print').click(), 'printed-invoice');
  assert.ok(text.includes('請') && text.includes('INV202612-001') && text.includes('クリップ'), 'the printed invoice');

  const draftAgain = async () => {
    await page.goto(env.base + '/billing');
    await page.locator('#b-customer').fill('101');
    await pick('丸の内商事');
    await until(async () => (await page.locator('#b-closing').inputValue()) === '20', 'the closing day');
    await page.locator('#b-draft').click();
    await page.locator('#b-head').waitFor();
  };
  await draftAgain();
  await page.locator('#b-already-billed', { hasText: 'INV202612-001' }).waitFor();
  assert.equal(await page.getByLabel('1行目 商品名').inputValue(), '', 'the billed lines are not drafted again');

  await page.goto(env.base + '/invoices');
  await page.getByLabel('請求書 INV202612-001 のステータス').selectOption('取消');
  await page.getByRole('dialog').getByText('明細は未請求に戻ります').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: '変更' }).click();
  await visible('「取消」にしました');
  await draftAgain();
  assert.equal(await page.getByLabel('1行目 商品名').inputValue(), 'ボールペン', 'a cancelled invoice releases its lines');
});

test('first day: dates are checked and read as meant, quantities bounded, full-width numbers converted', async () => {
  await page.goto(env.base + '/orders/new');
  const due = page.locator('#order-delivery-date');
  for (const [typed, shown] of [['2026-02-30', ''], ['2026-13-01', '']]) {
    await due.fill(typed);
    await page.locator('#purchase-delivery-date').click();
    await page.locator('.field-error', { hasText: '日付が正しくありません' }).waitFor();
    assert.equal(await due.inputValue(), typed || shown, 'the impossible date stays as typed, marked');
  }
  await due.fill('1/20');
  await page.locator('#purchase-delivery-date').click();
  assert.equal(await due.inputValue(), '2027-01-20', 'on 12-21, 1/20 is the coming January');
  await page.locator('.weekday', { hasText: '(水)' }).first().waitFor();
  assert.equal(await page.locator('.date-pick').count(), 3, 'every date field offers a calendar');

  await page.locator('#order-number').fill('５００２');
  await page.locator('#customer-code').fill('102');
  await pick('大手町物産');
  await page.getByLabel('1行目 商品コード').fill('P-C');
  await pick('P-C');
  await page.keyboard.type('99999999999999');
  await page.keyboard.press('Control+Enter');
  await page.locator('.cell-error', { hasText: '数量は 9,999,999 以下で入力してください' }).first().waitFor();
  await page.getByLabel('1行目 数量').fill('2');
  await page.keyboard.press('Control+Enter');
  await until(() => page.url().endsWith('/orders/5002/0/edit'), 'the order saved under half-width digits');
});

test('first day: changing the customer offers the new customer\'s prices, naming the change', async () => {
  await page.goto(env.base + '/orders/new');
  await page.locator('#order-number').fill('5003');
  await page.locator('#customer-code').fill('101');
  await pick('丸の内商事');
  await page.getByLabel('1行目 商品コード').fill('P-A');
  await pick('P-A');
  await page.keyboard.type('1');
  assert.equal(await page.getByLabel('1行目 単価').inputValue(), '100');
  await page.locator('#customer-code').fill('102');
  await pick('大手町物産');
  const ask = page.getByRole('dialog');
  await ask.getByText('P-A ボールペン: ¥100 → ¥90').waitFor();
  await ask.getByRole('button', { name: '単価を変更' }).click();
  await until(async () => (await page.getByLabel('1行目 単価').inputValue()) === '90', 'the new customer\'s price');

  // Leaving with OK drops the form; the next edit is guarded again.
  page.once('dialog', (d) => d.accept());
  await page.getByRole('link', { name: '受注入力' }).click();
  await until(async () => (await page.getByLabel('1行目 商品コード').inputValue()) === '', 'a cleared form');
  assert.equal(await page.locator('#customer-code').inputValue(), '');
  await page.locator('#instruction-number').fill('X');
  const asked = new Promise((ok) => page.once('dialog', (d) => (ok(d.message()), d.dismiss())));
  await page.getByRole('link', { name: '受注一覧' }).click();
  assert.match(await asked, /破棄して移動しますか/);
  assert.equal(await page.locator('#instruction-number').inputValue(), 'X');
  page.once('dialog', (d) => d.accept());
  await page.getByRole('link', { name: '受注一覧' }).click();
  await page.getByRole('heading', { name: '受注一覧' }).waitFor();
});

test('first day: an edited order\'s quantity moves its order quantity; a copied branch is new until saved', async () => {
  await page.goto(env.base + '/orders/6002/0/edit');
  await page.getByRole('heading', { name: '受注編集 オーダー 6002' }).waitFor();
  await page.getByLabel('1行目 数量').fill('120');
  assert.equal(await page.getByLabel('1行目 発注数').inputValue(), '120');
  await page.getByRole('button', { name: '枝番 1 に複写' }).click();
  await page.getByRole('heading', { name: /受注入力（新規 オーダー 6002-1）/ }).waitFor();
  page.once('dialog', (d) => d.accept());
  await page.getByRole('link', { name: '受注一覧' }).click();
});

test('first day: prices with decimals, master forms by Enter, long addresses, and the session in a new tab', async () => {
  await page.goto(env.base + '/masters/products');
  await page.locator('table.grid td', { hasText: '¥8.5' }).first().waitFor();
  await page.goto(env.base + '/masters/products/P-B');
  await page.getByRole('button', { name: '仕入先を追加' }).click();
  await until(async () => (await page.evaluate(() => document.activeElement?.id)) === 'ps-supplier', 'focus in the new supplier row');

  await page.goto(env.base + '/masters/customers');
  await page.locator('table.grid tr', { hasText: '丸の内商事' }).click();
  await page.locator('#master-phone').click();
  // A customer's billing terms follow its phone number; past the last of them lies the save button.
  for (const next of ['master-closing-day', 'master-payment-month', 'master-payment-day', 'master-invoice-form', 'master-save']) {
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement?.id), next, `Enter moves on to ${next}`);
  }
  await page.locator('.panel .hint', { hasText: 'Ctrl+Enter：保存' }).waitFor();
  const wrap = await page.locator('.master-list .table-wrap').boundingBox();
  for (const text of ['03-1111-2222', '削除']) {
    const box = await page.locator('.master-list tr', { hasText: '丸の内商事' }).getByText(text, { exact: true }).boundingBox();
    assert.ok(box && box.x + box.width <= wrap.x + wrap.width + 1, `${text} stays in sight`);
  }

  // A second tab of the browser shares the session; a logout ends it in both.
  const other = await env.context.newPage();
  await other.goto(env.base + '/orders');
  await other.getByRole('heading', { name: '受注一覧' }).waitFor();
  page.once('dialog', (d) => d.accept());
  await page.getByRole('button', { name: 'ログアウト' }).click();
  await other.locator('#login-pin').waitFor();
  await other.close();
});
