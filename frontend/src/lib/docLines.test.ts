import { describe, expect, it } from 'vitest';
import { blankDocLine, docLineFromWire, docLineToWire, docTotals, typeDocCell, validateDocLines } from './docLines';

const line = (patch: Partial<ReturnType<typeof blankDocLine>>) => ({ ...blankDocLine(), product_name: '品', ...patch });

describe('document lines', () => {
  it('the amount follows quantity × price (halves to even) until typed, and the tax rounds as the server will', () => {
    const a = line({ quantity: '1.5', unit_price: '5' });
    const b = typeDocCell(line({ quantity: '3', unit_price: '100' }), 'amount', '250');
    expect(docLineToWire(a).amount).toBe(8);
    expect(docLineToWire(b).amount).toBe(250);
    expect(docTotals([a, b, blankDocLine()], '10')).toEqual({ subtotal: 258, tax: 26, total: 284 });
    expect(docTotals([line({ unit_price: '1025' })], '10').tax).toBe(102);
  });

  it('a stored line keeps an amount set apart from its price, its master ids, and what it came from', () => {
    const drafted = { order_id: 3, order_detail_id: 9, order_number: '7001', order_date: '2027-01-05', delivery_date: '2027-01-12', instruction_number: '' };
    const kept = docLineFromWire({ ...drafted, product_code: 'A', product_name: 'x', quantity: 2, unit: '個', unit_price: 100, amount: 150, remarks: '' });
    expect(kept.amount_touched).toBe(true);
    expect(kept.origin).toEqual(drafted);
    const quoted = docLineFromWire({
      id: 1, quotation_id: 4, display_order: 0, product_id: 7, manufacturer_id: null, product_code: 'A', product_name: 'x',
      quantity: 2, unit: null, unit_price: 100, amount: 200, remarks: null, manufacturer_name: null,
    });
    expect(quoted).toMatchObject({ amount_touched: false, product_id: 7, manufacturer_id: null, unit: '', remarks: '' });
    expect(docLineToWire(quoted)).toMatchObject({ product_id: 7, manufacturer_id: null, quantity: 2, unit: null, amount: 200 });
  });

  it('names a missing name, a quantity that is no number, and figures beyond the bounds', () => {
    const l = line({ product_name: '', quantity: '99999999999999', unit_price: '1e3', key: 1 });
    expect(validateDocLines([l, blankDocLine()])).toEqual({
      '1.product_name': '商品名を入力してください',
      '1.quantity': '数量は 9,999,999 以下で入力してください',
      '1.unit_price': '数字で入力してください',
    });
  });
});
