// Screens that surprised a new office worker: the product list inside the lines table,
// the completed orders on the purchase ledger, an administrator giving up the role,
// and saving by keyboard from a line's delete button.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { INITIAL_PIN, jsonApi, orderLine, startAll } from './server.mjs';

const PIN = '7531';
let env;
let page;
let token;

const api = jsonApi(() => env.base, () => token);

const line = orderLine;
const order = (number, dueDate) =>
  api('POST', '/api/orders', {
    order_number: number, branch_number: 0, customer_code: '101', order_date: '2026-12-01', order_delivery_date: dueDate,
    details: [line('P-A', 'ボールペン', '東邦文具', 2, 100, 60)],
  });

async function login(userId, pin) {
  const r = await api('POST', '/api/auth/login', { user_id: userId, pin });
  token = r.token;
  await env.context.addCookies([
    { name: 'quorvel.token', value: token, url: env.base, sameSite: 'Strict' },
    { name: 'quorvel.user', value: encodeURIComponent(JSON.stringify(r.user)), url: env.base, sameSite: 'Strict' },
  ]);
}

before(async () => {
  env = await startAll();
  page = env.page;
  page.setDefaultTimeout(8000);
  await login(1, INITIAL_PIN);
  await api('POST', '/api/auth/change-pin', { current_pin: INITIAL_PIN, new_pin: PIN });
  await login(1, PIN);
  execFileSync('sqlite3', [join(env.dataDir, 'quorvel.db')], {
    input: [
      `INSERT INTO customers (customer_code, customer_name) VALUES (101, '丸の内商事');`,
      `INSERT INTO suppliers (supplier_code, supplier_name) VALUES (1, '東邦文具'), (2, '北斗紙工');`,
      `INSERT INTO products (product_code, product_name, unit_price, purchase_price, default_supplier_id) VALUES ('P-A', 'ボールペン', 100, 60, 1);`,
      `INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, unit_price, is_default) VALUES (1, 1, 60, 100, 1), (1, 2, 55, 100, 0);`,
    ].join('\n'),
  });
  await order('8101', '2026-12-10');
  await order('8102', '2026-12-15');
  await order('8103', '2027-01-10');
  // 8102 delivered in full, so completed.
  const edit = await api('GET', '/api/reports/purchase-ledger/edit?order_number=8102');
  await api('POST', '/api/reports/purchase-ledger/save', { order_number: '8102', delivery_date: '2026-12-14', details: [] });
  assert.equal(edit.details.length, 1);
  await page.clock.setFixedTime(new Date(2026, 11, 21, 10, 0, 0));
});

after(async () => {
  await env?.stop();
});

async function until(fn, what) {
  let last;
  for (let i = 0; i < 80; i++) {
    last = await fn();
    if (last) return last;
    await page.waitForTimeout(100);
  }
  assert.fail(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function pick(text) {
  await page.locator('.combo-list li', { hasText: text }).first().waitFor();
  await page.keyboard.press('Enter');
  await page.locator('.combo-list').waitFor({ state: 'detached' });
}

// Whether the middle of the element is what the user sees there, nothing cut it off or covers it.
const inSight = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return r.height > 0 && !!hit && el.contains(hit);
  });

test('the product candidates open over the lines table, every supplier in sight, and still pick with the keyboard', async () => {
  await page.goto(env.base + '/orders/new');
  await page.getByLabel('1行目 商品コード').fill('P-A');
  const options = page.locator('.combo-list li');
  await until(async () => (await options.count()) === 2, 'both suppliers of P-A');
  for (const name of ['東邦文具', '北斗紙工']) assert.ok(await inSight(options.filter({ hasText: name })), `${name} is in sight`);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.locator('.combo-list').waitFor({ state: 'detached' });
  assert.equal(await page.getByLabel('1行目 仕入先').inputValue(), '北斗紙工');
  assert.equal(await page.getByLabel('1行目 仕入単価').inputValue(), '55');
});

test('Ctrl+Enter saves from a line\'s delete button, pressed or only focused, and the saved order shows no old refusal', async () => {
  await page.goto(env.base + '/orders/new');
  await page.locator('#order-number').fill('8201');
  await page.getByLabel('1行目 商品コード').fill('P-A');
  await pick('東邦文具');
  await page.keyboard.type('3');
  await page.keyboard.press('Control+Enter');
  const banner = page.locator('.form-error');
  await banner.waitFor();
  await page.locator('#customer-code').fill('101');
  await pick('丸の内商事');
  // The spare blank line removed with its button: the button goes with the line.
  await page.getByTitle('2行目を削除').click();
  await until(async () => (await page.locator('#order-lines tbody tr').count()) === 1, 'the spare line gone');
  await page.keyboard.press('Control+Enter');
  await until(() => page.url().endsWith('/orders/8201/0/edit'), 'the order saved');
  await page.locator('h1', { hasText: '受注編集 オーダー 8201' }).waitFor();
  assert.equal(await banner.count(), 0, 'no refusal left from before the save');

  // On the edited order, from the focused button of its one line.
  await page.getByLabel('1行目 数量').fill('4');
  await page.getByTitle('1行目を削除').focus();
  await page.keyboard.press('Control+Enter');
  await page.getByText('オーダー 8201 を更新しました').waitFor();
  assert.equal(await page.getByLabel('1行目 数量').inputValue(), '4', 'the line the focus was on is kept');
});

test('the purchase ledger lists a month\'s completed orders on asking, opens from the order, and prints the month at once', async () => {
  await page.goto(env.base + '/purchase-ledger?month=2026-12');
  const rows = page.locator('#ledger-orders tbody tr');
  const numbers = async () => (await rows.locator('td.mono').allInnerTexts()).join(' ');
  await until(async () => (await numbers()) === '8101 8201', 'the open orders of December');
  await page.locator('#ledger-completed').check();
  await until(async () => (await numbers()) === '8101 8102 8201', 'the completed order among them');

  // From the completed order's own screen to its ledger.
  await page.goto(env.base + '/orders/8102/0/edit');
  await page.getByRole('link', { name: '仕入帳を開く' }).click();
  await page.locator('.ledger-head h2', { hasText: 'オーダー 8102' }).waitFor();
  assert.ok(await page.locator('#ledger-completed').isChecked());
  await page.locator('#ledger-orders tr.selected', { hasText: '8102' }).waitFor();

  const [tab] = await Promise.all([env.context.waitForEvent('page'), page.locator('#ledger-print-month').click()]);
  await tab.waitForURL(/\/api\/print-views\/[0-9a-f]{32}$/);
  await tab.waitForLoadState();
  const printed = await tab.locator('body').innerText();
  for (const n of ['8101', '8102', '8201']) assert.match(printed, new RegExp(`オーダーNo:\\s*${n}`), `${n} is on the printed month`);
  assert.ok(!printed.includes('8103'), 'January\'s order is not');
  await tab.close();
});

test('an administrator giving up the role is asked first and then told what happened', async () => {
  await page.goto(env.base + '/admin/users');
  const role = page.getByLabel('admin の権限');
  await role.selectOption('user');
  const ask = page.getByRole('dialog');
  await ask.getByText('自分の権限を管理者から一般に変更しますか？').waitFor();
  await ask.getByRole('button', { name: 'キャンセル' }).click();
  assert.equal(await role.inputValue(), 'admin', 'cancelled, nothing changed');
  assert.equal((await api('GET', '/api/auth/users')).users[0].role, 'admin');

  // The only administrator cannot give the role up: the server's reason is shown.
  await role.selectOption('user');
  await ask.getByRole('button', { name: '一般に変更' }).click();
  await page.locator('.form-error', { hasText: '有効な管理者がいなくなるため' }).waitFor();

  await api('POST', '/api/users', { username: 'sato', display_name: '佐藤', role: 'admin', pin: '1357' });
  await page.reload();
  await role.selectOption('user');
  await ask.getByRole('button', { name: '一般に変更' }).click();
  await page.getByText('自分の権限を一般に変更しました').waitFor();
  assert.equal(await page.getByText('ログインの有効期限が切れました').count(), 0);
  assert.equal((await api('GET', '/api/auth/users')).users[0].role, 'user');
});
