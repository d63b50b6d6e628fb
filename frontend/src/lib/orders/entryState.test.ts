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
    const saved = run(s, { type: 'saveStarted' }, { type: 'saved', orderId: 3, status: '受注' });
    expect(saved).toMatchObject({ dirty: false, busy: false, orderId: 3, status: '受注' });
  });

  it('keeps what was typed past a save refused for another screen\'s save, and across the reopen', () => {
    const loaded = (instruction: string, version: string): EntryAction => ({
      type: 'loaded', header: { ...start.header, order_number: '5001', instruction_number: instruction }, lines: start.lines, orderId: 7, status: '受注', version,
    });
    let s = run(initialEntryState(true), loaded('A', 'v1'), { type: 'headerTyped', field: 'instruction_number', value: 'mine' }, { type: 'saveStarted' });
    s = run(s, { type: 'savedElsewhere', message: '他の画面で…', typed: '指示番号: mine' });
    expect(s).toMatchObject({ busy: false, dirty: true, version: 'v1', header: { instruction_number: 'mine' }, stale: { typed: '指示番号: mine', reopened: false } });
    s = run(s, { type: 'loadStarted' }, loaded('theirs', 'v2'));
    expect(s).toMatchObject({ dirty: false, version: 'v2', header: { instruction_number: 'theirs' }, stale: { typed: '指示番号: mine', reopened: true } });
    expect(run(s, { type: 'staleClosed' }).stale).toBeNull();
    // A copy to another branch is a new order: there is no version to bring back.
    expect(run(s, { type: 'copiedToBranch', branch: 1 }).version).toBeNull();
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
