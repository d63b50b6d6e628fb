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

  it('a stored line keeps an amount set apart from its price, and what it came from', () => {
    const kept = docLineFromWire({ product_code: 'A', product_name: 'x', quantity: 2, unit: '個', unit_price: 100, amount: 150, remarks: null, order_detail_id: 9 });
    expect(kept.amount_touched).toBe(true);
    expect(kept.origin).toEqual({ order_detail_id: 9 });
    expect(docLineFromWire({ product_code: 'A', product_name: 'x', quantity: 2, unit: '個', unit_price: 100, amount: 200, remarks: null }).amount_touched).toBe(false);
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
