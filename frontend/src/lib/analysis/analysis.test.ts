import { describe, expect, it } from 'vitest';
import { monthWeeks, shiftMonth } from './calendar';
import { changeOf } from './change';
import { csvText } from '../csv';

describe('monthWeeks', () => {
  it('lays September 2026 out Sunday first in whole weeks', () => {
    const w = monthWeeks(2026, 9);
    expect(w.every((week) => week.length === 7)).toBe(true);
    // 2026-09-01 is a Tuesday: two days of August lead the first week.
    expect(w[0].map((d) => d.date).slice(0, 3)).toEqual(['2026-08-30', '2026-08-31', '2026-09-01']);
    const inMonth = w.flat().filter((d) => d.inMonth);
    expect(inMonth.length).toBe(30);
    expect(inMonth.find((d) => d.date === '2026-09-21')?.weekday).toBe(1);
    expect(w[w.length - 1].some((d) => d.date === '2026-09-30')).toBe(true);
  });
  it('does not add a week of the next month when the month ends on Saturday', () => {
    // 2026-10-31 is a Saturday.
    const w = monthWeeks(2026, 10);
    expect(w[w.length - 1][6].date).toBe('2026-10-31');
  });
  it('shifts across the turn of the year', () => {
    expect(shiftMonth(2026, 1, -1)).toEqual({ year: 2025, month: 12 });
    expect(shiftMonth(2026, 12, 1)).toEqual({ year: 2027, month: 1 });
  });
});

describe('changeOf', () => {
  it.each([
    [25, '前月比 ▲ 25.0%', 'up'],
    [-12.5, '前月比 ▼ 12.5%', 'down'],
    [0, '前月比 ± 0.0%', 'flat'],
    [null, '前月比 —', 'none'],
  ])('%s', (pct, text, dir) => {
    expect(changeOf(pct as number | null)).toEqual({ text, dir });
  });
});

describe('csvText', () => {
  it('quotes only fields that need it and ends records with CR LF after a BOM', () => {
    expect(csvText(['a', 'b'], [['x,y', 'say "hi"'], [1, null]])).toBe('\uFEFFa,b\r\n"x,y","say ""hi"""\r\n1,\r\n');
  });
});
