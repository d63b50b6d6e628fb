// The purchase ledger: the open orders of a month (its completed ones too on asking), and per order, line by line,
// the supplier's answered date, the purchase (arrival) date, the delivery date
// and remarks, saved together and printed.
import { useEffect, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { LedgerLine, ledgerList, LedgerNavOrder, LedgerOrder, ledgerOrder, purchaseLedgerPage, saveLedger } from '../api/reports';
import { DateInput } from '../components/DateInput';
import { EmptyRow, FormError, toast } from '../components/ui';
import { openDocument } from '../lib/documents';
import { num, orderEditHref, orderLabel, price, yen } from '../lib/format';
import { enterNav } from '../lib/keys';
import { LedgerField, ledgerChanges, shiftMonth, thisMonth } from '../lib/ledger';
import { dateProblem, normalizeDate } from '../lib/text';
import { Link, navigate, setLeaveGuard, useLocation } from '../router';

const DATES: [LedgerField, string][] = [
  ['supplier_reply_date', '回答納期'],
  ['arrival_date', '仕入日'],
  ['delivery_date', '納品日'],
];

export function PurchaseLedger() {
  const loc = useLocation();
  const month = /^\d{4}-\d{2}$/.test(loc.query.get('month') ?? '') ? loc.query.get('month')! : thisMonth();
  const number = loc.query.get('order');
  const branch = Number(loc.query.get('branch') ?? '0') || 0;
  const completed = loc.query.get('completed') === '1';
  const [list, setList] = useState<LedgerNavOrder[] | null>(null);
  const [order, setOrder] = useState<LedgerOrder | null>(null);
  const [lines, setLines] = useState<LedgerLine[]>([]);
  const [fillDate, setFillDate] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [reread, setReread] = useState(0);

  useEffect(() => {
    setList(null);
    ledgerList(month, completed)
      .then((r) => setList(r.orders))
      .catch((e: ApiError) => setError(e.message));
  }, [month, completed, reread]);

  useEffect(() => {
    setOrder(null);
    if (!number) return;
    ledgerOrder({ order_number: number, branch_number: branch })
      .then((o) => {
        setOrder(o);
        setLines(o.details);
        setFillDate('');
        setError(null);
      })
      .catch((e: ApiError) => setError(e.message));
  }, [number, branch, reread]);

  const changes = order ? ledgerChanges(order.details, lines) : [];
  const dirty = changes.length > 0 || fillDate.trim() !== '';
  useEffect(() => setLeaveGuard(dirty), [dirty]);
  useEffect(() => () => setLeaveGuard(false), []);

  const go = (m: string, o?: { order_number: string; branch_number: number } | null, withCompleted = completed) =>
    navigate(
      `/purchase-ledger?month=${m}` + (withCompleted ? '&completed=1' : '') + (o ? `&order=${encodeURIComponent(o.order_number)}&branch=${o.branch_number}` : ''),
    );
  const shown = number ? { order_number: number, branch_number: branch } : null;
  const setCell = (i: number, k: LedgerField, v: string) => setLines(lines.map((l, j) => (j === i ? { ...l, [k]: v } : l)));
  const problems = lines.some((l) => DATES.some(([k]) => dateProblem(normalizeDate(l[k])))) || !!dateProblem(normalizeDate(fillDate));

  const save = async () => {
    if (!order || busy) return;
    if (problems) return setError('日付に誤りがあります。赤く示した項目を確認してください。');
    if (!dirty) return toast('変更はありません');
    setBusy(true);
    try {
      await saveLedger({ order_number: order.order_number, branch_number: order.branch_number, delivery_date: normalizeDate(fillDate) || null, details: changes });
      toast(`オーダー ${orderLabel(order.order_number, order.branch_number)} の仕入帳を保存しました`);
      setLeaveGuard(false);
      setReread((n) => n + 1);
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(false);
    }
  };

  const print = async () => {
    if (!order) return;
    try {
      await openDocument(() => purchaseLedgerPage([{ order_number: order.order_number, branch_number: order.branch_number }]));
    } catch (e) {
      toast((e as ApiError).message, 'error');
    }
  };

  // Every order of the list, as listed, on one printed page.
  const printMonth = async () => {
    if (!list?.length) return toast('この月に印刷する受注はありません', 'error');
    try {
      await openDocument(() => purchaseLedgerPage(list.map((o) => ({ order_number: o.order_number, branch_number: o.branch_number }))));
    } catch (e) {
      toast((e as ApiError).message, 'error');
    }
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>仕入帳</h1>
        <span class="month-nav">
          <button class="btn btn-small" id="ledger-prev" onClick={() => go(shiftMonth(month, -1))}>
            ◀ 前月
          </button>
          <strong id="ledger-month">
            {month.slice(0, 4)}年{Number(month.slice(5))}月
          </strong>
          <button class="btn btn-small" id="ledger-next" onClick={() => go(shiftMonth(month, 1))}>
            翌月 ▶
          </button>
        </span>
        <label class="check">
          <input type="checkbox" id="ledger-completed" checked={completed} onChange={(e) => go(month, shown, (e.target as HTMLInputElement).checked)} />
          この月の完了した受注も表示
        </label>
        <span class="spacer" />
        <button class="btn" id="ledger-print-month" disabled={!list?.length} onClick={printMonth}>
          この月の一覧をまとめて印刷
        </button>
      </div>
      <FormError text={error} />
      <div class="master-layout">
        <div class="ledger-nav">
          <div class="table-wrap tall">
            <table class="grid" id="ledger-orders">
              <thead>
                <tr>
                  <th>オーダーNo</th>
                  <th>客先納期</th>
                  <th>得意先</th>
                  <th>状態</th>
                </tr>
              </thead>
              <tbody>
                {list?.map((o) => (
                  <tr
                    key={`${o.order_number}-${o.branch_number}`}
                    tabIndex={0}
                    class={`clickable ${o.order_number === number && o.branch_number === branch ? 'selected' : ''}`}
                    onClick={() => go(month, o)}
                    onKeyDown={(e) => e.key === 'Enter' && go(month, o)}
                  >
                    <td class="mono">{orderLabel(o.order_number, o.branch_number)}</td>
                    <td class="date">{o.order_delivery_date}</td>
                    <td class="ellipsis">{o.customer_name}</td>
                    <td>{o.status}</td>
                  </tr>
                ))}
                {list && list.length === 0 && (
                  <EmptyRow cols={4} text={completed ? 'この月までに納期の来る受注はありません' : 'この月までに納期の来る未完了の受注はありません'} />
                )}
              </tbody>
            </table>
          </div>
        </div>
        <div class="master-list" data-enter-nav onKeyDown={enterNav({ onSubmit: save })}>
          {!order && <p class="muted">左の一覧から受注を選んでください。</p>}
          {order && (
            <>
              <div class="ledger-head">
                <h2>
                  オーダー {orderLabel(order.order_number, order.branch_number)}
                  {order.instruction_number && <small> 指示番号 {order.instruction_number}</small>}
                </h2>
                <span>{order.customer_name}</span>
                <span>受注日 {order.order_date}</span>
                <span>客先納期 {order.order_delivery_date || '—'}</span>
                <span>仕入納期 {order.purchase_delivery_date || '—'}</span>
                <Link href={orderEditHref(order.order_number, order.branch_number)}>受注を開く（価格の変更）</Link>
              </div>
              <div class="table-wrap">
                <table class="grid lines" id="ledger-lines">
                  <thead>
                    <tr>
                      <th>商品コード</th>
                      <th>商品名</th>
                      <th>仕入先</th>
                      <th class="num">数量</th>
                      <th class="num">仕入単価</th>
                      <th class="num">売上単価</th>
                      <th class="num">売上金額</th>
                      {DATES.map(([, label]) => (
                        <th key={label}>{label}</th>
                      ))}
                      <th>備考</th>
                    </tr>
                  </thead>
                  <tbody>
                    {lines.map((l, i) => (
                      <tr key={l.detail_id}>
                        <td class="mono">{l.product_code}</td>
                        <td class="ellipsis">{l.product_name}</td>
                        <td class="ellipsis">{l.supplier_name}</td>
                        <td class="num">{num(l.quantity)}</td>
                        <td class="num">{price(l.purchase_price)}</td>
                        <td class="num">{price(l.unit_price)}</td>
                        <td class="num">{yen(l.amount)}</td>
                        {DATES.map(([k, label]) => (
                          <td key={k}>
                            <DateInput value={l[k]} onValue={(v) => setCell(i, k, v)} id={`ledger-${i}-${k}`} ariaLabel={`${i + 1}行目 ${label}`} />
                          </td>
                        ))}
                        <td>
                          <input aria-label={`${i + 1}行目 備考`} value={l.remarks} onInput={(e) => setCell(i, 'remarks', (e.target as HTMLInputElement).value)} />
                        </td>
                      </tr>
                    ))}
                    {lines.length === 0 && <EmptyRow cols={11} text="明細がありません" />}
                  </tbody>
                </table>
              </div>
              <div class="button-bar">
                <label class="field">
                  <span class="field-label">納品日が空の明細に一括で入れる納品日</span>
                  <DateInput id="ledger-fill-date" value={fillDate} onValue={setFillDate} />
                </label>
                <span class="spacer" />
                <span class="hint">Enter：次の項目　Shift+Enter：前の項目　Ctrl+Enter：保存</span>
                <button class="btn" id="ledger-print" onClick={print}>
                  印刷
                </button>
                <button class="btn btn-primary" id="ledger-save" disabled={busy} onClick={save}>
                  {busy ? '保存中…' : '保存'}
                </button>
              </div>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
