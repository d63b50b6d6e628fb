// The operation log: a page of entries, and the same filters as a CSV file.
import { download, get, qs } from './client';

export interface LogRow {
  id: number;
  operated_at: string;
  user_name: string;
  action: string;
  target_type: string;
  target_id: string | null;
  summary: string;
  detail: string | null;
  // The client's address of the request that acted; empty for the system's own entries.
  ip_address: string;
}

// Empty members filter nothing. The dates are bounds in the stored (UTC) time.
export interface LogFilter {
  action: string;
  target_type: string;
  keyword: string;
  date_from: string;
  date_to: string;
}

export const listLogs = (filter: LogFilter, limit: number, offset: number) =>
  get<{ logs: LogRow[]; total: number }>('/api/operation-logs' + qs({ ...filter, limit, offset }));

export const exportLogs = (filter: LogFilter) => download('/api/operation-logs/export' + qs({ ...filter }), 'operation_logs.csv');
