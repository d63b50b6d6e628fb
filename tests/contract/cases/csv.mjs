// CSV exports of every kind, and the imports with and without a dry run.
import assert from 'node:assert/strict';

const upload = (text, name = 'data.csv') => () => {
  const form = new FormData();
  form.append('file', new Blob([text], { type: 'text/csv' }), name);
  return form;
};

const TYPES = ['customers', 'suppliers', 'manufacturers', 'delivery_destinations', 'sales_destinations', 'products', 'orders'];

// A form without the file.
const noFile = () => {
  const form = new FormData();
  form.append('note', 'x');
  return form;
};

export default {
  cases: [
    ...TYPES.map((type) => ({ route: 'GET /api/export/{data_type}', name: type, status: 200, path: `/api/export/${type}` })),
    { route: 'GET /api/export/{data_type}', name: 'unknown kind', status: 400, path: '/api/export/invoices' },
    {
      route: 'POST /api/import/{data_type}', name: 'dry run', status: 200, path: '/api/import/customers', query: { dry_run: true },
      form: upload('得意先コード,得意先名,郵便番号,住所,電話番号\n701,取込商事,100-0001,東京都,03-0000-0001\n,名前だけ,,,\nx,不正,,,\n'),
      check: (r) => {
        assert.equal(r.preview[0].extra['住所'], '東京都');
        assert.equal(r.skipped, 1);
        assert.equal(r.errors.length, 1);
      },
    },
    {
      route: 'POST /api/import/{data_type}', status: 200, path: '/api/import/manufacturers',
      form: upload('メーカーコード,メーカー名\n71,取込メーカー\n'),
      check: (r) => assert.equal(r.created, 1),
    },
    { route: 'POST /api/import/{data_type}', name: 'unknown kind', status: 400, path: '/api/import/orders', form: upload('a,b\n') },
    { route: 'POST /api/import/{data_type}', name: 'no file', status: 422, path: '/api/import/customers', form: noFile },
    {
      route: 'POST /api/import/{data_type}', name: 'too large', status: 413, path: '/api/import/customers',
      form: upload('得意先コード,得意先名\n' + '1,x\n'.repeat(3_000_000)),
    },
    {
      route: 'POST /api/import/products', status: 200, query: { dry_run: true },
      form: upload('商品コード,品名,メーカー名,仕入単価,売上単価,標準仕入先名,発注ロット,リードタイム（日）\nIMP-1,取込品,,10,20,,1,0\n'),
      check: (r) => assert.deepEqual(r.preview.map((p) => p.code), ['IMP-1']),
    },
    { route: 'POST /api/import/products', name: 'no file', status: 422, form: noFile },
    { route: 'POST /api/import/products', name: 'a required column missing', status: 400, form: upload('商品コード,メーカー名\nIMP-2,x\n') },
    { route: 'POST /api/import/{data_type}', name: 'no header', status: 400, path: '/api/import/suppliers', form: upload('') },
    {
      route: 'POST /api/import/products', name: 'too many records', status: 413,
      form: upload('商品コード,品名\n' + 'P,x\n'.repeat(50_001)),
    },
  ],
};
