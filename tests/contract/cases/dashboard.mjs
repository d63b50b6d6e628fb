// The opening screen: none of its routes takes parameters or refuses.
import assert from 'node:assert/strict';
import { seedOrders } from '../order_data.mjs';

export default {
  setup: seedOrders,
  cases: [
    { route: 'GET /api/dashboard/stats', status: 200, check: (a) => assert.equal(a.monthly_orders, 2) },
    { route: 'GET /api/dashboard/inventory-alerts', status: 200 },
    { route: 'GET /api/dashboard/order-alerts', status: 200, check: (a) => assert.equal(a.unshipped_count, 1) },
    { route: 'GET /api/dashboard/monthly-trend', status: 200 },
    { route: 'GET /api/dashboard/status-summary', status: 200 },
    { route: 'GET /api/dashboard/recent-orders', status: 200, check: (a) => assert.equal(a.length, 2) },
  ],
};
