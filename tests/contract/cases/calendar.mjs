// The arrival calendar and the holidays.
import assert from 'node:assert/strict';

export default {
  async setup({ api }) {
    await api('POST', '/api/masters/customers', { code: 301, name: '入荷商事' });
    await api('POST', '/api/masters/products', { product_code: 'CAL-1', product_name: '入荷品', unit_price: 100 });
    const line = { product_code: 'CAL-1', product_name: '入荷品', manufacturer_name: '', supplier_name: '', quantity: 2, order_quantity: 2, unit_price: 100, purchase_price: 0, sales_amount: 200, purchase_amount: 0 };
    await api('POST', '/api/orders', { order_number: 'CAL-501', customer_code: '301', order_date: '2027-03-01', purchase_delivery_date: '2027-03-15', details: [line] });
    await api('POST', '/api/orders', { order_number: 'CAL-502', customer_code: '301', order_date: '2027-03-01', purchase_delivery_date: '2027-03-15', details: [line] });
  },
  cases: [
    {
      route: 'GET /api/calendar/arrival-counts', status: 200, query: { year: 2027, month: 3 },
      check: (r) => assert.deepEqual(r.counts, { '2027-03-15': 2 }),
    },
    { route: 'GET /api/calendar/arrival-counts', name: 'month missing', status: 422, query: { year: 2027 } },
    {
      route: 'GET /api/calendar/arrivals', status: 200, query: { date: '2027-03-15' },
      check: (rows) => assert.equal(rows.length, 2),
    },
    { route: 'GET /api/calendar/arrivals', name: 'date missing', status: 422 },
    {
      route: 'GET /api/calendar/holidays', status: 200, query: { year: 2027, month: 1 },
      check: (r) => assert.equal(r.holidays['2027-01-01'], '元日'),
    },
    { route: 'GET /api/calendar/holidays', name: 'year not a number', status: 422, query: { year: 'x', month: 1 } },
  ],
};
