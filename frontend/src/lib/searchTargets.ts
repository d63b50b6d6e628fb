// Where each kind of quick-search result opens, and how it is named in the list.
import type { SearchResults } from '../api/search';
import { invoiceHref, orderEditHref, orderLabel, quotationHref } from './format';

export interface Hit {
  kind: string;
  title: string;
  sub: string;
  href: string;
}

const enc = encodeURIComponent;

export const KIND_LABELS: Record<keyof SearchResults, string> = {
  orders: '受注',
  customers: '得意先',
  products: '商品',
  quotations: '見積',
  invoices: '請求書',
};

// The groups in the answer's order, each hit with the address of its record.
export function searchHits(r: SearchResults): { kind: keyof SearchResults; label: string; hits: Hit[] }[] {
  const groups: { kind: keyof SearchResults; hits: Hit[] }[] = [
    {
      kind: 'orders',
      hits: r.orders.map((o) => ({
        kind: 'orders',
        title: orderLabel(o.order_number, o.branch_number),
        sub: [o.customer_name, o.instruction_number && `指令No ${o.instruction_number}`, o.order_date, o.status].filter(Boolean).join('　'),
        href: orderEditHref(o.order_number, o.branch_number),
      })),
    },
    {
      kind: 'customers',
      hits: r.customers.map((c) => ({ kind: 'customers', title: c.customer_name, sub: `コード ${c.customer_code}`, href: `/masters/customers?code=${c.customer_code}` })),
    },
    {
      kind: 'products',
      hits: r.products.map((p) => ({ kind: 'products', title: `${p.product_code} ${p.product_name}`, sub: p.manufacturer_name, href: `/masters/products/${enc(p.product_code)}` })),
    },
    {
      kind: 'quotations',
      hits: r.quotations.map((q) => ({
        kind: 'quotations',
        title: q.quotation_number,
        sub: [q.subject, q.customer_name, q.quotation_date, q.status].filter(Boolean).join('　'),
        href: quotationHref(q.id),
      })),
    },
    {
      kind: 'invoices',
      hits: r.invoices.map((i) => ({
        kind: 'invoices',
        title: i.invoice_number,
        sub: [i.customer_name, i.invoice_date, i.status].filter(Boolean).join('　'),
        href: invoiceHref(i.id),
      })),
    },
  ];
  return groups.filter((g) => g.hits.length).map((g) => ({ ...g, label: KIND_LABELS[g.kind] }));
}
