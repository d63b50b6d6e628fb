// CSV files built on this side from a table the screen shows, in the form the server's own exports
// take: UTF-8 with a byte order mark, CR LF, quotes only where a field needs them.

export type Cell = string | number | null | undefined;

function field(v: Cell): string {
  if (v === null || v === undefined) return '';
  const s = String(v);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

export function csvText(header: string[], rows: Cell[][]): string {
  return '\uFEFF' + [header, ...rows].map((r) => r.map(field).join(',')).join('\r\n') + '\r\n';
}

export function saveCsv(fileName: string, header: string[], rows: Cell[][]) {
  saveBlob(new Blob([csvText(header, rows)], { type: 'text/csv;charset=utf-8' }), fileName);
}

// Hands a file to the browser's downloads under the given name.
export function saveBlob(blob: Blob, fileName: string) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
