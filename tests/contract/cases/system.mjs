// The health probe, the document and its reference page.
import assert from 'node:assert/strict';

export default {
  cases: [
    { route: 'GET /api/health', as: 'none', status: 200 },
    {
      route: 'GET /api/openapi.json', as: 'none', status: 200,
      check: (doc) => assert.equal(doc.openapi, '3.1.0'),
    },
    {
      route: 'GET /api/docs', as: 'none', status: 200,
      check: (page) => assert.match(page, /swagger-ui-bundle\.js/),
    },
  ],
};
