// Monthly billing on screen: the closing day a customer's last invoice implies,
// and the months around today.

const lastDayOf = (y: number, m: number) => new Date(y, m, 0).getDate();

// The closing day of a period that ended on `periodEnd`: its day, or null
// (末締め) when it ended on the last day of its month or is no date.
export function closingDayOf(periodEnd: string | null | undefined): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(periodEnd ?? '');
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return d >= lastDayOf(y, mo) ? null : d;
}

// The month to bill by default: the one whose closing has passed most recently.
export function defaultBillingMonth(closingDay: number | null, today: Date = new Date()): string {
  const y = today.getFullYear();
  const m = today.getMonth() + 1;
  const closed = closingDay !== null && today.getDate() > Math.min(closingDay, lastDayOf(y, m));
  const d = closed ? new Date(y, m - 1, 1) : new Date(y, m - 2, 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
}

export const isMonth = (s: string) => /^\d{4}-(0[1-9]|1[0-2])$/.test(s.trim());
