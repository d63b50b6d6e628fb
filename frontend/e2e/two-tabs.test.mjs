// Two tabs on one order: the second save is refused instead of undoing the
// first, and what its user typed stays on screen to be copied.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { INITIAL_PIN, startAll } from './server.mjs';

const PIN = '2468';
const STALE = '他の画面でこのデータが更新されています。開き直してから保存してください。';
let env;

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
});

after(async () => {
  await env?.stop();
});

// The tabs share the browser's session: the first logs in, the second is in.
async function openOrder(page, { login }) {
  page.setDefaultTimeout(8000);
  if (login) {
    await page.goto(env.base + '/');
    await page.locator('#login-pin').fill(PIN);
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'ダッシュボード' }).waitFor();
  }
  await page.goto(env.base + '/orders/7001/0/edit');
  await page.getByRole('heading', { name: '受注編集 オーダー 7001' }).waitFor();
}

test('the second of two tabs saving one order is refused and keeps what was typed', async () => {
  const first = env.page;
  const second = await env.context.newPage();
  await openOrder(first, { login: true });
  await openOrder(second, { login: false });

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
