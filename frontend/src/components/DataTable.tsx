// A read-only table described once by its columns, so the screen and its CSV file show the same figures.
import { ComponentChildren } from 'preact';
import { Cell, saveCsv } from '../lib/csv';
import { count, yen } from '../lib/format';
import { EmptyRow } from './ui';

export interface Column<T> {
  label: string;
  value: (row: T) => Cell;
  // Money is shown in yen, counts with separators; both right-aligned. The CSV keeps the plain number.
  kind?: 'yen' | 'count' | 'pct' | 'text';
  render?: (row: T) => ComponentChildren;
}

function shown<T>(c: Column<T>, row: T): ComponentChildren {
  if (c.render) return c.render(row);
  const v = c.value(row);
  if (typeof v !== 'number') return v;
  if (c.kind === 'yen') return yen(v);
  if (c.kind === 'count') return count(v);
  if (c.kind === 'pct') return `${v.toFixed(1)}%`;
  return v;
}

export function DataTable<T>(props: {
  id?: string;
  columns: Column<T>[];
  rows: T[];
  empty: string;
  foot?: Cell[];
  onRow?: (row: T) => void;
  selected?: (row: T) => boolean;
}) {
  const isNum = (c: Column<T>) => c.kind === 'yen' || c.kind === 'count' || c.kind === 'pct';
  return (
    <div class="table-wrap">
      <table class="grid" id={props.id}>
        <thead>
          <tr>
            {props.columns.map((c) => (
              <th key={c.label} class={isNum(c) ? 'num' : ''}>
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {props.rows.map((r, i) => (
            <tr
              key={i}
              class={`${props.onRow ? 'clickable' : ''} ${props.selected?.(r) ? 'selected' : ''}`}
              tabIndex={props.onRow ? 0 : undefined}
              onClick={props.onRow && (() => props.onRow!(r))}
              onKeyDown={props.onRow && ((e) => e.key === 'Enter' && props.onRow!(r))}
            >
              {props.columns.map((c) => (
                <td key={c.label} class={isNum(c) ? 'num' : ''}>
                  {shown(c, r)}
                </td>
              ))}
            </tr>
          ))}
          {props.rows.length === 0 && <EmptyRow cols={props.columns.length} text={props.empty} />}
        </tbody>
        {props.foot && props.rows.length > 0 && (
          <tfoot>
            <tr>
              {props.columns.map((c, i) => {
                const v = props.foot![i];
                return (
                  <td key={c.label} class={isNum(c) ? 'num total' : 'total'}>
                    {typeof v === 'number' ? (c.kind === 'yen' ? yen(v) : c.kind === 'pct' ? `${v.toFixed(1)}%` : count(v)) : v}
                  </td>
                );
              })}
            </tr>
          </tfoot>
        )}
      </table>
    </div>
  );
}

// The table's rows (and its total line) as a CSV file with the table's own headers.
export function exportTable<T>(fileName: string, columns: Column<T>[], rows: T[], foot?: Cell[]) {
  const body = rows.map((r) => columns.map((c) => c.value(r)));
  saveCsv(fileName, columns.map((c) => c.label), foot ? [...body, foot] : body);
}
