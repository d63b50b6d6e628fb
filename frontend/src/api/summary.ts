// Sales and purchase figures by month, customer, department, supplier and year; product history,
// orders by instruction number, and an order's expenses.
import { get, put, qs, seg, Success } from './client';

interface Totals {
  total_sales: number;
  total_purchase: number;
  total_profit: number;
}

export interface MonthlyItem {
  order_number: string;
  branch_number: number;
  display_number: string;
  instruction_number: string;
  customer_name: string;
  delivery_date: string;
  total_sales: number;
  total_purchase: number;
  profit: number;
}
export interface CustomerItem {
  customer_name: string;
  order_count: number;
  total_sales: number;
  total_purchase: number;
  profit: number;
  profit_rate: number;
}
export interface DepartmentItem {
  department: string;
  order_number: string;
  branch_number: number;
  display_number: string;
  instruction_number: string;
  total_sales: number;
  total_purchase: number;
  profit: number;
}
export interface SupplierItem {
  supplier_name: string;
  order_count: number;
  total_purchase: number;
  total_sales: number;
  profit: number;
}
export interface YearMonthItem {
  month: string;
  label: string;
  order_count: number;
  total_sales: number;
  total_purchase: number;
  profit: number;
}
export interface ProductHit {
  product_id: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  unit_price: number;
  purchase_price: number;
}
export interface ProductHistoryRow {
  order_date: string;
  order_number: string;
  customer_name: string;
  quantity: number;
  unit_price: number;
  purchase_price: number;
  sales_amount: number;
  purchase_amount: number;
  profit: number;
  supplier_name: string;
}
export interface InstructionHit {
  order_id: number;
  order_number: string;
  branch_number: number;
  instruction_number: string;
  order_date: string;
  status: string;
  customer_name: string;
  total_sales: number;
  total_purchase: number;
  profit: number;
}
export interface InstructionLine {
  product_code: string;
  product_name: string | null;
  manufacturer_name: string;
  supplier_name: string;
  quantity: number;
  unit_price: number;
  purchase_price: number;
  sales_amount: number;
  purchase_amount: number;
  profit: number;
}
export interface Expenses {
  delivery_fee: number;
  packing_fee: number;
  commission: number;
  other_fee: number;
  remarks: string;
}
export interface Adjustment {
  order_id: number;
  order_number: string;
  branch_number: number;
  total_sales: number;
  total_purchase: number;
  product_profit: number;
  expenses: Expenses;
  expense_total: number;
  net_profit: number;
}

type Summary<I, S> = { items: I[]; summary: S };

export const monthlySummary = (year: number, month: number) =>
  get<Summary<MonthlyItem, Totals & { count: number }>>('/api/summary/monthly' + qs({ year, month }));
export const customerMonthly = (year: number, month: number) =>
  get<Summary<CustomerItem, Totals & { customer_count: number; total_count: number }>>('/api/summary/customer-monthly' + qs({ year, month }));
export const customerDetail = (customerName: string, year: number, month: number) =>
  get<Summary<DepartmentItem, Totals & { count: number }>>('/api/summary/customer-detail' + qs({ customer_name: customerName, year, month }));
export const supplierMonthly = (year: number, month: number) =>
  get<Summary<SupplierItem, Totals & { supplier_count: number; total_count: number }>>('/api/summary/supplier-monthly' + qs({ year, month }));
export const yearlySummary = (year: number) =>
  get<Summary<YearMonthItem, Totals & { total_count: number }>>('/api/summary/yearly' + qs({ year }));
// An empty keyword is a real query (every product), so it is always sent.
export const productSearch = (keyword: string) =>
  get<ProductHit[]>(`/api/summary/product-search?keyword=${encodeURIComponent(keyword)}&limit=50`);
export const productHistory = (productId: number) => get<ProductHistoryRow[]>(`/api/summary/product-history/${productId}`);
export const instructionSearch = (instruction: string) =>
  get<InstructionHit[]>('/api/summary/instruction-search' + qs({ instruction_number: instruction }));
export const instructionDetail = (orderId: number) => get<InstructionLine[]>(`/api/summary/instruction-detail/${orderId}`);
export const adjustment = (orderNumber: string, branch: number) => get<Adjustment>(`/api/adjustment/${seg(orderNumber)}/${branch}`);
export const saveAdjustment = (orderNumber: string, branch: number, e: Expenses) =>
  put<Success>(`/api/adjustment/${seg(orderNumber)}/${branch}`, e);
