// Lists that many screens share, read once and refreshed after a master changes.
import { get, Status } from './api';

export interface CustomerItem {
  id: number;
  customer_code: number;
  customer_name: string;
}
export interface CodeName {
  id: number;
  code: number;
  name: string;
}
export interface SupplierItem {
  id: number;
  supplier_code: number;
  supplier_name: string;
}

const cache = new Map<string, Promise<any>>();

function cached<T>(path: string): Promise<T> {
  let p = cache.get(path);
  if (!p) {
    p = get<T>(path).catch((e) => {
      cache.delete(path);
      throw e;
    });
    cache.set(path, p);
  }
  return p;
}

export const statuses = () => cached<Status[]>('/api/statuses');
export const customers = () => cached<CustomerItem[]>('/api/customers');
export const suppliers = () => cached<SupplierItem[]>('/api/suppliers');
export const salesDestinations = () => cached<CodeName[]>('/api/sales-destinations');
export const deliveryDestinations = () => cached<CodeName[]>('/api/delivery-destinations');
export const manufacturersList = () => cached<CodeName[]>('/api/masters/manufacturers-list');
export const suppliersList = () => cached<CodeName[]>('/api/masters/suppliers-list');

export function invalidate() {
  cache.clear();
}
