import { describe, expect, it } from 'vitest';
import { closingDayOf, defaultBillingMonth, isMonth } from './billing';

describe('billing on screen', () => {
  it.each([
    ['2026-03-20', 20],
    ['2026-02-28', null],
    ['2028-02-28', 28],
    ['2026-04-30', null],
    ['', null],
    [null, null],
  ])('a period ending %s closes on %s', (end, day) => {
    expect(closingDayOf(end)).toBe(day);
  });

  it('bills the month whose closing has passed', () => {
    expect(defaultBillingMonth(20, new Date(2026, 11, 21))).toBe('2026-12');
    expect(defaultBillingMonth(20, new Date(2026, 11, 20))).toBe('2026-11');
    expect(defaultBillingMonth(null, new Date(2027, 0, 5))).toBe('2026-12');
  });

  it('reads months only in YYYY-MM form', () => {
    expect(['2026-03', '2026-13', '2026/03', '2026-3'].map(isMonth)).toEqual([true, false, false, false]);
  });
});
