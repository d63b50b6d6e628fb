// The printed documents of orders, the previews to choose their lines from, and
// the purchase ledger screen.
import { api, ok, type Schemas } from './client';

export type OrderRef = Schemas['OrderRef'];
// null prints every line of the order; a list prints only those lines.
export type OrderSelection = Schemas['SelectableOrderRef'];
export type ShippingPreview = Schemas['ShippingPreview'];
// The delivery note's preview: each line with the date it was delivered, empty when not yet.
export type DeliveryPreview = Schemas['DeliveryPreview'];
// Either preview, as the dialog that chooses lines reads it.
export type OrderPreview = Omit<ShippingPreview, 'details'> & {
  details: (ShippingPreview['details'][number] & Partial<Pick<DeliveryPreview['details'][number], 'delivery_date'>>)[];
};

const orderQuery = (o: OrderRef) => ({ params: { query: { order_number: o.order_number, branch_number: o.branch_number } } });

export const shippingPreview = (o: OrderRef): Promise<OrderPreview> => ok(api.GET('/api/reports/shipping-notice/preview', orderQuery(o)));
export const deliveryPreview = (o: OrderRef): Promise<OrderPreview> => ok(api.GET('/api/reports/delivery-note/preview', orderQuery(o)));

// A document page: the server renders it and keeps it for a short while; the
// answer is the address a tab of its own opens it by.
export const asView = { params: { query: { view: true } } };
export const address = async (call: Promise<{ data?: unknown }>) => ((await ok(call)) as Schemas['PrintViewAddress']).url;

export const purchaseOrderPage = (orders: OrderRef[]) => address(api.POST('/api/reports/purchase-order', { ...asView, body: { orders } }));
export const shippingNoticePage = (orders: OrderSelection[], date: string) =>
  address(api.POST('/api/reports/shipping-notice', { ...asView, body: { orders, date } }));
export const deliveryNotePage = (orders: OrderSelection[], date: string, overwrite: boolean) =>
  address(api.POST('/api/reports/delivery-note', { ...asView, body: { orders, date, overwrite_delivery_date: overwrite } }));
export const purchaseLedgerPage = (orders: OrderRef[]) => address(api.POST('/api/reports/purchase-ledger', { ...asView, body: { orders } }));
export const quotationPage = (quotationId: number) => address(api.POST('/api/reports/quotation', { ...asView, body: { quotation_id: quotationId } }));
export const invoicePage = (invoiceId: number) => address(api.POST('/api/reports/invoice', { ...asView, body: { invoice_id: invoiceId } }));

export type LedgerLine = Schemas['LedgerLine'];
export type LedgerOrder = Schemas['LedgerEdit'];
export type LedgerNavOrder = Schemas['LedgerListOrder'];

export const ledgerList = (month: string, completed = false) =>
  ok(api.GET('/api/reports/purchase-ledger/list', { params: { query: { month, completed: completed || undefined } } }));
export const ledgerOrder = (o: OrderRef) => ok(api.GET('/api/reports/purchase-ledger/edit', orderQuery(o)));

// A line's four fields: null keeps what is stored, the empty text clears it.
export type LedgerSaveLine = Schemas['LedgerLineInput'];

export const saveLedger = (body: Schemas['LedgerSaveRequest']) => ok(api.POST('/api/reports/purchase-ledger/save', { body }));
