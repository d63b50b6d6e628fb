// The quick search over orders, customers, products, quotations and invoices.
import { get, qs } from './client';

export interface SearchResults {
  orders: { id: number; order_number: string; branch_number: number; instruction_number: string; order_date: string; status: string; customer_name: string }[];
  customers: { id: number; customer_code: number; customer_name: string }[];
  products: { id: number; product_code: string; product_name: string; manufacturer_name: string }[];
  quotations: { id: number; quotation_number: string; quotation_date: string; subject: string; status: string; customer_name: string }[];
  invoices: { id: number; invoice_number: string; invoice_date: string; status: string; total_amount: number; customer_name: string }[];
}

export const globalSearch = (q: string) => get<SearchResults>('/api/search/global' + qs({ q, limit_per_type: 5 }));
