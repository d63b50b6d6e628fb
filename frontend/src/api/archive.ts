// The archive of issued documents: the search, a document's history, the
// pages as issued, the check of the chains and the export for an audit.
import { download, get, qs } from './client';

export interface ArchiveRecord {
  id: number;
  kind: string;
  document_id: number | null;
  document_numbers: string;
  document_date: string;
  counterparty_code: string;
  counterparty_name: string;
  amount: number | null;
  user_name: string;
  issued_at: string;
  sha256: string;
  deleted_at: string | null;
  deleted_by: string | null;
}

export interface ArchiveFilter {
  date_from: string;
  date_to: string;
  amount_min: string;
  amount_max: string;
  counterparty: string;
  kind: string;
}

export interface Revision {
  id: number;
  event: string;
  event_label: string;
  document_number: string;
  content: { header: Record<string, unknown>; details: Record<string, unknown>[] } | null;
  user_name: string;
  recorded_at: string;
}

export interface DocumentHistory {
  prints: ArchiveRecord[];
  revisions: Revision[];
  deleted: { user_name: string; recorded_at: string } | null;
}

export interface ChainCheck {
  ok: boolean;
  checked: number;
  unlinked: number;
  checked_at: string;
  first_broken?: { chain: 'archive' | 'operation_log'; id: number };
}

export const searchArchive = (f: ArchiveFilter, page: number, perPage: number) =>
  get<{ items: ArchiveRecord[]; total: number; page: number; per_page: number; total_pages: number }>(
    '/api/archive' + qs({ ...f, page, per_page: perPage }),
  );
export const documentHistory = (kind: 'quotation' | 'invoice', documentId: number) =>
  get<DocumentHistory>('/api/archive/history' + qs({ kind, document_id: documentId }));
// The address of the page as issued, for a tab of its own.
export const archivedPage = (recordId: number) =>
  get<{ url: string }>(`/api/archive/${recordId}/document?view=1`).then((r) => r.url);
export const verifyArchive = () => get<ChainCheck>('/api/archive/verify');
export const lastArchiveCheck = () => get<{ check: ChainCheck | null }>('/api/archive/last-check');
export const exportArchive = (from: string, to: string) =>
  download('/api/archive/export' + qs({ date_from: from, date_to: to }), `audit_${from}_${to}.zip`);
