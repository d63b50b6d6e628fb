// The lines of a quotation or an invoice as the user types them: every cell is
// text until the save, the amount follows quantity × price until typed by hand.
import type { Schemas } from '../api/client';
import { priceProblem, quantityProblem } from './limits';
import { documentLineAmount, documentTotals } from './tax';
import { parseNumber } from './text';

export interface DocLine {
  key: number;
  product_id: number | null;
  manufacturer_id: number | null;
  product_code: string;
  product_name: string;
  quantity: string;
  unit: string;
  unit_price: string;
  amount: string;
  amount_touched: boolean;
  remarks: string;
  // What an invoice line carries from its order line; kept as it came.
  origin: Record<string, unknown>;
}

export type DocCell = 'product_code' | 'product_name' | 'quantity' | 'unit' | 'unit_price' | 'amount' | 'remarks';

let seq = 0;
export const blankDocLine = (): DocLine => ({
  key: ++seq,
  product_id: null,
  manufacturer_id: null,
  product_code: '',
  product_name: '',
  quantity: '1',
  unit: '個',
  unit_price: '',
  amount: '',
  amount_touched: false,
  remarks: '',
  origin: {},
});

export const isBlankDoc = (l: DocLine) => !l.product_code.trim() && !l.product_name.trim() && !l.unit_price.trim() && !l.amount.trim();

const n = (s: string) => {
  const v = parseNumber(s);
  return v === null || Number.isNaN(v) ? null : v;
};

// The amount a line is saved with: the typed one, else quantity × price.
export function docAmount(l: DocLine): number {
  if (l.amount_touched) return n(l.amount) ?? 0;
  return documentLineAmount(n(l.quantity) ?? 0, n(l.unit_price) ?? 0);
}

export function typeDocCell(l: DocLine, cell: DocCell, value: string): DocLine {
  if (cell === 'amount') return { ...l, amount: value, amount_touched: value.trim() !== '' };
  if (cell === 'product_code') return { ...l, product_code: value, product_id: null };
  return { ...l, [cell]: value };
}

export function docTotals(lines: DocLine[], taxRate: string) {
  return documentTotals(lines.filter((l) => !isBlankDoc(l)).map(docAmount), n(taxRate) ?? 0);
}

// Problems by "<key>.<cell>"; the save is refused while any is left.
export function validateDocLines(lines: DocLine[]): Record<string, string> {
  const e: Record<string, string> = {};
  for (const l of lines) {
    if (isBlankDoc(l)) continue;
    if (!l.product_name.trim()) e[`${l.key}.product_name`] = '商品名を入力してください';
    const q = parseNumber(l.quantity);
    if (q === null || Number.isNaN(q)) e[`${l.key}.quantity`] = '数量は数字で入力してください';
    else if (quantityProblem(q)) e[`${l.key}.quantity`] = quantityProblem(q)!;
    for (const k of ['unit_price', 'amount'] as const) {
      const v = parseNumber(l[k]);
      if (v !== null && Number.isNaN(v)) e[`${l.key}.${k}`] = '数字で入力してください';
      else if (k === 'unit_price' && v !== null && priceProblem(v)) e[`${l.key}.${k}`] = priceProblem(v)!;
    }
  }
  return e;
}

// A line as the server gives it: a stored quotation's or invoice's, or a draft's.
type StoredLine = Schemas['QuotationLine'] | Schemas['InvoiceLine'] | Schemas['InvoiceDraftLine'];
type MasterIds = { product_id?: number | null; manufacturer_id?: number | null };

export function docLineFromWire(w: StoredLine): DocLine {
  const { product_code, product_name, quantity, unit, unit_price, amount, remarks, ...rest } = w;
  const { product_id, manufacturer_id, ...origin }: MasterIds & Record<string, unknown> = rest;
  const line: DocLine = {
    ...blankDocLine(),
    product_id: product_id ?? null,
    manufacturer_id: manufacturer_id ?? null,
    product_code: product_code ?? '',
    product_name: product_name ?? '',
    quantity: String(quantity ?? 1),
    unit: unit ?? '',
    unit_price: String(unit_price ?? 0),
    amount: String(amount ?? 0),
    remarks: remarks ?? '',
    origin,
  };
  // An amount that is what quantity × price gives keeps following them.
  line.amount_touched = documentLineAmount(quantity ?? 0, unit_price ?? 0) !== amount;
  return line;
}

export function docLineToWire(l: DocLine): Schemas['QuotationLineInput'] & Required<MasterIds> {
  return {
    product_id: l.product_id,
    manufacturer_id: l.manufacturer_id,
    product_code: l.product_code.trim(),
    product_name: l.product_name.trim(),
    quantity: n(l.quantity) ?? 1,
    unit: l.unit.trim() || null,
    unit_price: n(l.unit_price) ?? 0,
    amount: docAmount(l),
    remarks: l.remarks,
  };
}
