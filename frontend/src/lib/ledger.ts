// The purchase ledger screen's months and what its save sends.
import type { LedgerLine, LedgerSaveLine } from '../api/reports';
import { normalizeDate } from './text';

export type LedgerField = 'supplier_reply_date' | 'arrival_date' | 'delivery_date' | 'remarks';
const FIELDS: LedgerField[] = ['supplier_reply_date', 'arrival_date', 'remarks', 'delivery_date'];

const monthText = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
export const thisMonth = (today: Date = new Date()) => monthText(today);

// The ledger screen at an order: the month of its promised date (this month when it
// has none), completed orders listed too when the order is one of them.
export function ledgerHref(o: { order_number: string; branch_number: number; order_delivery_date: string; completed: boolean }, today: Date = new Date()): string {
  const promised = normalizeDate(o.order_delivery_date);
  const month = /^\d{4}-\d{2}-\d{2}$/.test(promised) ? promised.slice(0, 7) : thisMonth(today);
  return `/purchase-ledger?month=${month}${o.completed ? '&completed=1' : ''}&order=${encodeURIComponent(o.order_number)}&branch=${o.branch_number}`;
}

export function shiftMonth(month: string, by: number): string {
  const [y, m] = month.split('-').map(Number);
  return monthText(new Date(y, m - 1 + by, 1));
}

// Only the lines and fields that changed; the others go as null, which keeps
// what is stored (so that a save does not undo what another screen wrote since).
// A field cleared by the user goes as the empty text, which clears it.
export function ledgerChanges(before: LedgerLine[], now: LedgerLine[]): LedgerSaveLine[] {
  const out: LedgerSaveLine[] = [];
  now.forEach((l, i) => {
    const b = before[i];
    const line = { detail_id: l.detail_id } as LedgerSaveLine;
    let changed = false;
    for (const k of FIELDS) {
      // A date still being typed when Ctrl+Enter saves is read as on leaving it.
      line[k] = l[k] !== b[k] ? (k === 'remarks' ? l[k].trim() : normalizeDate(l[k])) : null;
      changed ||= line[k] !== null;
    }
    if (changed) out.push(line);
  });
  return out;
}
