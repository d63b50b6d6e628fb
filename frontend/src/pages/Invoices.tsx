// The invoices: filters, paging, status changes, print and delete.
import { useEffect, useState } from 'preact/hooks';
import { ApiError, qs } from '../api/client';
import { deleteInvoice, INVOICE_STATUSES, InvoiceRow, listInvoices, setInvoiceStatus } from '../api/invoices';
import type { Paged } from '../api/quotations';
import { invoicePage } from '../api/reports';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { confirmDialog, EmptyRow, Field, FormError, Pager, toast } from '../components/ui';
import { isMonth } from '../lib/billing';
import { openDocument } from '../lib/documents';
import { yen } from '../lib/format';
import { isImeEnter } from '../lib/keys';
import { Link, navigate, useLocation } from '../router';

const PER_PAGE = 50;
const KEYS = ['invoice_number', 'status', 'period_month', 'customer_id', 'customer_label'] as const;
type Filters = Record<(typeof KEYS)[number], string>;
const filtersFrom = (q: URLSearchParams) => Object.fromEntries(KEYS.map((k) => [k, q.get(k) ?? ''])) as Filters;

export function InvoiceList() {
  const loc = useLocation();
  const applied = filtersFrom(loc.query);
  const page = Math.max(1, Number(loc.query.get('page') ?? '1') || 1);
  const [form, setForm] = useState<Filters>(applied);
  const [data, setData] = useState<Paged<InvoiceRow> | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [monthError, setMonthError] = useState<string | undefined>();
  const [reread, setReread] = useState(0);

  useEffect(() => {
    setForm(filtersFrom(new URLSearchParams(location.search)));
    const params: Record<string, string | number> = { page, per_page: PER_PAGE };
    for (const k of KEYS) if (applied[k] && k !== 'customer_label') params[k] = applied[k];
    listInvoices(params)
      .then((d) => (setData(d), setError(null)))
      .catch((e: ApiError) => setError(e.message));
  }, [location.search, reread]);

  const go = (f: Filters, p = 1) => navigate('/invoices' + qs({ ...f, page: p > 1 ? p : undefined }));
  const search = () => {
    if (form.period_month.trim() && !isMonth(form.period_month)) return setMonthError('YYYY-MM の形で入力してください');
    setMonthError(undefined);
    go({ ...form, customer_label: form.customer_id ? form.customer_label : '' });
  };
  const set = (k: keyof Filters) => (e: Event) => setForm({ ...form, [k]: (e.target as HTMLInputElement).value });

  const changeStatus = async (r: InvoiceRow, status: string) => {
    if (status === r.status) return;
    const note = status === '取消' ? '取消にすると、この請求書の明細は未請求に戻ります。' : '';
    if (!(await confirmDialog(`請求書 ${r.invoice_number} のステータスを「${status}」にしますか？${note}`, '変更'))) return setReread((n) => n + 1);
    try {
      await setInvoiceStatus(r.id, status);
      toast(`請求書 ${r.invoice_number} を「${status}」にしました`);
    } catch (e) {
      toast((e as ApiError).message, 'error');
    }
    setReread((n) => n + 1);
  };
  const remove = async (r: InvoiceRow) => {
    if (!(await confirmDialog(`請求書 ${r.invoice_number} を削除しますか？明細は未請求に戻ります。`, '削除'))) return;
    try {
      await deleteInvoice(r.id);
      toast(`請求書 ${r.invoice_number} を削除しました`);
      setReread((n) => n + 1);
    } catch (e) {
      toast((e as ApiError).message, 'error');
    }
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>請求書一覧</h1>
        <Link href="/billing" class="btn btn-primary">
          月次請求
        </Link>
      </div>
      <div
        class="filters"
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !isImeEnter(e) && (e.target as HTMLElement).tagName === 'INPUT' && !(e.target as HTMLElement).closest('.combo')) search();
        }}
      >
        <Field label="請求番号">
          <input value={form.invoice_number} onInput={set('invoice_number')} />
        </Field>
        <Field label="得意先">
          <CustomerCombobox
            value={form.customer_label}
            onInput={(t) => setForm({ ...form, customer_label: t, customer_id: '' })}
            onPick={(c) => setForm({ ...form, customer_id: String(c.id), customer_label: `${c.customer_code} ${c.customer_name}` })}
          />
        </Field>
        <Field label="ステータス">
          <select value={form.status} onChange={set('status')}>
            <option value="">すべて</option>
            {INVOICE_STATUSES.map((s) => (
              <option key={s}>{s}</option>
            ))}
          </select>
        </Field>
        <Field label="請求期間の開始月" error={monthError}>
          <input class="month" placeholder="YYYY-MM" value={form.period_month} onInput={set('period_month')} />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" onClick={search}>
            検索
          </button>
          <button class="btn" onClick={() => navigate('/invoices')}>
            条件クリア
          </button>
        </div>
      </div>
      <FormError text={error} />
      <div class="list-head">
        {data && <Pager total={data.total} offset={(page - 1) * PER_PAGE} shown={data.items.length} limit={PER_PAGE} onOffset={(o) => go(applied, o / PER_PAGE + 1)} />}
      </div>
      <div class="table-wrap">
        <table class="grid" id="invoice-table">
          <thead>
            <tr>
              <th>請求番号</th>
              <th>請求日</th>
              <th>請求期間</th>
              <th>支払期限</th>
              <th>得意先</th>
              <th class="num">請求金額</th>
              <th>ステータス</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {data?.items.map((r) => (
              <tr key={r.id}>
                <td class="mono">
                  <Link href={`/billing?invoice=${r.id}`}>{r.invoice_number}</Link>
                </td>
                <td class="date">{r.invoice_date}</td>
                <td class="date">
                  {r.billing_period_start}〜{r.billing_period_end}
                </td>
                <td class="date">{r.payment_due_date}</td>
                <td>{r.customer_name}</td>
                <td class="num">{yen(r.total_amount)}</td>
                <td>
                  <select aria-label={`請求書 ${r.invoice_number} のステータス`} value={r.status} onChange={(e) => changeStatus(r, (e.target as HTMLSelectElement).value)}>
                    {[...new Set([...INVOICE_STATUSES, r.status])].map((s) => (
                      <option key={s}>{s}</option>
                    ))}
                  </select>
                </td>
                <td class="actions">
                  <button class="btn btn-small" onClick={() => openDocument(() => invoicePage(r.id)).catch((e: ApiError) => toast(e.message, 'error'))}>
                    印刷
                  </button>{' '}
                  <button class="btn btn-small btn-danger" onClick={() => remove(r)}>
                    削除
                  </button>
                </td>
              </tr>
            ))}
            {data && data.items.length === 0 && <EmptyRow cols={8} text="条件に合う請求書はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
