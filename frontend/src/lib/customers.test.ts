import { describe, expect, it } from 'vitest';
import { filterCustomers } from './customers';

describe('filterCustomers', () => {
  const all = [
    { id: 1, customer_code: 210, customer_name: '東京１０１商事' },
    { id: 2, customer_code: 101, customer_name: '大阪商店' },
    { id: 3, customer_code: 1015, customer_name: 'ＡＢＣ物産' },
  ];
  it('lists code matches before name matches, whatever the width typed', () => {
    expect(filterCustomers(all, '１０１').map((c) => c.id)).toEqual([2, 3, 1]);
    expect(filterCustomers(all, 'abc').map((c) => c.id)).toEqual([3]);
    expect(filterCustomers(all, '　').map((c) => c.id)).toEqual([1, 2, 3]);
  });
});
