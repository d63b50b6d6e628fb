import { describe, expect, it } from 'vitest';
import { documentTotals, roundHalfEven } from './tax';

describe('documentTotals matches the server at each rate', () => {
  it.each([
    [1015, 10, 102],
    [1025, 10, 102],
    [1005, 10, 100],
    [25, 10, 2],
    [1234.5, 10, 123],
    [999, 8, 80],
  ])('subtotal %s at %s%% → tax %s', (subtotal, rate, tax) => {
    expect(documentTotals([subtotal], rate)).toEqual({ subtotal, tax, total: subtotal + tax });
  });

  it('halves go to the even neighbour, others to the nearest', () => {
    expect([2.5, 3.5, -2.5, 2.4999, 2.6].map(roundHalfEven)).toEqual([2, 4, -2, 2, 3]);
  });
});
