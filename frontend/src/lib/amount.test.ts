import { describe, expect, it } from 'vitest';
import { lineAmount, orderQuantityFor, orderTotals } from './amount';

describe('lineAmount', () => {
  it.each([
    [10, 120, 1200],
    [15, 4.1, 62], // 61.5 in decimal, 61.4999… in binary: still rounds up
    [1, 100.5, 101],
    [3, 0.5, 2], // 1.5 rounds away from zero
    [-3, 0.5, -2],
    [7, 0, 0],
    [null, 120, 0],
    [5, null, 0],
    [NaN, 1, 0],
  ])('%s × %s = %s', (q, p, want) => {
    expect(lineAmount(q as number | null, p as number | null)).toBe(want);
  });
});

describe('orderQuantityFor', () => {
  it.each([
    [7, 5, 10],
    [10, 5, 10],
    [7, 1, 7],
    [7, null, 7],
    [0, 5, 0],
    [null, 5, null],
  ])('quantity %s with lot %s orders %s', (q, lot, want) => {
    expect(orderQuantityFor(q, lot)).toBe(want);
  });
});

describe('orderTotals', () => {
  it('sums sales and purchase and gives the margin', () => {
    const t = orderTotals([
      { sales_amount: 1200, purchase_amount: 800 },
      { sales_amount: 750, purchase_amount: 450 },
    ]);
    expect(t).toEqual({ sales: 1950, purchase: 1250, profit: 700, margin: 35.9 });
  });

  it('has no margin without sales', () => {
    expect(orderTotals([]).margin).toBeNull();
  });
});
