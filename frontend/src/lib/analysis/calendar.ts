// The weeks of a month grid, Sunday first, as Japanese wall calendars lay them out.

export interface Day {
  date: string; // YYYY-MM-DD
  day: number;
  weekday: number; // 0 Sunday … 6 Saturday
  inMonth: boolean;
}

const pad = (n: number) => String(n).padStart(2, '0');
const iso = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

// Whole weeks covering the month; days of the months around it fill the first and last week.
export function monthWeeks(year: number, month: number): Day[][] {
  const first = new Date(year, month - 1, 1);
  const start = new Date(year, month - 1, 1 - first.getDay());
  const last = new Date(year, month, 0);
  const weeks: Day[][] = [];
  const d = new Date(start);
  while (d <= last || d.getDay() !== 0) {
    if (d.getDay() === 0) weeks.push([]);
    weeks[weeks.length - 1].push({ date: iso(d), day: d.getDate(), weekday: d.getDay(), inMonth: d.getMonth() === month - 1 });
    d.setDate(d.getDate() + 1);
  }
  return weeks;
}

// The month before or after, across the turn of the year.
export function shiftMonth(year: number, month: number, by: number): { year: number; month: number } {
  const i = year * 12 + (month - 1) + by;
  return { year: Math.floor(i / 12), month: (i % 12) + 1 };
}
