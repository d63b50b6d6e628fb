// Accounts receivable: payments and their allocation, balances and aging, a customer's ledger,
// the dashboard's payments due, and billing every customer of a closing day at once.
import { del, get, post, postForView, put, qs } from './client';
import type { Paged } from './quotations';

export interface Allocation {
  invoice_id: number;
  amount: number;
}

export interface PaymentInput {
  customer_id: number;
  payment_date: string;
  amount: number;
  bank_fee: number;
  method: string;
  memo: string;
  // Absent: the payment goes to the customer's open invoices, oldest first.
  allocations?: Allocation[];
  version?: string;
}

export interface PaymentRow {
  id: number;
  customer_id: number;
  customer_code: number | null;
  customer_name: string | null;
  payment_date: string;
  amount: number;
  bank_fee: number;
  method: string;
  memo: string | null;
  allocated_amount: number;
  unallocated_amount: number;
}

export interface AllocationRow {
  id: number;
  invoice_id: number;
  invoice_number: string;
  invoice_date: string;
  total_amount: number;
  amount: number;
}

export interface PaymentDetail {
  payment: PaymentRow;
  allocations: AllocationRow[];
  version: string;
}

export interface OpenInvoice {
  invoice_id: number;
  invoice_number: string;
  invoice_date: string;
  due_date: string;
  total_amount: number;
  paid_amount: number;
  open_amount: number;
  days_past_due: number;
  payment_state: string;
}

export interface Aging {
  not_due: number;
  days_1_30: number;
  days_31_60: number;
  days_61_90: number;
  over_90: number;
}

export interface CustomerBalance {
  customer_id: number;
  customer_code: number;
  customer_name: string;
  invoiced: number;
  received: number;
  balance: number;
  open_amount: number;
  unapplied: number;
  aging: Aging;
  open_invoices: OpenInvoice[];
}

export interface Receivables {
  as_of: string;
  customers: CustomerBalance[];
  totals: { balance: number; open_amount: number; aging: Aging };
}

export interface LedgerEntry {
  kind: string;
  id: number;
  entry_date: string;
  number: string | null;
  invoice_amount: number;
  payment_amount: number;
  bank_fee: number;
  method: string | null;
  memo: string | null;
  balance: number;
}

export interface CustomerLedger {
  customer: { id: number; customer_code: number; customer_name: string };
  date_from: string | null;
  date_to: string;
  opening_balance: number;
  entries: LedgerEntry[];
  invoiced: number;
  received: number;
  closing_balance: number;
}

export interface DueCustomer {
  customer_id: number;
  customer_code: number;
  customer_name: string;
  amount: number;
  invoice_count: number;
  earliest_due_date: string;
}

export interface BatchItem {
  customer_id: number;
  customer_code: number;
  customer_name: string;
  line_count: number;
  subtotal: number;
  tax_amount: number;
  total_amount: number;
}

export interface BatchPreview {
  period_month: string;
  closing_day: number;
  billing_period_start: string;
  billing_period_end: string;
  items: BatchItem[];
}

export interface BatchResult {
  saved: { customer_id: number; customer_name: string; invoice_id: number; invoice_number: string; total_amount: number }[];
  refused: { customer_id: number; customer_name: string; reason: string }[];
  skipped: { customer_id: number; customer_name: string; reason: string }[];
}

// The day kept for a month's end, wherever a closing or payment day is kept.
export const MONTH_END_DAY = 31;

export const listPayments = (params: Record<string, string | number>) => get<Paged<PaymentRow>>('/api/payments' + qs(params));
export const paymentDetail = (id: number) => get<PaymentDetail>(`/api/payments/${id}`);
export const createPayment = (body: PaymentInput) => post<{ id: number }>('/api/payments', body);
export const updatePayment = (id: number, body: PaymentInput) => put<{ id: number }>(`/api/payments/${id}`, body);
export const deletePayment = (id: number) => del<{ status: string }>(`/api/payments/${id}`);
export const receivables = (asOf: string, customerId?: number) =>
  get<Receivables>('/api/receivables' + qs({ as_of: asOf, customer_id: customerId }));
export const customerLedger = (customerId: number, from: string, to: string) =>
  get<CustomerLedger>(`/api/customers/${customerId}/ledger` + qs({ date_from: from, date_to: to }));
export const customerLedgerPage = (customerId: number, from: string, to: string) =>
  postForView('/api/reports/customer-ledger', { customer_id: customerId, date_from: from || null, date_to: to || null });
export const paymentsDue = () => get<{ date: string; due_this_month: DueCustomer[]; overdue: DueCustomer[] }>('/api/dashboard/payments-due');
export const batchPreview = (periodMonth: string, closingDay: number) =>
  post<BatchPreview>('/api/invoices/batch/preview', { period_month: periodMonth, closing_day: closingDay });
export const batchBill = (periodMonth: string, closingDay: number, customerIds: number[]) =>
  post<BatchResult>('/api/invoices/batch', { period_month: periodMonth, closing_day: closingDay, customer_ids: customerIds });
export const invoicesPage = (invoiceIds: number[]) => postForView('/api/reports/invoices', { invoice_ids: invoiceIds });
