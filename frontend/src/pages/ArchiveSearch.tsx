// 電子取引の検索: every issued document by its date, amount, counterparty and
// kind, in any combination; each opens exactly as it was issued.
import { useEffect, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { ArchiveQuery, ArchiveRecord, archivedPage, searchArchive } from '../api/archive';
import { labelOf } from '../api/vocabulary';
import { useVocabulary } from '../components/useVocabulary';
import { EmptyRow, Field, FormError, Pager, Select, toast } from '../components/ui';
import { openDocument } from '../lib/documents';
import { localTimestamp, yen } from '../lib/format';
import { isImeEnter } from '../lib/keys';
import { normalizeDate, toHalfWidth } from '../lib/text';

const PER_PAGE = 50;
// The filters as typed: every field text, a blank one left out of the query.
interface ArchiveFilter {
  date_from: string;
  date_to: string;
  amount_min: string;
  amount_max: string;
  counterparty: string;
  kind: string;
}
const blank: ArchiveFilter = { date_from: '', date_to: '', amount_min: '', amount_max: '', counterparty: '', kind: '' };

// An amount that is not a number goes as NaN, which the server refuses under its field.
const amount = (text: string) => (text === '' ? undefined : Number(text));
const toQuery = (f: ArchiveFilter, page: number): ArchiveQuery => ({
  ...f,
  amount_min: amount(f.amount_min),
  amount_max: amount(f.amount_max),
  kind: f.kind as ArchiveQuery['kind'],
  page,
  per_page: PER_PAGE,
});

export function ArchiveSearch() {
  const words = useVocabulary();
  const [f, setF] = useState(blank);
  const [applied, setApplied] = useState(blank);
  const [page, setPage] = useState(1);
  const [data, setData] = useState<{ items: ArchiveRecord[]; total: number } | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = (filters: ArchiveFilter, p: number) =>
    searchArchive(toQuery(filters, p))
      .then((d) => {
        setData(d);
        setApplied(filters);
        setPage(p);
        setError(null);
      })
      .catch((e: ApiError) => setError(e.message));
  useEffect(() => void load(blank, 1), []);

  const search = () => {
    const x: ArchiveFilter = {
      ...f,
      date_from: normalizeDate(f.date_from),
      date_to: normalizeDate(f.date_to),
      amount_min: toHalfWidth(f.amount_min).replace(/,/g, '').trim(),
      amount_max: toHalfWidth(f.amount_max).replace(/,/g, '').trim(),
      counterparty: f.counterparty.trim(),
    };
    setF(x);
    void load(x, 1);
  };
  const set = (k: keyof ArchiveFilter) => (e: Event) => {
    const value = (e.target as HTMLInputElement).value;
    setF((old) => ({ ...old, [k]: value }));
  };
  const open = (id: number) => openDocument(() => archivedPage(id)).catch((e: ApiError) => toast(e.message, 'error'));
  const input = (id: string, k: keyof ArchiveFilter, cls: string, placeholder?: string) => (
    <input id={id} class={cls} value={f[k]} onInput={set(k)} placeholder={placeholder} />
  );

  return (
    <div class="page">
      <div class="page-head">
        <h1>電子取引の検索</h1>
      </div>
      <div class="filters" onKeyDown={(e) => e.key === 'Enter' && !isImeEnter(e) && (e.target as HTMLElement).tagName !== 'BUTTON' && search()}>
        <Field label="取引日">
          <span class="range">
            {input('archive-date-from', 'date_from', 'date', 'YYYY-MM-DD')}〜{input('archive-date-to', 'date_to', 'date', 'YYYY-MM-DD')}
          </span>
        </Field>
        <Field label="金額（円）">
          <span class="range">
            {input('archive-amount-min', 'amount_min', 'num')}〜{input('archive-amount-max', 'amount_max', 'num')}
          </span>
        </Field>
        <Field label="取引先">{input('archive-counterparty', 'counterparty', '', 'コードまたは名称')}</Field>
        <Field label="種類">
          <Select id="archive-kind" value={f.kind} onChange={set('kind')} none="すべて" options={words.archive_kinds.map((w): [string, string] => [w.value, w.label])} />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" id="archive-search" onClick={search}>
            検索
          </button>
          <button class="btn" onClick={() => (setF(blank), void load(blank, 1))}>
            条件クリア
          </button>
        </div>
      </div>
      <FormError text={error} />
      {data && (
        <Pager
          total={data.total}
          offset={(page - 1) * PER_PAGE}
          shown={data.items.length}
          limit={PER_PAGE}
          onOffset={(o) => void load(applied, Math.floor(o / PER_PAGE) + 1)}
        />
      )}
      <div class="table-wrap">
        <table class="grid" id="archive-table">
          <thead>
            <tr>
              <th>取引日</th>
              <th>種類</th>
              <th>番号</th>
              <th>取引先</th>
              <th class="num">金額</th>
              <th>発行者</th>
              <th>発行日時</th>
              <th>備考</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {data?.items.map((r) => (
              <tr key={r.id}>
                <td class="date nowrap">{r.document_date}</td>
                <td>{labelOf(words.archive_kinds, r.kind)}</td>
                <td class="mono">{r.document_numbers}</td>
                <td>
                  {r.counterparty_code && <span class="mono">{r.counterparty_code} </span>}
                  {r.counterparty_name}
                </td>
                <td class="num">{r.amount === null ? '' : yen(r.amount)}</td>
                <td>{r.user_name}</td>
                <td class="date nowrap">{localTimestamp(r.issued_at)}</td>
                <td>{r.deleted_at ? `削除済み（${r.deleted_by ?? ''} ${localTimestamp(r.deleted_at)}）` : ''}</td>
                <td>
                  <button class="btn btn-small" onClick={() => open(r.id)}>
                    開く
                  </button>
                </td>
              </tr>
            ))}
            {data && data.items.length === 0 && <EmptyRow cols={9} text="該当する帳票はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
