// The operation log: a page of entries, and the same filters as a CSV file.
import { api, download, ok, type paths, type Schemas } from './client';

export type LogRow = Schemas['OperationLogPage']['logs'][number];

// Empty members filter nothing. The dates are bounds in the stored (UTC) time.
export type LogFilter = Required<NonNullable<paths['/api/operation-logs/export']['get']['parameters']['query']>>;

export const listLogs = (filter: LogFilter, limit: number, offset: number) =>
  ok(api.GET('/api/operation-logs', { params: { query: { ...filter, limit, offset } } }));

export const exportLogs = (filter: LogFilter) =>
  download(api.GET('/api/operation-logs/export', { params: { query: filter }, parseAs: 'blob' }), 'operation_logs.csv');
