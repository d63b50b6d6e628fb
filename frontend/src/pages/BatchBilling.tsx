// Billing a closing day at once (一括請求): every customer closing on the day with delivered,
// unbilled lines in the month, with its draft totals; the office leaves out whom it wants, saves
// the rest in one step (each invoice on its own, so one refusal keeps the others) and prints them together.
import { useState } from 'preact/hooks';
import type { ApiError } from '../api/client';
import { batchBill, BatchPreview, batchPreview, BatchResult, invoicesPage, MONTH_END_DAY } from '../api/receivables';
import { EmptyRow, Field, FormError, toast } from '../components/ui';
import { defaultBillingMonth, isMonth } from '../lib/billing';
import { openDocument } from '../lib/documents';
import { invoiceHref, yen } from '../lib/format';
import { Link } from '../router';

const DAYS: [number, string][] = [...Array.from({ length: 28 }, (_, i): [number, string] => [i + 1, `${i + 1}日締め`]), [MONTH_END_DAY, '末締め']];

export function BatchBilling() {
  const [day, setDay] = useState(20);
  const [month, setMonth] = useState(defaultBillingMonth(20));
  const [preview, setPreview] = useState<BatchPreview | null>(null);
  const [left, setLeft] = useState<Set<number>>(new Set());
  const [result, setResult] = useState<BatchResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const show = async () => {
    if (!isMonth(month)) return setError('請求月は YYYY-MM の形で入力してください');
    setError(null);
    setResult(null);
    try {
      setPreview(await batchPreview(month.trim(), day));
      setLeft(new Set());
    } catch (e) {
      setError((e as ApiError).message);
    }
  };
  const chosen = preview?.items.filter((i) => !left.has(i.customer_id)) ?? [];
  const save = async () => {
    if (!preview || busy || chosen.length === 0) return;
    setBusy(true);
    try {
      const r = await batchBill(preview.period_month, preview.closing_day, chosen.map((i) => i.customer_id));
      setResult(r);
      toast(`${r.saved.length} 件の請求書を保存しました${r.refused.length ? `（${r.refused.length} 件は保存できませんでした）` : ''}`, r.refused.length ? 'error' : 'ok');
      setPreview(await batchPreview(preview.period_month, preview.closing_day));
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(false);
    }
  };
  const print = () =>
    result && openDocument(() => invoicesPage(result.saved.map((s) => s.invoice_id))).catch((e: ApiError) => toast(e.message, 'error'));
  const toggle = (id: number) => {
    const next = new Set(left);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setLeft(next);
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>一括請求</h1>
        <Link href="/billing" class="btn">
          月次請求
        </Link>
      </div>
      <div class="filter-bar">
        <Field label="締め日">
          <select id="bb-day" value={String(day)} onChange={(e) => setDay(Number((e.target as HTMLSelectElement).value))}>
            {DAYS.map(([d, l]) => (
              <option key={d} value={d}>
                {l}
              </option>
            ))}
          </select>
        </Field>
        <Field label="請求月（締めの月）">
          <input id="bb-month" class="month" placeholder="YYYY-MM" value={month} onInput={(e) => setMonth((e.target as HTMLInputElement).value)} />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" id="bb-show" onClick={show}>
            対象を表示
          </button>
        </div>
      </div>
      <FormError text={error} />
      {preview && (
        <>
          <p class="muted">
            請求期間 {preview.billing_period_start}〜{preview.billing_period_end}　対象 {chosen.length} / {preview.items.length} 件　合計{' '}
            {yen(chosen.reduce((s, i) => s + i.total_amount, 0))}
          </p>
          <div class="table-wrap">
            <table class="grid" id="batch-table">
              <thead>
                <tr>
                  <th>請求</th>
                  <th>コード</th>
                  <th>得意先</th>
                  <th class="num">明細数</th>
                  <th class="num">税抜</th>
                  <th class="num">消費税</th>
                  <th class="num">請求額</th>
                </tr>
              </thead>
              <tbody>
                {preview.items.map((i) => (
                  <tr key={i.customer_id}>
                    <td>
                      <input type="checkbox" aria-label={`${i.customer_name} を請求する`} checked={!left.has(i.customer_id)} onChange={() => toggle(i.customer_id)} />
                    </td>
                    <td class="mono">{i.customer_code}</td>
                    <td>{i.customer_name}</td>
                    <td class="num">{i.line_count}</td>
                    <td class="num">{yen(i.subtotal)}</td>
                    <td class="num">{yen(i.tax_amount)}</td>
                    <td class="num">{yen(i.total_amount)}</td>
                  </tr>
                ))}
                {preview.items.length === 0 && <EmptyRow cols={7} text="この締め日で未請求の得意先はありません" />}
              </tbody>
            </table>
          </div>
          <div class="button-row">
            <button class="btn btn-primary" id="bb-save" onClick={save} disabled={busy || chosen.length === 0}>
              {busy ? '保存しています…' : `${chosen.length} 件を一括保存`}
            </button>
          </div>
        </>
      )}
      {result && (
        <section class="batch-result" id="batch-result">
          <h2>保存した請求書 {result.saved.length} 件</h2>
          <ul>
            {result.saved.map((s) => (
              <li key={s.invoice_id}>
                <Link href={invoiceHref(s.invoice_id)}>{s.invoice_number}</Link> {s.customer_name} {yen(s.total_amount)}
              </li>
            ))}
          </ul>
          {result.saved.length > 0 && (
            <button class="btn" id="bb-print" onClick={print}>
              まとめて印刷
            </button>
          )}
          {result.refused.length > 0 && (
            <>
              <h2>保存できなかった得意先 {result.refused.length} 件</h2>
              <ul class="alert-text">
                {result.refused.map((r) => (
                  <li key={r.customer_id}>
                    {r.customer_name}：{r.reason}
                  </li>
                ))}
              </ul>
            </>
          )}
          {result.skipped.length > 0 && <p class="muted">請求する明細がなかった得意先 {result.skipped.length} 件</p>}
        </section>
      )}
    </div>
  );
}
