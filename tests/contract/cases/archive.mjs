// The archive of issued documents: the search, one document's history of
// prints and revisions, the page as issued, the check of the chains and the
// zip of a span of dates. Seeded by printing through the API.
import assert from 'node:assert/strict';
import { pricedLine, seedOrders, TODAY } from '../order_data.mjs';

export default {
  async setup(t) {
    const { api, ctx } = t;
    const { customerId, invoice } = await seedOrders(t);
    await api('POST', '/api/reports/invoice', { invoice_id: invoice.id });
    // A quotation of this file's own, printed, then changed and deleted, so
    // its history has both kinds of revision and a deletion.
    const input = { customer_id: customerId, quotation_date: TODAY, subject: '保存の件', details: [pricedLine('保存の品', 2, 300)] };
    const q = await api('POST', '/api/quotations', input);
    await api('POST', '/api/reports/quotation', { quotation_id: q.id });
    const { version } = await api('GET', `/api/quotations/${q.id}`);
    await api('PUT', `/api/quotations/${q.id}`, { ...input, subject: '保存の件（改）', version });
    await api('DELETE', `/api/quotations/${q.id}`);
    ctx.archive = { quotationId: q.id, invoiceId: invoice.id };
  },
  cases: [
    { route: 'GET /api/archive', status: 200,
      check: (a, ctx) => {
        assert.ok(a.items.length >= 2);
        ctx.archive.recordId = a.items[0].id;
        const printed = a.items.find((r) => r.kind === 'quotation' && r.document_id === ctx.archive.quotationId);
        assert.ok(printed?.deleted_at, 'the deleted quotation\'s print is marked deleted');
      } },
    { route: 'GET /api/archive', name: 'every filter', status: 200,
      query: { date_from: '2000-01-01', date_to: '2099-12-31', amount_min: 0, amount_max: 1e9, counterparty: '契約', kind: 'invoice', per_page: 5 },
      check: (a) => assert.ok(a.items.length >= 1 && a.items.every((r) => r.kind === 'invoice')) },
    { route: 'GET /api/archive', name: 'blank filters', status: 200, query: { date_from: '', date_to: '', kind: '' } },
    { route: 'GET /api/archive', name: 'an unknown kind, an amount not a number', status: 422, query: { kind: 'receipt', amount_min: 'x' },
      check: (a) => assert.equal(a.detail.length, 2) },
    { route: 'GET /api/archive/history', status: 200, query: (ctx) => ({ kind: 'quotation', document_id: ctx.archive.quotationId }),
      check: (a) => {
        assert.equal(a.prints.length, 1);
        assert.deepEqual(a.revisions.map((r) => r.event), ['changed', 'deleted']);
        assert.equal(a.revisions[0].content.header.subject, '保存の件');
        assert.ok(a.deleted);
      } },
    { route: 'GET /api/archive/history', name: 'never printed', status: 200, query: { kind: 'invoice', document_id: 999999 },
      check: (a) => assert.deepEqual(a, { prints: [], revisions: [], deleted: null }) },
    { route: 'GET /api/archive/history', name: 'no kind, id 0', status: 422, query: { document_id: 0 } },
    { route: 'GET /api/archive/{record_id}/document', status: 200, path: (ctx) => `/api/archive/${ctx.archive.recordId}/document`,
      check: (page) => assert.match(page, /<html/i) },
    { route: 'GET /api/archive/{record_id}/document', name: 'as a kept page', as: 'user', status: 200, query: { view: 1 },
      path: (ctx) => `/api/archive/${ctx.archive.recordId}/document`,
      check: (a) => assert.match(a.url, /^\/api\/print-views\//) },
    { route: 'GET /api/archive/{record_id}/document', name: 'no such record', status: 404, path: '/api/archive/999999/document' },
    { route: 'GET /api/archive/{record_id}/document', name: 'id not a number', status: 422, path: '/api/archive/x/document' },
    { route: 'GET /api/archive/{record_id}/document', name: 'view neither yes nor no', status: 422, query: { view: 'maybe' },
      path: (ctx) => `/api/archive/${ctx.archive.recordId}/document` },
    { route: 'GET /api/archive/verify', status: 200, check: (a) => { assert.equal(a.ok, true); assert.ok(a.checked >= 2); } },
    { route: 'GET /api/archive/last-check', status: 200, check: (a) => assert.equal(a.check?.ok, true) },
    { route: 'GET /api/archive/export', status: 200, query: { date_from: TODAY, date_to: TODAY },
      check: (_, __, r) => assert.match(r.headers.get('content-disposition'), new RegExp(`audit_${TODAY}_${TODAY}\\.zip`)) },
    { route: 'GET /api/archive/export', name: 'not a date', status: 400, query: { date_from: '2027/13/40', date_to: TODAY } },
    { route: 'GET /api/archive/export', name: 'from after to', status: 400, query: { date_from: '2027-03-02', date_to: '2027-03-01' } },
    { route: 'GET /api/archive/export', name: 'no dates', status: 422 },
  ],
};
