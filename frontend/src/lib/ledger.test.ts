import { describe, expect, it } from 'vitest';
import type { LedgerLine } from '../api/reports';
import { ledgerChanges, shiftMonth } from './ledger';

const line = (id: number, patch: Partial<LedgerLine> = {}): LedgerLine => ({
  detail_id: id, product_code: '', product_name: '', manufacturer_name: '', supplier_name: '', quantity: 1, unit_price: 0, purchase_price: 0,
  amount: 0, purchase_amount: 0, supplier_reply_date: '', arrival_date: '', remarks: 'メモ', delivery_date: '2026-12-01', ...patch,
});

describe('purchase ledger', () => {
  it('sends only what changed: null keeps, the empty text clears', () => {
    const before = [line(1), line(2)];
    const now = [line(1, { arrival_date: ' 2026-12-18 ', delivery_date: '' }), line(2)];
    expect(ledgerChanges(before, now)).toEqual([{ detail_id: 1, supplier_reply_date: null, arrival_date: '2026-12-18', remarks: null, delivery_date: '' }]);
    expect(ledgerChanges(before, before)).toEqual([]);
  });

  it('moves across the turn of the year', () => {
    expect([shiftMonth('2026-12', 1), shiftMonth('2026-01', -1)]).toEqual(['2027-01', '2025-12']);
  });
});
