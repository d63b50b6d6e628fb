// The printed documents of orders, the previews to choose their lines from, and
// the purchase ledger screen.
import { get, post, postForView, qs, Success } from './client';

export interface OrderRef {
  order_number: string;
  branch_number: number;
}

// null prints every line of the order; a list prints only those lines.
export interface OrderSelection extends OrderRef {
  selected_detail_ids: number[] | null;
}

export interface PreviewLine {
  id: number;
  product_name: string;
  product_code: string;
  quantity: number;
  unit_price: number;
  amount: number;
  // The delivery note's preview only: the date the line was delivered, empty when not yet.
  delivery_date?: string;
}

export interface OrderPreview extends OrderRef {
  customer_name: string;
  details: PreviewLine[];
}

const orderQuery = (o: OrderRef) => qs({ order_number: o.order_number, branch_number: o.branch_number });

export const shippingPreview = (o: OrderRef) => get<OrderPreview>('/api/reports/shipping-notice/preview' + orderQuery(o));
export const deliveryPreview = (o: OrderRef) => get<OrderPreview>('/api/reports/delivery-note/preview' + orderQuery(o));

export const purchaseOrderPage = (orders: OrderRef[]) => postForView('/api/reports/purchase-order', { orders });
export const shippingNoticePage = (orders: OrderSelection[], date: string) => postForView('/api/reports/shipping-notice', { orders, date });
export const deliveryNotePage = (orders: OrderSelection[], date: string, overwrite: boolean) =>
  postForView('/api/reports/delivery-note', { orders, date, overwrite_delivery_date: overwrite });
export const purchaseLedgerPage = (orders: OrderRef[]) => postForView('/api/reports/purchase-ledger', { orders });
export const quotationPage = (quotationId: number) => postForView('/api/reports/quotation', { quotation_id: quotationId });
export const invoicePage = (invoiceId: number) => postForView('/api/reports/invoice', { invoice_id: invoiceId });

export interface LedgerLine {
  detail_id: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  supplier_name: string;
  quantity: number;
  unit_price: number;
  purchase_price: number;
  amount: number;
  purchase_amount: number;
  supplier_reply_date: string;
  arrival_date: string;
  remarks: string;
  delivery_date: string;
}

export interface LedgerOrder extends OrderRef {
  instruction_number: string;
  customer_name: string;
  order_date: string;
  order_delivery_date: string;
  purchase_delivery_date: string;
  delivery_date: string;
  details: LedgerLine[];
}

export interface LedgerNavOrder extends OrderRef {
  order_delivery_date: string;
  instruction_number: string;
  customer_name: string;
  status: string;
}

export const ledgerList = (month: string, completed = false) =>
  get<{ month: string; orders: LedgerNavOrder[] }>('/api/reports/purchase-ledger/list' + qs({ month, completed: completed ? 'true' : null }));
export const ledgerOrder = (o: OrderRef) => get<LedgerOrder>('/api/reports/purchase-ledger/edit' + orderQuery(o));

// A line's four fields: null keeps what is stored, the empty text clears it.
export interface LedgerSaveLine {
  detail_id: number;
  supplier_reply_date: string | null;
  arrival_date: string | null;
  remarks: string | null;
  delivery_date: string | null;
}

export const saveLedger = (body: OrderRef & { delivery_date: string | null; details: LedgerSaveLine[] }) =>
  post<Success>('/api/reports/purchase-ledger/save', body);
