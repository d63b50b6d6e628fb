// Administration: backups of the database, and CSV export and import of the masters.
import { del, download, get, post, postForm, seg } from './client';

export interface Backup {
  name: string;
  size_bytes: number;
  created_at: string;
  kind: 'auto' | 'manual' | 'pre_restore' | string;
}

export const backupList = () => get<{ backups: Backup[] }>('/api/backup/list');
export const createBackup = () => post<{ success: boolean; backup_name: string; size_bytes: number; created_at: string }>('/api/backup/create');
export const restoreBackup = (name: string) =>
  post<{ success: boolean; restored_from: string; pre_restore_backup: string; message: string }>(`/api/backup/restore/${seg(name)}`);
export const deleteBackup = (name: string) => del<{ success: boolean }>(`/api/backup/${seg(name)}`);

export const exportCsv = (dataType: string) => download(`/api/export/${seg(dataType)}`, `${dataType}.csv`);

export interface ImportResult {
  success: boolean;
  dry_run: boolean;
  imported: number;
  created: number;
  updated: number;
  skipped: number;
  errors: string[];
  preview: { row: number; code: number | string; name: string; action: 'create' | 'update' }[];
}

export function importCsv(dataType: string, file: File, dryRun: boolean) {
  const form = new FormData();
  form.append('file', file, file.name);
  return postForm<ImportResult>(`/api/import/${seg(dataType)}?dry_run=${dryRun}`, form);
}
