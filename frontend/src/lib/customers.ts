// Customer candidates for a typed text.
import type { CustomerItem } from '../api/masters';

// Customers by code prefix first, then by name, so a known code is one keystroke away.
export function filterCustomers(all: CustomerItem[], text: string): CustomerItem[] {
  const t = text.trim().normalize('NFKC').toLowerCase();
  if (!t) return all.slice(0, 20);
  const byCode = all.filter((c) => String(c.customer_code).startsWith(t));
  const byName = all.filter((c) => !byCode.includes(c) && c.customer_name.normalize('NFKC').toLowerCase().includes(t));
  return [...byCode, ...byName].slice(0, 20);
}
