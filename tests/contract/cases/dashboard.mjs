// The opening screen: none of its routes takes parameters or refuses. Other
// files' orders count too, so the checks ask only for this file's own.
import assert from 'node:assert/strict';
import { ORDER, seedOrders } from '../order_data.mjs';

export default {
  setup: seedOrders,
  cases: [
    { route: 'GET /api/dashboard/stats', status: 200, check: (a) => assert.ok(a.monthly_orders >= 2 && a.confirmed_sales >= 600) },
    { route: 'GET /api/dashboard/inventory-alerts', status: 200 },
    { route: 'GET /api/dashboard/order-alerts', status: 200, check: (a) => assert.ok(a.unshipped_count >= 1) },
    { route: 'GET /api/dashboard/monthly-trend', status: 200 },
    { route: 'GET /api/dashboard/status-summary', status: 200 },
    { route: 'GET /api/dashboard/recent-orders', status: 200, check: (a) => assert.ok(a.some((o) => o.order_number === ORDER)) },
  ],
};
