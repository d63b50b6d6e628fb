// Company settings, the operation log and the vocabulary.
import assert from 'node:assert/strict';

const company = {
  company_name: '株式会社クオーベル', postal_code: '100-0005', address: '東京都千代田区丸の内1-1', phone: '03-1111-2222',
  fax: '03-1111-2223', invoice_registration_number: 'T1234567890123', bank_info: '三井住友銀行 本店 普通 1234567',
};

export default {
  cases: [
    { route: 'PUT /api/settings/company', status: 200, body: company },
    { route: 'PUT /api/settings/company', name: 'name too long', status: 422, body: { ...company, company_name: 'x'.repeat(201) } },
    { route: 'PUT /api/settings/company', name: 'name of spaces only', status: 400, body: { ...company, company_name: '　' } },
    { route: 'GET /api/settings/company', status: 200, check: (r) => assert.deepEqual(r, company) },
    { route: 'GET /api/settings/company', name: 'a plain user reads it', as: 'user', status: 200 },

    {
      route: 'GET /api/operation-logs', status: 200, query: { limit: 5, action: 'login', target_type: 'system' },
      check: (r) => assert.ok(r.total >= 1 && r.logs.every((l) => l.action === 'login')),
    },
    { route: 'GET /api/operation-logs', name: 'every kind of entry', status: 200, query: { limit: 200 } },
    { route: 'GET /api/operation-logs', name: 'limit out of bounds', status: 422, query: { limit: 0 } },
    {
      route: 'GET /api/operation-logs/export', status: 200, query: { action: 'login' },
      check: (csv) => assert.match(csv, /^\uFEFF?日時,操作者/),
    },

    {
      route: 'GET /api/vocabulary', status: 200,
      check: (r) => assert.ok(r.log_actions.some((a) => a.value === 'login')),
    },
    { route: 'GET /api/statuses', status: 200, check: (r) => assert.equal(r[0].name, '受注') },
  ],
};
