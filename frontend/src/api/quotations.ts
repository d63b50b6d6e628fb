// Quotations: list, detail, next number, save, delete, and the quotation as order entry's input.
import { del, get, post, put, qs } from './client';
import type { SaveOrderLine } from './orders';

export interface QuotationRow {
  id: number;
  quotation_number: string;
  quotation_date: string;
  valid_until: string | null;
  subject: string | null;
  customer_name: string | null;
  customer_id: number;
  subtotal: number;
  tax_amount: number;
  total_amount: number;
  status: string;
}

export interface Paged<T> {
  items: T[];
  total: number;
  page: number;
  per_page: number;
  total_pages: number;
}

export interface QuotationHeader {
  id: number;
  quotation_number: string;
  customer_id: number;
  customer_name: string | null;
  quotation_date: string;
  valid_until: string | null;
  subject: string | null;
  contact_person: string | null;
  tax_rate: number;
  subtotal: number;
  tax_amount: number;
  total_amount: number;
  status: string;
  remarks: string | null;
}

export interface QuotationLine {
  product_id: number | null;
  manufacturer_id: number | null;
  product_code: string | null;
  product_name: string;
  quantity: number;
  unit: string | null;
  unit_price: number;
  amount: number;
  remarks: string | null;
  manufacturer_name?: string | null;
}

export interface QuotationInput {
  quotation_number: string | null;
  customer_id: number;
  quotation_date: string;
  valid_until: string | null;
  subject: string;
  contact_person: string;
  tax_rate: number;
  status?: string; // absent: the status a new quotation gets
  remarks: string;
  details: QuotationLine[];
  // The version the record was opened with: a save that brings it back is
  // refused when another screen has saved the record since.
  version?: string;
}

export const listQuotations = (params: Record<string, string | number>) => get<Paged<QuotationRow>>('/api/quotations' + qs(params));
// The record as an edit screen opens it, with the version its save brings back.
export interface QuotationDetail {
  header: QuotationHeader;
  details: QuotationLine[];
  version: string;
  // The orders taken from the quotation.
  orders: { order_number: string; branch_number: number }[];
}

export const quotationDetail = (id: number) => get<QuotationDetail>(`/api/quotations/${id}`);
export const nextQuotationNumber = (date: string) => get<{ quotation_number: string }>('/api/quotations/number/next' + qs({ date }));
export const createQuotation = (body: QuotationInput) => post<{ id: number; quotation_number: string }>('/api/quotations', body);
export const updateQuotation = (id: number, body: QuotationInput) => put<{ id: number }>(`/api/quotations/${id}`, body);
export const deleteQuotation = (id: number) => del<{ status: string }>(`/api/quotations/${id}`);

export interface QuotationTransfer {
  customer_code: number | string;
  subject: string;
  quotation_number: string;
  details: SaveOrderLine[];
}
export const quotationTransfer = (id: number) => get<QuotationTransfer>(`/api/quotations/${id}/transfer`);
