// Quotations: list, number, detail with its version, create and update with
// their refusals, the transfer to order entry, delete.
import assert from 'node:assert/strict';
import { pricedLine, seedOrders } from '../order_data.mjs';

const input = (ctx, patch) => ({
  customer_id: ctx.orders.customerId, quotation_date: '2027-02-01', valid_until: null, subject: '件名', contact_person: '',
  tax_rate: 10, remarks: '', details: [{ ...pricedLine('品', 3, 333.5), product_id: ctx.orders.productId, manufacturer_id: null }], ...patch,
});
const byId = (key) => (ctx) => `/api/quotations/${ctx[key]}`;

export default {
  async setup(t) {
    const { quotation } = await seedOrders(t);
    t.ctx.quotationId = quotation.id;
    t.ctx.quotationNumber = quotation.quotation_number;
  },
  cases: [
    { route: 'GET /api/quotations', status: 200, check: (a) => assert.ok(a.total >= 1) },
    { route: 'GET /api/quotations', name: 'filtered', query: { subject: '契約', status: '作成済み', per_page: 5 }, status: 200 },
    { route: 'GET /api/quotations', name: 'page 0', query: { page: 0 }, status: 422 },
    { route: 'GET /api/quotations/number/next', query: { date: '2027-02-01' }, status: 200,
      check: (a) => assert.equal(a.quotation_number, '20270201-001') },
    { route: 'GET /api/quotations/{quotation_id}', path: byId('quotationId'), status: 200,
      check: (a, ctx) => { ctx.quotationVersion = a.version; } },
    { route: 'GET /api/quotations/{quotation_id}', name: 'no such quotation', path: '/api/quotations/999999', status: 404 },
    { route: 'GET /api/quotations/{quotation_id}', name: 'id not a number', path: '/api/quotations/x', status: 422 },
    { route: 'GET /api/quotations/{quotation_id}/transfer', path: (ctx) => `/api/quotations/${ctx.quotationId}/transfer`, status: 200,
      check: (a) => assert.equal(a.details[0].order_quantity, 1.5) },
    { route: 'GET /api/quotations/{quotation_id}/transfer', path: '/api/quotations/999999/transfer', name: 'no such quotation', status: 404 },
    { route: 'GET /api/quotations/{quotation_id}/transfer', path: '/api/quotations/x/transfer', name: 'id not a number', status: 422 },
    { route: 'POST /api/quotations', body: (ctx) => input(ctx, {}), status: 200,
      check: (a, ctx) => { ctx.newQuotationId = a.id; ctx.newQuotationNumber = a.quotation_number; } },
    { route: 'POST /api/quotations', name: 'a number that is taken', body: (ctx) => input(ctx, { quotation_number: ctx.quotationNumber }), status: 400 },
    { route: 'POST /api/quotations', name: 'no customer, a name-less line', body: { quotation_date: '2027-02-01', details: [{}] }, status: 422 },
    { route: 'PUT /api/quotations/{quotation_id}', path: byId('quotationId'), status: 200,
      body: (ctx) => input(ctx, { subject: '更新', status: '提出済み', version: ctx.quotationVersion }) },
    { route: 'PUT /api/quotations/{quotation_id}', name: 'a stale version', path: byId('quotationId'), status: 409,
      body: (ctx) => input(ctx, { version: ctx.quotationVersion }) },
    { route: 'PUT /api/quotations/{quotation_id}', name: 'no such quotation', path: '/api/quotations/999999', status: 404,
      body: (ctx) => input(ctx, {}) },
    { route: 'DELETE /api/quotations/{quotation_id}', path: byId('newQuotationId'), status: 200 },
    { route: 'DELETE /api/quotations/{quotation_id}', name: 'no such quotation', path: byId('newQuotationId'), status: 404 },
    { route: 'DELETE /api/quotations/{quotation_id}', name: 'id not a number', path: '/api/quotations/x', status: 422 },
  ],
};
