// Administration: backups of the database, and CSV export and import of the masters.
import { api, download, ok, type Schemas } from './client';

export type Backup = Schemas['BackupEntry'];
export type CsvDataType = Schemas['CsvDataType'];
export type CsvMasterType = Schemas['CsvMasterType'];

const byName = (name: string) => ({ params: { path: { backup_name: name } } });

export const backupList = () => ok(api.GET('/api/backup/list'));
export const createBackup = () => ok(api.POST('/api/backup/create'));
export const restoreBackup = (name: string) => ok(api.POST('/api/backup/restore/{backup_name}', byName(name)));
export const deleteBackup = (name: string) => ok(api.DELETE('/api/backup/{backup_name}', byName(name)));

export const exportCsv = (dataType: CsvDataType) =>
  download(api.GET('/api/export/{data_type}', { params: { path: { data_type: dataType } }, parseAs: 'blob' }), `${dataType}.csv`);

export type ImportResult = Schemas['ImportResult'];

// The products have an import of their own; the other masters share one by name.
export function importCsv(dataType: CsvMasterType | 'products', file: File, dryRun: boolean) {
  const form = new FormData();
  form.append('file', file, file.name);
  // The body is the form as it is; the typed `file` member only stands for it.
  const upload = { body: { file: file.name }, bodySerializer: () => form };
  const query = { dry_run: dryRun };
  return dataType === 'products'
    ? ok(api.POST('/api/import/products', { params: { query }, ...upload }))
    : ok(api.POST('/api/import/{data_type}', { params: { path: { data_type: dataType }, query }, ...upload }));
}
