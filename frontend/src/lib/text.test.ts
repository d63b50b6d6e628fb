import { describe, expect, it } from 'vitest';
import { dateProblem, localDayBounds, normalizeDate, weekday, parseInteger, parseNumber, toHalfWidth } from './text';

describe('parseNumber', () => {
  it.each([
    ['１２３', 123],
    ['1,234', 1234],
    ['１，２３４．５', 1234.5],
    ['¥1,200', 1200],
    ['800円', 800],
    ['ー５', -5],
    ['－５', -5],
    [' 42 ', 42],
    ['.5', 0.5],
    ['', null],
    ['　', null],
  ])('%s → %s', (text, want) => {
    expect(parseNumber(text)).toBe(want);
  });

  it.each(['12a', '1-2', '１２Ｂ', '--3', '.'])('%s is not a number', (text) => {
    expect(parseNumber(text)).toBeNaN();
  });

  it('parseInteger refuses fractions but accepts full-width digits', () => {
    expect(parseInteger('１０')).toBe(10);
    expect(parseInteger('1.5')).toBeNaN();
    expect(parseInteger('')).toBeNull();
  });
});

describe('toHalfWidth', () => {
  it('converts full-width ASCII and the ideographic space, leaves kana alone', () => {
    expect(toHalfWidth('ＡＢ－１２３　カナ')).toBe('AB-123 カナ');
  });
});

describe('normalizeDate', () => {
  const today = new Date(2026, 11, 20);
  it.each([
    ['20260301', '2026-03-01'],
    ['2026/3/1', '2026-03-01'],
    ['２０２６．３．１', '2026-03-01'],
    ['2026年3月1日', '2026-03-01'],
    ['3/1', '2027-03-01'],
    ['12/1', '2026-12-01'],
    ['1/20', '2027-01-20'],
    ['9/1', '2026-09-01'],
    ['25', '2026-12-25'],
    ['2026-2-5', '2026-02-05'],
    ['2026-03-01', '2026-03-01'],
    ['', ''],
  ])('%s → %s', (text, want) => {
    expect(normalizeDate(text, today)).toBe(want);
  });

  it.each(['2026-02-30', '2026-13-01', '13/1', '2/30', '32', '明日', '2026031'])('%s is kept as typed and named a problem', (text) => {
    expect(normalizeDate(text, today)).toBe(text);
    expect(dateProblem(normalizeDate(text, today))).toMatch(/日付が正しくありません/);
  });

  it('early in January, 12/25 is the one just past', () => {
    expect(normalizeDate('12/25', new Date(2027, 0, 5))).toBe('2026-12-25');
  });

  it('weekday of real dates only', () => {
    expect([weekday('2026-12-21'), weekday('2026-09-21'), weekday('2026-02-30'), weekday('3/1'), weekday('')]).toEqual(['月', '月', '', '', '']);
  });
});

describe('localDayBounds', () => {
  it.each([
    // Tokyo: the local day starts at 15:00 UTC the day before.
    [-540, '2026-12-20', '2026-12-20', '2026-12-19 15:00:00', '2026-12-20 14:59:59'],
    [-540, '2027-01-01', '', '2026-12-31 15:00:00', ''],
    [0, '2026-03-01', '2026-03-31', '2026-03-01 00:00:00', '2026-03-31 23:59:59'],
    [-540, '3/1', 'きのう', '3/1', 'きのう'],
  ])('offset %s: %s〜%s → %s〜%s', (offset, from, to, wantFrom, wantTo) => {
    expect(localDayBounds(from, to, () => offset)).toEqual({ date_from: wantFrom, date_to: wantTo });
  });
});
