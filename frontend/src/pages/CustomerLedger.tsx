// A customer's ledger (得意先元帳): invoices and payments in date order with the balance after
// each, over a span of dates, and its printed A4 pages.
import { useEffect, useState } from 'preact/hooks';
import type { ApiError } from '../api/client';
import { customerLedger, customerLedgerPage, CustomerLedger as Data } from '../api/receivables';
import { DateInput } from '../components/DateInput';
import { EmptyRow, Field, FormError, toast } from '../components/ui';
import { openDocument } from '../lib/documents';
import { invoiceHref, yen } from '../lib/format';
import { isoDate } from '../lib/text';
import { Link } from '../router';

export function CustomerLedgerPage(props: { customerId: number }) {
  const now = new Date();
  const [from, setFrom] = useState(isoDate(new Date(now.getFullYear() - 1, now.getMonth(), 1)));
  const [to, setTo] = useState(isoDate(now));
  const [data, setData] = useState<Data | null>(null);
  const [error, setError] = useState<string | null>(null);
  const load = () => {
    setError(null);
    customerLedger(props.customerId, from, to)
      .then(setData)
      .catch((e: ApiError) => setError(e.message));
  };
  useEffect(load, [props.customerId]);
  const print = () => openDocument(() => customerLedgerPage(props.customerId, from, to)).catch((e: ApiError) => toast(e.message, 'error'));

  return (
    <div class="page">
      <div class="page-head">
        <h1>得意先元帳{data ? `　${data.customer.customer_code} ${data.customer.customer_name}` : ''}</h1>
        <Link href="/receivables" class="btn">
          売掛残高へ
        </Link>
      </div>
      <div class="filter-bar">
        <Field label="期間（から）">
          <DateInput id="l-from" value={from} onValue={setFrom} />
        </Field>
        <Field label="期間（まで）">
          <DateInput id="l-to" value={to} onValue={setTo} onEnter={load} />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" onClick={load}>
            表示
          </button>
          <button class="btn" id="l-print" onClick={print}>
            印刷
          </button>
        </div>
      </div>
      <FormError text={error} />
      <div class="table-wrap">
        <table class="grid" id="ledger-table">
          <thead>
            <tr>
              <th>日付</th>
              <th>区分</th>
              <th>伝票番号</th>
              <th>摘要</th>
              <th class="num">売上金額</th>
              <th class="num">入金金額</th>
              <th class="num">残高</th>
            </tr>
          </thead>
          <tbody>
            {data && (
              <tr>
                <td class="date">{data.date_from}</td>
                <td />
                <td />
                <td>前期繰越</td>
                <td />
                <td />
                <td class="num">{yen(data.opening_balance)}</td>
              </tr>
            )}
            {data?.entries.map((e) => (
              <tr key={`${e.kind}-${e.id}`}>
                <td class="date">{e.entry_date}</td>
                <td>{e.kind}</td>
                <td class="mono">{e.number ? <Link href={invoiceHref(e.id)}>{e.number}</Link> : ''}</td>
                <td>
                  {[e.method, e.bank_fee ? `振込手数料 ${yen(e.bank_fee)}` : '', e.memo].filter(Boolean).join(' ')}
                </td>
                <td class="num">{e.invoice_amount ? yen(e.invoice_amount) : ''}</td>
                <td class="num">{e.payment_amount + e.bank_fee ? yen(e.payment_amount + e.bank_fee) : ''}</td>
                <td class="num">{yen(e.balance)}</td>
              </tr>
            ))}
            {data && data.entries.length === 0 && <EmptyRow cols={7} text="この期間の取引はありません" />}
          </tbody>
          {data && (
            <tfoot>
              <tr>
                <td colSpan={4}>合計</td>
                <td class="num">{yen(data.invoiced)}</td>
                <td class="num">{yen(data.received)}</td>
                <td class="num" id="ledger-closing">
                  {yen(data.closing_balance)}
                </td>
              </tr>
            </tfoot>
          )}
        </table>
      </div>
    </div>
  );
}
