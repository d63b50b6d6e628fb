// The quotations: filters, paging, and the way to each one.
import { useEffect, useState } from 'preact/hooks';
import { ApiError, qs } from '../api/client';
import { listQuotations, Paged, QuotationRow } from '../api/quotations';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { DateInput } from '../components/DateInput';
import { EmptyRow, Field, FormError, Pager } from '../components/ui';
import { yen } from '../lib/format';
import { isImeEnter } from '../lib/keys';
import { dateProblem } from '../lib/text';
import { Link, navigate, useLocation } from '../router';
import { QUOTATION_STATUSES } from './QuotationEntry';

const PER_PAGE = 50;
const KEYS = ['quotation_number', 'subject', 'status', 'date_from', 'date_to', 'customer_id', 'customer_label'] as const;
type Filters = Record<(typeof KEYS)[number], string>;

const filtersFrom = (q: URLSearchParams) => Object.fromEntries(KEYS.map((k) => [k, q.get(k) ?? ''])) as Filters;

export function QuotationList() {
  const loc = useLocation();
  const applied = filtersFrom(loc.query);
  const page = Math.max(1, Number(loc.query.get('page') ?? '1') || 1);
  const [form, setForm] = useState<Filters>(applied);
  const [data, setData] = useState<Paged<QuotationRow> | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setForm(filtersFrom(new URLSearchParams(location.search)));
    const params: Record<string, string | number> = { page, per_page: PER_PAGE };
    for (const k of KEYS) if (applied[k] && k !== 'customer_label') params[k] = applied[k];
    listQuotations(params)
      .then((d) => (setData(d), setError(null)))
      .catch((e: ApiError) => setError(e.message));
  }, [location.search]);

  const go = (f: Filters, p = 1) => navigate('/quotations' + qs({ ...f, page: p > 1 ? p : undefined }));
  const search = () => {
    if (dateProblem(form.date_from) || dateProblem(form.date_to)) return;
    go({ ...form, customer_label: form.customer_id ? form.customer_label : '' });
  };
  const set = (k: keyof Filters) => (e: Event) => setForm({ ...form, [k]: (e.target as HTMLInputElement).value });

  return (
    <div class="page">
      <div class="page-head">
        <h1>見積一覧</h1>
        <Link href="/quotations/new" class="btn btn-primary">
          新規見積
        </Link>
      </div>
      <div
        class="filters"
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !isImeEnter(e) && (e.target as HTMLElement).tagName === 'INPUT' && !(e.target as HTMLElement).closest('.combo')) search();
        }}
      >
        <Field label="見積番号">
          <input id="qf-number" value={form.quotation_number} onInput={set('quotation_number')} />
        </Field>
        <Field label="得意先">
          <CustomerCombobox
            value={form.customer_label}
            onInput={(t) => setForm({ ...form, customer_label: t, customer_id: '' })}
            onPick={(c) => setForm({ ...form, customer_id: String(c.id), customer_label: `${c.customer_code} ${c.customer_name}` })}
          />
        </Field>
        <Field label="件名">
          <input value={form.subject} onInput={set('subject')} />
        </Field>
        <Field label="ステータス">
          <select value={form.status} onChange={set('status')}>
            <option value="">すべて</option>
            {QUOTATION_STATUSES.map((s) => (
              <option key={s}>{s}</option>
            ))}
          </select>
        </Field>
        <Field label="見積日（から）">
          <DateInput value={form.date_from} onValue={(v) => setForm((f) => ({ ...f, date_from: v }))} id="qf-from" />
        </Field>
        <Field label="見積日（まで）">
          <DateInput value={form.date_to} onValue={(v) => setForm((f) => ({ ...f, date_to: v }))} id="qf-to" />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" id="qf-search" onClick={search}>
            検索
          </button>
          <button class="btn" onClick={() => navigate('/quotations')}>
            条件クリア
          </button>
        </div>
      </div>
      <FormError text={error} />
      <div class="list-head">
        {data && <Pager total={data.total} offset={(page - 1) * PER_PAGE} shown={data.items.length} limit={PER_PAGE} onOffset={(o) => go(applied, o / PER_PAGE + 1)} />}
      </div>
      <div class="table-wrap">
        <table class="grid" id="quotation-table">
          <thead>
            <tr>
              <th>見積番号</th>
              <th>見積日</th>
              <th>有効期限</th>
              <th>得意先</th>
              <th>件名</th>
              <th class="num">合計</th>
              <th>ステータス</th>
            </tr>
          </thead>
          <tbody>
            {data?.items.map((r) => (
              <tr key={r.id} class="clickable" tabIndex={0} onClick={(e) => !(e.target as HTMLElement).closest('a') && navigate(`/quotations/${r.id}`)} onKeyDown={(e) => e.key === 'Enter' && navigate(`/quotations/${r.id}`)}>
                <td class="mono">
                  <Link href={`/quotations/${r.id}`}>{r.quotation_number}</Link>
                </td>
                <td class="date">{r.quotation_date}</td>
                <td class="date">{r.valid_until}</td>
                <td>{r.customer_name}</td>
                <td class="ellipsis">{r.subject}</td>
                <td class="num">{yen(r.total_amount)}</td>
                <td>{r.status}</td>
              </tr>
            ))}
            {data && data.items.length === 0 && <EmptyRow cols={7} text="条件に合う見積はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
