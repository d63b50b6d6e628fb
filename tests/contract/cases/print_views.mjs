// A kept document page, opened as a tab opens it: by its address and the
// session cookie of the browser that printed it.
import assert from 'node:assert/strict';

export default {
  async setup({ api, ctx }) {
    await api('POST', '/api/masters/customers', { code: 501, name: '印刷商事' });
    await api('POST', '/api/masters/products', { product_code: 'PRN-1', product_name: '印刷品', unit_price: 100 });
    const line = { product_code: 'PRN-1', product_name: '印刷品', manufacturer_name: '', supplier_name: '', quantity: 1, order_quantity: 1, unit_price: 100, purchase_price: 0, sales_amount: 100, purchase_amount: 0 };
    await api('POST', '/api/orders', { order_number: 'PRN-701', customer_code: '501', order_date: '2027-03-01', details: [line] });
    ctx.viewUrl = (await api('POST', '/api/reports/purchase-order?view=true', { orders: [{ order_number: 'PRN-701', branch_number: 0 }] })).url;
  },
  cases: [
    {
      route: 'GET /api/print-views/{ticket}', as: 'none', status: 200, path: (ctx) => ctx.viewUrl,
      headers: (ctx) => ({ Cookie: `quorvel.token=${ctx.tokens.admin}` }),
      check: (page) => assert.match(page, /<html/i),
    },
    { route: 'GET /api/print-views/{ticket}', name: 'without the cookie', as: 'none', status: 404, path: (ctx) => ctx.viewUrl },
    { route: 'GET /api/print-views/{ticket}', name: 'unknown ticket', as: 'none', status: 404, path: '/api/print-views/0123456789abcdef0123456789abcdef' },
  ],
};
