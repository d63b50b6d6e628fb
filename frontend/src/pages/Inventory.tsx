// Stock: the list with search and paging, bookings in and out and counted quantities by keyboard,
// a product's history, and the stock's value now or at the end of a chosen day.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { bookStock, HistoryRow, setStock, stockHistory, stockList, StockFilter, StockRow, valuation, ValuationRow } from '../api/inventory';
import { DateInput } from '../components/DateInput';
import { EmptyRow, Field, FormError, Pager, toast } from '../components/ui';
import { count, localTimestamp, num, yen } from '../lib/format';
import { enterNav, isImeEnter } from '../lib/keys';
import { dateProblem, normalizeDate, parseInteger } from '../lib/text';
import { setLeaveGuard, useLocation } from '../router';

const LIMIT = 50;
// The server keeps quantities as integers; a bound on screen stops a typo of many digits.
const MAX_QUANTITY = 1_000_000_000;
type Kind = '入庫' | '出庫' | '在庫設定';

function Booking(props: { row: StockRow; onDone: (quantity: number) => void }) {
  const [kind, setKind] = useState<Kind>('入庫');
  const [qty, setQty] = useState('');
  const [note, setNote] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [history, setHistory] = useState<HistoryRow[] | null>(null);
  const first = useRef<HTMLSelectElement>(null);

  // A quantity typed and not yet booked is not dropped by leaving without a question.
  useEffect(() => setLeaveGuard(qty.trim() !== ''), [qty]);
  useEffect(() => () => setLeaveGuard(false), []);
  const loadHistory = () => stockHistory(props.row.product_id).then(setHistory).catch((e: ApiError) => setError(e.message));
  useEffect(() => {
    setHistory(null);
    loadHistory();
    first.current?.focus();
  }, [props.row.product_id]);

  const save = async () => {
    if (busy) return;
    const n = parseInteger(qty);
    if (n === null || Number.isNaN(n)) return setError('数量を整数で入力してください');
    if (Math.abs(n) > MAX_QUANTITY) return setError(`数量は ${count(MAX_QUANTITY)} 以下で入力してください`);
    if (kind !== '在庫設定' && n <= 0) return setError('入庫・出庫の数量は 1 以上で入力してください');
    setBusy(true);
    setError(null);
    try {
      let q: number;
      if (kind === '在庫設定') q = (await setStock(props.row.product_id, n, note)).new_quantity;
      // A booking out is recorded as a negative change.
      else q = (await bookStock(props.row.product_id, kind === '出庫' ? -n : n, kind, note)).new_quantity;
      toast(`${props.row.product_code} の在庫を ${count(q)} にしました`);
      setQty('');
      setNote('');
      props.onDone(q);
      loadHistory();
      first.current?.focus();
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <aside class="panel stock-panel" aria-label="在庫の入出庫">
      <h2>
        {props.row.product_code} {props.row.product_name}
      </h2>
      <div class="hint">現在庫 <b id="stock-current">{count(props.row.quantity)}</b></div>
      <div class="stock-form" onKeyDown={enterNav({ onSubmit: save })}>
        <Field label="区分">
          <select id="stock-kind" ref={first} value={kind} onChange={(e) => setKind((e.target as HTMLSelectElement).value as Kind)}>
            <option value="入庫">入庫</option>
            <option value="出庫">出庫</option>
            <option value="在庫設定">在庫設定（棚卸数量）</option>
          </select>
        </Field>
        <Field label={kind === '在庫設定' ? '実在庫数' : '数量'}>
          <input id="stock-qty" class="num" inputMode="numeric" value={qty} onInput={(e) => setQty((e.target as HTMLInputElement).value)} />
        </Field>
        <Field label="理由">
          <input id="stock-note" value={note} onInput={(e) => setNote((e.target as HTMLInputElement).value)} placeholder="例: 入荷、破損、棚卸" />
        </Field>
        <button id="stock-save" class="btn btn-primary" onClick={save} disabled={busy}>
          {busy ? '登録中…' : '登録'}
        </button>
        <span class="hint">Enter で次の項目、Ctrl+Enter で登録</span>
      </div>
      <FormError text={error} />
      <h2 class="subsection">履歴</h2>
      <div class="mini-list">
        <table class="grid compact" id="stock-history">
          <thead>
            <tr>
              <th>日時</th>
              <th>区分</th>
              <th class="num">増減</th>
              <th>理由</th>
            </tr>
          </thead>
          <tbody>
            {history?.map((h, i) => (
              <tr key={i}>
                <td class="nowrap">{localTimestamp(h.created_at)}</td>
                <td>{h.change_type}</td>
                <td class="num">{h.quantity_change > 0 ? '+' : ''}{count(h.quantity_change)}</td>
                <td>{h.note}</td>
              </tr>
            ))}
            {history && history.length === 0 && <EmptyRow cols={4} text="履歴はありません" />}
          </tbody>
        </table>
      </div>
    </aside>
  );
}

function StockList() {
  const loc = useLocation();
  const initial: StockFilter = { keyword: loc.query.get('keyword') ?? '', show_zero: true, show_negative_only: false };
  const [f, setF] = useState(initial);
  const [applied, setApplied] = useState(initial);
  const [offset, setOffset] = useState(0);
  const [data, setData] = useState<{ items: StockRow[]; total: number; negative_count: number } | null>(null);
  const [selected, setSelected] = useState<StockRow | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = (filter = applied, o = offset) =>
    stockList(filter, LIMIT, o)
      .then((d) => {
        setData(d);
        setApplied(filter);
        setOffset(o);
        setError(null);
        if (selected) setSelected(d.items.find((r) => r.product_id === selected.product_id) ?? selected);
      })
      .catch((e: ApiError) => setError(e.message));
  useEffect(() => void load(initial, 0), []);

  const onRowKey = (r: StockRow) => (e: KeyboardEvent) => {
    const row = e.currentTarget as HTMLElement;
    if (e.key === 'Enter' && !isImeEnter(e)) {
      e.preventDefault();
      setSelected(r);
    } else if (e.key === 'ArrowDown') (e.preventDefault(), (row.nextElementSibling as HTMLElement | null)?.focus());
    else if (e.key === 'ArrowUp') (e.preventDefault(), (row.previousElementSibling as HTMLElement | null)?.focus());
  };

  return (
    <div class="master-layout">
      <div class="master-list">
        <div class="filters">
          <Field label="商品コード・品名">
            <input
              id="stock-keyword"
              value={f.keyword}
              onInput={(e) => setF({ ...f, keyword: (e.target as HTMLInputElement).value })}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !isImeEnter(e)) load(f, 0);
                if (e.key === 'ArrowDown') (e.preventDefault(), document.querySelector<HTMLElement>('#stock-table tbody tr.clickable')?.focus());
              }}
            />
          </Field>
          <label class="check">
            <input type="checkbox" checked={f.show_zero} onChange={(e) => setF({ ...f, show_zero: (e.target as HTMLInputElement).checked })} />
            在庫0も表示
          </label>
          <label class="check">
            <input
              type="checkbox"
              checked={f.show_negative_only}
              onChange={(e) => setF({ ...f, show_negative_only: (e.target as HTMLInputElement).checked })}
            />
            マイナス在庫のみ
          </label>
          <div class="filter-buttons">
            <button class="btn btn-primary" onClick={() => load(f, 0)}>
              検索
            </button>
          </div>
          {data && data.negative_count > 0 && <span class="alert-text">マイナス在庫 {count(data.negative_count)} 件</span>}
        </div>
        <FormError text={error} />
        {data && <Pager total={data.total} offset={offset} shown={data.items.length} limit={LIMIT} onOffset={(o) => load(applied, o)} />}
        <div class="table-wrap">
          <table class="grid" id="stock-table">
            <thead>
              <tr>
                <th>商品コード</th>
                <th>品名</th>
                <th>メーカー</th>
                <th class="num">在庫数</th>
                <th>最終更新</th>
              </tr>
            </thead>
            <tbody>
              {data?.items.map((r) => (
                <tr
                  key={r.product_id}
                  class={`clickable ${selected?.product_id === r.product_id ? 'selected' : ''}`}
                  tabIndex={0}
                  onClick={() => setSelected(r)}
                  onKeyDown={onRowKey(r)}
                >
                  <td class="mono">{r.product_code}</td>
                  <td>{r.product_name}</td>
                  <td>{r.manufacturer_name}</td>
                  <td class={`num ${r.quantity < 0 ? 'alert-text' : ''}`}>{count(r.quantity)}</td>
                  <td class="nowrap">{r.updated_at === '未登録' ? r.updated_at : localTimestamp(r.updated_at)}</td>
                </tr>
              ))}
              {data && data.items.length === 0 && <EmptyRow cols={5} text="該当する商品はありません" />}
            </tbody>
          </table>
        </div>
      </div>
      {selected && <Booking row={selected} onDone={() => load()} />}
    </div>
  );
}

function Valuation() {
  const [date, setDate] = useState('');
  const [data, setData] = useState<{ items: ValuationRow[]; total_value: number; item_count: number; target_date: string | null } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const load = (d: string) => {
    const x = normalizeDate(d);
    const problem = dateProblem(x);
    if (problem) return setError(problem);
    setDate(x);
    valuation(x)
      .then((v) => (setData(v), setError(null)))
      .catch((e: ApiError) => setError(e.message));
  };
  useEffect(() => load(''), []);
  return (
    <div>
      <div class="filters">
        <Field label="基準日（空欄は現在）">
          <DateInput id="valuation-date" value={date} onValue={setDate} onEnter={load} />
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" onClick={() => load(date)}>
            表示
          </button>
          <button class="btn" onClick={() => load('')}>
            現在
          </button>
        </div>
        {data && (
          <span class="readout" id="valuation-total">
            {data.target_date ? `${data.target_date} 末時点` : '現在'}　{count(data.item_count)} 品目　合計 {yen(data.total_value)}
          </span>
        )}
      </div>
      <FormError text={error} />
      <div class="table-wrap">
        <table class="grid">
          <thead>
            <tr>
              <th>商品コード</th>
              <th>品名</th>
              <th>メーカー</th>
              <th class="num">数量</th>
              <th class="num">仕入単価</th>
              <th class="num">在庫金額</th>
            </tr>
          </thead>
          <tbody>
            {data?.items.map((r) => (
              <tr key={r.product_code}>
                <td class="mono">{r.product_code}</td>
                <td>{r.product_name}</td>
                <td>{r.manufacturer_name}</td>
                <td class="num">{count(r.quantity)}</td>
                <td class="num">¥{num(r.purchase_price)}</td>
                <td class="num">{yen(r.stock_value)}</td>
              </tr>
            ))}
            {data && data.items.length === 0 && <EmptyRow cols={6} text="在庫のある商品はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}

export function Inventory() {
  const [tab, setTab] = useState<'list' | 'value'>('list');
  return (
    <div class="page">
      <div class="page-head">
        <h1>在庫</h1>
        <div class="tabs" role="tablist">
          <button role="tab" aria-selected={tab === 'list'} class={`tab ${tab === 'list' ? 'active' : ''}`} onClick={() => setTab('list')}>
            在庫一覧・入出庫
          </button>
          <button role="tab" aria-selected={tab === 'value'} class={`tab ${tab === 'value' ? 'active' : ''}`} onClick={() => setTab('value')}>
            在庫金額
          </button>
        </div>
      </div>
      {tab === 'list' ? <StockList /> : <Valuation />}
    </div>
  );
}
