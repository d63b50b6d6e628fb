import { describe, expect, it } from 'vitest';
import type { SearchResults } from '../api/search';
import { searchHits } from './searchTargets';

const empty: SearchResults = { orders: [], customers: [], products: [], quotations: [], invoices: [] };

describe('searchHits', () => {
  it('keeps the answer order, drops empty kinds and opens each record at its own address', () => {
    const groups = searchHits({
      ...empty,
      orders: [{ id: 7, order_number: 'A/1', branch_number: 2, instruction_number: '', order_date: '2026-01-05', status: '受注', customer_name: '' }],
      products: [{ id: 3, product_code: 'AB 100', product_name: 'ペン', manufacturer_name: '' }],
      customers: [{ id: 9, customer_code: 12, customer_name: '山田商店' }],
      quotations: [{ id: 4, quotation_number: 'Q-0004', quotation_date: '2026-01-06', subject: '', status: '作成済み', customer_name: '山田商店' }],
      invoices: [{ id: 5, invoice_number: 'INV-0005', invoice_date: '2026-01-31', status: '発行済み', total_amount: 1100, customer_name: '山田商店' }],
    });
    expect(groups.map((g) => g.label)).toEqual(['受注', '得意先', '商品', '見積', '請求書']);
    expect(groups[0].hits[0]).toMatchObject({ title: 'A/1-2', href: '/orders/A%2F1/2/edit', sub: '2026-01-05　受注' });
    expect(groups[1].hits[0].href).toBe('/masters/customers?code=12');
    expect(groups[2].hits[0].href).toBe('/masters/products/AB%20100');
    // The quotation's entry screen and the billing screen that edits an issued invoice.
    expect(groups[3].hits[0].href).toBe('/quotations/4');
    expect(groups[4].hits[0].href).toBe('/billing?invoice=5');
  });
  it('names an order of branch 0 by its number alone', () => {
    const [g] = searchHits({
      ...empty,
      orders: [{ id: 1, order_number: '1234', branch_number: 0, instruction_number: 'X', order_date: '', status: '', customer_name: '' }],
    });
    expect(g.hits[0].title).toBe('1234');
  });
});
