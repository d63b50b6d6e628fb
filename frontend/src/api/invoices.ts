// Monthly billing: invoices, the draft of a customer's month, status, and the unbilled orders.
import { api, ok, type paths, type Schemas } from './client';

export type InvoiceRow = Schemas['InvoiceListItem'];
export type InvoiceLine = Schemas['InvoiceLine'];
export type InvoiceHeader = Schemas['InvoiceHeader'];
// A save brings back the version the record was opened with: it is refused
// when another screen has saved the record since.
export type InvoiceInput = Schemas['InvoiceInput'];
// The document names the statuses a save takes; the screens offer them as the
// server's vocabulary gives them, which is where a status text comes from.
export type InvoiceStatusName = NonNullable<InvoiceInput['status']>;
export type InvoiceDraftLine = Schemas['InvoiceDraftLine'];
export type ShippedPending = Schemas['ShippedPendingOrder'];
export type AlreadyBilled = Schemas['AlreadyBilledOrder'];
export type InvoiceDraft = Schemas['InvoiceDraft'];
export type UnbilledOrder = Schemas['UnbilledOrder'];
// The record as an edit screen opens it, with the version its save brings back.
export type InvoiceDetail = Schemas['InvoiceDetail'];
export type InvoiceQuery = NonNullable<paths['/api/invoices']['get']['parameters']['query']>;

const byId = (id: number) => ({ params: { path: { invoice_id: id } } });

export const listInvoices = (query: InvoiceQuery) => ok(api.GET('/api/invoices', { params: { query } }));
export const invoiceDetail = (id: number) => ok(api.GET('/api/invoices/{invoice_id}', byId(id)));
export const invoiceDraft = (body: Schemas['InvoiceDraftRequest']) => ok(api.POST('/api/invoices/draft', { body }));
export const createInvoice = (body: InvoiceInput) => ok(api.POST('/api/invoices', { body }));
export const updateInvoice = (id: number, body: InvoiceInput) => ok(api.PUT('/api/invoices/{invoice_id}', { ...byId(id), body }));
export const setInvoiceStatus = (id: number, status: string) =>
  ok(api.PATCH('/api/invoices/{invoice_id}/status', { ...byId(id), body: { status: status as InvoiceStatusName } }));
export const deleteInvoice = (id: number) => ok(api.DELETE('/api/invoices/{invoice_id}', byId(id)));
export const unbilledOrders = () => ok(api.GET('/api/invoices/unbilled'));
