// Log-in, sessions and the staff accounts.
import assert from 'node:assert/strict';

export default {
  async setup({ api, call, ctx }) {
    // A session of its own for the log-out, so the others stay valid.
    ctx.tokens.leaving = (await api('POST', '/api/auth/login', { user_id: ctx.adminId, pin: ctx.pins.admin }, 'none')).token;
    // An account that waits after ten wrong PINs (and one that shows in the warnings).
    ctx.lockedId = (await api('POST', '/api/users', { username: 'locked', display_name: '施錠 花子', role: 'user', pin: '1111' })).id;
    for (let i = 0; i < 10; i++) await call('POST', '/api/auth/login', { as: 'none', body: { user_id: ctx.lockedId, pin: '0000' } });
  },
  cases: [
    {
      route: 'GET /api/auth/users', as: 'none', status: 200,
      check: (r) => assert.ok(r.users.some((u) => u.username === 'staff')),
    },
    {
      route: 'POST /api/auth/login', as: 'none', status: 200,
      body: (ctx) => ({ user_id: ctx.userId, pin: ctx.pins.user }),
      check: (r) => assert.equal(r.user.must_change_pin, false),
    },
    { route: 'POST /api/auth/login', name: 'wrong PIN', as: 'none', status: 401, body: (ctx) => ({ user_id: ctx.userId, pin: '0000' }) },
    { route: 'POST /api/auth/login', name: 'no such user', as: 'none', status: 404, body: { user_id: 9999, pin: '0000' } },
    { route: 'POST /api/auth/login', name: 'locked out', as: 'none', status: 429, body: (ctx) => ({ user_id: ctx.lockedId, pin: '1111' }) },
    { route: 'POST /api/auth/login', name: 'fields missing', as: 'none', status: 422, body: { pin: 1234 } },
    { route: 'POST /api/auth/login', name: 'not JSON', as: 'none', status: 415, raw: { type: 'text/plain', text: 'user_id=1' } },
    { route: 'POST /api/auth/login', name: 'too large', as: 'none', status: 413, raw: { type: 'application/json', text: JSON.stringify({ user_id: 1, pin: 'x'.repeat(70000) }) } },
    {
      route: 'POST /api/auth/change-pin', name: 'wrong current PIN', status: 400,
      body: { current_pin: '0000', new_pin: '2222' },
    },
    { route: 'POST /api/auth/change-pin', name: 'new PIN too short', status: 422, body: { current_pin: '7391', new_pin: '12' } },
    {
      route: 'POST /api/auth/change-pin', as: 'user', status: 200,
      body: (ctx) => ({ current_pin: ctx.pins.user, new_pin: '5404' }),
      check: (_, ctx) => { ctx.pins.user = '5404'; },
    },
    {
      route: 'GET /api/auth/pin-warnings', status: 200,
      check: (r, ctx) => assert.ok(r.warnings.some((w) => w.user_id === ctx.lockedId)),
    },
    { route: 'POST /api/auth/logout', as: 'leaving', status: 200 },
    { route: 'POST /api/auth/logout', name: 'after the log-out', as: 'leaving', status: 401 },

    {
      route: 'GET /api/users', status: 200,
      check: (r) => assert.ok(r.users.length >= 3),
    },
    {
      route: 'POST /api/users', status: 200,
      body: { username: 'sato', display_name: '佐藤', role: 'user', pin: '1357' },
      check: (r, ctx) => { ctx.satoId = r.id; },
    },
    { route: 'POST /api/users', name: 'name taken', status: 409, body: { username: 'sato', display_name: '佐藤', role: 'user', pin: '1357' } },
    { route: 'POST /api/users', name: 'bad role and PIN', status: 422, body: { username: 'kato', display_name: '加藤', role: 'boss', pin: '12' } },
    { route: 'PATCH /api/users/{user_id}', status: 200, path: (ctx) => `/api/users/${ctx.satoId}`, body: { display_name: '佐藤 一郎', is_active: false } },
    { route: 'PATCH /api/users/{user_id}', name: 'no such user', status: 404, path: '/api/users/9999', body: { role: 'admin' } },
    { route: 'PATCH /api/users/{user_id}', name: 'nothing to change', status: 422, path: (ctx) => `/api/users/${ctx.satoId}`, body: {} },
    {
      route: 'PATCH /api/users/{user_id}', name: 'the last administrator', status: 409,
      path: (ctx) => `/api/users/${ctx.adminId}`, body: { role: 'user' },
    },
    { route: 'POST /api/users/{user_id}/reset-pin', status: 200, path: (ctx) => `/api/users/${ctx.satoId}/reset-pin`, body: { pin: '2468' } },
    { route: 'POST /api/users/{user_id}/reset-pin', name: 'no such user', status: 404, path: '/api/users/9999/reset-pin', body: { pin: '2468' } },
    { route: 'POST /api/users/{user_id}/reset-pin', name: 'not four digits', status: 422, path: (ctx) => `/api/users/${ctx.satoId}/reset-pin`, body: { pin: 'abcd' } },
  ],
};
