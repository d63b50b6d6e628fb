// Stock: the list, bookings, settings, history and the valuations.
import assert from 'node:assert/strict';

export default {
  async setup({ api, ctx }) {
    await api('POST', '/api/masters/products', { product_code: 'INV-1', product_name: '在庫品', unit_price: 500, purchase_price: 300 });
    ctx.stockId = (await api('GET', '/api/masters/products/INV-1/detail')).id;
  },
  cases: [
    {
      route: 'POST /api/inventory/{product_id}/adjust', status: 200, path: (ctx) => `/api/inventory/${ctx.stockId}/adjust`,
      body: { quantity_change: 5, change_type: '入庫', note: '初回入荷' },
      check: (r) => assert.equal(r.new_quantity, 5),
    },
    {
      route: 'POST /api/inventory/{product_id}/adjust', name: 'another change type', status: 400,
      path: (ctx) => `/api/inventory/${ctx.stockId}/adjust`, body: { quantity_change: 1, change_type: '棚卸' },
    },
    { route: 'POST /api/inventory/{product_id}/adjust', name: 'no such product', status: 500, path: '/api/inventory/99999/adjust', body: { quantity_change: 1, change_type: '入庫' } },
    { route: 'POST /api/inventory/{product_id}/adjust', name: 'quantity missing', status: 422, path: (ctx) => `/api/inventory/${ctx.stockId}/adjust`, body: { change_type: '入庫' } },
    {
      route: 'POST /api/inventory/{product_id}/set', status: 200, path: (ctx) => `/api/inventory/${ctx.stockId}/set`, body: { new_quantity: 3 },
      check: (r) => assert.deepEqual([r.old_quantity, r.new_quantity], [5, 3]),
    },
    { route: 'POST /api/inventory/{product_id}/set', name: 'no such product', status: 500, path: '/api/inventory/99999/set', body: { new_quantity: 1 } },
    { route: 'POST /api/inventory/{product_id}/set', name: 'not a number', status: 422, path: (ctx) => `/api/inventory/${ctx.stockId}/set`, body: { new_quantity: 'x' } },
    { route: 'GET /api/inventory/{product_id}/quantity', status: 200, path: (ctx) => `/api/inventory/${ctx.stockId}/quantity` },
    { route: 'GET /api/inventory/{product_id}/quantity', name: 'id not a number', status: 422, path: '/api/inventory/x/quantity' },
    {
      route: 'GET /api/inventory/{product_id}/history', status: 200, path: (ctx) => `/api/inventory/${ctx.stockId}/history`,
      check: (rows) => assert.equal(rows.length, 2),
    },
    { route: 'GET /api/inventory/{product_id}/history', name: 'limit out of bounds', status: 422, path: (ctx) => `/api/inventory/${ctx.stockId}/history`, query: { limit: 501 } },
    {
      route: 'GET /api/inventory', status: 200, query: { keyword: 'INV' },
      check: (page) => assert.equal(page.items[0].quantity, 3),
    },
    { route: 'GET /api/inventory', name: 'no row yet', status: 200, query: { show_zero: true, limit: 1000 } },
    { route: 'GET /api/inventory', name: 'not a boolean', status: 422, query: { show_zero: 'maybe' } },
    {
      route: 'GET /api/inventory/valuation', status: 200,
      check: (r) => assert.ok(r.items.some((i) => i.product_code === 'INV-1' && i.stock_value === 900)),
    },
    { route: 'GET /api/inventory/valuation', name: 'at a date', status: 200, query: { target_date: '2000-01-01' } },
  ],
};
