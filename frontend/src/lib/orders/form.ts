// The order entry form as the user types it: every cell is text until the save.
import { lineAmount, orderQuantityFor } from '../amount';
import { priceProblem, quantityProblem } from '../limits';
import { dateProblem, isoDate, normalizeDate, parseInteger, parseNumber } from '../text';

export interface Line {
  // Stable across edits, so that errors and focus follow a row when others are removed.
  key: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  supplier_name: string;
  quantity: string;
  order_quantity: string;
  unit_price: string;
  purchase_price: string;
  // The unit a free line brings from its quotation (式); not typed on this screen.
  unit: string;
  is_customer_price: boolean;
  order_lot: number | null;
  // Once the user types an order quantity it no longer follows the quantity.
  order_quantity_touched: boolean;
}

export interface Header {
  order_number: string;
  branch_number: string;
  instruction_number: string;
  customer_code: string;
  customer_name: string;
  customer_id: number | null;
  order_date: string;
  order_delivery_date: string;
  purchase_delivery_date: string;
  sales_destination: string;
  delivery_destination: string;
  remarks: string;
  // The quotation the order was taken from, shown as a link; null for none.
  quotation_id: number | null;
  quotation_number: string;
}

// The header fields that are typed as text (the customer's name and id are not).
export type HeaderText = Exclude<keyof Header, 'customer_id' | 'customer_name' | 'quotation_id' | 'quotation_number'>;
export type DateField = 'order_date' | 'order_delivery_date' | 'purchase_delivery_date';
// The line cells typed as text.
export type LineText = 'product_code' | 'product_name' | 'manufacturer_name' | 'supplier_name' | 'quantity' | 'order_quantity' | 'unit_price' | 'purchase_price';

// Errors by field: header fields by name, a line's cells as "line.<key>.<cell>",
// the lines as a whole as "_lines".
export type FieldErrors = Record<string, string>;
export const lineErrorKey = (key: number, cell: string) => `line.${key}.${cell}`;

let lineSeq = 0;
export const emptyLine = (): Line => ({
  key: ++lineSeq,
  product_code: '',
  product_name: '',
  manufacturer_name: '',
  supplier_name: '',
  quantity: '',
  order_quantity: '',
  unit_price: '',
  purchase_price: '',
  unit: '',
  is_customer_price: false,
  order_lot: null,
  order_quantity_touched: false,
});

export const emptyHeader = (today: Date = new Date()): Header => ({
  order_number: '',
  branch_number: '0',
  instruction_number: '',
  customer_code: '',
  customer_name: '',
  customer_id: null,
  order_date: isoDate(today),
  order_delivery_date: '',
  purchase_delivery_date: '',
  sales_destination: '',
  delivery_destination: '',
  remarks: '',
  quotation_id: null,
  quotation_number: '',
});

// A row nobody has typed into; it is neither checked nor sent.
export const isBlank = (l: Line) =>
  !l.product_code.trim() && !l.product_name.trim() && !l.quantity.trim() && !l.unit_price.trim() && !l.purchase_price.trim();

// A typed number, or null where the cell is empty or no number.
export const numOrNull = (s: string) => {
  const n = parseNumber(s);
  return n === null || Number.isNaN(n) ? null : n;
};

// What is ordered from the supplier: what the user typed, else the quantity.
export const effectiveOrderQuantity = (l: Line) => (l.order_quantity === '' ? l.quantity : l.order_quantity);

// The order quantity that follows a quantity, rounded up to whole lots.
export function followingOrderQuantity(quantity: string, lot: number | null): string {
  const q = orderQuantityFor(numOrNull(quantity), lot);
  return q === null ? '' : String(q);
}

export function computeLine(l: Line) {
  return {
    sales_amount: lineAmount(numOrNull(l.quantity), numOrNull(l.unit_price)),
    purchase_amount: lineAmount(numOrNull(effectiveOrderQuantity(l)), numOrNull(l.purchase_price)),
  };
}

// What the screen checks before it sends: the server checks again, but these
// messages name the cell and say what to type.
export function validateOrder(h: Header, lines: Line[]): FieldErrors {
  const e: FieldErrors = {};
  if (!h.order_number.trim()) e.order_number = 'オーダーNoを入力してください';
  const b = parseInteger(h.branch_number);
  if (b === null || Number.isNaN(b) || b < 0) e.branch_number = '枝番は0以上の整数で入力してください';
  if (!h.customer_code.trim()) e.customer_code = '得意先を入力してください';
  if (!h.order_date.trim()) e.order_date = '受注日を入力してください';
  for (const k of ['order_date', 'order_delivery_date', 'purchase_delivery_date'] as const) {
    const p = dateProblem(normalizeDate(h[k]));
    if (p) e[k] = p;
  }
  const filled = lines.filter((l) => !isBlank(l));
  if (filled.length === 0) e._lines = '受注明細を入力してください';
  for (const l of filled) {
    // A line without a product code is a free line (work, carriage) and is known by its name.
    if (!l.product_code.trim() && !l.product_name.trim()) e[lineErrorKey(l.key, 'product_code')] = '商品コードか品名を入力してください';
    for (const k of ['quantity', 'order_quantity'] as const) {
      const n = parseInteger(k === 'order_quantity' ? effectiveOrderQuantity(l) : l[k]);
      if (n === null) e[lineErrorKey(l.key, k)] = k === 'quantity' ? '数量を入力してください' : '発注数を入力してください';
      else if (Number.isNaN(n)) e[lineErrorKey(l.key, k)] = '整数で入力してください';
      else if (quantityProblem(n)) e[lineErrorKey(l.key, k)] = quantityProblem(n)!;
    }
    for (const k of ['unit_price', 'purchase_price'] as const) {
      const n = parseNumber(l[k]);
      if (n !== null && Number.isNaN(n)) e[lineErrorKey(l.key, k)] = '数字で入力してください';
      else if (n !== null && priceProblem(n)) e[lineErrorKey(l.key, k)] = priceProblem(n)!;
    }
  }
  return e;
}
