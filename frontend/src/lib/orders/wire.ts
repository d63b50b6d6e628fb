// The order entry form and the server's shapes, both ways, and the server's
// refusals placed on the form's fields.
import type { ApiError } from '../../api/client';
import type { OrderEditLine, OrderEditView, SaveOrderRequest } from '../../api/orders';
import type { QuotationTransfer } from '../../api/quotations';
import type { ProductCandidate } from '../../api/products';
import type { CustomerItem } from '../../api/masters';
import { placeOrderRefusal, problemKey } from '../errors';
import { codeText, normalizeDate, parseInteger, toHalfWidth } from '../text';
import { computeLine, effectiveOrderQuantity, emptyLine, FieldErrors, followingOrderQuantity, Header, isBlank, Line, lineErrorKey, numOrNull } from './form';

// The refusal of a save whose order another screen saved after this one opened it.
export const MSG_STALE_VERSION = '他の画面でこのデータが更新されています。開き直してから保存してください。';

const text = (v: string | null | undefined) => v ?? '';
const numberText = (v: number | null | undefined) => (v == null ? '' : String(v));

type SavedKeys = 'product_code' | 'product_name' | 'manufacturer_name' | 'supplier_name' | 'quantity' | 'order_quantity' | 'unit_price' | 'purchase_price' | 'unit';
type SavedLine = Pick<OrderEditLine, SavedKeys> | Pick<QuotationTransfer['details'][number], SavedKeys>;

// A line as the server gives it (an order's, or a quotation's for an order), as the form shows it.
function savedLine(d: SavedLine): Line {
  return {
    ...emptyLine(),
    product_code: text(d.product_code),
    product_name: text(d.product_name),
    manufacturer_name: text(d.manufacturer_name),
    supplier_name: text(d.supplier_name),
    quantity: numberText(d.quantity),
    order_quantity: numberText(d.order_quantity),
    unit_price: numberText(d.unit_price),
    purchase_price: numberText(d.purchase_price),
    unit: text(d.unit),
    // As on a new order, the order quantity follows the quantity until it is
    // made to differ from it.
    order_quantity_touched: d.order_quantity !== null && d.order_quantity !== d.quantity,
  };
}

// The saved order as the form shows it. An order saved before the customer's id was
// kept on it finds the customer by code among `customers`.
export function formFromEdit(view: OrderEditView, customers: CustomerItem[]): { header: Header; lines: Line[] } {
  const x = view.header;
  const header: Header = {
    order_number: text(x.order_number),
    branch_number: String(x.branch_number ?? 0),
    instruction_number: text(x.instruction_number),
    customer_code: String(x.customer_code ?? ''),
    customer_name: text(x.customer_name),
    customer_id: x.customer_id ?? customers.find((c) => String(c.customer_code) === String(x.customer_code))?.id ?? null,
    order_date: text(x.order_date),
    order_delivery_date: text(x.order_delivery_date),
    purchase_delivery_date: text(x.purchase_delivery_date),
    sales_destination: text(x.sales_destination),
    delivery_destination: text(x.delivery_destination),
    remarks: text(x.remarks),
    quotation_id: x.quotation_id ?? null,
    quotation_number: text(x.quotation_number),
  };
  const lines = view.details.map(savedLine);
  // A blank row to type the next line into.
  return { header, lines: [...lines, emptyLine()] };
}

// A line filled from a product candidate. The manufacturer's and supplier's
// placeholders for "none" stay out of the cells, where they would be sent as names.
export function lineWithProduct(l: Line, c: ProductCandidate): Line {
  return {
    ...l,
    product_code: c.product_code,
    product_name: c.product_name,
    manufacturer_name: c.manufacturer_name === 'メーカー未設定' ? '' : c.manufacturer_name,
    supplier_name: c.supplier_id === null ? '' : c.supplier_name,
    unit_price: String(c.unit_price ?? 0),
    purchase_price: String(c.purchase_price ?? 0),
    is_customer_price: !!c.is_customer_price,
    order_lot: c.order_lot,
    order_quantity: l.order_quantity_touched ? l.order_quantity : followingOrderQuantity(l.quantity, c.order_lot),
  };
}

// The order entry form filled from a quotation: its customer (found by code among
// `customers`) and its lines, with a blank row to type the next into.
export function formFromTransfer(t: QuotationTransfer, quotationId: number, customers: CustomerItem[], base: Header): { header: Header; lines: Line[] } {
  const c = customers.find((x) => String(x.customer_code) === String(t.customer_code));
  const header: Header = {
    ...base,
    // The subject is the quotation's wording, not an instruction number.
    instruction_number: '',
    remarks: t.subject ?? '',
    quotation_id: quotationId,
    quotation_number: t.quotation_number,
    customer_code: String(t.customer_code ?? ''),
    customer_name: c?.customer_name ?? '',
    customer_id: c?.id ?? null,
  };
  const lines = t.details.map(savedLine);
  return { header, lines: [...lines, emptyLine()] };
}

// The save's body from a form that passed validateOrder, and the keys of the rows
// sent, in the order of the body's lines.
export function saveRequest(h: Header, lines: Line[], version: string | null = null): { body: SaveOrderRequest; sentKeys: number[] } {
  const filled = lines.filter((l) => !isBlank(l));
  const body: SaveOrderRequest = {
    order_number: codeText(h.order_number),
    branch_number: parseInteger(h.branch_number)!,
    instruction_number: h.instruction_number,
    customer_code: toHalfWidth(h.customer_code).trim(),
    order_date: normalizeDate(h.order_date),
    order_delivery_date: normalizeDate(h.order_delivery_date),
    purchase_delivery_date: normalizeDate(h.purchase_delivery_date),
    sales_destination: h.sales_destination,
    delivery_destination: h.delivery_destination,
    remarks: h.remarks,
    details: filled.map((l) => {
      const a = computeLine(l);
      return {
        product_code: codeText(l.product_code),
        product_name: l.product_name,
        manufacturer_name: l.manufacturer_name,
        supplier_name: l.supplier_name.trim() || null,
        quantity: parseInteger(l.quantity)!,
        order_quantity: parseInteger(effectiveOrderQuantity(l))!,
        unit_price: numOrNull(l.unit_price) ?? 0,
        purchase_price: numOrNull(l.purchase_price) ?? 0,
        sales_amount: a.sales_amount,
        purchase_amount: a.purchase_amount,
        // A free line keeps the unit its quotation gave it.
        ...(l.unit ? { unit: l.unit } : {}),
      };
    }),
  };
  // Without an opened order the save creates one, and a number already taken
  // is refused instead of replacing the order stored under it.
  if (h.quotation_id !== null) body.quotation_id = h.quotation_id;
  if (version) body.version = version;
  else body.if_absent = true;
  return { body, sentKeys: filled.map((l) => l.key) };
}

// What the user typed, as plain text to copy into the reopened order: the form
// itself is replaced by the stored order when it is reopened.
export function typedText(h: Header, lines: Line[]): string {
  const out = [
    `オーダーNo: ${h.order_number}-${h.branch_number}`,
    `指示番号: ${h.instruction_number}`,
    `得意先コード: ${h.customer_code} ${h.customer_name}`.trimEnd(),
    `受注日: ${h.order_date}`,
    `客先納期: ${h.order_delivery_date}`,
    `仕入納期: ${h.purchase_delivery_date}`,
    `売上先: ${h.sales_destination}`,
    `納品先: ${h.delivery_destination}`,
    `備考: ${h.remarks}`,
  ];
  lines
    .filter((l) => !isBlank(l))
    .forEach((l, i) =>
      out.push(
        `${i + 1}行目: ${l.product_code} ${l.product_name} / メーカー ${l.manufacturer_name} / 仕入先 ${l.supplier_name} / ` +
          `数量 ${l.quantity} / 発注数 ${effectiveOrderQuantity(l)} / 単価 ${l.unit_price} / 仕入単価 ${l.purchase_price}`,
      ),
    );
  return out.join('\n');
}

// The amounts are computed from the cells the user types, so their failures
// belong there.
const CELL_OF: Record<string, string> = { sales_amount: 'quantity', purchase_amount: 'order_quantity' };

const lineIndex = (v: string | number | undefined) =>
  typeof v === 'number' ? (Number.isInteger(v) && v >= 0 ? v : null) : v !== undefined && /^\d+$/.test(v) ? Number(v) : null;

// The form field of a 422 failure: ["details", 1, "quantity"] is the cell of the
// second row sent; ["details"] the lines as a whole; anything else the header
// field of that name.
function fieldOf(loc: (string | number)[], sentKeys: number[]): string {
  if (loc.length === 3 && loc[0] === 'details') {
    const i = lineIndex(loc[1]);
    const cell = String(loc[2]);
    if (i !== null && sentKeys[i] !== undefined && /^\w+$/.test(cell)) return lineErrorKey(sentKeys[i], CELL_OF[cell] ?? cell);
  }
  if (loc.length === 1 && loc[0] === 'details') return '_lines';
  return problemKey(loc);
}

// The server answers in terms of the lines that were sent; the screen in terms of its rows.
export function placeServerErrors(e: Pick<ApiError, 'status' | 'message' | 'problems'>, sent: SaveOrderRequest['details'], sentKeys: number[]): FieldErrors {
  const out: FieldErrors = {};
  // The first failure of a location is the one to fix first.
  const seen = new Set<string>();
  for (const p of e.problems) {
    const id = problemKey(p.loc);
    if (seen.has(id)) continue;
    seen.add(id);
    out[fieldOf(p.loc, sentKeys)] = p.msg;
  }
  if (e.status === 400) {
    const place = placeOrderRefusal(
      e.message,
      sent.map((d) => d.product_code ?? ''),
    );
    for (const i of place.lines) out[lineErrorKey(sentKeys[i], 'product_code')] = e.message;
    if (place.customer) out.customer_code = e.message;
    if (place.details) out._lines = e.message;
  }
  // A conflict is about the order's number and branch: taken, or its lines held by later
  // documents. A save refused because another screen saved first is about the whole form.
  if (e.status === 409 && e.message !== MSG_STALE_VERSION) out.order_number = e.message;
  return out;
}
