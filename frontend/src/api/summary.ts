// Sales and purchase figures by month, customer, department, supplier and year; product history,
// orders by instruction number, and an order's expenses.
import { api, ok, type Schemas } from './client';

export type MonthlyItem = Schemas['MonthlySummaryItem'];
export type CustomerItem = Schemas['CustomerMonthlyItem'];
export type DepartmentItem = Schemas['CustomerDetailItem'];
export type SupplierItem = Schemas['SupplierMonthlyItem'];
export type YearMonthItem = Schemas['YearlyMonth'];
export type ProductHit = Schemas['SummaryProduct'];
export type ProductHistoryRow = Schemas['ProductHistoryRow'];
export type InstructionHit = Schemas['InstructionOrder'];
export type InstructionLine = Schemas['InstructionLine'];
export type Expenses = Schemas['Expenses'];
export type Adjustment = Schemas['Adjustment'];

const month = (year: number, month: number) => ({ params: { query: { year, month } } });
const orderKey = (order_number: string, branch_number: number) => ({ path: { order_number, branch_number } });

export const monthlySummary = (year: number, m: number) => ok(api.GET('/api/summary/monthly', month(year, m)));
export const customerMonthly = (year: number, m: number) => ok(api.GET('/api/summary/customer-monthly', month(year, m)));
export const customerDetail = (customerName: string, year: number, m: number) =>
  ok(api.GET('/api/summary/customer-detail', { params: { query: { customer_name: customerName, year, month: m } } }));
export const supplierMonthly = (year: number, m: number) => ok(api.GET('/api/summary/supplier-monthly', month(year, m)));
export const yearlySummary = (year: number) => ok(api.GET('/api/summary/yearly', { params: { query: { year } } }));
// An empty keyword is a real query (every product), so it is always sent.
export const productSearch = (keyword: string) =>
  ok(api.GET('/api/summary/product-search', { params: { query: { keyword, limit: 50 } }, querySerializer: () => new URLSearchParams({ keyword, limit: '50' }).toString() }));
export const productHistory = (productId: number) =>
  ok(api.GET('/api/summary/product-history/{product_id}', { params: { path: { product_id: productId } } }));
export const instructionSearch = (instruction: string) =>
  ok(api.GET('/api/summary/instruction-search', { params: { query: { instruction_number: instruction } } }));
export const instructionDetail = (orderId: number) =>
  ok(api.GET('/api/summary/instruction-detail/{order_id}', { params: { path: { order_id: orderId } } }));
export const adjustment = (orderNumber: string, branch: number) =>
  ok(api.GET('/api/adjustment/{order_number}/{branch_number}', { params: orderKey(orderNumber, branch) }));
export const saveAdjustment = (orderNumber: string, branch: number, e: Schemas['ExpensesInput']) =>
  ok(api.PUT('/api/adjustment/{order_number}/{branch_number}', { params: orderKey(orderNumber, branch), body: e }));
