// The order entry screen's state and every change to it, as one reducer.
import type { Branch } from '../../api/orders';
import type { CustomerItem } from '../../api/masters';
import type { ProductCandidate } from '../../api/products';
import { normalizeDate, parseInteger, parseNumber, toHalfWidth } from '../text';
import { DateField, emptyHeader, emptyLine, FieldErrors, followingOrderQuantity, Header, HeaderText, Line, LineText } from './form';
import { lineWithProduct } from './wire';

// A look-up the screen owes after a field was left: it reads the state as it is
// by then, not as it was when the field was left.
export type Check = { kind: 'customer' } | { kind: 'product'; key: number };

export interface EntryState {
  header: Header;
  lines: Line[];
  // The saved order being edited; null for an order not saved yet.
  orderId: number | null;
  status: string;
  statusColor?: string;
  // The branches saved under the typed order number; null when unknown.
  branches: Branch[] | null;
  errors: FieldErrors;
  formError: string | null;
  // A typed customer code that names no customer; kept apart from the save's errors,
  // which a save replaces, so that it still shows after a save refused for another reason.
  unknownCustomer: string;
  loading: boolean;
  busy: boolean;
  // Unsaved changes; `edits` counts the changes, so that each one can ask again
  // to be kept from leaving unsaved.
  dirty: boolean;
  edits: number;
  // Names the destination and supplier cells suggest.
  choices: { suppliers: string[]; sales: string[]; deliveries: string[] };
  checks: Check[];
  // The version the edited order was opened with, sent back by the save; null
  // for an order not saved yet.
  version: string | null;
  // After a save refused because another screen saved the order first: what
  // the user had typed, kept visible for copying across a reopen, and whether
  // the order has been reopened since.
  stale: { typed: string; reopened: boolean } | null;
}

export function initialEntryState(editing: boolean, today: Date = new Date()): EntryState {
  return {
    header: emptyHeader(today),
    lines: [emptyLine(), emptyLine()],
    orderId: null,
    status: '',
    branches: null,
    errors: {},
    formError: null,
    unknownCustomer: '',
    loading: editing,
    busy: false,
    dirty: false,
    edits: 0,
    choices: { suppliers: [], sales: [], deliveries: [] },
    checks: [],
    version: null,
    stale: null,
  };
}

export type EntryAction =
  | { type: 'loadStarted' }
  | { type: 'loaded'; header: Header; lines: Line[]; orderId: number; status: string; version: string }
  | { type: 'loadFailed'; message: string }
  | { type: 'statusColor'; color: string | undefined }
  | { type: 'choices'; choices: Partial<EntryState['choices']> }
  | { type: 'branches'; branches: Branch[] | null }
  | { type: 'suggestedNumber'; number: string }
  | { type: 'headerTyped'; field: HeaderText; value: string }
  | { type: 'dateLeft'; field: DateField; today: Date }
  | { type: 'branchLeft' }
  | { type: 'customerTyped'; text: string }
  | { type: 'customerPicked'; customer: CustomerItem }
  | { type: 'customerCleared' }
  | { type: 'customerUnknown'; code: string }
  | { type: 'lineTyped'; key: number; cell: LineText; value: string }
  | { type: 'lineLeft'; key: number; cell: LineText; integer: boolean }
  | { type: 'productPicked'; key: number; candidate: ProductCandidate }
  | { type: 'lineAdded'; line: Line }
  | { type: 'lineRemoved'; key: number; replacement: Line }
  | { type: 'refused'; errors: FieldErrors; message: string }
  | { type: 'saveStarted' }
  // status: what a created order was given (the first of the server's statuses); absent keeps the shown one.
  | { type: 'saved'; orderId: number; status?: string }
  | { type: 'saveFailed'; errors: FieldErrors; message: string }
  | { type: 'savedElsewhere'; message: string; typed: string }
  | { type: 'staleClosed' }
  | { type: 'deleted' }
  | { type: 'failed'; message: string }
  | { type: 'copiedToBranch'; branch: number }
  | { type: 'filled'; header: Header; lines: Line[] }
  | { type: 'repriced'; prices: { key: number; unit_price: number; is_customer_price: boolean }[] }
  | { type: 'check'; check: Check }
  | { type: 'checksTaken'; count: number };

// Typing in a cell; the order quantity follows the quantity until the user types one.
function typeInLine(l: Line, cell: LineText, value: string): Line {
  switch (cell) {
    case 'order_quantity':
      return { ...l, order_quantity: value, order_quantity_touched: value !== '' };
    case 'product_code':
    case 'unit_price':
      // A code or price typed by hand is no longer the customer's own price.
      return { ...l, [cell]: value, is_customer_price: false };
    case 'quantity':
      return { ...l, quantity: value, order_quantity: l.order_quantity_touched ? l.order_quantity : followingOrderQuantity(value, l.order_lot) };
    default:
      return { ...l, [cell]: value };
  }
}

// Numeric cells show what was typed; on leaving, full-width digits become half-width.
function tidyCell(raw: string, integer: boolean): string {
  const n = integer ? parseInteger(raw) : parseNumber(raw);
  return n === null ? '' : Number.isNaN(n) ? toHalfWidth(raw).trim() : String(n);
}

const edited = (s: EntryState) => ({ dirty: true, edits: s.edits + 1 });

const mapLine = (lines: Line[], key: number, f: (l: Line) => Line) => lines.map((l) => (l.key === key ? f(l) : l));

export function entryReducer(s: EntryState, a: EntryAction): EntryState {
  switch (a.type) {
    case 'loadStarted':
      return { ...s, loading: true };
    case 'loaded':
      // The form now holds the stored order: nothing unsaved is left in it.
      return {
        ...s,
        loading: false,
        header: a.header,
        lines: a.lines,
        orderId: a.orderId,
        status: a.status,
        version: a.version,
        formError: null,
        errors: {},
        dirty: false,
        stale: s.stale && { ...s.stale, reopened: true },
      };
    case 'loadFailed':
      return { ...s, loading: false, formError: a.message };
    case 'statusColor':
      return { ...s, statusColor: a.color };
    case 'choices':
      return { ...s, choices: { ...s.choices, ...a.choices } };
    case 'branches':
      return { ...s, branches: a.branches };
    case 'suggestedNumber':
      // Whatever the user typed meanwhile wins over the suggestion.
      return s.header.order_number ? s : { ...s, header: { ...s.header, order_number: a.number } };
    case 'headerTyped':
      return { ...s, ...edited(s), header: { ...s.header, [a.field]: a.value } };
    case 'dateLeft':
      return { ...s, header: { ...s.header, [a.field]: normalizeDate(s.header[a.field], a.today) } };
    case 'branchLeft':
      return { ...s, header: { ...s.header, branch_number: toHalfWidth(s.header.branch_number).trim() } };
    case 'customerTyped':
      return { ...s, ...edited(s), unknownCustomer: '', header: { ...s.header, customer_code: a.text, customer_name: '', customer_id: null } };
    case 'customerPicked': {
      const c = a.customer;
      return {
        ...s,
        ...edited(s),
        unknownCustomer: '',
        errors: { ...s.errors, customer_code: '' },
        header: { ...s.header, customer_code: String(c.customer_code), customer_name: c.customer_name, customer_id: c.id },
      };
    }
    case 'customerCleared':
      return { ...s, unknownCustomer: '', header: { ...s.header, customer_code: '', customer_name: '', customer_id: null } };
    case 'customerUnknown':
      return {
        ...s,
        unknownCustomer: `得意先コード「${a.code}」が見つかりません`,
        header: { ...s.header, customer_code: a.code, customer_name: '', customer_id: null },
      };
    case 'lineTyped':
      return { ...s, ...edited(s), lines: mapLine(s.lines, a.key, (l) => typeInLine(l, a.cell, a.value)) };
    case 'lineLeft':
      return { ...s, lines: mapLine(s.lines, a.key, (l) => ({ ...l, [a.cell]: tidyCell(l[a.cell], a.integer) })) };
    case 'productPicked':
      return { ...s, ...edited(s), lines: mapLine(s.lines, a.key, (l) => lineWithProduct(l, a.candidate)) };
    case 'lineAdded':
      return { ...s, lines: [...s.lines, a.line] };
    case 'lineRemoved':
      // The table never goes empty: the last row gives way to a blank one.
      return { ...s, ...edited(s), lines: s.lines.length > 1 ? s.lines.filter((l) => l.key !== a.key) : [a.replacement] };
    case 'refused':
      return { ...s, errors: a.errors, formError: a.message };
    case 'saveStarted':
      return { ...s, errors: {}, busy: true, formError: null };
    case 'saved':
      return { ...s, busy: false, dirty: false, errors: {}, formError: null, orderId: a.orderId, status: a.status ?? s.status };
    case 'saveFailed':
      return { ...s, busy: false, errors: a.errors, formError: a.message };
    case 'savedElsewhere':
      return { ...s, busy: false, errors: {}, formError: a.message, stale: { typed: a.typed, reopened: false } };
    case 'staleClosed':
      return { ...s, stale: null };
    case 'deleted':
      return { ...s, dirty: false };
    case 'failed':
      return { ...s, formError: a.message };
    case 'copiedToBranch':
      return { ...s, ...edited(s), orderId: null, status: '', version: null, header: { ...s.header, branch_number: String(a.branch) } };
    case 'filled':
      // Filled from elsewhere (a quotation): unsaved until saved.
      return { ...s, ...edited(s), loading: false, header: { ...a.header, order_number: a.header.order_number || s.header.order_number }, lines: a.lines };
    case 'repriced': {
      const by = new Map(a.prices.map((p) => [p.key, p]));
      return {
        ...s,
        ...edited(s),
        lines: s.lines.map((l) => {
          const p = by.get(l.key);
          return p ? { ...l, unit_price: String(p.unit_price), is_customer_price: p.is_customer_price } : l;
        }),
      };
    }
    case 'check':
      return { ...s, checks: [...s.checks, a.check] };
    case 'checksTaken':
      return { ...s, checks: s.checks.slice(a.count) };
  }
}
