// The code-and-name masters, products with their suppliers, customer
// prices and the drop-down lists.
import assert from 'node:assert/strict';

const KINDS = [
  ['manufacturers', { code: 1, name: 'メーカー壱' }],
  ['customers', { code: 101, name: '得意先壱', postal_code: '100-0001', address: '東京都千代田区', phone: '03-0000-0000' }],
  ['suppliers', { code: 20, name: '仕入先壱' }],
  ['suppliers', { code: 21, name: '仕入先弐' }],
  ['delivery-destinations', { code: 5, name: '納品先壱' }],
  ['sales-destinations', { code: 6, name: '売上先壱' }],
];

const kindCases = KINDS.flatMap(([kind, record]) => [
  { route: `POST /api/masters/${kind}`, status: 200, body: record },
  { route: `POST /api/masters/${kind}`, name: 'code taken', status: 409, body: record },
  { route: `POST /api/masters/${kind}`, name: 'no code', status: 422, body: { name: '名前だけ' } },
  {
    route: `GET /api/masters/${kind}`, status: 200, query: { keyword: String(record.code) },
    check: (list) => assert.ok(list.some((r) => r.code === record.code && r.name === record.name)),
  },
  { route: `PUT /api/masters/${kind}/{code}`, status: 200, path: `/api/masters/${kind}/${record.code}`, body: record },
  { route: `PUT /api/masters/${kind}/{code}`, name: 'code not a number', status: 422, path: `/api/masters/${kind}/x`, body: record },
  // A record of its own to delete, so the first one stays for the cases below.
  { route: `POST /api/masters/${kind}`, name: 'to delete', status: 200, body: { ...record, code: 999 } },
  { route: `DELETE /api/masters/${kind}/{code}`, status: 200, path: `/api/masters/${kind}/999` },
  { route: `DELETE /api/masters/${kind}/{code}`, name: 'code not a number', status: 422, path: `/api/masters/${kind}/x` },
]);

const product = (ctx, extra = {}) => ({
  product_code: 'AB-100', product_name: 'ボールペン', manufacturer_id: ctx.manufacturerId, product_category: '文具',
  unit_price: 120, purchase_price: 80, default_supplier_id: null, order_lot: 10, lead_time: 3, ...extra,
});

export default {
  cases: [
    ...kindCases,
    {
      route: 'GET /api/masters/manufacturers-list', status: 200,
      check: (list, ctx) => { ctx.manufacturerId = list.find((r) => r.code === 1).id; },
    },
    {
      route: 'GET /api/masters/suppliers-list', status: 200,
      check: (list, ctx) => { ctx.supplierId = list.find((r) => r.code === 20).id; },
    },
    {
      route: 'GET /api/customers', status: 200,
      check: (list, ctx) => { ctx.customerId = list.find((r) => r.customer_code === 101).id; },
    },
    { route: 'GET /api/suppliers', status: 200, check: (list) => assert.equal(list[0].supplier_code, 20) },
    { route: 'GET /api/sales-destinations', status: 200 },
    { route: 'GET /api/delivery-destinations', status: 200 },

    { route: 'POST /api/masters/products', status: 200, body: (ctx) => product(ctx) },
    { route: 'DELETE /api/masters/manufacturers/{code}', name: 'still used', status: 409, path: '/api/masters/manufacturers/1' },
    { route: 'POST /api/masters/products', name: 'code taken', status: 409, body: (ctx) => product(ctx) },
    { route: 'POST /api/masters/products', name: 'no such manufacturer', status: 500, body: (ctx) => product(ctx, { product_code: 'NOMAKER', manufacturer_id: 99999 }) },
    { route: 'POST /api/masters/products', name: 'no price', status: 422, body: { product_code: 'X', product_name: 'x' } },
    { route: 'POST /api/masters/products', name: 'a slash in the code', status: 200, body: (ctx) => product(ctx, { product_code: 'A/B', manufacturer_id: null }) },
    { route: 'PUT /api/masters/products/{product_code}', status: 200, path: '/api/masters/products/AB-100', body: (ctx) => product(ctx) },
    { route: 'PUT /api/masters/products/{product_code}', name: 'no such product', status: 404, path: '/api/masters/products/NOPE', body: (ctx) => product(ctx, { product_code: 'NOPE' }) },
    { route: 'PUT /api/masters/products/{product_code}', name: 'bad body', status: 422, path: '/api/masters/products/AB-100', body: { unit_price: 'x' } },
    {
      route: 'GET /api/masters/products', status: 200, query: { keyword: 'AB', limit: 10 },
      check: (page) => assert.equal(page.items[0].product_code, 'AB-100'),
    },
    { route: 'GET /api/masters/products', name: 'limit out of bounds', status: 422, query: { limit: 0 } },
    {
      route: 'POST /api/masters/products/{product_code}/suppliers', status: 200, path: '/api/masters/products/AB-100/suppliers',
      body: (ctx) => ({ supplier_id: ctx.supplierId, purchase_price: 70, unit_price: 0, lead_time: 2, order_lot: 1, is_default: true }),
    },
    { route: 'POST /api/masters/products/{product_code}/suppliers', name: 'no such product', status: 404, path: '/api/masters/products/NOPE/suppliers', body: (ctx) => ({ supplier_id: ctx.supplierId }) },
    { route: 'POST /api/masters/products/{product_code}/suppliers', name: 'no supplier', status: 422, path: '/api/masters/products/AB-100/suppliers', body: {} },
    {
      route: 'GET /api/masters/products/{product_code}/suppliers', status: 200, path: '/api/masters/products/AB-100/suppliers',
      check: (rows, ctx) => { assert.equal(rows.length, 1); ctx.productSupplierId = rows[0].id; },
    },
    { route: 'GET /api/masters/products/{product_code}/suppliers', name: 'no such product', status: 404, path: '/api/masters/products/NOPE/suppliers' },
    {
      route: 'GET /api/masters/products/{product_code}/detail', status: 200, path: '/api/masters/products/AB-100/detail',
      check: (d, ctx) => { assert.equal(d.suppliers.length, 1); ctx.productId = d.id; },
    },
    { route: 'GET /api/masters/products/{product_code}/detail', name: 'no manufacturer', status: 200, path: '/api/masters/products/A%2FB/detail' },
    { route: 'GET /api/masters/products/{product_code}/detail', name: 'no such product', status: 404, path: '/api/masters/products/NOPE/detail' },
    {
      route: 'PUT /api/masters/products/{product_code}/suppliers/{ps_id}', status: 200,
      path: (ctx) => `/api/masters/products/AB-100/suppliers/${ctx.productSupplierId}`,
      body: (ctx) => ({ supplier_id: ctx.supplierId, purchase_price: 75, is_default: true }),
    },
    {
      route: 'PUT /api/masters/products/{product_code}/suppliers/{ps_id}', name: 'no such row', status: 404,
      path: '/api/masters/products/AB-100/suppliers/9999', body: (ctx) => ({ supplier_id: ctx.supplierId }),
    },
    {
      route: 'PUT /api/masters/products/{product_code}/suppliers/{ps_id}', name: 'row id not a number', status: 422,
      path: '/api/masters/products/AB-100/suppliers/x', body: (ctx) => ({ supplier_id: ctx.supplierId }),
    },
    {
      route: 'DELETE /api/masters/products/{product_code}/suppliers/{ps_id}', name: 'another product\'s row', status: 404,
      path: (ctx) => `/api/masters/products/A%2FB/suppliers/${ctx.productSupplierId}`,
    },

    {
      route: 'POST /api/masters/customer-prices', status: 200,
      body: (ctx) => ({ customer_id: ctx.customerId, product_id: ctx.productId, unit_price: 110 }),
    },
    { route: 'POST /api/masters/customer-prices', name: 'no such customer', status: 500, body: (ctx) => ({ customer_id: 99999, product_id: ctx.productId, unit_price: 1 }) },
    { route: 'POST /api/masters/customer-prices', name: 'no price', status: 422, body: (ctx) => ({ customer_id: ctx.customerId, product_id: ctx.productId }) },
    {
      route: 'GET /api/masters/customer-prices/product/{product_id}', status: 200, path: (ctx) => `/api/masters/customer-prices/product/${ctx.productId}`,
      check: (rows, ctx) => { assert.equal(rows[0].unit_price, 110); ctx.customerPriceId = rows[0].id; },
    },
    { route: 'GET /api/masters/customer-prices/product/{product_id}', name: 'id not a number', status: 422, path: '/api/masters/customer-prices/product/x' },
    {
      route: 'GET /api/masters/customer-prices/customer/{customer_id}', status: 200, path: (ctx) => `/api/masters/customer-prices/customer/${ctx.customerId}`,
      check: (rows) => assert.equal(rows[0].customer_price, 110),
    },
    { route: 'GET /api/masters/customer-prices/customer/{customer_id}', name: 'id not a number', status: 422, path: '/api/masters/customer-prices/customer/x' },
    {
      route: 'GET /api/products/search', status: 200, query: (ctx) => ({ keyword: 'AB', customer_id: ctx.customerId }),
      check: (rows) => assert.equal(rows[0].is_customer_price, true),
    },
    { route: 'GET /api/products/search', name: 'no customer, no default supplier', status: 200, query: { keyword: 'A/' } },
    { route: 'GET /api/products/search', name: 'one character', status: 422, query: { keyword: 'A' } },

    // A product of its own to take apart.
    { route: 'POST /api/masters/products', name: 'to delete', status: 200, body: (ctx) => product(ctx, { product_code: 'DEL-1' }) },
    {
      route: 'POST /api/masters/products/{product_code}/suppliers', name: 'to delete', status: 200, path: '/api/masters/products/DEL-1/suppliers',
      body: (ctx) => ({ supplier_id: ctx.supplierId }),
    },
    {
      route: 'GET /api/masters/products/{product_code}/suppliers', name: 'to delete', status: 200, path: '/api/masters/products/DEL-1/suppliers',
      check: (rows, ctx) => { ctx.doomedSupplierRow = rows[0].id; },
    },
    {
      route: 'DELETE /api/masters/products/{product_code}/suppliers/{ps_id}', status: 200,
      path: (ctx) => `/api/masters/products/DEL-1/suppliers/${ctx.doomedSupplierRow}`,
    },
    { route: 'DELETE /api/masters/products/{product_code}', status: 200, path: '/api/masters/products/DEL-1' },
    // A code another record holds: the uniqueness rule refuses it.
    { route: 'PUT /api/masters/suppliers/{code}', name: 'new code taken', status: 500, path: '/api/masters/suppliers/20', body: { code: 21, name: '別' } },
    {
      route: 'POST /api/masters/products/{product_code}/suppliers', name: 'supplier already attached', status: 409,
      path: '/api/masters/products/AB-100/suppliers', body: (ctx) => ({ supplier_id: ctx.supplierId }),
    },
    // Records still referred to stay.
    { route: 'DELETE /api/masters/customers/{code}', name: 'a price refers to it', status: 409, path: '/api/masters/customers/101' },
    { route: 'DELETE /api/masters/suppliers/{code}', name: 'a product refers to it', status: 409, path: '/api/masters/suppliers/20' },
    { route: 'DELETE /api/masters/products/{product_code}', name: 'a price refers to it', status: 409, path: '/api/masters/products/AB-100' },
    {
      route: 'DELETE /api/masters/products/{product_code}/suppliers/{ps_id}', name: 'row id not a number', status: 422,
      path: '/api/masters/products/AB-100/suppliers/x',
    },
    {
      route: 'DELETE /api/masters/customer-prices/{customer_price_id}', status: 200,
      path: (ctx) => `/api/masters/customer-prices/${ctx.customerPriceId}`,
    },
    { route: 'DELETE /api/masters/customer-prices/{customer_price_id}', name: 'id not a number', status: 422, path: '/api/masters/customer-prices/x' },
  ],
};
