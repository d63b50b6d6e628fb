// Receivables: payments and their allocation, balances, the customer's
// ledger, the payments due, billing a closing day at once and its prints;
// and the billing terms and payment states the customers and invoices carry.
import assert from 'node:assert/strict';
import { orderLine, pricedLine, seedOrders, THIS_MONTH, TODAY } from '../order_data.mjs';

const CODE = 3301;
const ORDER_NUMBER = 'C3301';
const [year, month] = THIS_MONTH.split('-').map(Number);
const pad = (n) => String(n).padStart(2, '0');
const LAST_MONTH = month === 1 ? `${year - 1}-12` : `${year}-${pad(month - 1)}`;
const TERMS = { closing_day: 20, payment_month_offset: 1, payment_day: 10, invoice_form: '繰越' };

const payment = (ctx, patch) => ({
  customer_id: ctx.rcv.customerId, payment_date: TODAY, amount: 500, bank_fee: 0, method: '振込', memo: '', ...patch,
});
const paymentPath = (key) => (ctx) => `/api/payments/${ctx.rcv[key]}`;
const ledgerPath = (ctx) => `/api/customers/${ctx.rcv.customerId}/ledger`;
const page = (a) => assert.match(a, /^<!DOCTYPE html>/);
const kept = (a) => assert.match(a.url, /^\/api\/print-views\/[0-9a-f]+$/);

export default {
  async setup({ api, ctx }) {
    await seedOrders({ api, ctx });
    await api('POST', '/api/masters/customers', { code: CODE, name: '売掛商事', ...TERMS });
    const customerId = (await api('GET', '/api/customers')).find((c) => c.customer_code === CODE).id;
    const bill = async (date, price) =>
      (await api('POST', '/api/invoices', { customer_id: customerId, invoice_date: date, details: [pricedLine('品', 1, price)] })).id;
    // Last month's invoice of 1,100 and this month's of 2,200.
    const older = await bill(`${LAST_MONTH}-20`, 1000);
    const newer = await bill(`${THIS_MONTH}-01`, 2000);
    // An order delivered within this month's closing period (from the 21st
    // of last month), for the batch; the month's own figures stay the other files'.
    await api('POST', '/api/orders', {
      order_number: ORDER_NUMBER, branch_number: 0, customer_code: String(CODE), order_date: `${LAST_MONTH}-25`, details: [orderLine(4)],
    });
    const ref = [{ order_number: ORDER_NUMBER, branch_number: 0 }];
    await api('POST', '/api/reports/shipping-notice', { orders: ref, date: `${LAST_MONTH}-26` });
    await api('POST', '/api/reports/delivery-note', { orders: ref, date: `${LAST_MONTH}-27` });
    ctx.rcv = { customerId, older, newer };
  },
  cases: [
    // ---- the billing terms of a customer ----
    { route: 'POST /api/masters/customers', name: 'with billing terms', status: 200,
      body: { code: 3302, name: '締日商事', closing_day: 31, payment_month_offset: 2, payment_day: 31, invoice_form: '通常' } },
    { route: 'POST /api/masters/customers', name: 'a closing day that is none', status: 422, body: { code: 3303, name: '誤り', closing_day: 29 } },
    { route: 'PUT /api/masters/customers/{code}', name: 'an invoice form it does not know', path: '/api/masters/customers/3302', status: 422,
      body: { code: 3302, name: '締日商事', invoice_form: '月次' } },
    { route: 'PUT /api/masters/customers/{code}', name: 'the terms replaced', path: '/api/masters/customers/3302', status: 200,
      body: { code: 3302, name: '締日商事', closing_day: 15 } },
    { route: 'GET /api/masters/customers', name: 'with their terms', status: 200,
      check: (a) => {
        assert.deepEqual(Object.fromEntries(Object.entries(a.find((c) => c.code === CODE)).filter(([k]) => k in TERMS)), TERMS);
        const replaced = a.find((c) => c.code === 3302);
        assert.equal(replaced.closing_day, 15);
        assert.equal(replaced.invoice_form, null);
      } },
    { route: 'GET /api/vocabulary', name: 'with the receivables\' words', status: 200,
      check: (a) => {
        assert.deepEqual(a.payment_methods.map((t) => t.value), ['振込', '現金', '手形', '相殺', 'その他']);
        assert.deepEqual(a.payment_states.map((t) => t.value), ['未入金', '一部入金', '入金済']);
        assert.deepEqual(a.invoice_forms.map((t) => t.value), ['通常', '繰越']);
      } },

    // ---- payments ----
    { route: 'POST /api/payments', name: 'allocated as it says', status: 200,
      body: (ctx) => payment(ctx, { allocations: [{ invoice_id: ctx.rcv.older, amount: 500 }] }),
      check: (a, ctx) => { ctx.rcv.paymentId = a.id; } },
    { route: 'POST /api/payments', name: 'more than the invoice still owes', status: 400,
      body: (ctx) => payment(ctx, { amount: 700, allocations: [{ invoice_id: ctx.rcv.older, amount: 700 }] }) },
    { route: 'POST /api/payments', name: 'one invoice twice', status: 400,
      body: (ctx) => payment(ctx, { allocations: [{ invoice_id: ctx.rcv.newer, amount: 100 }, { invoice_id: ctx.rcv.newer, amount: 100 }] }) },
    { route: 'POST /api/payments', name: 'shares beyond the payment', status: 400,
      body: (ctx) => payment(ctx, { amount: 100, allocations: [{ invoice_id: ctx.rcv.newer, amount: 200 }] }) },
    { route: 'POST /api/payments', name: 'an invoice of another customer', status: 404,
      body: (ctx) => payment(ctx, { allocations: [{ invoice_id: ctx.orders.invoice.id, amount: 1 }] }) },
    { route: 'POST /api/payments', name: 'no such customer', status: 404, body: (ctx) => payment(ctx, { customer_id: 999999 }) },
    { route: 'POST /api/payments', name: 'nothing paid, a method it does not know', status: 422,
      body: (ctx) => payment(ctx, { amount: 0, method: '小切手' }),
      check: (a) => assert.deepEqual(a.detail.map((d) => d.loc.at(-1)).sort(), ['amount', 'method']) },
    // The rest of the older invoice, then the newer one, oldest first.
    { route: 'POST /api/payments', name: 'allocated oldest first', status: 200,
      body: (ctx) => payment(ctx, { amount: 900, bank_fee: 100, method: '現金' }),
      check: (a, ctx) => { ctx.rcv.autoId = a.id; } },
    { route: 'GET /api/payments/{payment_id}', name: 'allocated oldest first', path: paymentPath('autoId'), status: 200,
      check: (a, ctx) => {
        assert.deepEqual(a.allocations.map((x) => [x.invoice_id, x.amount]), [[ctx.rcv.older, 600], [ctx.rcv.newer, 400]]);
        assert.equal(a.payment.unallocated_amount, 0);
      } },
    { route: 'GET /api/payments', query: (ctx) => ({ customer_id: ctx.rcv.customerId }), status: 200,
      check: (a) => assert.equal(a.total, 2) },
    { route: 'GET /api/payments', name: 'a period with none', query: { date_from: '2000-01-01', date_to: '2000-01-31' }, status: 200,
      check: (a) => assert.equal(a.total, 0) },
    { route: 'GET /api/payments', name: 'per_page 0', query: { per_page: 0 }, status: 422 },
    { route: 'GET /api/payments/{payment_id}', path: paymentPath('paymentId'), status: 200,
      check: (a, ctx) => { ctx.rcv.version = a.version; assert.equal(a.allocations.length, 1); } },
    { route: 'GET /api/payments/{payment_id}', name: 'no such payment', path: '/api/payments/999999', status: 404 },
    { route: 'GET /api/payments/{payment_id}', name: 'id not a number', path: '/api/payments/x', status: 422 },
    { route: 'PUT /api/payments/{payment_id}', path: paymentPath('paymentId'), status: 200,
      body: (ctx) => payment(ctx, { memo: '一部', version: ctx.rcv.version, allocations: [{ invoice_id: ctx.rcv.older, amount: 500 }] }) },
    { route: 'PUT /api/payments/{payment_id}', name: 'a stale version', path: paymentPath('paymentId'), status: 409,
      body: (ctx) => payment(ctx, { version: ctx.rcv.version }) },
    { route: 'PUT /api/payments/{payment_id}', name: 'more than the invoice still owes', path: paymentPath('paymentId'), status: 400,
      body: (ctx) => payment(ctx, { amount: 5000, allocations: [{ invoice_id: ctx.rcv.newer, amount: 5000 }] }) },
    { route: 'PUT /api/payments/{payment_id}', name: 'no such payment', path: '/api/payments/999999', status: 404, body: (ctx) => payment(ctx, {}) },
    { route: 'PUT /api/payments/{payment_id}', name: 'no date', path: paymentPath('paymentId'), status: 422,
      body: (ctx) => payment(ctx, { payment_date: undefined }) },

    // ---- what the payments make of the invoices ----
    { route: 'GET /api/invoices', name: 'with their payment states', query: (ctx) => ({ customer_id: ctx.rcv.customerId }), status: 200,
      check: (a, ctx) => {
        const by = Object.fromEntries(a.items.map((i) => [i.id, [i.paid_amount, i.payment_state]]));
        assert.deepEqual(by[ctx.rcv.older], [1100, '入金済']);
        assert.deepEqual(by[ctx.rcv.newer], [400, '一部入金']);
      } },
    { route: 'GET /api/invoices/{invoice_id}', name: 'carried forward', path: (ctx) => `/api/invoices/${ctx.rcv.newer}`, status: 200,
      check: (a) => {
        assert.equal(a.header.invoice_form, '繰越');
        assert.equal(a.header.previous_billed_amount, 1100);
        assert.equal(a.header.current_billed_amount, 1100 + 2200);
        assert.equal(a.header.payment_state, '一部入金');
      } },

    // ---- balances, ledger, payments due ----
    { route: 'GET /api/receivables', query: (ctx) => ({ customer_id: ctx.rcv.customerId }), status: 200,
      check: (a) => {
        assert.equal(a.customers.length, 1);
        const [c] = a.customers;
        assert.equal(c.balance, 3300 - 1500);
        assert.deepEqual(c.open_invoices.map((i) => [i.open_amount, i.payment_state]), [[1800, '一部入金']]);
      } },
    { route: 'GET /api/receivables', name: 'before any invoice', query: { as_of: '2000-01-01' }, status: 200,
      check: (a, ctx) => assert.ok(!a.customers.some((c) => c.customer_id === ctx.rcv.customerId)) },
    { route: 'GET /api/receivables', name: 'a date that is no date', query: { as_of: '2027-02-30' }, status: 422 },
    { route: 'GET /api/receivables', name: 'a customer that is no number', query: { customer_id: 'x' }, status: 422 },
    { route: 'GET /api/customers/{customer_id}/ledger', path: ledgerPath, status: 200,
      check: (a) => {
        assert.equal(a.opening_balance, 0);
        assert.deepEqual(a.entries.map((e) => e.kind), ['請求', '請求', '入金', '入金']);
        assert.equal(a.closing_balance, 1800);
      } },
    { route: 'GET /api/customers/{customer_id}/ledger', name: 'this month', path: ledgerPath, query: { date_from: `${THIS_MONTH}-01` }, status: 200,
      check: (a) => assert.equal(a.opening_balance, 1100) },
    { route: 'GET /api/customers/{customer_id}/ledger', name: 'no such customer', path: '/api/customers/999999/ledger', status: 404 },
    { route: 'GET /api/customers/{customer_id}/ledger', name: 'a date that is no date', path: ledgerPath, query: { date_to: 'あした' }, status: 422 },
    { route: 'GET /api/dashboard/payments-due', status: 200 },

    // ---- billing a closing day ----
    { route: 'POST /api/invoices/batch/preview', body: { period_month: THIS_MONTH, closing_day: 20 }, status: 200,
      check: (a) => assert.deepEqual(a.items.map((i) => [i.customer_code, i.line_count]), [[CODE, 1]]) },
    { route: 'POST /api/invoices/batch/preview', name: 'a month that is no month', body: { period_month: '2027/01', closing_day: 20 }, status: 400 },
    { route: 'POST /api/invoices/batch/preview', name: 'a closing day that is none', body: { period_month: THIS_MONTH, closing_day: 29 }, status: 422 },
    { route: 'POST /api/invoices/batch', status: 200,
      body: (ctx) => ({ period_month: THIS_MONTH, closing_day: 20, customer_ids: [ctx.rcv.customerId, ctx.orders.customerId, 999999] }),
      check: (a, ctx) => {
        assert.deepEqual(a.saved.map((s) => s.customer_id), [ctx.rcv.customerId]);
        assert.deepEqual(a.refused.map((s) => s.reason), ['締日が一致しません', '得意先が見つかりません']);
        ctx.rcv.batchInvoices = [ctx.rcv.newer, a.saved[0].invoice_id];
      } },
    { route: 'POST /api/invoices/batch', name: 'nothing left to bill', status: 200,
      body: (ctx) => ({ period_month: THIS_MONTH, closing_day: 20, customer_ids: [ctx.rcv.customerId] }),
      check: (a) => assert.deepEqual([a.saved.length, a.skipped.length], [0, 1]) },
    { route: 'POST /api/invoices/batch', name: 'a month that is no month', body: { period_month: 'x', closing_day: 20, customer_ids: [] }, status: 400 },
    { route: 'POST /api/invoices/batch', name: 'no customers', body: { period_month: THIS_MONTH, closing_day: 20 }, status: 422 },

    // ---- the prints ----
    { route: 'POST /api/reports/invoices', body: (ctx) => ({ invoice_ids: ctx.rcv.batchInvoices }), status: 200, check: page },
    { route: 'POST /api/reports/invoices', name: 'as a kept page', query: { view: 1 }, body: (ctx) => ({ invoice_ids: ctx.rcv.batchInvoices }), status: 200, check: kept },
    { route: 'POST /api/reports/invoices', name: 'no such invoice', body: { invoice_ids: [999999] }, status: 404 },
    { route: 'POST /api/reports/invoices', name: 'ids that are no list', body: { invoice_ids: 1 }, status: 422 },
    { route: 'POST /api/reports/customer-ledger', body: (ctx) => ({ customer_id: ctx.rcv.customerId }), status: 200, check: page },
    { route: 'POST /api/reports/customer-ledger', name: 'a period, as a kept page', query: { view: true }, status: 200, check: kept,
      body: (ctx) => ({ customer_id: ctx.rcv.customerId, date_from: `${THIS_MONTH}-01`, date_to: null }) },
    { route: 'POST /api/reports/customer-ledger', name: 'no such customer', body: { customer_id: 999999 }, status: 404 },
    { route: 'POST /api/reports/customer-ledger', name: 'a date that is no date', body: (ctx) => ({ customer_id: ctx.rcv.customerId, date_from: '2027-13-01' }), status: 422 },

    // ---- delete ----
    { route: 'DELETE /api/payments/{payment_id}', path: paymentPath('autoId'), status: 200 },
    { route: 'DELETE /api/payments/{payment_id}', name: 'no such payment', path: paymentPath('autoId'), status: 404 },
    { route: 'DELETE /api/payments/{payment_id}', name: 'id not a number', path: '/api/payments/x', status: 422 },
  ],
};
