// Two tabs on one order, quotation or invoice: the second save is refused
// instead of undoing the first, and what its user typed stays on screen. A new
// order typed on a number that is taken is refused the same way.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { INITIAL_PIN, startAll } from './server.mjs';

const PIN = '2468';
const STALE = '他の画面でこのデータが更新されています。開き直してから保存してください。';
const TAKEN = 'このオーダーNoは既に登録されています。別の番号にするか、既存の受注を開いてください。';
let env;
let quotation;
let invoice;

async function call(method, path, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers['X-Session-Token'] = token;
  const r = await fetch(env.base + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const json = await r.json();
  assert.ok(r.ok, `${method} ${path}: ${r.status} ${JSON.stringify(json)}`);
  return json;
}

before(async () => {
  env = await startAll();
  const { token } = await call('POST', '/api/auth/login', { user_id: 1, pin: INITIAL_PIN });
  await call('POST', '/api/auth/change-pin', { current_pin: INITIAL_PIN, new_pin: PIN }, token);
  await call('POST', '/api/masters/customers', { code: 101, name: 'テスト商事' }, token);
  await call('POST', '/api/masters/products', { product_code: 'AB-100', product_name: 'ボールペン', unit_price: 120 }, token);
  const line = { product_code: 'AB-100', product_name: 'ボールペン', manufacturer_name: '', supplier_name: null, quantity: 2, order_quantity: 2, unit_price: 120, purchase_price: 0, sales_amount: 240, purchase_amount: 0 };
  await call('POST', '/api/orders', { order_number: '7001', branch_number: 0, customer_code: '101', order_date: '2027-01-05', details: [line] }, token);
  // By text 999 is the greatest number, by value 7001.
  for (const number of ['999', '1000'])
    await call('POST', '/api/orders', { order_number: number, branch_number: 0, customer_code: '101', order_date: '2027-01-04', details: [line] }, token);
  const [customer] = await call('GET', '/api/customers', undefined, token);
  const docLine = { product_id: null, manufacturer_id: null, product_code: null, product_name: '見積の品', quantity: 1, unit: null, unit_price: 100, amount: 100, remarks: null };
  quotation = await call('POST', '/api/quotations', {
    quotation_number: null, customer_id: customer.id, quotation_date: '2027-01-05', valid_until: null,
    subject: '元の件名', contact_person: '', tax_rate: 10, status: '作成済み', remarks: '', details: [docLine],
  }, token);
  invoice = await call('POST', '/api/invoices', { customer_id: customer.id, invoice_date: '2027-01-31', tax_rate: 10, remarks: '元の備考', details: [docLine] }, token);
});

async function stored(path) {
  const { token } = await call('POST', '/api/auth/login', { user_id: 1, pin: PIN });
  return call('GET', path, undefined, token);
}

after(async () => {
  await env?.stop();
});

// The tabs share the browser's session: the first page opened logs in, every
// later one is in.
let loggedIn = false;
async function open(page, path, heading) {
  page.setDefaultTimeout(8000);
  if (!loggedIn) {
    await page.goto(env.base + '/');
    await page.locator('#login-pin').fill(PIN);
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'ダッシュボード' }).waitFor();
    loggedIn = true;
  }
  await page.goto(env.base + path);
  await page.getByRole('heading', { name: heading }).waitFor();
}

const openOrder = (page) => open(page, '/orders/7001/0/edit', '受注編集 オーダー 7001');

test('the second of two tabs saving one order is refused and keeps what was typed', async () => {
  const first = env.page;
  const second = await env.context.newPage();
  await openOrder(first);
  await openOrder(second);

  await first.locator('#instruction-number').fill('一つ目のタブ');
  await first.locator('#save-order').click();
  await first.getByText('オーダー 7001 を更新しました').first().waitFor();

  await second.locator('#instruction-number').fill('二つ目のタブ');
  await second.getByLabel('1行目 数量').fill('7');
  await second.locator('#save-order').click();
  await second.locator('.form-error', { hasText: STALE }).waitFor();
  assert.equal(await second.locator('#instruction-number').inputValue(), '二つ目のタブ', 'the typed values stay in the form');
  assert.equal(await second.getByLabel('1行目 数量').inputValue(), '7');
  const typed = () => second.locator('#stale-typed').inputValue();
  assert.ok((await typed()).includes('指示番号: 二つ目のタブ'), await typed());

  // Reopened: the stored order in the form, the refused input still there to copy.
  await second.locator('#stale-reopen').click();
  await second.locator('#stale-reopen').waitFor({ state: 'detached' });
  assert.equal(await second.locator('#instruction-number').inputValue(), '一つ目のタブ');
  assert.equal(await second.getByLabel('1行目 数量').inputValue(), '2');
  assert.ok((await typed()).includes('指示番号: 二つ目のタブ'));
  assert.ok((await typed()).includes('数量 7'));

  // The first tab's save stands.
  const { token } = await call('POST', '/api/auth/login', { user_id: 1, pin: PIN });
  const view = await call('GET', '/api/orders/7001/0/edit', undefined, token);
  assert.equal(view.header.instruction_number, '一つ目のタブ');
  assert.equal(view.details[0].quantity, 2);
  await second.close();
});

// Both tabs open one document; the first saves a field, the second then saves
// its own typing of it and must be refused with that typing still in place.
async function secondSaveRefused({ path, heading, field, save, saved }) {
  const first = env.page;
  const second = await env.context.newPage();
  await open(first, path, heading);
  await open(second, path, heading);

  await first.locator(field).fill('一つ目のタブ');
  await first.locator(save).click();
  await first.getByText(saved).first().waitFor();

  await second.locator(field).fill('二つ目のタブ');
  const refused = second.waitForResponse((r) => r.request().method() === 'PUT' && r.url().includes('/api/'));
  await second.locator(save).click();
  assert.equal((await refused).status(), 409, 'the server refuses the second save');
  await second.locator('.form-error', { hasText: STALE }).waitFor();
  assert.equal(await second.locator(field).inputValue(), '二つ目のタブ', 'the typed value stays in the form');
  await second.close();
}

test('the second of two tabs saving one quotation is refused and keeps what was typed', async () => {
  const n = quotation.quotation_number;
  await secondSaveRefused({ path: `/quotations/${quotation.id}`, heading: `見積 ${n}`, field: '#q-subject', save: '#q-save', saved: `見積 ${n} を更新しました` });
  assert.equal((await stored(`/api/quotations/${quotation.id}`)).header.subject, '一つ目のタブ');
});

test('the second of two tabs saving one invoice is refused and keeps what was typed', async () => {
  const n = invoice.invoice_number;
  await secondSaveRefused({ path: `/billing?invoice=${invoice.id}`, heading: `請求書 ${n}`, field: '#b-remarks', save: '#b-save', saved: `請求書 ${n} を更新しました` });
  assert.equal((await stored(`/api/invoices/${invoice.id}`)).header.remarks, '一つ目のタブ');
});

test('a new order on a number that is taken is refused, keeps what was typed and leaves the stored order', async () => {
  const page = env.page;
  await open(page, '/orders/new', '受注入力');
  // The suggestion follows the greatest number by value, so it is free.
  const number = page.locator('#order-number');
  await page.waitForFunction(() => document.querySelector('#order-number')?.value !== '');
  assert.equal(await number.inputValue(), '7002');

  await number.fill('1000');
  await page.locator('#instruction-number').fill('新しい受注');
  await page.locator('#customer-code').fill('101');
  await page.getByLabel('1行目 商品コード').click();
  await page.locator('#customer-name', { hasText: 'テスト商事' }).waitFor();
  await page.getByLabel('1行目 商品コード').fill('AB-100');
  await page.keyboard.press('Escape');
  await page.getByLabel('1行目 数量').fill('9');
  await page.locator('#save-order').click();
  await page.locator('.form-error', { hasText: TAKEN }).waitFor();
  assert.ok(page.url().endsWith('/orders/new'), page.url());
  assert.equal(await number.inputValue(), '1000');
  assert.equal(await page.locator('#instruction-number').inputValue(), '新しい受注');
  assert.equal(await page.getByLabel('1行目 数量').inputValue(), '9');

  const view = await stored('/api/orders/1000/0/edit');
  assert.equal(view.header.instruction_number ?? '', '');
  assert.deepEqual(view.details.map((d) => [d.product_code, d.quantity]), [['AB-100', 2]]);
});
