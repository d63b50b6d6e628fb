// The front end against the real server: login, masters, and an order from entry to deletion.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { join } from 'node:path';
import { INITIAL_PIN, startAll } from './server.mjs';

const NEW_PIN = '2468';
const SHOTS = process.env.E2E_SCREENSHOTS;
let env;
let page;

before(async () => {
  env = await startAll();
  page = env.page;
  page.setDefaultTimeout(8000);
});

after(async () => {
  if (process.env.E2E_SERVER_LOG) (await import('node:fs')).writeFileSync(process.env.E2E_SERVER_LOG, env?.serverLog() ?? '');
  await env?.stop();
});

const shot = async (name) => SHOTS && page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: false });
const focusedId = () => page.evaluate(() => document.activeElement?.id ?? '');
const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
const visible = (text) => page.getByText(text, { exact: false }).first().waitFor();

async function until(fn, what) {
  let last;
  for (let i = 0; i < 80; i++) {
    last = await fn();
    if (last) return last;
    await page.waitForTimeout(100);
  }
  await shot('failure');
  assert.fail(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function pickCandidate(text) {
  await page.locator('.combo-list li', { hasText: text }).first().waitFor();
  // The active row is the first; Enter picks it.
  const first = await page.locator('.combo-list li').first().innerText();
  assert.ok(first.includes(text), `first candidate "${first}" should be ${text}`);
  await page.keyboard.press('Enter');
  await page.locator('.combo-list').waitFor({ state: 'detached' });
}

test('login refuses a wrong PIN, then forces a PIN change', async () => {
  await page.goto(env.base + '/');
  await page.locator('#login-pin').waitFor();
  await until(async () => (await page.locator('#login-user').inputValue()) !== '', 'the only user to be chosen');
  await shot('login');

  await page.locator('#login-pin').fill('0000');
  await page.keyboard.press('Enter');
  await visible('PINが正しくありません');
  assert.equal(await page.locator('#login-pin').inputValue(), '', 'a wrong PIN is cleared');

  await page.locator('#login-pin').fill(INITIAL_PIN);
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'PINの変更' }).waitFor();

  await page.locator('#pin-current').fill(INITIAL_PIN);
  await page.keyboard.press('Enter');
  assert.equal(await focusedId(), 'pin-new', 'Enter moves to the next field');
  await page.keyboard.type(NEW_PIN);
  await page.keyboard.press('Enter');
  await page.keyboard.type('9999');
  await page.keyboard.press('Enter');
  await visible('確認用のPINが一致しません');

  await page.locator('#pin-again').fill(NEW_PIN);
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'ダッシュボード' }).waitFor();
  await visible('PINを変更しました');

  // The session is kept for the tab.
  await page.reload();
  await page.getByRole('heading', { name: 'ダッシュボード' }).waitFor();
});

test('masters: a customer (and its duplicate refused) and two products', async () => {
  await page.getByRole('link', { name: '得意先' }).click();
  await page.getByRole('heading', { name: '得意先マスター' }).waitFor();
  await page.locator('#master-new').click();
  await until(async () => (await focusedId()) === 'master-code', 'focus on the code');
  await page.keyboard.type('101');
  await page.keyboard.press('Enter');
  await page.keyboard.type('テスト商事');
  await page.keyboard.press('Enter');
  await page.keyboard.type('100-0001');
  await page.keyboard.press('Control+Enter');
  await page.locator('table.grid td', { hasText: 'テスト商事' }).waitFor();

  await page.locator('#master-new').click();
  await page.locator('#master-code').fill('101');
  await page.locator('#master-name').fill('重複');
  await page.keyboard.press('Control+Enter');
  await page.locator('.field-error', { hasText: '得意先コード「101」は既に登録されています' }).waitFor();
  assert.equal(await page.locator('#master-name').inputValue(), '重複', 'what was typed stays');
  // Unsaved input is not dropped without asking.
  const asked = new Promise((ok) => page.once('dialog', (d) => (ok(d.message()), d.accept())));
  await page.getByRole('button', { name: '閉じる' }).click();
  assert.match(await asked, /保存していない変更があります/);
  await page.locator('#master-code').waitFor({ state: 'detached' });

  for (const [code, name, unit, purchase] of [
    ['AB-100', 'ボールペン 黒', '１２０', '80'],
    ['AB-200', 'ノート A5', '250', '１５０'],
  ]) {
    await page.getByRole('link', { name: '商品', exact: true }).click();
    await page.getByRole('link', { name: '新規登録' }).click();
    await page.locator('#product-code').fill(code);
    await page.locator('#product-name').fill(name);
    await page.locator('#product-unit-price').fill(unit);
    await page.locator('#product-purchase-price').fill(purchase);
    await page.locator('#product-save').click();
    await page.getByRole('heading', { name: `商品 ${code}` }).waitFor();
  }
  await page.getByRole('link', { name: '一覧へ戻る' }).click();
  await page.locator('table.grid td', { hasText: '¥120' }).waitFor();
  await page.locator('table.grid td', { hasText: '¥150' }).waitFor();
});

test('an order with two lines entered by keyboard alone', async () => {
  await page.getByRole('link', { name: '受注入力' }).click();
  await page.getByRole('heading', { name: '受注入力' }).waitFor();
  await until(async () => (await focusedId()) === 'order-number', 'focus on the order number');

  // An Enter that confirms an IME conversion must not move on.
  await page.evaluate(() =>
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true })),
  );
  assert.equal(await focusedId(), 'order-number');

  await page.keyboard.type('5001');
  await page.keyboard.press('Enter'); // branch number, 0
  await page.keyboard.press('Enter'); // instruction number
  await page.keyboard.type('A-77');
  await page.keyboard.press('Enter');
  assert.equal(await focusedId(), 'customer-code');
  await page.keyboard.type('101');
  await pickCandidate('テスト商事');
  await until(async () => (await page.locator('#customer-name').innerText()).includes('テスト商事'), 'the customer name');
  assert.equal(await focusedId(), 'order-date', 'a pick moves on');
  await page.keyboard.press('Enter');
  await page.keyboard.type('20270115');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#order-delivery-date').inputValue(), '2027-01-15');
  for (let i = 0; i < 3; i++) await page.keyboard.press('Enter'); // purchase delivery, sales and delivery destinations
  assert.equal(await focusedLabel(), '1行目 商品コード');

  await page.keyboard.type('AB-1');
  await pickCandidate('AB-100');
  assert.equal(await focusedLabel(), '1行目 数量', 'the quantity follows the product');
  await page.keyboard.insertText('１０'); // full-width, as an IME left it
  for (let i = 0; i < 4; i++) await page.keyboard.press('Enter');
  assert.equal(await focusedLabel(), '2行目 商品コード');
  // A code known by heart, typed in full with Enter at once, fills the line without the list.
  await page.keyboard.type('AB-200');
  await page.keyboard.press('Enter');
  assert.equal(await focusedLabel(), '2行目 数量');
  await page.keyboard.type('3');
  await until(async () => (await page.getByLabel('2行目 商品名').inputValue()) === 'ノート A5', 'the typed code to fill the line');
  await page.keyboard.press('Enter');

  await until(async () => (await page.locator('#total-sales').innerText()) === '¥1,950', 'the sales total 10×120 + 3×250');
  assert.equal(await page.locator('#total-purchase').innerText(), '¥1,250');
  assert.ok(page.url().endsWith('/orders/new'), 'a stray Enter saved nothing');
  await shot('order-entry');

  await page.keyboard.press('Control+Enter');
  await visible('オーダー 5001 を登録しました');
  await until(() => page.url().endsWith('/orders/5001/0/edit'), 'the record to stay open');
  await page.getByRole('heading', { name: '受注編集 オーダー 5001' }).waitFor();
  assert.equal(await page.getByLabel('1行目 数量').inputValue(), '10');
});

test('found by a full-width search, then edited; failures keep what was typed', async () => {
  await page.getByRole('link', { name: '受注一覧' }).click();
  await page.locator('#f-order-number').click();
  await page.keyboard.insertText('５００１');
  await page.keyboard.press('Enter');
  await visible('全 1 件中 1〜1 件');
  const row = page.locator('#order-table tbody tr').first();
  const text = await row.innerText();
  for (const part of ['5001', 'A-77', 'テスト商事', '2027-01-15', '¥1,950', '¥1,250', '受注']) assert.ok(text.includes(part), `row shows ${part}: ${text}`);
  const badge = await row.locator('.badge').evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.equal(badge, 'rgb(82, 148, 226)', 'the status colour comes from the server');
  await shot('order-list');

  await row.click();
  await page.getByRole('heading', { name: '受注編集 オーダー 5001' }).waitFor();
  // Ten-digit amounts still fit a 1366-pixel screen without scrolling sideways.
  await page.getByLabel('1行目 数量').fill('9999999');
  await until(async () => (await page.locator('#total-sales').innerText()) === '¥1,200,000,630', 'the large total');
  const [scrolled, visibleWidth] = await page.evaluate(() => [document.querySelector('.main').scrollWidth, document.querySelector('.main').clientWidth]);
  assert.ok(scrolled <= visibleWidth, `the order lines are ${scrolled} pixels wide in ${visibleWidth}`);
  await page.getByLabel('1行目 数量').fill('10');
  await page.getByLabel('2行目 数量').fill('5');
  await until(async () => (await page.locator('#total-sales').innerText()) === '¥2,450', 'the recomputed total');

  // A lost connection says so and the form stays as typed.
  await page.route('**/api/orders', (r) => (r.request().method() === 'POST' ? r.abort() : r.continue()));
  await page.keyboard.press('Control+Enter');
  await visible('サーバーに接続できません');
  assert.equal(await page.getByLabel('2行目 数量').inputValue(), '5');
  await page.unroute('**/api/orders');

  // An unknown customer code stays marked when the save is refused for another reason.
  const unknownCustomer = page.locator('.field-error', { hasText: '得意先コード「999」が見つかりません' });
  await page.locator('#customer-code').fill('999');
  await page.getByLabel('2行目 数量').click();
  await unknownCustomer.waitFor();
  await page.getByLabel('2行目 数量').fill('1.5');
  await page.keyboard.press('Control+Enter');
  // The order quantity follows the quantity here as on a new order, so both cells say so.
  await page.locator('.cell-error', { hasText: '整数で入力してください' }).first().waitFor();
  await unknownCustomer.waitFor();
  await page.locator('#customer-code').fill('101');
  await page.getByLabel('2行目 数量').click();
  await until(async () => (await page.locator('#customer-name').innerText()).includes('テスト商事'), 'the customer again');
  await page.getByLabel('2行目 数量').fill('5');

  // The server's refusal lands next to the line that caused it.
  await page.getByLabel('2行目 商品コード').fill('ZZ-999');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+Enter');
  await page.locator('.cell-error', { hasText: '商品コード「ZZ-999」が見つかりません' }).waitFor();
  assert.equal(await page.getByLabel('2行目 商品コード').inputValue(), 'ZZ-999');

  await page.getByLabel('2行目 商品コード').fill('AB-200');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+Enter');
  await visible('オーダー 5001 を更新しました');

  await page.getByRole('button', { name: '一覧へ戻る' }).click();
  await visible('¥2,450');
});

test('deleted after one confirmation that names the order', async () => {
  await page.locator('#order-table tbody tr').first().click();
  await page.getByRole('heading', { name: '受注編集 オーダー 5001' }).waitFor();
  await page.getByRole('button', { name: '削除', exact: true }).click();
  const dialog = page.locator('dialog.dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('.dialog-text').innerText(), 'オーダー 5001 を削除しますか？');
  await dialog.getByRole('button', { name: '削除' }).click();
  await visible('オーダー 5001 を削除しました');
  await page.getByRole('heading', { name: '受注一覧' }).waitFor();
  await page.locator('#f-order-number').fill('5001');
  await Promise.all([page.waitForResponse((r) => r.url().includes('/api/orders?') && r.url().includes('order_number=5001')), page.keyboard.press('Enter')]);
  await visible('条件に合う受注はありません');

  // Searching again with the same conditions shows what was saved meanwhile elsewhere.
  const saved = await page.evaluate(async () => {
    const r = await fetch('/api/orders', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Session-Token': document.cookie.match(/(?:^|; )quorvel\.token=([^;]*)/)?.[1] },
      body: JSON.stringify({
        order_number: '50019', customer_code: '101', order_date: '2027-01-20',
        details: [{ product_code: 'AB-100', quantity: 1, order_quantity: 1, unit_price: 120, purchase_price: 80, sales_amount: 120, purchase_amount: 80 }],
      }),
    });
    return r.status;
  });
  assert.equal(saved, 200);
  await page.locator('#f-order-number').press('Enter');
  await visible('全 1 件中 1〜1 件');

  await page.getByRole('link', { name: '操作ログ' }).click();
  await page.locator('#log-table td', { hasText: 'オーダー5001-0を削除' }).waitFor();
  await page.locator('#log-table td', { hasText: 'オーダー5001-0を登録' }).waitFor();
});

test('a session lost while typing asks for the PIN over the form and keeps the input', async () => {
  await page.getByRole('link', { name: '得意先' }).click();
  await page.locator('#master-new').click();
  await page.locator('#master-code').fill('102');
  await page.locator('#master-name').fill('山田商店');
  // As after a server restart: the token is no longer known.
  await page.evaluate(() => (document.cookie = `quorvel.token=${'f'.repeat(64)}; path=/`));
  await page.keyboard.press('Control+Enter');
  await visible('ログインの有効期限が切れました');
  await until(async () => (await focusedId()) === 'login-pin', 'focus on the PIN');
  await page.keyboard.type(NEW_PIN);
  await page.keyboard.press('Enter');
  await page.locator('.overlay').waitFor({ state: 'detached' });
  assert.equal(await page.locator('#master-name').inputValue(), '山田商店', 'the form survived');
  await page.locator('#master-save').click();
  await page.locator('table.grid td', { hasText: '山田商店' }).waitFor();
});

test('leaving unsaved input by Back or by logout asks first', async () => {
  await page.getByRole('link', { name: '受注一覧' }).click();
  await page.getByRole('link', { name: '受注入力', exact: true }).click();
  await page.getByRole('heading', { name: '受注入力' }).waitFor();
  await page.locator('#instruction-number').fill('戻る前');
  // The question must come at once; without it the answer is never awaited for long.
  const answer = (accept) =>
    Promise.race([
      new Promise((ok) => page.once('dialog', (d) => (ok(d.message()), accept ? d.accept() : d.dismiss()))),
      new Promise((ok) => setTimeout(() => ok('no question asked'), 5000)),
    ]);

  let asked = answer(false);
  await page.goBack();
  assert.match(await asked, /保存していない変更があります/);
  await until(() => page.url().endsWith('/orders/new'), 'the address of the form to come back');
  assert.equal(await page.locator('#instruction-number').inputValue(), '戻る前', 'Back refused keeps the form');

  asked = answer(false);
  await page.getByRole('button', { name: 'ログアウト' }).click();
  assert.match(await asked, /保存していない変更があります/);
  assert.equal(await page.locator('#instruction-number').inputValue(), '戻る前', 'logout refused keeps the form');

  asked = answer(true);
  await page.goBack();
  await asked;
  await page.getByRole('heading', { name: '受注一覧' }).waitFor();
});

// A login sent from another loopback address, as another machine would; the
// status of its answer.
function loginFrom(address, userId, pin) {
  const url = new URL(env.base + '/api/auth/login');
  const body = JSON.stringify({ user_id: userId, pin });
  return new Promise((resolve, reject) => {
    const req = request(
      { host: url.hostname, port: url.port, path: url.pathname, method: 'POST', localAddress: address, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } },
      (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

test('administrators are warned of a user whose PIN is being guessed, with the addresses', async () => {
  const token = await page.evaluate(() => decodeURIComponent(document.cookie.match(/(?:^|; )quorvel\.token=([^;]*)/)?.[1] ?? ''));
  const made = await fetch(env.base + '/api/users', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
    body: JSON.stringify({ username: 'guessed', display_name: '狙われ', role: 'user', pin: '7531' }),
  });
  const answer = await made.text();
  assert.equal(made.status, 200, answer);
  const { id } = JSON.parse(answer);
  for (let i = 0; i < 10; i++) assert.equal(await loginFrom('127.0.0.2', id, '0000'), 401);

  await page.goto(env.base + '/');
  await page.locator('#pin-warnings').waitFor();
  assert.match(await page.locator('#pin-warnings').innerText(), /狙われ（guessed）: 24時間で10回 ／ 送信元 127\.0\.0\.2 ／/);
  await page.goto(env.base + '/admin/backups');
  await page.locator('#pin-warnings').waitFor();
  await shot('pin-warnings');

  // The login screen of the tests after this one has the administrator alone.
  const gone = await fetch(`${env.base}/api/users/${id}`, {
    method: 'PATCH',
    headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
    body: JSON.stringify({ is_active: false }),
  });
  assert.equal(gone.status, 200);
});

test('logout returns to the login screen', async () => {
  await page.getByRole('button', { name: 'ログアウト' }).click();
  // The PIN goes to the user the list has chosen, so the list must be there first.
  await until(async () => (await page.locator('#login-user').inputValue()) !== '', 'the user to be chosen');
  await page.locator('#login-pin').fill(NEW_PIN);
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'ダッシュボード' }).waitFor();
  await page.getByRole('button', { name: 'ログアウト' }).click();
  await page.locator('#login-pin').waitFor();
  assert.equal(await page.evaluate(() => document.cookie.match(/(?:^|; )quorvel\.token=([^;]*)/)?.[1] ?? null), null, 'the token is gone');
});

test('the server logged no failure beyond the refused product code', () => {
  const errors = env.serverLog().split('\n').filter((l) => l.includes('[ERROR]') && !l.includes('商品コード「ZZ-999」が見つかりません'));
  assert.deepEqual(errors, []);
});
