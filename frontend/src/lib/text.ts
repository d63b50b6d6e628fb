// Input normalisation for numeric and date fields typed with a Japanese IME.

// Full-width ASCII (U+FF01..U+FF5E) to its half-width form, the ideographic space to a space.
export function toHalfWidth(text: string): string {
  return text
    .replace(/[\uFF01-\uFF5E]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0))
    .replace(/\u3000/g, ' ');
}

// Reads a number the way office staff type it: full-width digits, thousands
// separators, a yen sign or 円, a minus typed as the long-vowel mark or a dash.
// Empty input is `null`; anything else that is not a number is NaN.
export function parseNumber(text: string): number | null {
  let s = toHalfWidth(text).trim();
  if (s === '') return null;
  s = s.replace(/[,¥\\円\s]/g, '').replace(/^[ー−‐–—]/, '-');
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(s)) return NaN;
  return Number(s);
}

export function parseInteger(text: string): number | null {
  const n = parseNumber(text);
  if (n === null) return null;
  return Number.isInteger(n) ? n : NaN;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

export function isoDate(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

function validDate(y: number, m: number, d: number): boolean {
  const dt = new Date(y, m - 1, d);
  return dt.getFullYear() === y && dt.getMonth() === m - 1 && dt.getDate() === d;
}

// The day of month/day typed without a year that the user means: the nearest
// such day, so that 1/20 typed in late December is the coming January and 12/25
// typed in early January the one just past.
function nearestYear(mo: number, d: number, today: Date): number {
  const y = today.getFullYear();
  const base = new Date(y, today.getMonth(), today.getDate()).getTime();
  let best = y;
  let bestGap = Infinity;
  for (const cand of [y - 1, y, y + 1]) {
    if (!validDate(cand, mo, d)) continue;
    const gap = Math.abs(new Date(cand, mo - 1, d).getTime() - base);
    if (gap < bestGap) [best, bestGap] = [cand, gap];
  }
  return best;
}

// Turns 20260301, 2026/3/1, 2026.3.1, 3/1 (the nearest 1 March) or 20 (the 20th
// of this month) into 2026-03-01 form. Text that is no real date is returned as
// typed, so nothing the user wrote is lost; dateProblem names what is wrong.
export function normalizeDate(text: string, today: Date = new Date()): string {
  const s = toHalfWidth(text).trim();
  if (s === '') return '';
  let m = /^(\d{4})(\d{2})(\d{2})$/.exec(s) ?? /^(\d{4})[-/.年](\d{1,2})[-/.月](\d{1,2})日?$/.exec(s);
  let y: number, mo: number, d: number;
  if (m) {
    [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  } else if ((m = /^(\d{1,2})[-/.月](\d{1,2})日?$/.exec(s))) {
    [mo, d] = [Number(m[1]), Number(m[2])];
    y = nearestYear(mo, d, today);
  } else if ((m = /^(\d{1,2})日?$/.exec(s))) {
    [y, mo, d] = [today.getFullYear(), today.getMonth() + 1, Number(m[1])];
  } else return text;
  return validDate(y, mo, d) ? `${y}-${pad2(mo)}-${pad2(d)}` : text;
}

// What is wrong with a date field's text, or null when it is empty or a real date
// in YYYY-MM-DD form (as normalizeDate leaves every date it can read).
export function dateProblem(text: string): string | null {
  const s = text.trim();
  if (s === '') return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
  if (m && validDate(Number(m[1]), Number(m[2]), Number(m[3]))) return null;
  return '日付が正しくありません（例: 2026-03-01、3/1）';
}

const WEEKDAYS = ['日', '月', '火', '水', '木', '金', '土'];

// 「月」「火」… of a YYYY-MM-DD date; empty for anything else.
export function weekday(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso.trim());
  if (!m || !validDate(Number(m[1]), Number(m[2]), Number(m[3]))) return '';
  return WEEKDAYS[new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getDay()];
}

// Codes, order numbers and PINs are compared as half-width text by the server.
export const codeText = (text: string) => toHalfWidth(text).trim();

const utcText = (t: number) => new Date(t).toISOString().slice(0, 19).replace('T', ' ');

// Operation-log times are stored in UTC, but people filter by the days of their own clock.
// A day bound becomes the UTC time of that local day's first (or last) second. The server
// compares the bounds with the stored times as text and appends " 23:59:59" to the upper
// one, which a full time already outranks; text that is no date goes as typed.
// `offsetMinutes` is the local zone's offset as Date.getTimezoneOffset gives it (JST: -540).
export function localDayBounds(
  from: string,
  to: string,
  offsetMinutes: (y: number, m: number, d: number) => number = (y, m, d) => new Date(y, m - 1, d).getTimezoneOffset(),
): { date_from: string; date_to: string } {
  const bound = (day: string, end: boolean) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
    if (!m) return day;
    const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const start = Date.UTC(y, mo - 1, d) + offsetMinutes(y, mo, d) * 60000;
    return utcText(end ? start + 86400000 - 1000 : start);
  };
  return { date_from: bound(from, false), date_to: bound(to, true) };
}
