// Lists that many screens share, read once and refreshed after a master changes.
import {
  customerList,
  deliveryDestinationList,
  manufacturerChoices,
  salesDestinationList,
  supplierChoices,
  supplierList,
} from './api/masters';
import { statusList } from './api/orders';
import { vocabularyRead } from './api/vocabulary';

export type { CodeName, CustomerItem, SupplierItem } from './api/masters';

const cache = new Map<string, Promise<unknown>>();

function cached<T>(name: string, read: () => Promise<T>): Promise<T> {
  let p = cache.get(name) as Promise<T> | undefined;
  if (!p) {
    p = read().catch((e: unknown) => {
      cache.delete(name);
      throw e;
    });
    cache.set(name, p);
  }
  return p;
}

export const statuses = () => cached('statuses', statusList);
export const vocabulary = () => cached('vocabulary', vocabularyRead);
export const customers = () => cached('customers', customerList);
export const suppliers = () => cached('suppliers', supplierList);
export const salesDestinations = () => cached('sales-destinations', salesDestinationList);
export const deliveryDestinations = () => cached('delivery-destinations', deliveryDestinationList);
export const manufacturersList = () => cached('manufacturers-list', manufacturerChoices);
export const suppliersList = () => cached('suppliers-list', supplierChoices);

export function invalidate() {
  cache.clear();
}
