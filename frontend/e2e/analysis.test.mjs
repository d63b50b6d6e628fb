// The dashboard, stock, summaries, calendar, quick search and the administration area against the
// real server, on a small history seeded through the API.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { INITIAL_PIN, startAll } from './server.mjs';

const PIN = '2468';
const SHOTS = process.env.E2E_SCREENSHOTS;
let env;
let page;
let token;

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const THIS_MONTH = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
const prev = new Date(now.getFullYear(), now.getMonth() - 1, 1);
const PREV_MONTH = `${prev.getFullYear()}-${pad(prev.getMonth() + 1)}`;
const yen = (n) => (n < 0 ? '-¥' : '¥') + Math.abs(Math.trunc(n)).toLocaleString('ja-JP');

async function api(method, path, body) {
  const r = await fetch(env.base + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { 'X-Session-Token': token } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
  return JSON.parse(text);
}

const line = (code, qty, unit, purchase) => ({
  product_code: code, quantity: qty, order_quantity: qty, unit_price: unit, purchase_price: purchase,
  sales_amount: qty * unit, purchase_amount: qty * purchase,
});
const order = (number, date, lines, extra = {}) =>
  api('POST', '/api/orders', { order_number: number, customer_code: '201', order_date: date, details: lines, ...extra });

before(async () => {
  env = await startAll();
  page = env.page;
  page.setDefaultTimeout(8000);
  token = (await api('POST', '/api/auth/login', { user_id: 1, pin: INITIAL_PIN })).token;
  await api('POST', '/api/auth/change-pin', { current_pin: INITIAL_PIN, new_pin: PIN });
  await api('POST', '/api/masters/customers', { code: 201, name: '分析商事' });
  for (const [code, name, unit, purchase] of [['ZK-1', '在庫テスト品', 1000, 600], ['ZK-2', '別の品', 500, 300]])
    await api('POST', '/api/masters/products', {
      product_code: code, product_name: name, manufacturer_id: null, unit_price: unit, purchase_price: purchase,
      default_supplier_id: null, order_lot: 1, lead_time: 0,
    });
  await order('8001', `${THIS_MONTH}-02`, [line('ZK-1', 3, 1000, 600)], { instruction_number: 'SIJI-77', purchase_delivery_date: '2026-09-15' });
  await order('8002', `${THIS_MONTH}-03`, [line('ZK-2', 4, 500, 300)]);
  await order('8003', `${PREV_MONTH}-10`, [line('ZK-1', 1, 1000, 600)]);
});

after(async () => {
  if (process.env.E2E_SERVER_LOG) (await import('node:fs')).writeFileSync(process.env.E2E_SERVER_LOG, env?.serverLog() ?? '');
  await env?.stop();
});

const shot = async (name) => SHOTS && page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: false });
const text = (sel) => page.locator(sel).innerText();

async function login(pin, user) {
  await page.goto(env.base + '/');
  await page.locator('#login-pin').waitFor();
  // The PIN goes to the user the list has chosen, so the list must be there first.
  if (user) await page.locator('#login-user').selectOption({ label: user });
  else await page.locator('#login-user option[value="1"]').waitFor({ state: 'attached' });
  await page.locator('#login-pin').fill(pin);
  await page.keyboard.press('Enter');
}

test('the dashboard is the screen after login and shows the figures the API gives', async () => {
  await login(PIN);
  await page.locator('.dashboard[data-ready]').waitFor();
  const s = await api('GET', '/api/dashboard/stats');
  assert.equal(s.monthly_orders, 2);
  assert.match(await text('#kpi-orders'), new RegExp(`2 件[\\s\\S]*前月 1 件[\\s\\S]*前月比 ▲ 100.0%`));
  assert.match(await text('#kpi-sales'), new RegExp(`${yen(s.monthly_sales)}[\\s\\S]*前月 ${yen(s.monthly_sales_prev)}`));
  assert.ok((await text('#kpi-profit')).includes(yen(s.monthly_profit)));
  // The trend: one bar per month and series, the profit as a line.
  const trend = await api('GET', '/api/dashboard/monthly-trend');
  assert.equal(await page.locator('#dash-trend svg rect').count(), trend.length * 2);
  await page.locator('#dash-trend svg polyline').waitFor();
  assert.ok((await text('#dash-recent')).includes('8002'));
  await shot('dashboard');
  // A recent order opens its record.
  await page.locator('#dash-recent a', { hasText: '8001' }).click();
  await page.getByRole('heading', { name: '受注編集 オーダー 8001' }).waitFor();
});

test('stock is booked in and out and counted by keyboard; list and history follow', async () => {
  await page.getByRole('link', { name: '在庫', exact: true }).click();
  await page.locator('#stock-keyword').fill('ZK-1');
  await page.keyboard.press('Enter');
  await page.locator('.pager-count', { hasText: '全 1 件' }).waitFor();
  // From the search box down into the list, Enter opens the booking form on the kind.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.locator('#stock-kind:focus').waitFor();
  const book = async (kind, qty, note) => {
    await page.locator('#stock-kind').selectOption(kind);
    await page.keyboard.press('Enter');
    await page.keyboard.type(qty);
    await page.keyboard.press('Enter');
    await page.keyboard.type(note);
    await page.keyboard.press('Control+Enter');
  };
  // The list and the history are read again side by side; either may come first.
  const stockShown = (q) => page.locator('#stock-table tbody tr').first().locator('td:nth-child(4)', { hasText: new RegExp(`^${q}$`) }).waitFor();
  await book('入庫', '１０', '初回入荷');
  await page.locator('#stock-history td', { hasText: '初回入荷' }).waitFor();
  await book('出庫', '3', '出荷');
  await page.locator('#stock-history td', { hasText: '出荷' }).waitFor();
  await stockShown('7');
  await book('在庫設定', '5', '棚卸');
  await page.locator('#stock-history td', { hasText: '棚卸（7→5）' }).waitFor();
  await stockShown('5');
  await shot('inventory');
  const changes = await page.locator('#stock-history tbody tr td:nth-child(3)').allInnerTexts();
  assert.deepEqual(changes, ['-2', '-3', '+10']);

  // The value now, and at the end of a day before any booking (when there was none).
  await page.getByRole('tab', { name: '在庫金額' }).click();
  await page.locator('#valuation-total', { hasText: '1 品目' }).waitFor();
  assert.ok((await text('#valuation-total')).includes('¥3,000'));
  await page.locator('#valuation-date').fill('2020/1/31');
  await page.keyboard.press('Enter');
  await page.locator('#valuation-total', { hasText: '2020-01-31 末時点' }).waitFor();
  assert.ok((await text('#valuation-total')).includes('0 品目'));
  assert.ok((await text('.date-input')).includes('(金)'));
});

test('a summary lists the orders of an instruction number and exports the table as CSV', async () => {
  await page.getByRole('link', { name: '集計' }).click();
  await page.getByRole('tab', { name: '指令No検索' }).click();
  await page.locator('#sum-instruction').fill('siji');
  await page.keyboard.press('Enter');
  await page.locator('#sum-instruction-hits td', { hasText: 'SIJI-77' }).waitFor();
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'CSVエクスポート' }).click()]);
  const csv = readFileSync(await download.path(), 'utf8');
  assert.ok(csv.startsWith('\uFEFF指令No,オーダーNo,受注日,得意先,状態,売上,仕入,粗利\r\n'), csv);
  assert.ok(csv.includes('SIJI-77,8001,'), csv);
  // The order's lines and its expenses: the net profit follows the saved fees.
  await page.locator('#sum-instruction-hits td', { hasText: 'SIJI-77' }).click();
  await page.locator('#exp-delivery_fee').fill('200');
  await page.keyboard.press('Control+Enter');
  await page.locator('#exp-net', { hasText: yen(3000 - 1800 - 200) }).waitFor();
  await shot('summary-instruction');
  await page.getByRole('tab', { name: '年次' }).click();
  await page.locator('#sum-yearly').waitFor();
  await shot('summary-yearly');
});

test('the 月次 and 仕入先別 tabs show one 仕入 and one 粗利 for a month bought in whole lots', async () => {
  // Ordered from the supplier in lots of 10 and 6: the stored purchase amounts (1,000 and 300)
  // are what was bought, not quantity × purchase price (300 and 100).
  const year = now.getFullYear() - 2;
  await order('LOT-1', `${year}-06-01`, [
    { ...line('ZK-1', 3, 1000, 100), order_quantity: 10, purchase_amount: 1000 },
    { ...line('ZK-2', 2, 500, 50), order_quantity: 6, purchase_amount: 300 },
  ]);
  await fetch(env.base + '/api/reports/delivery-note', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Session-Token': token },
    body: JSON.stringify({ orders: [{ order_number: 'LOT-1', branch_number: 0 }], date: `${year}-06-15` }),
  });
  await page.getByRole('link', { name: '集計' }).click();
  await page.getByRole('tab', { name: '月次' }).click();
  await page.locator('#sum-year').selectOption(String(year));
  await page.locator('#sum-month').selectOption('6');
  const foot = (table) => page.locator(`#${table} tfoot td, #${table} tfoot th`);
  await page.locator('#sum-monthly tbody td', { hasText: 'LOT-1' }).waitFor();
  const monthly = await foot('sum-monthly').allInnerTexts();
  assert.deepEqual(monthly.slice(4, 7), [yen(4000), yen(1300), yen(2700)], 'sales, purchase and profit of the month');
  await page.getByRole('tab', { name: '仕入先別' }).click();
  await page.locator('#sum-supplier tbody tr').first().waitFor();
  const suppliers = await foot('sum-supplier').allInnerTexts();
  assert.equal(suppliers[2], monthly[5], 'the same 仕入');
  assert.equal(suppliers[4], monthly[6], 'the same 粗利');
});

test('the calendar of September 2026 names its holidays and lists a day on click', async () => {
  await page.getByRole('link', { name: '入荷カレンダー' }).click();
  await page.locator('#calendar').waitFor();
  await page.goto(env.base + '/calendar?year=2026&month=9');
  await page.locator('#cal-title', { hasText: '2026年9月' }).waitFor();
  for (const [date, name] of [['2026-09-21', '敬老の日'], ['2026-09-22', '国民の休日'], ['2026-09-23', '秋分の日']]) {
    const cell = page.locator(`td[data-date="${date}"]`);
    await cell.locator('.cal-holiday', { hasText: name }).waitFor();
    assert.match(await cell.getAttribute('class'), /holiday/);
  }
  assert.match(await page.locator('td[data-date="2026-09-19"]').getAttribute('class'), /sat/);
  await page.locator('td[data-date="2026-09-15"] .cal-count', { hasText: '1 件' }).waitFor();
  await shot('calendar');
  await page.locator('td[data-date="2026-09-15"] button').click();
  await page.locator('#cal-arrivals td', { hasText: '在庫テスト品' }).waitFor();
  assert.ok((await text('#cal-arrivals h2')).includes('2026-09-15（火）'));
});

test('Ctrl+K searches everything and Enter opens the order', async () => {
  await page.locator('#calendar').click();
  await page.keyboard.press('Control+k');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'quick-search');
  await page.keyboard.type('8002');
  await page.locator('.quick-group', { hasText: '受注' }).locator('.quick-hit', { hasText: '8002' }).waitFor();
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: '受注編集 オーダー 8002' }).waitFor();
  // A customer found by name opens its form.
  await page.locator('#quick-search').fill('分析');
  await page.locator('.quick-group', { hasText: '得意先' }).locator('.quick-hit', { hasText: '分析商事' }).click();
  assert.equal(await page.locator('#master-name').inputValue(), '分析商事');
  // A quotation opens in its own entry screen.
  const customer = (await api('GET', '/api/customers')).find((c) => c.customer_code === 201);
  const q = await api('POST', '/api/quotations', {
    quotation_number: null, customer_id: customer.id, quotation_date: `${THIS_MONTH}-04`, valid_until: null,
    subject: '検索用の見積', contact_person: '', tax_rate: 10, status: '作成済み', remarks: '',
    details: [{ product_id: null, manufacturer_id: null, product_code: null, product_name: '見積の品', quantity: 1, unit: null, unit_price: 100, amount: 100, remarks: null }],
  });
  await page.locator('#quick-search').fill('検索用の見積');
  await page.locator('.quick-group', { hasText: '見積' }).locator('.quick-hit', { hasText: q.quotation_number }).click();
  await page.getByRole('heading', { name: `見積 ${q.quotation_number}` }).waitFor();
});

test('the arrivals of a day show the quantity ordered from the supplier', async () => {
  // 3 sold, 5 bought from the supplier by its lot: 5 arrive.
  await order('8004', `${THIS_MONTH}-05`, [{ ...line('ZK-2', 3, 500, 300), order_quantity: 5, purchase_amount: 1500 }],
    { purchase_delivery_date: '2026-09-16' });
  await page.goto(env.base + '/calendar?year=2026&month=9');
  await page.locator('td[data-date="2026-09-16"] button').click();
  const row = page.locator('#cal-arrivals tbody tr', { hasText: '8004' });
  await row.waitFor();
  const heads = await page.locator('#cal-arrivals thead th').allInnerTexts();
  const at = heads.findIndex((h) => h.trim() === '発注数');
  assert.ok(at >= 0, `columns: ${heads.join(' | ')}`);
  assert.equal((await row.locator('td').nth(at).innerText()).trim(), '5');
});

test('deleting an order that holds expenses says why it is refused', async () => {
  // Order 8001 carries the delivery fee saved on the summary screen.
  await page.goto(env.base + '/orders/8001/0/edit');
  await page.getByRole('heading', { name: '受注編集 オーダー 8001' }).waitFor();
  await page.getByRole('button', { name: '削除', exact: true }).click();
  await page.locator('dialog.dialog').getByRole('button', { name: '削除' }).click();
  await page.locator('.form-error', { hasText: '仕入調整の経費が登録されているため、オーダー8001-0は削除できません' }).waitFor();
  assert.equal((await api('GET', '/api/orders/8001/branches')).length, 1, 'the order stays');
});

test('a backup is created, the data changed, the backup restored and the change gone', async () => {
  await page.getByRole('link', { name: 'バックアップ' }).click();
  await page.locator('#backup-create').click();
  const name = await page.locator('#backup-table tbody tr', { hasText: '手動' }).first().locator('td.mono').innerText();
  await api('POST', '/api/masters/customers', { code: 202, name: '後から追加' });
  assert.ok((await api('GET', '/api/masters/customers')).some((c) => c.name === '後から追加'));

  await page.locator('#backup-table tbody tr', { hasText: name }).getByRole('button', { name: '復元' }).click();
  const question = await page.locator('dialog .dialog-text').innerText();
  assert.ok(question.includes(name) && question.includes('現在のデータは復元前のバックアップとして別に保存'), question);
  await page.locator('dialog').getByRole('button', { name: '復元' }).click();
  await page.locator('#backup-notice', { hasText: 'アプリケーションを再起動してください' }).waitFor();
  assert.ok((await text('#backup-notice')).includes('もう一度ログインしてください'));
  // The restore ended every session, the API's and the browser's alike.
  assert.equal((await fetch(env.base + '/api/masters/customers', { headers: { 'X-Session-Token': token } })).status, 401);
  token = (await api('POST', '/api/auth/login', { user_id: 1, pin: PIN })).token;
  await login(PIN);
  await page.locator('.dashboard[data-ready]').waitFor();
  await page.getByRole('link', { name: 'バックアップ' }).click();
  await page.locator('#backup-table tbody tr', { hasText: '復元前' }).waitFor();
  await shot('backups');
  const after = await api('GET', '/api/masters/customers');
  assert.ok(!after.some((c) => c.name === '後から追加'), 'the change made after the backup is gone');
});

test('a CSV export re-imported in a dry run reports every record as an update, then imports', async () => {
  await page.getByRole('link', { name: 'CSV入出力' }).click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#csv-exports').getByRole('button', { name: '得意先' }).click()]);
  assert.match(download.suggestedFilename(), /^customers_\d{8}_\d{6}\.csv$/);
  const customers = (await api('GET', '/api/masters/customers')).length;
  await page.locator('#import-kind').selectOption('customers');
  await page.locator('#import-file').setInputFiles(await download.path());
  assert.ok(await page.locator('#import-run').isDisabled(), 'no real import before a dry run');
  await page.locator('#import-dry-run').click();
  await page.locator('#import-trial').waitFor();
  await shot('csv-dry-run');
  assert.equal(await text('#import-updated'), `${customers} 件`);
  assert.equal(await text('#import-created'), '0 件');
  await page.locator('#import-run').click();
  await page.locator('#import-done').waitFor();
  assert.equal(await text('#import-updated'), `${customers} 件`);
  assert.ok(await page.locator('#import-run').isDisabled(), 'the same file is not imported twice');
});

test('a user added by the administrator logs in and is refused the administration area', async (t) => {
  const probe = await fetch(env.base + '/api/users', { headers: { 'X-Session-Token': token } });
  if (probe.status === 404) return t.skip('this server has no staff accounts yet');
  await page.getByRole('link', { name: '担当者' }).click();
  await page.locator('#staff-username').fill('sato');
  await page.keyboard.press('Enter');
  await page.keyboard.type('佐藤');
  await page.locator('#staff-pin').fill('1357');
  await page.keyboard.press('Control+Enter');
  await page.locator('#staff-table td', { hasText: 'sato' }).waitFor();
  // A second account of the same name is refused by the server.
  await page.locator('#staff-username').fill('sato');
  await page.locator('#staff-display-name').fill('佐藤2');
  await page.locator('#staff-pin').fill('1357');
  await page.locator('#staff-add-button').click();
  await page.locator('.form-error').waitFor();

  await page.getByRole('button', { name: 'ログアウト' }).click();
  await login('1357', '佐藤');
  await page.getByRole('heading', { name: 'PINの変更' }).waitFor();
  await page.locator('#pin-current').fill('1357');
  await page.locator('#pin-new').fill('9753');
  await page.locator('#pin-again').fill('9753');
  await page.keyboard.press('Enter');
  await page.locator('.dashboard[data-ready]').waitFor();
  assert.equal(await page.locator('.sidenav', { hasText: 'バックアップ' }).count(), 0, 'the area is hidden');
  await page.goto(env.base + '/admin/backups');
  await page.locator('.form-error', { hasText: 'この操作には管理者権限が必要です' }).waitFor();
  assert.equal(await page.locator('#backup-create').count(), 0);

  // The company settings are read by everyone but changed only by an administrator.
  await page.getByRole('link', { name: '会社情報' }).click();
  await page.locator('#company-readonly').waitFor();
  assert.equal(await page.locator('#company-bank_info').getAttribute('readonly'), '');
  assert.equal(await page.getByRole('button', { name: '保存' }).count(), 0);
  const status = await page.evaluate(async () => {
    const t = decodeURIComponent(document.cookie.match(/(?:^|; )quorvel\.token=([^;]*)/)?.[1] ?? '');
    const r = await fetch('/api/settings/company', {
      method: 'PUT', headers: { 'Content-Type': 'application/json', 'X-Session-Token': t }, body: JSON.stringify({ company_name: '乗っ取り' }),
    });
    return r.status;
  });
  assert.equal(status, 403);
});
