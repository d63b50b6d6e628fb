// The archive of issued documents: the search, a document's history, the
// pages as issued, the check of the chains and the export for an audit.
import { api, download, ok, type paths, type Schemas } from './client';

export type ArchiveRecord = Schemas['ArchiveRecord'];
export type ArchiveKind = Schemas['ArchiveKind'];
export type ArchiveQuery = NonNullable<paths['/api/archive']['get']['parameters']['query']>;
export type Revision = Schemas['DocumentRevision'];
export type DocumentHistory = Schemas['DocumentHistory'];
export type ChainCheck = Schemas['ChainCheck'];

export const searchArchive = (query: ArchiveQuery) => ok(api.GET('/api/archive', { params: { query } }));
export const documentHistory = (kind: 'quotation' | 'invoice', documentId: number) =>
  ok(api.GET('/api/archive/history', { params: { query: { kind, document_id: documentId } } }));
// The address of the page as issued, for a tab of its own.
export const archivedPage = (recordId: number) =>
  ok(api.GET('/api/archive/{record_id}/document', { params: { path: { record_id: recordId }, query: { view: true } } })).then(
    (r) => (r as Schemas['PrintViewAddress']).url,
  );
export const verifyArchive = () => ok(api.GET('/api/archive/verify'));
export const lastArchiveCheck = () => ok(api.GET('/api/archive/last-check'));
export const exportArchive = (from: string, to: string) =>
  download(api.GET('/api/archive/export', { params: { query: { date_from: from, date_to: to } }, parseAs: 'blob' }), `audit_${from}_${to}.zip`);
