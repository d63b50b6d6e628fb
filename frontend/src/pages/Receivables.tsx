// The balances of every customer at a date: what is owed, how long past due, and the invoices
// still open; saved as CSV as the screen shows it. Each customer opens its ledger.
import { useEffect, useState } from 'preact/hooks';
import type { ApiError } from '../api/client';
import { Aging, receivables, Receivables as Data } from '../api/receivables';
import { DateInput } from '../components/DateInput';
import { EmptyRow, Field, FormError } from '../components/ui';
import { saveCsv } from '../lib/csv';
import { count, invoiceHref, yen } from '../lib/format';
import { isoDate } from '../lib/text';
import { Link } from '../router';

export const AGING_COLUMNS: [keyof Aging, string][] = [
  ['not_due', '期日前'],
  ['days_1_30', '1〜30日'],
  ['days_31_60', '31〜60日'],
  ['days_61_90', '61〜90日'],
  ['over_90', '90日超'],
];

export function ReceivablesPage() {
  const [asOf, setAsOf] = useState(isoDate(new Date()));
  const [data, setData] = useState<Data | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState<number | null>(null);
  const load = (date = asOf) => {
    setError(null);
    receivables(date)
      .then(setData)
      .catch((e: ApiError) => setError(e.message));
  };
  useEffect(() => load(), []);

  const exportCsv = () => {
    if (!data) return;
    saveCsv(
      `receivables_${data.as_of}.csv`,
      ['得意先コード', '得意先名', '請求累計', '入金累計', '残高', ...AGING_COLUMNS.map(([, l]) => l), '未消込入金'],
      data.customers.map((c) => [
        c.customer_code,
        c.customer_name,
        c.invoiced,
        c.received,
        c.balance,
        ...AGING_COLUMNS.map(([k]) => c.aging[k]),
        c.unapplied,
      ]),
    );
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>売掛残高</h1>
        <Link href="/payments" class="btn">
          入金登録
        </Link>
      </div>
      <div class="filter-bar">
        <Field label="基準日">
          <DateInput id="r-as-of" value={asOf} onValue={setAsOf} onEnter={(d) => load(d)} />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" onClick={() => load()}>
            表示
          </button>
          <button class="btn" id="r-csv" onClick={exportCsv} disabled={!data}>
            CSV出力
          </button>
        </div>
      </div>
      <FormError text={error} />
      {data && (
        <p class="muted">
          {data.as_of} 時点 全 {count(data.customers.length)} 件　残高合計 {yen(data.totals.balance)}
        </p>
      )}
      <div class="table-wrap">
        <table class="grid" id="receivables-table">
          <thead>
            <tr>
              <th>コード</th>
              <th>得意先</th>
              <th class="num">残高</th>
              {AGING_COLUMNS.map(([k, l]) => (
                <th key={k} class="num">
                  {l}
                </th>
              ))}
              <th class="num">未消込入金</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {data?.customers.map((c) => [
              <tr key={c.customer_id}>
                <td class="mono">{c.customer_code}</td>
                <td>
                  <Link href={`/ledger/${c.customer_id}`}>{c.customer_name}</Link>
                </td>
                <td class="num">{yen(c.balance)}</td>
                {AGING_COLUMNS.map(([k]) => (
                  <td key={k} class={`num ${k !== 'not_due' && c.aging[k] > 0 ? 'alert-text' : ''}`}>
                    {c.aging[k] ? yen(c.aging[k]) : ''}
                  </td>
                ))}
                <td class="num">{c.unapplied > 0 ? yen(c.unapplied) : ''}</td>
                <td class="actions">
                  {c.open_invoices.length > 0 && (
                    <button class="btn btn-small" onClick={() => setOpen(open === c.customer_id ? null : c.customer_id)}>
                      未入金 {c.open_invoices.length} 件
                    </button>
                  )}
                </td>
              </tr>,
              open === c.customer_id && (
                <tr key={`${c.customer_id}-open`} class="sub-row">
                  <td colSpan={AGING_COLUMNS.length + 5}>
                    <table class="grid compact">
                      <thead>
                        <tr>
                          <th>請求番号</th>
                          <th>請求日</th>
                          <th>支払期限</th>
                          <th class="num">請求額</th>
                          <th class="num">入金済</th>
                          <th class="num">未入金</th>
                          <th>状態</th>
                        </tr>
                      </thead>
                      <tbody>
                        {c.open_invoices.map((i) => (
                          <tr key={i.invoice_id}>
                            <td class="mono">
                              <Link href={invoiceHref(i.invoice_id)}>{i.invoice_number}</Link>
                            </td>
                            <td class="date">{i.invoice_date}</td>
                            <td class={`date ${i.days_past_due > 0 ? 'alert-text' : ''}`}>{i.due_date}</td>
                            <td class="num">{yen(i.total_amount)}</td>
                            <td class="num">{yen(i.paid_amount)}</td>
                            <td class="num">{yen(i.open_amount)}</td>
                            <td>{i.payment_state}</td>
                          </tr>
                        ))}
                      </tbody>
                    </table>
                  </td>
                </tr>
              ),
            ])}
            {data && data.customers.length === 0 && <EmptyRow cols={AGING_COLUMNS.length + 5} text="残高のある得意先はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
