// The invoices: filters, paging, status changes, print and delete.
import { useState } from 'preact/hooks';
import type { ApiError } from '../api/client';
import { deleteInvoice, InvoiceRow, listInvoices, setInvoiceStatus } from '../api/invoices';
import { useVocabulary } from '../components/useVocabulary';
import { invoicePage } from '../api/reports';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { FilterBar, useFilteredPage } from '../components/FilteredPage';
import { confirmDialog, EmptyRow, Field, FormError, toast } from '../components/ui';
import { isMonth } from '../lib/billing';
import { openDocument } from '../lib/documents';
import { invoiceHref, yen } from '../lib/format';
import { Link } from '../router';

const KEYS = ['invoice_number', 'status', 'period_month', 'customer_id', 'customer_label'] as const;

export function InvoiceList() {
  const list = useFilteredPage<InvoiceRow, (typeof KEYS)[number]>('/invoices', KEYS, listInvoices);
  const { form, setForm, set, data } = list;
  const [monthError, setMonthError] = useState<string | undefined>();
  const words = useVocabulary();
  const statuses = words.invoice_statuses.map((s) => s.name);
  const search = () => {
    if (form.period_month.trim() && !isMonth(form.period_month)) return setMonthError('YYYY-MM の形で入力してください');
    setMonthError(undefined);
    list.go({ ...form, customer_label: form.customer_id ? form.customer_label : '' });
  };

  const changeStatus = async (r: InvoiceRow, status: string) => {
    if (status === r.status) return;
    const cancels = words.invoice_statuses.some((s) => s.name === status && s.cancels);
    const note = cancels ? `${status}にすると、この請求書の明細は未請求に戻ります。` : '';
    if (!(await confirmDialog(`請求書 ${r.invoice_number} のステータスを「${status}」にしますか？${note}`, '変更'))) return list.reload();
    try {
      await setInvoiceStatus(r.id, status);
      toast(`請求書 ${r.invoice_number} を「${status}」にしました`);
    } catch (e) {
      toast((e as ApiError).message, 'error');
    }
    list.reload();
  };
  const remove = async (r: InvoiceRow) => {
    if (!(await confirmDialog(`請求書 ${r.invoice_number} を削除しますか？明細は未請求に戻ります。`, '削除'))) return;
    try {
      await deleteInvoice(r.id);
      toast(`請求書 ${r.invoice_number} を削除しました`);
      list.reload();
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
      <FilterBar onSearch={search} clearTo="/invoices">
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
            {statuses.map((s) => (
              <option key={s}>{s}</option>
            ))}
          </select>
        </Field>
        <Field label="請求期間の開始月" error={monthError}>
          <input class="month" placeholder="YYYY-MM" value={form.period_month} onInput={set('period_month')} />
        </Field>
      </FilterBar>
      <FormError text={list.error} />
      {list.pager}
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
              <th>入金</th>
              <th>ステータス</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {data?.items.map((r) => (
              <tr key={r.id}>
                <td class="mono">
                  <Link href={invoiceHref(r.id)}>{r.invoice_number}</Link>
                </td>
                <td class="date">{r.invoice_date}</td>
                <td class="date">
                  {r.billing_period_start}〜{r.billing_period_end}
                </td>
                <td class="date">{r.payment_due_date}</td>
                <td>{r.customer_name}</td>
                <td class="num">{yen(r.total_amount)}</td>
                <td class="payment-state">{r.payment_state ?? ''}</td>
                <td>
                  <select aria-label={`請求書 ${r.invoice_number} のステータス`} value={r.status ?? ''} onChange={(e) => changeStatus(r, (e.target as HTMLSelectElement).value)}>
                    {[...new Set([...statuses, r.status ?? ''])].map((s) => (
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
            {data && data.items.length === 0 && <EmptyRow cols={9} text="条件に合う請求書はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
