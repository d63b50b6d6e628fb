// The quick search across the five kinds of record.
import assert from 'node:assert/strict';

export default {
  async setup({ api }) {
    await api('POST', '/api/masters/customers', { code: 401, name: '検索商事' });
    await api('POST', '/api/masters/products', { product_code: 'SRCH-1', product_name: '検索品', unit_price: 100 });
    const line = { product_code: 'SRCH-1', product_name: '検索品', manufacturer_name: '', supplier_name: '', quantity: 1, order_quantity: 1, unit_price: 100, purchase_price: 0, sales_amount: 100, purchase_amount: 0 };
    await api('POST', '/api/orders', { order_number: 'SRCH-601', customer_code: '401', order_date: '2027-03-01', details: [line] });
  },
  cases: [
    {
      route: 'GET /api/search/global', status: 200, query: { q: '検索' },
      check: (r) => {
        assert.equal(r.customers[0].customer_name, '検索商事');
        assert.equal(r.orders[0].order_number, 'SRCH-601');
        assert.equal(r.products[0].product_code, 'SRCH-1');
      },
    },
    { route: 'GET /api/search/global', name: 'only spaces', status: 200, query: { q: '　' } },
    { route: 'GET /api/search/global', name: 'empty', status: 422, query: { q: '' } },
    { route: 'GET /api/search/global', name: 'limit out of bounds', status: 422, query: { q: 'x', limit_per_type: 21 } },
  ],
};
