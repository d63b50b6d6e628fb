// Monthly billing: invoices, the draft of a customer's month, status, and the unbilled orders.
import { del, get, patch, post, put, qs } from './client';
import type { Paged } from './quotations';

export interface InvoiceRow {
  id: number;
  invoice_number: string;
  invoice_date: string;
  billing_period_start: string | null;
  billing_period_end: string | null;
  payment_due_date: string | null;
  customer_name: string | null;
  customer_id: number;
  subtotal: number;
  tax_amount: number;
  total_amount: number;
  status: string;
  // What its payments make of it (null for a cancelled invoice), beside the status the user keeps.
  paid_amount: number;
  payment_state: string | null;
}

export interface InvoiceLine {
  order_id: number | null;
  order_detail_id: number | null;
  order_number: string | null;
  order_date: string | null;
  delivery_date: string | null;
  instruction_number: string | null;
  product_code: string | null;
  product_name: string;
  quantity: number;
  unit: string | null;
  unit_price: number;
  amount: number;
  remarks: string | null;
}

export interface InvoiceHeader {
  id: number;
  invoice_number: string;
  customer_id: number;
  customer_name: string | null;
  invoice_date: string;
  contact_person: string | null;
  billing_period_start: string | null;
  billing_period_end: string | null;
  payment_due_date: string | null;
  subtotal: number;
  tax_rate: number;
  tax_amount: number;
  total_amount: number;
  status: string;
  remarks: string | null;
  paid_amount: number;
  payment_state: string | null;
  // The carried-forward form's figures, kept from the save; null on the plain form.
  invoice_form: string | null;
  previous_billed_amount: number | null;
  period_received_amount: number | null;
  carried_over_amount: number | null;
  current_billed_amount: number | null;
}

export interface InvoiceInput {
  invoice_number: string | null;
  customer_id: number;
  invoice_date: string;
  contact_person: string;
  billing_period_start: string | null;
  billing_period_end: string | null;
  payment_due_date: string | null;
  tax_rate: number;
  status?: string; // absent: the status a new invoice gets
  remarks: string;
  details: InvoiceLine[];
  // The version the record was opened with: a save that brings it back is
  // refused when another screen has saved the record since.
  version?: string;
}

export interface ShippedPending {
  order_id: number;
  order_number: string;
  branch_number: number;
  order_date: string | null;
  shipping_date: string | null;
  instruction_number: string | null;
}

export interface AlreadyBilled {
  order_id: number;
  order_number: string;
  branch_number: number;
  delivery_date: string;
  instruction_number: string;
  billed_invoice_number: string;
}

export interface InvoiceDraft {
  customer_id: number;
  invoice_date: string;
  billing_period_start: string;
  billing_period_end: string;
  payment_due_date: string | null;
  details: InvoiceLine[];
  shipped_pending: ShippedPending[];
  already_billed: AlreadyBilled[];
}

export interface UnbilledOrder {
  order_id: number;
  order_number: string;
  branch_number: number;
  customer_name: string | null;
  delivery_date: string | null;
  instruction_number: string | null;
  total_amount: number;
}

export const listInvoices = (params: Record<string, string | number>) => get<Paged<InvoiceRow>>('/api/invoices' + qs(params));
// The record as an edit screen opens it, with the version its save brings back.
export interface InvoiceDetail {
  header: InvoiceHeader;
  details: InvoiceLine[];
  version: string;
}

export const invoiceDetail = (id: number) => get<InvoiceDetail>(`/api/invoices/${id}`);
export const invoiceDraft = (body: { customer_id: number; period_month: string; closing_day: number | null; editing_invoice_id: number | null }) =>
  post<InvoiceDraft>('/api/invoices/draft', body);
export const createInvoice = (body: InvoiceInput) => post<{ id: number; invoice_number: string }>('/api/invoices', body);
export const updateInvoice = (id: number, body: InvoiceInput) => put<{ id: number }>(`/api/invoices/${id}`, body);
export const setInvoiceStatus = (id: number, status: string) => patch<{ status: string }>(`/api/invoices/${id}/status`, { status });
export const deleteInvoice = (id: number) => del<{ status: string }>(`/api/invoices/${id}`);
export const unbilledOrders = () => get<{ items: UnbilledOrder[]; count: number }>('/api/invoices/unbilled');
