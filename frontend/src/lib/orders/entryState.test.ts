import { describe, expect, it } from 'vitest';
import type { ProductCandidate } from '../../api/products';
import { emptyLine } from './form';
import { entryReducer, EntryAction, EntryState, initialEntryState } from './entryState';

const run = (s: EntryState, ...actions: EntryAction[]) => actions.reduce(entryReducer, s);
const candidate = (patch: Partial<ProductCandidate>): ProductCandidate => ({
  product_id: 1, product_code: 'AB-1', product_name: 'ペン', manufacturer_name: 'メーカー未設定', unit_price: 120, standard_unit_price: 120,
  is_customer_price: true, purchase_price: 80, supplier_name: '未設定', supplier_id: null, is_default: true, lead_time: null, order_lot: 12, ...patch,
});

describe('entryReducer', () => {
  const start = initialEntryState(false, new Date(2027, 0, 5));
  const key = start.lines[0].key;
  const first = (s: EntryState) => s.lines[0];

  it('rounds the order quantity up to whole lots until the user types one', () => {
    let s = run(start, { type: 'lineTyped', key, cell: 'quantity', value: '5' }, { type: 'productPicked', key, candidate: candidate({}) });
    expect(first(s)).toMatchObject({ quantity: '5', order_quantity: '12', manufacturer_name: '', supplier_name: '', is_customer_price: true });
    s = run(s, { type: 'lineTyped', key, cell: 'quantity', value: '13' });
    expect(first(s).order_quantity).toBe('24');
    s = run(s, { type: 'lineTyped', key, cell: 'order_quantity', value: '30' }, { type: 'lineTyped', key, cell: 'quantity', value: '1' });
    expect(first(s).order_quantity).toBe('30');
    // Clearing the typed order quantity lets it follow again.
    s = run(s, { type: 'lineTyped', key, cell: 'order_quantity', value: '' }, { type: 'lineTyped', key, cell: 'quantity', value: '2' });
    expect(first(s).order_quantity).toBe('12');
    // A price typed by hand is no longer the customer's own.
    expect(first(run(s, { type: 'lineTyped', key, cell: 'unit_price', value: '100' })).is_customer_price).toBe(false);
  });

  it('tidies a numeric cell when it is left and keeps text that is no number', () => {
    const left = (value: string, integer: boolean) =>
      first(run(start, { type: 'lineTyped', key, cell: 'unit_price', value }, { type: 'lineLeft', key, cell: 'unit_price', integer })).unit_price;
    expect(left('１，２００', false)).toBe('1200');
    expect(left('１２ａ', false)).toBe('12a');
    expect(left('1.5', true)).toBe('1.5');
    expect(left(' ', false)).toBe('');
  });

  it('counts each change as unsaved until a save', () => {
    const s = run(start, { type: 'headerTyped', field: 'instruction_number', value: 'A' }, { type: 'dateLeft', field: 'order_date', today: new Date() });
    expect([s.dirty, s.edits]).toEqual([true, 1]);
    const saved = run(s, { type: 'saveStarted' }, { type: 'saved', orderId: 3, created: true });
    expect(saved).toMatchObject({ dirty: false, busy: false, orderId: 3, status: '受注' });
  });

  it('keeps one row when the last one is removed', () => {
    const one = run(start, { type: 'lineRemoved', key, replacement: emptyLine() });
    expect(one.lines.map((l) => l.key)).toEqual([start.lines[1].key]);
    const replacement = emptyLine();
    expect(run(one, { type: 'lineRemoved', key: one.lines[0].key, replacement }).lines).toEqual([replacement]);
  });

  it('lets a typed order number win over the suggested one', () => {
    expect(run(start, { type: 'suggestedNumber', number: '5002' }).header.order_number).toBe('5002');
    const typed = run(start, { type: 'headerTyped', field: 'order_number', value: '7' }, { type: 'suggestedNumber', number: '5002' });
    expect(typed.header.order_number).toBe('7');
  });

  it('keeps an unknown customer code marked past a save refused for another reason, until a customer is picked', () => {
    let s = run(start, { type: 'customerUnknown', code: '999' }, { type: 'refused', errors: { 'line.1.quantity': '整数で入力してください' }, message: 'x' });
    expect(s.unknownCustomer).toBe('得意先コード「999」が見つかりません');
    s = run(s, { type: 'customerPicked', customer: { id: 4, customer_code: 101, customer_name: 'テスト商事' } });
    expect(s).toMatchObject({ unknownCustomer: '', header: { customer_code: '101', customer_name: 'テスト商事', customer_id: 4 } });
  });
});
