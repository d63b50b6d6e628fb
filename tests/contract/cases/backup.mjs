// Backups: made, listed, restored and removed.
import assert from 'node:assert/strict';

export default {
  cases: [
    {
      route: 'POST /api/backup/create', status: 200,
      check: (r, ctx) => { ctx.backupName = r.backup_name; },
    },
    {
      route: 'GET /api/backup/list', status: 200,
      check: (r, ctx) => assert.ok(r.backups.some((b) => b.name === ctx.backupName && b.kind === 'manual')),
    },
    { route: 'GET /api/backup/list', name: 'a plain user reads it', as: 'user', status: 200 },
    // Restored from the state just saved, so the later groups see the same
    // data; the restore ends every session.
    {
      route: 'POST /api/backup/restore/{backup_name}', status: 200, path: (ctx) => `/api/backup/restore/${ctx.backupName}`,
      check: async (r, ctx) => {
        ctx.preRestore = r.pre_restore_backup;
        await ctx.signIn();
      },
    },
    { route: 'POST /api/backup/restore/{backup_name}', name: 'no such file', status: 404, path: '/api/backup/restore/quorvel_20000101_000000.db' },
    { route: 'POST /api/backup/restore/{backup_name}', name: 'a path', status: 400, path: '/api/backup/restore/..%2Fquorvel.db' },
    { route: 'DELETE /api/backup/{backup_name}', status: 200, path: (ctx) => `/api/backup/${ctx.preRestore}` },
    { route: 'DELETE /api/backup/{backup_name}', name: 'gone already', status: 404, path: (ctx) => `/api/backup/${ctx.preRestore}` },
    { route: 'DELETE /api/backup/{backup_name}', name: 'not a backup\'s name', status: 400, path: '/api/backup/notes.txt' },
  ],
};
