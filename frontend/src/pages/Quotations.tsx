// The quotations: filters, paging, and the way to each one.
import { listQuotations, QuotationRow } from '../api/quotations';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { DateInput } from '../components/DateInput';
import { FilterBar, useFilteredPage } from '../components/FilteredPage';
import { EmptyRow, Field, FormError } from '../components/ui';
import { quotationHref, yen } from '../lib/format';
import { dateProblem } from '../lib/text';
import { Link, navigate } from '../router';
import { useVocabulary } from '../components/useVocabulary';

const KEYS = ['quotation_number', 'subject', 'status', 'date_from', 'date_to', 'customer_id', 'customer_label'] as const;

export function QuotationList() {
  const list = useFilteredPage<QuotationRow, (typeof KEYS)[number]>('/quotations', KEYS, listQuotations);
  const { form, setForm, set, data } = list;
  const statuses = useVocabulary().quotation_statuses.map((s) => s.name);
  const search = () => {
    if (dateProblem(form.date_from) || dateProblem(form.date_to)) return;
    list.go({ ...form, customer_label: form.customer_id ? form.customer_label : '' });
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>見積一覧</h1>
        <Link href="/quotations/new" class="btn btn-primary">
          新規見積
        </Link>
      </div>
      <FilterBar onSearch={search} clearTo="/quotations">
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
            {statuses.map((s) => (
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
      </FilterBar>
      <FormError text={list.error} />
      {list.pager}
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
              <tr key={r.id} class="clickable" tabIndex={0} onClick={(e) => !(e.target as HTMLElement).closest('a') && navigate(quotationHref(r.id))} onKeyDown={(e) => e.key === 'Enter' && navigate(quotationHref(r.id))}>
                <td class="mono">
                  <Link href={quotationHref(r.id)}>{r.quotation_number}</Link>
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
