// The masters with an integer code (customers, suppliers, manufacturers, delivery and
// sales destinations), and the short lists other screens choose from.
import { del, get, post, put, qs, Success } from './client';

// One row of a master's list. Customers and suppliers also carry their contact details.
export interface MasterRecord {
  code: number;
  name: string;
  postal_code?: string;
  address?: string;
  phone?: string;
  // Customers' billing terms: days 1–28, or 31 for the month's end; null where unset.
  closing_day?: number | null;
  payment_month_offset?: number | null;
  payment_day?: number | null;
  invoice_form?: string | null;
}

export type MasterInput = MasterRecord;

// `kind` is the master's segment in the address: "customers", "delivery-destinations", …
const masterBase = (kind: string) => `/api/masters/${kind}`;

export const listMaster = (kind: string, keyword: string) => get<MasterRecord[]>(masterBase(kind) + qs({ keyword }));
export const createMaster = (kind: string, body: MasterInput) => post<Success>(masterBase(kind), body);
export const updateMaster = (kind: string, code: number, body: MasterInput) => put<Success>(`${masterBase(kind)}/${code}`, body);
export const deleteMaster = (kind: string, code: number) => del<Success>(`${masterBase(kind)}/${code}`);

export interface CodeName {
  id: number;
  code: number;
  name: string;
}
export interface CustomerItem {
  id: number;
  customer_code: number;
  customer_name: string;
}
export interface SupplierItem {
  id: number;
  supplier_code: number;
  supplier_name: string;
}

export const customerList = () => get<CustomerItem[]>('/api/customers');
export const supplierList = () => get<SupplierItem[]>('/api/suppliers');
export const salesDestinationList = () => get<CodeName[]>('/api/sales-destinations');
export const deliveryDestinationList = () => get<CodeName[]>('/api/delivery-destinations');
// The product form's drop-downs, by code.
export const manufacturerChoices = () => get<CodeName[]>('/api/masters/manufacturers-list');
export const supplierChoices = () => get<CodeName[]>('/api/masters/suppliers-list');
