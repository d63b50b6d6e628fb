// Totals of a quotation or an invoice as the server computes them when it saves:
// the lines' amounts summed, the tax rounded half to even.
import { parseNumber } from './text';

export function roundHalfEven(v: number): number {
  const f = Math.floor(v);
  const diff = v - f;
  if (Math.abs(diff - 0.5) < 1e-9) return f % 2 === 0 ? f : f + 1;
  return Math.round(v);
}

export function documentTotals(amounts: number[], taxRate: number) {
  let subtotal = 0;
  for (const a of amounts) subtotal += a;
  const tax = roundHalfEven(subtotal * (taxRate / 100));
  return { subtotal, tax, total: subtotal + tax };
}

// A line's amount: quantity (fractions allowed) × unit price, to the nearest yen, halves to even.
export const documentLineAmount = (quantity: number, price: number) => roundHalfEven(quantity * price);

// A tax rate as typed, or what is wrong with it.
export function readTaxRate(text: string): { rate: number } | { problem: string } {
  const n = parseNumber(text);
  if (n === null || Number.isNaN(n) || n < 0 || n > 100) return { problem: '税率は0〜100の数字で入力してください' };
  return { rate: n };
}
