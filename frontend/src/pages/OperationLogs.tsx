// The operation log: who did what and when, with filters and CSV export.
import { useEffect, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { exportLogs, listLogs, LogFilter, LogRow } from '../api/operationLogs';
import { labelOf } from '../api/vocabulary';
import { useVocabulary } from '../components/useVocabulary';
import { EmptyRow, Field, FormError, Pager, Range, Select } from '../components/ui';
import { localTimestamp } from '../lib/format';
import { isImeEnter } from '../lib/keys';
import { localDayBounds, normalizeDate } from '../lib/text';

const LIMIT = 50;
const blank: LogFilter = { action: '', target_type: '', keyword: '', date_from: '', date_to: '' };
// The query of the filters as typed: the days are the user's own, the stored times UTC.
const toQuery = (x: LogFilter): LogFilter => ({ ...x, ...localDayBounds(x.date_from, x.date_to) });

export function OperationLogs() {
  const words = useVocabulary();
  const [f, setF] = useState(blank);
  const [applied, setApplied] = useState(blank);
  const [offset, setOffset] = useState(0);
  const [data, setData] = useState<{ logs: LogRow[]; total: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);

  const load = (filters = applied, o = offset) => {
    listLogs(toQuery(filters), LIMIT, o)
      .then((d) => {
        setData(d);
        setApplied(filters);
        setOffset(o);
        setError(null);
      })
      .catch((e: ApiError) => setError(e.message));
  };
  useEffect(() => load(blank, 0), []);

  const search = () => {
    const x = { ...f, date_from: normalizeDate(f.date_from), date_to: normalizeDate(f.date_to) };
    setF(x);
    load(x, 0);
  };
  const exportCsv = async () => {
    if (exporting) return;
    setExporting(true);
    try {
      await exportLogs(toQuery(applied));
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setExporting(false);
    }
  };
  const set = (k: keyof LogFilter) => (e: Event) => {
    const value = (e.target as HTMLInputElement).value;
    setF((old) => ({ ...old, [k]: value }));
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>操作ログ</h1>
        <span class="spacer" />
        <button class="btn" onClick={exportCsv} disabled={exporting}>
          {exporting ? 'エクスポート中…' : 'CSVエクスポート'}
        </button>
      </div>
      <div class="filters" onKeyDown={(e) => e.key === 'Enter' && !isImeEnter(e) && (e.target as HTMLElement).tagName !== 'BUTTON' && search()}>
        <Field label="操作">
          <Select value={f.action} onChange={set('action')} none="すべて" options={words.log_actions.map((w): [string, string] => [w.value, w.label])} />
        </Field>
        <Field label="対象">
          <Select value={f.target_type} onChange={set('target_type')} none="すべて" options={words.log_target_types.map((w): [string, string] => [w.value, w.label])} />
        </Field>
        <Field label="キーワード">
          <input id="log-keyword" value={f.keyword} onInput={set('keyword')} placeholder="概要・対象IDで検索" />
        </Field>
        <Field label="期間">
          <Range class="date" placeholder="YYYY-MM-DD" from={f.date_from} to={f.date_to} onFrom={set('date_from')} onTo={set('date_to')} />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" onClick={search}>
            検索
          </button>
          <button class="btn" onClick={() => (setF(blank), load(blank, 0))}>
            条件クリア
          </button>
        </div>
      </div>
      <FormError text={error} />
      {data && <Pager total={data.total} offset={offset} shown={data.logs.length} limit={LIMIT} onOffset={(o) => load(applied, o)} />}
      <div class="table-wrap">
        <table class="grid" id="log-table">
          <thead>
            <tr>
              <th>日時</th>
              <th>操作者</th>
              <th>接続元</th>
              <th>操作</th>
              <th>対象</th>
              <th>対象ID</th>
              <th>概要</th>
            </tr>
          </thead>
          <tbody>
            {data?.logs.map((l) => (
              <tr key={l.id}>
                <td class="date nowrap">{localTimestamp(l.operated_at)}</td>
                <td>{l.user_name}</td>
                <td class="mono nowrap">{l.ip_address}</td>
                <td>{labelOf(words.log_actions, l.action)}</td>
                <td>{labelOf(words.log_target_types, l.target_type)}</td>
                <td class="mono">{l.target_id}</td>
                <td>{l.summary}</td>
              </tr>
            ))}
            {data && data.logs.length === 0 && <EmptyRow cols={7} text="該当する操作ログはありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
