// Accounts receivable: payments and their allocation, balances and aging, a customer's ledger,
// the dashboard's payments due, and billing every customer of a closing day at once.
import { api, ok, type paths, type Schemas } from './client';
import { address, asView } from './reports';

export type Allocation = Schemas['AllocationInput'];
// Without allocations the payment goes to the customer's open invoices,
// oldest first; an update brings back the version it was opened with.
export type PaymentInput = Schemas['PaymentInput'];
export type PaymentMethod = Schemas['PaymentMethod'];
export type PaymentRow = Schemas['PaymentListItem'];
export type AllocationRow = Schemas['PaymentAllocation'];
export type PaymentDetail = Schemas['PaymentDetail'];
export type PaymentQuery = NonNullable<paths['/api/payments']['get']['parameters']['query']>;
export type OpenInvoice = Schemas['OpenInvoice'];
export type Aging = Schemas['ReceivableAging'];
export type CustomerBalance = Schemas['CustomerBalance'];
export type Receivables = Schemas['Receivables'];
export type LedgerEntry = Schemas['LedgerEntry'];
export type CustomerLedger = Schemas['CustomerLedger'];
export type DueCustomer = Schemas['DueCustomer'];
export type BatchItem = Schemas['BatchPreviewItem'];
export type BatchPreview = Schemas['BatchPreview'];
export type BatchResult = Schemas['BatchResult'];

// The day kept for a month's end, wherever a closing or payment day is kept.
export const MONTH_END_DAY = 31;

const byId = (id: number) => ({ params: { path: { payment_id: id } } });

export const listPayments = (query: PaymentQuery) => ok(api.GET('/api/payments', { params: { query } }));
export const paymentDetail = (id: number) => ok(api.GET('/api/payments/{payment_id}', byId(id)));
export const createPayment = (body: PaymentInput) => ok(api.POST('/api/payments', { body }));
export const updatePayment = (id: number, body: PaymentInput) => ok(api.PUT('/api/payments/{payment_id}', { ...byId(id), body }));
export const deletePayment = (id: number) => ok(api.DELETE('/api/payments/{payment_id}', byId(id)));
export const receivables = (asOf: string, customerId?: number) =>
  ok(api.GET('/api/receivables', { params: { query: { as_of: asOf, customer_id: customerId } } }));
export const customerLedger = (customerId: number, from: string, to: string) =>
  ok(api.GET('/api/customers/{customer_id}/ledger', { params: { path: { customer_id: customerId }, query: { date_from: from, date_to: to } } }));
export const customerLedgerPage = (customerId: number, from: string, to: string) =>
  address(api.POST('/api/reports/customer-ledger', { ...asView, body: { customer_id: customerId, date_from: from || null, date_to: to || null } }));
export const paymentsDue = () => ok(api.GET('/api/dashboard/payments-due'));
export const batchPreview = (periodMonth: string, closingDay: number) =>
  ok(api.POST('/api/invoices/batch/preview', { body: { period_month: periodMonth, closing_day: closingDay } }));
export const batchBill = (periodMonth: string, closingDay: number, customerIds: number[]) =>
  ok(api.POST('/api/invoices/batch', { body: { period_month: periodMonth, closing_day: closingDay, customer_ids: customerIds } }));
export const invoicesPage = (invoiceIds: number[]) => address(api.POST('/api/reports/invoices', { ...asView, body: { invoice_ids: invoiceIds } }));
