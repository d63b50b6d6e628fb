import { describe, expect, it } from 'vitest';
import { mapValidationErrors } from './errors';

describe('mapValidationErrors', () => {
  it('keys each failure by its location without the source', () => {
    const got = mapValidationErrors([
      { loc: ['body', 'customer_code'], msg: '必須項目です', type: 'missing' },
      { loc: ['body', 'details', 1, 'quantity'], msg: '整数を指定してください', type: 'int_parsing' },
      { loc: ['query', 'per_page'], msg: '200以下の値を指定してください', type: 'less_than_equal' },
      { loc: ['path', 'code'], msg: '整数を指定してください', type: 'int_parsing' },
    ]);
    expect(got).toEqual({
      customer_code: '必須項目です',
      'details.1.quantity': '整数を指定してください',
      per_page: '200以下の値を指定してください',
      code: '整数を指定してください',
    });
  });

  it('keeps the first message of a field and files a body failure under the form', () => {
    const got = mapValidationErrors([
      { loc: ['body'], msg: 'JSONとして読めません' },
      { loc: ['body', 'pin'], msg: '1文字以上で入力してください' },
      { loc: ['body', 'pin'], msg: '二つ目' },
      { loc: ['body', 'name'] },
    ]);
    expect(got).toEqual({ _form: 'JSONとして読めません', pin: '1文字以上で入力してください', name: '入力内容を確認してください' });
  });

  it('yields nothing for a detail that is not a list', () => {
    expect(mapValidationErrors('認証が必要です')).toEqual({});
    expect(mapValidationErrors(undefined)).toEqual({});
  });
});
