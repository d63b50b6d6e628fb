// The analysis screens: the month by order, customer and supplier, a
// customer's month, the year, product history, instruction numbers, and an
// order's expenses.
import assert from 'node:assert/strict';
import { CUSTOMER_NAME, INSTRUCTION, ORDER, PRODUCT_CODE, seedOrders } from '../order_data.mjs';

const now = new Date();
const month = { year: now.getFullYear(), month: now.getMonth() + 1 };
const adjustment = `/api/adjustment/${ORDER}/0`;

export default {
  setup: seedOrders,
  cases: [
    { route: 'GET /api/summary/monthly', query: month, status: 200, check: (a) => assert.equal(a.summary.count, 1) },
    { route: 'GET /api/summary/monthly', name: 'no month', query: { year: month.year }, status: 422 },
    { route: 'GET /api/summary/customer-monthly', query: month, status: 200 },
    { route: 'GET /api/summary/customer-monthly', name: 'a year that is no number', query: { year: 'x', month: 1 }, status: 422 },
    { route: 'GET /api/summary/customer-detail', query: { customer_name: CUSTOMER_NAME, ...month }, status: 200,
      check: (a) => assert.equal(a.items.length, 1) },
    { route: 'GET /api/summary/customer-detail', name: 'no customer', query: month, status: 422 },
    { route: 'GET /api/summary/supplier-monthly', query: month, status: 200 },
    { route: 'GET /api/summary/supplier-monthly', name: 'no year', query: { month: 1 }, status: 422 },
    { route: 'GET /api/summary/yearly', query: { year: month.year }, status: 200, check: (a) => assert.equal(a.items.length, 12) },
    { route: 'GET /api/summary/yearly', name: 'a year of five digits', query: { year: 10000 }, status: 422 },
    { route: 'GET /api/summary/product-search', query: { keyword: PRODUCT_CODE }, status: 200 },
    { route: 'GET /api/summary/product-search', name: 'limit beyond 100', query: { keyword: '', limit: 101 }, status: 422 },
    { route: 'GET /api/summary/product-history/{product_id}', path: (ctx) => `/api/summary/product-history/${ctx.orders.productId}`, status: 200,
      check: (a) => assert.ok(a.length >= 3) },
    { route: 'GET /api/summary/product-history/{product_id}', name: 'id not a number', path: '/api/summary/product-history/x', status: 422 },
    { route: 'GET /api/summary/instruction-search', query: { instruction_number: INSTRUCTION }, status: 200 },
    { route: 'GET /api/summary/instruction-search', name: 'empty', query: { instruction_number: '' }, status: 422 },
    { route: 'GET /api/summary/instruction-detail/{order_id}', path: (ctx) => `/api/summary/instruction-detail/${ctx.orders.delivered.id}`, status: 200 },
    { route: 'GET /api/summary/instruction-detail/{order_id}', name: 'id not a number', path: '/api/summary/instruction-detail/x', status: 422 },
    { route: 'PUT /api/adjustment/{order_number}/{branch_number}', path: adjustment, body: { delivery_fee: 500, remarks: '送料' }, status: 200 },
    { route: 'PUT /api/adjustment/{order_number}/{branch_number}', name: 'no such order', path: '/api/adjustment/C30NONE/0', body: {}, status: 404 },
    { route: 'PUT /api/adjustment/{order_number}/{branch_number}', name: 'a fee that is no number', path: adjustment, body: { other_fee: '多め' }, status: 422 },
    { route: 'GET /api/adjustment/{order_number}/{branch_number}', path: adjustment, status: 200,
      check: (a) => assert.equal(a.expense_total, 500) },
    { route: 'GET /api/adjustment/{order_number}/{branch_number}', name: 'no such order', path: '/api/adjustment/C30NONE/0', status: 404 },
    { route: 'GET /api/adjustment/{order_number}/{branch_number}', name: 'a branch that is no number', path: `/api/adjustment/${ORDER}/x`, status: 422 },
  ],
};
