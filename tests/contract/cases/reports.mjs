// The printed documents (each as a page and as a kept page's address), the
// previews to choose lines from, and the purchase ledger screen.
import assert from 'node:assert/strict';
import { ORDER, seedOrders, THIS_MONTH } from '../order_data.mjs';

const delivered = [{ order_number: ORDER, branch_number: 0 }];
const open = [{ order_number: ORDER, branch_number: 1 }];
const missing = [{ order_number: 'C30NONE', branch_number: 0 }];
const page = (a) => assert.match(a, /^<!DOCTYPE html>/);
const kept = (a) => assert.match(a.url, /^\/api\/print-views\/[0-9a-f]+$/);
const ledgerQuery = { order_number: ORDER, branch_number: 1 };

export default {
  setup: seedOrders,
  cases: [
    { route: 'POST /api/reports/purchase-order', body: { orders: open }, status: 200, check: page },
    { route: 'POST /api/reports/purchase-order', name: 'as a kept page', query: { view: true }, body: { orders: open }, status: 200, check: kept },
    { route: 'POST /api/reports/purchase-order', name: 'no such order', body: { orders: missing }, status: 404 },
    { route: 'POST /api/reports/purchase-order', name: 'no orders list', body: {}, status: 422 },
    { route: 'GET /api/reports/shipping-notice/preview', query: ledgerQuery, status: 200, check: (a) => assert.equal(a.details.length, 1) },
    { route: 'GET /api/reports/shipping-notice/preview', name: 'no such order', query: { order_number: 'C30NONE' }, status: 404 },
    { route: 'GET /api/reports/shipping-notice/preview', name: 'no order number', status: 422 },
    { route: 'POST /api/reports/shipping-notice', body: { orders: [{ ...open[0], selected_detail_ids: null }], date: '2027-02-01' }, status: 200, check: page },
    { route: 'POST /api/reports/shipping-notice', name: 'as a kept page', query: { view: 1 }, body: { orders: open, date: '2027-02-01' }, status: 200 },
    { route: 'POST /api/reports/shipping-notice', name: 'no such order', body: { orders: missing, date: '2027-02-01' }, status: 404 },
    { route: 'POST /api/reports/shipping-notice', name: 'no date', body: { orders: open }, status: 422 },
    { route: 'POST /api/reports/shipping-notice', name: 'a date that is no date', body: { orders: open, date: 'あした' }, status: 400 },
    { route: 'GET /api/reports/delivery-note/preview', query: { order_number: ORDER }, status: 200,
      check: (a) => assert.ok(a.details.every((d) => d.delivery_date)) },
    { route: 'GET /api/reports/delivery-note/preview', name: 'no such order', query: { order_number: 'C30NONE' }, status: 404 },
    { route: 'GET /api/reports/delivery-note/preview', name: 'a branch that is no number', query: { order_number: ORDER, branch_number: 'x' }, status: 422 },
    { route: 'POST /api/reports/delivery-note', body: { orders: delivered, date: `${THIS_MONTH}-01` }, status: 200, check: page },
    { route: 'POST /api/reports/delivery-note', name: 'as a kept page', query: { view: true }, body: { orders: delivered, date: `${THIS_MONTH}-01` }, status: 200 },
    { route: 'POST /api/reports/delivery-note', name: 'no such order', body: { orders: missing, date: '2027-02-01' }, status: 404 },
    { route: 'POST /api/reports/delivery-note', name: 'no date', body: { orders: delivered }, status: 422 },
    { route: 'POST /api/reports/delivery-note', name: 'a date that is no date', body: { orders: delivered, date: '2027-02-30' }, status: 400 },
    { route: 'POST /api/reports/purchase-ledger', body: { orders: delivered }, status: 200, check: page },
    { route: 'POST /api/reports/purchase-ledger', name: 'as a kept page', query: { view: true }, body: { orders: delivered }, status: 200 },
    { route: 'POST /api/reports/purchase-ledger', name: 'no such order', body: { orders: missing }, status: 404 },
    { route: 'POST /api/reports/quotation', body: (ctx) => ({ quotation_id: ctx.orders.quotation.id }), status: 200, check: page },
    { route: 'POST /api/reports/quotation', name: 'as a kept page', query: { view: true }, body: (ctx) => ({ quotation_id: ctx.orders.quotation.id }), status: 200 },
    { route: 'POST /api/reports/quotation', name: 'no such quotation', body: { quotation_id: 999999 }, status: 404 },
    { route: 'POST /api/reports/quotation', name: 'no id', body: {}, status: 422 },
    { route: 'POST /api/reports/invoice', body: (ctx) => ({ invoice_id: ctx.orders.invoice.id }), status: 200, check: page },
    { route: 'POST /api/reports/invoice', name: 'as a kept page', query: { view: true }, body: (ctx) => ({ invoice_id: ctx.orders.invoice.id }), status: 200 },
    { route: 'POST /api/reports/invoice', name: 'no such invoice', body: { invoice_id: 999999 }, status: 404 },
    { route: 'GET /api/reports/purchase-ledger/edit', query: ledgerQuery, status: 200,
      check: (a, ctx) => { ctx.ledgerLine = a.details[0].detail_id; } },
    { route: 'GET /api/reports/purchase-ledger/edit', name: 'no such order', query: { order_number: 'C30NONE' }, status: 404 },
    { route: 'GET /api/reports/purchase-ledger/edit', name: 'no order number', status: 422 },
    { route: 'POST /api/reports/purchase-ledger/save', status: 200,
      body: (ctx) => ({ ...ledgerQuery, delivery_date: null, details: [{ detail_id: ctx.ledgerLine, supplier_reply_date: `${THIS_MONTH}-02`, arrival_date: null, remarks: '確認済み', delivery_date: null }] }) },
    { route: 'POST /api/reports/purchase-ledger/save', name: 'a line of another order', status: 404,
      body: { order_number: ORDER, branch_number: 1, details: [{ detail_id: 999999 }] } },
    { route: 'POST /api/reports/purchase-ledger/save', name: 'a delivery date that is no date', status: 400,
      body: { ...ledgerQuery, delivery_date: 'あした', details: [] } },
    { route: 'POST /api/reports/purchase-ledger/save', name: 'no order number', status: 422, body: { details: [] } },
    { route: 'GET /api/reports/purchase-ledger/list', query: { month: THIS_MONTH }, status: 200 },
    { route: 'GET /api/reports/purchase-ledger/list', name: 'with the completed orders', query: { month: THIS_MONTH, completed: true }, status: 200,
      check: (a) => assert.ok(a.orders.some((o) => o.branch_number === 0)) },
    { route: 'GET /api/reports/purchase-ledger/list', name: 'a month that is no month', query: { month: '2027/01' }, status: 400 },
    { route: 'GET /api/reports/purchase-ledger/list', name: 'completed neither true nor false', query: { completed: 'maybe' }, status: 422 },
  ],
};
