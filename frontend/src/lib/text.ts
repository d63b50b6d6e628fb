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

// Turns 20260301, 2026/3/1, 2026.3.1 or 3/1 (this year) into 2026-03-01.
// Text that is no date is returned as typed, so nothing the user wrote is lost.
export function normalizeDate(text: string, today: Date = new Date()): string {
  const s = toHalfWidth(text).trim();
  if (s === '') return '';
  let m = /^(\d{4})(\d{2})(\d{2})$/.exec(s) ?? /^(\d{4})[-/.年](\d{1,2})[-/.月](\d{1,2})日?$/.exec(s);
  let y: number, mo: number, d: number;
  if (m) {
    [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  } else {
    m = /^(\d{1,2})[-/.月](\d{1,2})日?$/.exec(s);
    if (!m) return text;
    [y, mo, d] = [today.getFullYear(), Number(m[1]), Number(m[2])];
  }
  return validDate(y, mo, d) ? `${y}-${pad2(mo)}-${pad2(d)}` : text;
}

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
