// Order entry: the list, the lines and branches of a number, the edit view,
// the save with its refusals, and the delete.
import assert from 'node:assert/strict';
import { CUSTOMER_CODE, ORDER, orderLine, seedOrders } from '../order_data.mjs';

const save = (patch) => ({ order_number: 'C3002', customer_code: String(CUSTOMER_CODE), order_date: '2027-01-05', details: [orderLine(1)], ...patch });

export default {
  setup: seedOrders,
  cases: [
    { route: 'GET /api/orders', status: 200, check: (a) => assert.ok(a.total >= 2) },
    { route: 'GET /api/orders', name: 'filtered, sorted, one per page', status: 200,
      query: { order_number: ORDER, sort_by: 'total_sales', sort_dir: 'asc', per_page: 1, page: 2 },
      check: (a) => assert.deepEqual([a.total, a.total_pages, a.items.length], [2, 2, 1]) },
    { route: 'GET /api/orders', name: 'per_page out of range', status: 422, query: { per_page: 201 } },
    { route: 'GET /api/orders/next-number', status: 200 },
    { route: 'GET /api/orders/{order_number}/details', path: `/api/orders/${ORDER}/details`, status: 200,
      check: (a) => assert.equal(a.length, 3) },
    { route: 'GET /api/orders/{order_number}/branches', path: `/api/orders/${ORDER}/branches`, status: 200,
      check: (a) => assert.deepEqual(a.map((b) => b.branch_number), [0, 1]) },
    { route: 'GET /api/orders/{order_number}/{branch_number}/edit', path: `/api/orders/${ORDER}/1/edit`, status: 200,
      check: (a, ctx) => { ctx.orderVersion = a.version; } },
    { route: 'GET /api/orders/{order_number}/{branch_number}/edit', name: 'no such order', path: '/api/orders/C30NONE/0/edit', status: 404 },
    { route: 'GET /api/orders/{order_number}/{branch_number}/edit', name: 'branch not a number', path: `/api/orders/${ORDER}/x/edit`, status: 422 },
    { route: 'POST /api/orders', name: 'created', body: save({ remarks: '契約' }), status: 200,
      check: (a, ctx) => { assert.equal(a.mode, 'created'); ctx.newOrderId = a.order_id; } },
    { route: 'POST /api/orders', name: 'updated, with the version it was opened with', status: 200,
      body: (ctx) => save({ order_number: ORDER, branch_number: 1, order_date: ctx.orders.open.date, order_delivery_date: ctx.orders.open.date, instruction_number: '更新', version: ctx.orderVersion }),
      check: (a) => assert.equal(a.mode, 'updated') },
    { route: 'POST /api/orders', name: 'a stale version', status: 409,
      body: (ctx) => save({ order_number: ORDER, branch_number: 1, version: ctx.orderVersion }) },
    { route: 'POST /api/orders', name: 'if_absent on a stored key', status: 409, body: save({ order_number: ORDER, if_absent: true }) },
    { route: 'POST /api/orders', name: 'unknown customer', status: 400, body: save({ customer_code: '99999' }) },
    { route: 'POST /api/orders', name: 'no lines', status: 400, body: save({ details: [] }) },
    { route: 'POST /api/orders', name: 'unknown product', status: 400, body: save({ details: [{ ...orderLine(1), product_code: 'C30NONE' }] }) },
    { route: 'POST /api/orders', name: 'fields of the wrong type', status: 422, body: { order_number: 1, details: 'x' } },
    { route: 'DELETE /api/orders/{order_id}', path: (ctx) => `/api/orders/${ctx.newOrderId}`, status: 200 },
    { route: 'DELETE /api/orders/{order_id}', name: 'no such order', path: '/api/orders/999999', status: 404 },
    { route: 'DELETE /api/orders/{order_id}', name: 'id not a number', path: '/api/orders/x', status: 422 },
    { route: 'DELETE /api/orders/{order_id}', name: 'billed, so kept', status: 409, path: (ctx) => `/api/orders/${ctx.orders.delivered.id}` },
  ],
};
