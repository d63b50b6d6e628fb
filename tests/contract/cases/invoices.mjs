// Monthly billing: the list, the unbilled orders, number, detail, the draft,
// create and update with their refusals, the status, delete.
import assert from 'node:assert/strict';
import { pricedLine, seedOrders, THIS_MONTH, TODAY } from '../order_data.mjs';

const input = (ctx, patch) => ({
  customer_id: ctx.orders.customerId, invoice_date: TODAY, contact_person: '', billing_period_start: null, billing_period_end: null,
  payment_due_date: null, tax_rate: 10, remarks: '', details: [pricedLine('品', 2, 250)], ...patch,
});
const byId = (key) => (ctx) => `/api/invoices/${ctx[key]}`;

export default {
  async setup(t) {
    const { invoice } = await seedOrders(t);
    t.ctx.invoiceId = invoice.id;
    t.ctx.invoiceNumber = invoice.invoice_number;
  },
  cases: [
    { route: 'GET /api/invoices', status: 200, check: (a) => assert.ok(a.total >= 1) },
    { route: 'GET /api/invoices', name: 'filtered', query: { period_month: THIS_MONTH, status: '未発行' }, status: 200 },
    { route: 'GET /api/invoices', name: 'per_page 0', query: { per_page: 0 }, status: 422 },
    { route: 'GET /api/invoices/unbilled', status: 200 },
    { route: 'GET /api/invoices/number/next', query: { date: '2027-02-01' }, status: 200 },
    { route: 'GET /api/invoices/{invoice_id}', path: byId('invoiceId'), status: 200,
      check: (a, ctx) => { ctx.invoiceVersion = a.version; ctx.invoiceLines = a.details; assert.ok(a.details.some((d) => d.order_detail_id)); } },
    { route: 'GET /api/invoices/{invoice_id}', name: 'no such invoice', path: '/api/invoices/999999', status: 404 },
    { route: 'GET /api/invoices/{invoice_id}', name: 'id not a number', path: '/api/invoices/x', status: 422 },
    { route: 'POST /api/invoices/draft', status: 200, body: (ctx) => ({ customer_id: ctx.orders.customerId, period_month: THIS_MONTH, closing_day: null, editing_invoice_id: null }),
      check: (a) => assert.equal(a.already_billed.length, 1) },
    { route: 'POST /api/invoices/draft', name: 'while editing the invoice, closing on the 20th', status: 200,
      body: (ctx) => ({ customer_id: ctx.orders.customerId, period_month: THIS_MONTH, closing_day: 20, editing_invoice_id: ctx.invoiceId }) },
    { route: 'POST /api/invoices/draft', name: 'no month', status: 422, body: (ctx) => ({ customer_id: ctx.orders.customerId }) },
    { route: 'POST /api/invoices/draft', name: 'a month that does not exist', status: 500, body: (ctx) => ({ customer_id: ctx.orders.customerId, period_month: '2027-13' }) },
    { route: 'POST /api/invoices', body: (ctx) => input(ctx, {}), status: 200, check: (a, ctx) => { ctx.newInvoiceId = a.id; } },
    { route: 'POST /api/invoices', name: 'a number that is taken', body: (ctx) => input(ctx, { invoice_number: ctx.invoiceNumber }), status: 400 },
    { route: 'POST /api/invoices', name: 'a line of another order', status: 404,
      body: (ctx) => input(ctx, { details: [{ ...pricedLine('品', 1, 1), order_id: ctx.orders.open.id, order_detail_id: ctx.invoiceLines.find((d) => d.order_detail_id).order_detail_id }] }) },
    { route: 'POST /api/invoices', name: 'no date, no lines', body: (ctx) => ({ customer_id: ctx.orders.customerId }), status: 422 },
    { route: 'PUT /api/invoices/{invoice_id}', path: byId('invoiceId'), status: 200,
      body: (ctx) => input(ctx, { remarks: '更新', version: ctx.invoiceVersion,
        details: ctx.invoiceLines.map(({ id, invoice_id, display_order, ...l }) => l) }) },
    { route: 'PUT /api/invoices/{invoice_id}', name: 'a stale version', path: byId('invoiceId'), status: 409,
      body: (ctx) => input(ctx, { version: ctx.invoiceVersion }) },
    { route: 'PUT /api/invoices/{invoice_id}', name: 'no such invoice', path: '/api/invoices/999999', status: 404, body: (ctx) => input(ctx, {}) },
    { route: 'PATCH /api/invoices/{invoice_id}/status', path: (ctx) => `/api/invoices/${ctx.newInvoiceId}/status`, body: { status: '発行済み' }, status: 200 },
    { route: 'PATCH /api/invoices/{invoice_id}/status', name: 'a status it does not know', path: (ctx) => `/api/invoices/${ctx.newInvoiceId}/status`,
      body: { status: '送付済み' }, status: 422 },
    { route: 'PATCH /api/invoices/{invoice_id}/status', name: 'no such invoice', path: '/api/invoices/999999/status', body: { status: '取消' }, status: 404 },
    { route: 'DELETE /api/invoices/{invoice_id}', path: byId('newInvoiceId'), status: 200 },
    { route: 'DELETE /api/invoices/{invoice_id}', name: 'no such invoice', path: byId('newInvoiceId'), status: 404 },
    { route: 'DELETE /api/invoices/{invoice_id}', name: 'id not a number', path: '/api/invoices/x', status: 422 },
  ],
};
