import { describe, expect, it } from 'vitest';
import { entryReducer, initialEntryState } from './entryState';
import { ApiError } from '../../api/client';
import type { OrderEditView } from '../../api/orders';
import { validationProblems } from '../errors';
import { emptyHeader, emptyLine, Header, Line, validateOrder } from './form';
import { formFromEdit, formFromTransfer, MSG_STALE_VERSION, placeServerErrors, saveRequest } from './wire';

const line = (patch: Partial<Line>): Line => ({ ...emptyLine(), ...patch });

describe('saveRequest', () => {
  it('sends the typed rows only, in order, with the keys to map answers back', () => {
    const a = line({ product_code: ' AB-1 ', quantity: '１０', unit_price: '1,200', purchase_price: '', supplier_name: '  ' });
    const blank = line({});
    const b = line({ product_code: 'AB-2', quantity: '3', order_quantity: '12', unit_price: '2.5', purchase_price: '2' });
    const h = { ...emptyHeader(), order_number: ' 5001 ', branch_number: '２', customer_code: '１０１ ', order_date: '2027/1/5' };
    const { body, sentKeys } = saveRequest(h, [a, blank, b]);
    expect(sentKeys).toEqual([a.key, b.key]);
    expect(body).toMatchObject({ order_number: '5001', branch_number: 2, customer_code: '101', order_date: '2027-01-05', order_delivery_date: '' });
    expect(body.details).toEqual([
      // No order quantity typed: the quantity is ordered; no supplier named: none.
      { product_code: 'AB-1', product_name: '', manufacturer_name: '', supplier_name: null, quantity: 10, order_quantity: 10, unit_price: 1200, purchase_price: 0, sales_amount: 12000, purchase_amount: 0 },
      { product_code: 'AB-2', product_name: '', manufacturer_name: '', supplier_name: null, quantity: 3, order_quantity: 12, unit_price: 2.5, purchase_price: 2, sales_amount: 8, purchase_amount: 24 },
    ]);
    expect('version' in body).toBe(false);
  });

  it('brings back the version the order was opened with, and creates only without one', () => {
    const h = { ...emptyHeader(), order_number: '5001', branch_number: '0', customer_code: '101', order_date: '2027-01-05' };
    const rows = [line({ product_code: 'AB-1', quantity: '1' })];
    const opened = saveRequest(h, rows, 'abc').body;
    expect(opened.version).toBe('abc');
    expect('if_absent' in opened).toBe(false);
    const fresh = saveRequest(h, rows, null).body;
    expect('version' in fresh).toBe(false);
    expect(fresh.if_absent).toBe(true);
  });
});

describe('formFromTransfer', () => {
  it('keeps the subject in the remarks, not the instruction number, and the save names the quotation', () => {
    const t = { customer_code: 101, subject: '文具一式', quotation_number: '20261201-001', details: [] };
    const { header } = formFromTransfer(t, 42, [{ id: 9, customer_code: 101, customer_name: 'テスト商事' }], emptyHeader());
    expect(header).toMatchObject({ instruction_number: '', remarks: '文具一式', quotation_id: 42, quotation_number: '20261201-001', customer_id: 9 });
    const { body } = saveRequest({ ...header, order_number: '5001', order_date: '2027-01-05' }, [line({ product_code: 'AB-1', quantity: '1' })]);
    expect(body).toMatchObject({ instruction_number: '', remarks: '文具一式', quotation_id: 42 });
    expect('quotation_id' in saveRequest(emptyHeader(), [line({ product_code: 'AB-1', quantity: '1' })]).body).toBe(false);
  });

  it('a free line comes and goes by its name, price and unit, with no code and no supplier', () => {
    const free = { product_code: '', product_name: '取付工事一式', manufacturer_name: '', supplier_name: '', quantity: 1, order_quantity: 1, unit_price: 85000.5, purchase_price: 0, sales_amount: 85001, purchase_amount: 0, unit: '式' };
    const { header, lines } = formFromTransfer({ customer_code: 101, subject: '', quotation_number: 'Q', details: [free] }, 1, [], emptyHeader());
    expect(validateOrder({ ...header, order_number: '1', customer_code: '101' }, lines)).toEqual({});
    const sent = saveRequest(header, lines).body.details;
    expect(sent).toEqual([{ ...free, supplier_name: null }]);
  });
});

describe('formFromEdit', () => {
  const view = (customer_id: number | null): OrderEditView => ({
    header: {
      id: 7, order_number: '5001', branch_number: 1, instruction_number: null, customer_id, customer_code: '101', customer_name: 'テスト商事',
      order_date: '2027-01-05', order_delivery_date: null, purchase_delivery_date: null, sales_destination: null, delivery_destination: '本社', status: '受注',
      remarks: null, quotation_id: null, quotation_number: null,
    },
    details: [
      { product_code: 'AB-1', product_name: 'ペン', manufacturer_name: '', supplier_name: '', quantity: 10, order_quantity: 10, unit_price: 120, purchase_price: 0, amount: 1200, purchase_amount: 0, unit: '' },
    ],
    version: 'v1',
  });

  it('shows missing values as empty cells and leaves a blank row to type into', () => {
    const { header, lines } = formFromEdit(view(9), []);
    expect(header).toMatchObject({ branch_number: '1', instruction_number: '', customer_id: 9, order_delivery_date: '', delivery_destination: '本社' });
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatchObject({ product_code: 'AB-1', manufacturer_name: '', quantity: '10', purchase_price: '0', order_quantity_touched: false });
    expect(lines[1]).toMatchObject({ product_code: '', quantity: '', order_quantity_touched: false });
    expect(lines[0].key).not.toBe(lines[1].key);
  });

  it('an order quantity saved apart from the quantity stays the user\'s; an equal one follows it as on a new order', () => {
    const v = view(9);
    v.details.push({ ...v.details[0], product_code: 'AB-2', quantity: 5, order_quantity: 12 });
    let s = { ...initialEntryState(true), ...formFromEdit(v, []), loading: false };
    const [a, b] = s.lines;
    s = [a.key, b.key].reduce((st, key) => entryReducer(st, { type: 'lineTyped', key, cell: 'quantity', value: '7' }), s);
    expect(s.lines.map((l) => l.order_quantity).slice(0, 2)).toEqual(['7', '12']);
  });

  it('finds the customer by code when the order has no customer id', () => {
    const cs = [{ id: 3, customer_code: 100, customer_name: 'A' }, { id: 4, customer_code: 101, customer_name: 'B' }];
    expect(formFromEdit(view(null), cs).header.customer_id).toBe(4);
    expect(formFromEdit(view(null), []).header.customer_id).toBeNull();
  });
});

describe('placeServerErrors', () => {
  const sent = [{ product_code: 'ZZ-9' }, { product_code: 'AB-1' }, { product_code: 'ZZ-9' }].map((d) => ({
    ...d, product_name: '', manufacturer_name: '', supplier_name: null, quantity: 1, order_quantity: 1, unit_price: 0, purchase_price: 0, sales_amount: 0, purchase_amount: 0,
  }));
  const keys = [11, 12, 13];
  const invalid = (detail: unknown) => new ApiError(422, '入力内容に誤りがあります。', {}, validationProblems(detail));

  it('puts a 422 failure on the row and cell its location names', () => {
    const got = placeServerErrors(
      invalid([
        { loc: ['body', 'details', 1, 'quantity'], msg: '整数を指定してください' },
        { loc: ['body', 'details', 1, 'quantity'], msg: '二つ目は出さない' },
        // Amounts are computed from the cells the user types.
        { loc: ['body', 'details', 2, 'purchase_amount'], msg: '数値を指定してください' },
        { loc: ['body', 'details', 5, 'quantity'], msg: '送っていない行' },
        { loc: ['body', 'details'], msg: '必須項目です' },
        { loc: ['body', 'customer_code'], msg: '必須項目です' },
        { loc: ['body'], msg: 'JSONとして読めません' },
      ]),
      sent,
      keys,
    );
    expect(got).toEqual({
      'line.12.quantity': '整数を指定してください',
      'line.13.order_quantity': '数値を指定してください',
      'details.5.quantity': '送っていない行',
      _lines: '必須項目です',
      customer_code: '必須項目です',
      _form: 'JSONとして読めません',
    });
  });

  it.each([
    [400, '商品コード「ZZ-9」が見つかりません', { 'line.11.product_code': '商品コード「ZZ-9」が見つかりません', 'line.13.product_code': '商品コード「ZZ-9」が見つかりません' }],
    [400, '得意先コード「999」が見つかりません', { customer_code: '得意先コード「999」が見つかりません' }],
    [400, '受注明細を入力してください', { _lines: '受注明細を入力してください' }],
    [409, 'このオーダーNo（5001-0）は既に登録されています', { order_number: 'このオーダーNo（5001-0）は既に登録されています' }],
    // Another screen's save is about the whole form, not its number.
    [409, MSG_STALE_VERSION, {}],
    [500, '受注の保存に失敗しました', {}],
    [0, 'サーバーに接続できません。', {}],
  ])('places a %i answer "%s"', (status, message, want) => {
    expect(placeServerErrors(new ApiError(status, message), sent, keys)).toEqual(want);
  });
});

describe('validateOrder', () => {
  const h = (patch: Partial<Header>): Header => ({ ...emptyHeader(new Date(2026, 11, 21)), order_number: '1', customer_code: '101', ...patch });
  const l = (patch: Partial<Line>): Line => ({ ...emptyLine(), product_code: 'AB-1', quantity: '1', unit_price: '1', ...patch });

  it('refuses dates that do not exist, reads the unpadded ones it can', () => {
    const e = validateOrder(h({ order_delivery_date: '2026-02-30', purchase_delivery_date: '2026-2-5' }), [l({})]);
    expect(e).toEqual({ order_delivery_date: '日付が正しくありません（例: 2026-03-01、3/1）' });
  });

  it('asks a line without a product code for a name at least', () => {
    const e = validateOrder(h({}), [l({ key: 1, product_code: '' }), l({ key: 2, product_code: '', product_name: '運賃' })]);
    expect(e).toEqual({ 'line.1.product_code': '商品コードか品名を入力してください' });
  });

  it('bounds quantities and prices so that amounts stay exact', () => {
    const e = validateOrder(h({}), [l({ key: 1, quantity: '99999999999999', unit_price: '100000000' })]);
    expect(e).toMatchObject({ 'line.1.quantity': '数量は 9,999,999 以下で入力してください', 'line.1.unit_price': '単価は 99,999,999 以下で入力してください' });
  });
});
