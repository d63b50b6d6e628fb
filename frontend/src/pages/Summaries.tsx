// Sales and purchase figures by delivery month: per order, per customer and department, per supplier,
// per year; a product's transactions; orders by instruction number with their expenses and net profit.
import { useEffect, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import * as api from '../api/summary';
import { RankBars, TrendChart } from '../components/Charts';
import { Column, DataTable, exportTable } from '../components/DataTable';
import { Field, FormError, NumberField, toast } from '../components/ui';
import type { Cell } from '../lib/csv';
import { num, orderLabel, yen } from '../lib/format';
import { enterNav, isImeEnter } from '../lib/keys';
import { parseNumber } from '../lib/text';
import { setLeaveGuard } from '../router';

const TABS = [
  ['monthly', '月次'],
  ['customer', '得意先別'],
  ['department', '得意先・部門別'],
  ['supplier', '仕入先別'],
  ['yearly', '年次'],
  ['product', '商品履歴'],
  ['instruction', '指令No検索'],
] as const;
type Tab = (typeof TABS)[number][0];

const today = new Date();
const pad = (n: number) => String(n).padStart(2, '0');
const money = (label: string, value: (r: any) => number): Column<any> => ({ label, value, kind: 'yen' });
const SALES_COLS = [money('売上', (r) => r.total_sales), money('仕入', (r) => r.total_purchase), money('粗利', (r) => r.profit)];
const totalsFoot = (lead: number, s: { total_sales: number; total_purchase: number; total_profit: number }, before: Cell[] = []): Cell[] => [
  '合計',
  ...Array(lead - 1 - before.length).fill(''),
  ...before,
  s.total_sales,
  s.total_purchase,
  s.total_profit,
];

function Exportable<T>(props: { name: string; columns: Column<T>[]; rows: T[]; foot?: Cell[]; id: string; onRow?: (r: T) => void; selected?: (r: T) => boolean; empty?: string }) {
  return (
    <>
      <div class="list-head">
        <span class="pager-count">{props.rows.length.toLocaleString('ja-JP')} 件</span>
        <button class="btn btn-small" disabled={!props.rows.length} onClick={() => exportTable(`${props.name}.csv`, props.columns, props.rows, props.foot)}>
          CSVエクスポート
        </button>
      </div>
      <DataTable id={props.id} columns={props.columns} rows={props.rows} foot={props.foot} empty={props.empty ?? 'この期間に納品された明細はありません'} onRow={props.onRow} selected={props.selected} />
    </>
  );
}

// Loads whenever the inputs change; keeps the last answer while the next one comes.
function useLoad<T>(read: () => Promise<T>, deps: unknown[]): { data: T | null; error: string | null } {
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    read()
      .then((d) => live && (setData(d), setError(null)))
      .catch((e: ApiError) => live && setError(e.message));
    return () => {
      live = false;
    };
  }, deps);
  return { data, error };
}

function Monthly(p: { y: number; m: number }) {
  const { data, error } = useLoad(() => api.monthlySummary(p.y, p.m), [p.y, p.m]);
  const cols: Column<api.MonthlyItem>[] = [
    { label: 'オーダーNo', value: (r) => r.display_number },
    { label: '指令No', value: (r) => r.instruction_number },
    { label: '得意先', value: (r) => r.customer_name },
    { label: '納品日', value: (r) => r.delivery_date },
    ...SALES_COLS,
  ];
  return (
    <>
      <FormError text={error} />
      {data && <Exportable id="sum-monthly" name={`月次集計_${p.y}${pad(p.m)}`} columns={cols} rows={data.items} foot={totalsFoot(4, data.summary)} />}
    </>
  );
}

function Customers(p: { y: number; m: number; onPick: (name: string) => void }) {
  const { data, error } = useLoad(() => api.customerMonthly(p.y, p.m), [p.y, p.m]);
  const cols: Column<api.CustomerItem>[] = [
    { label: '得意先', value: (r) => r.customer_name },
    { label: '件数', value: (r) => r.order_count, kind: 'count' },
    ...SALES_COLS,
    { label: '粗利率', value: (r) => r.profit_rate, kind: 'pct' },
  ];
  return (
    <>
      <FormError text={error} />
      {data && (
        <div class="with-chart">
          <div class="grow">
            <Exportable
              id="sum-customer"
              name={`得意先別集計_${p.y}${pad(p.m)}`}
              columns={cols}
              rows={data.items}
              foot={['合計', data.summary.total_count, data.summary.total_sales, data.summary.total_purchase, data.summary.total_profit, '']}
              onRow={(r) => p.onPick(r.customer_name)}
            />
            <p class="hint">行を選ぶと部門別の内訳を表示します。</p>
          </div>
          <RankBars title="売上上位の得意先" items={data.items.map((r) => ({ label: r.customer_name, value: r.total_sales }))} />
        </div>
      )}
    </>
  );
}

function Departments(p: { y: number; m: number; name: string; setName: (n: string) => void }) {
  const [typed, setTyped] = useState(p.name);
  const { data, error } = useLoad(() => (p.name ? api.customerDetail(p.name, p.y, p.m) : Promise.resolve(null)), [p.y, p.m, p.name]);
  const cols: Column<api.DepartmentItem>[] = [
    { label: '部門', value: (r) => r.department },
    { label: 'オーダーNo', value: (r) => r.display_number },
    { label: '指令No', value: (r) => r.instruction_number },
    ...SALES_COLS,
  ];
  return (
    <>
      <div class="filters">
        <Field label="得意先名（正式名称）">
          <input id="sum-customer-name" value={typed} onInput={(e) => setTyped((e.target as HTMLInputElement).value)} onKeyDown={(e) => e.key === 'Enter' && !isImeEnter(e) && p.setName(typed.trim())} />
        </Field>
        <button class="btn btn-primary" onClick={() => p.setName(typed.trim())}>
          表示
        </button>
      </div>
      <FormError text={error} />
      {data && <Exportable id="sum-department" name={`部門別集計_${p.name}_${p.y}${pad(p.m)}`} columns={cols} rows={data.items} foot={totalsFoot(3, data.summary)} />}
    </>
  );
}

function Suppliers(p: { y: number; m: number }) {
  const { data, error } = useLoad(() => api.supplierMonthly(p.y, p.m), [p.y, p.m]);
  const cols: Column<api.SupplierItem>[] = [
    { label: '仕入先', value: (r) => r.supplier_name },
    { label: '件数', value: (r) => r.order_count, kind: 'count' },
    money('仕入', (r) => r.total_purchase),
    money('売上', (r) => r.total_sales),
    money('粗利', (r) => r.profit),
  ];
  return (
    <>
      <FormError text={error} />
      {data && (
        <div class="with-chart">
          <div class="grow">
            <Exportable
              id="sum-supplier"
              name={`仕入先別集計_${p.y}${pad(p.m)}`}
              columns={cols}
              rows={data.items}
              foot={['合計', data.summary.total_count, data.summary.total_purchase, data.summary.total_sales, data.summary.total_profit]}
            />
          </div>
          <RankBars title="仕入上位の仕入先" color="#5f9e6e" items={data.items.map((r) => ({ label: r.supplier_name, value: r.total_purchase }))} />
        </div>
      )}
    </>
  );
}

function Yearly(p: { y: number }) {
  const { data, error } = useLoad(() => api.yearlySummary(p.y), [p.y]);
  const cols: Column<api.YearMonthItem>[] = [
    { label: '月', value: (r) => r.label },
    { label: '件数', value: (r) => r.order_count, kind: 'count' },
    ...SALES_COLS,
  ];
  return (
    <>
      <FormError text={error} />
      {data && (
        <>
          <TrendChart
            title={`${p.y}年の売上と粗利`}
            labels={data.items.map((r) => r.label)}
            series={[
              { name: '売上', color: '#5b8fd0', kind: 'bar', values: data.items.map((r) => r.total_sales) },
              { name: '仕入', color: '#a8c5a0', kind: 'bar', values: data.items.map((r) => r.total_purchase) },
              { name: '粗利', color: '#d9822b', kind: 'line', values: data.items.map((r) => r.profit) },
            ]}
          />
          <Exportable
            id="sum-yearly"
            name={`年次集計_${p.y}`}
            columns={cols}
            rows={data.items}
            foot={['合計', data.summary.total_count, data.summary.total_sales, data.summary.total_purchase, data.summary.total_profit]}
          />
        </>
      )}
    </>
  );
}

function SearchBox(props: { id: string; label: string; onSearch: (q: string) => void; allowEmpty?: boolean }) {
  const [q, setQ] = useState('');
  const go = () => (props.allowEmpty || q.trim()) && props.onSearch(q.trim());
  return (
    <div class="filters">
      <Field label={props.label}>
        <input id={props.id} value={q} onInput={(e) => setQ((e.target as HTMLInputElement).value)} onKeyDown={(e) => e.key === 'Enter' && !isImeEnter(e) && go()} />
      </Field>
      <button class="btn btn-primary" onClick={go}>
        検索
      </button>
    </div>
  );
}

// A list of hits, one of them chosen, and what was read for the chosen one.
function usePick<H, D>(read: (h: H) => Promise<D>) {
  const [hits, setHits] = useState<H[] | null>(null);
  const [pick, setPick] = useState<H | null>(null);
  const [detail, setDetail] = useState<D | null>(null);
  const [error, setError] = useState<string | null>(null);
  const fail = (e: ApiError) => setError(e.message);
  const search = (found: Promise<H[]>) =>
    found.then((h) => (setHits(h), setPick(null), setDetail(null), setError(null))).catch(fail);
  const choose = (h: H) => {
    setPick(h);
    setDetail(null);
    read(h).then(setDetail).catch(fail);
  };
  return { hits, pick, detail, error, search, choose };
}

function ProductHistory() {
  const { hits, pick, detail: rows, error, search, choose } = usePick((p: api.ProductHit) => api.productHistory(p.product_id));
  const hitCols: Column<api.ProductHit>[] = [
    { label: '商品コード', value: (r) => r.product_code },
    { label: '品名', value: (r) => r.product_name },
    { label: 'メーカー', value: (r) => r.manufacturer_name },
  ];
  const cols: Column<api.ProductHistoryRow>[] = [
    { label: '受注日', value: (r) => r.order_date },
    { label: 'オーダーNo', value: (r) => r.order_number },
    { label: '得意先', value: (r) => r.customer_name },
    { label: '数量', value: (r) => r.quantity, kind: 'count' },
    { label: '売上単価', value: (r) => r.unit_price, render: (r) => `¥${num(r.unit_price)}`, kind: 'yen' },
    { label: '仕入単価', value: (r) => r.purchase_price, render: (r) => `¥${num(r.purchase_price)}`, kind: 'yen' },
    money('売上金額', (r) => r.sales_amount),
    money('仕入金額', (r) => r.purchase_amount),
    money('粗利', (r) => r.profit),
    { label: '仕入先', value: (r) => r.supplier_name },
  ];
  return (
    <>
      <SearchBox id="sum-product-keyword" label="商品コード・品名" allowEmpty onSearch={(q) => search(api.productSearch(q))} />
      <FormError text={error} />
      <div class="with-chart">
        {hits && (
          <div class="side-list">
            <DataTable id="sum-product-hits" columns={hitCols} rows={hits} empty="該当する商品はありません" onRow={choose} selected={(r) => r.product_id === pick?.product_id} />
          </div>
        )}
        {pick && rows && (
          <div class="grow">
            <h2>
              {pick.product_code} {pick.product_name} の取引履歴
            </h2>
            <Exportable id="sum-product-history" name={`商品履歴_${pick.product_code}`} columns={cols} rows={rows} empty="取引はありません" />
          </div>
        )}
      </div>
    </>
  );
}

const FEES = [
  ['delivery_fee', '配送費'],
  ['packing_fee', '梱包費'],
  ['commission', '手数料'],
  ['other_fee', 'その他'],
] as const;

function Expenses(props: { order: api.InstructionHit }) {
  const [adj, setAdj] = useState<api.Adjustment | null>(null);
  const [form, setForm] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const read = () =>
    api
      .adjustment(props.order.order_number, props.order.branch_number)
      .then((a) => {
        setAdj(a);
        setForm({ ...Object.fromEntries(FEES.map(([k]) => [k, String(a.expenses[k])])), remarks: a.expenses.remarks });
      })
      .catch((e: ApiError) => setError(e.message));
  useEffect(() => void read(), [props.order.order_id]);
  useEffect(() => () => setLeaveGuard(false), []);
  const edit = (k: string) => (e: Event) => {
    const value = (e.target as HTMLInputElement).value;
    setForm((f) => ({ ...f, [k]: value }));
    setLeaveGuard(true);
  };
  const save = async () => {
    if (busy) return;
    const fees: Record<string, number> = {};
    for (const [k, label] of FEES) {
      const n = parseNumber(form[k] ?? '');
      if (n === null || Number.isNaN(n)) return setError(`${label}を数値で入力してください`);
      fees[k] = n;
    }
    setBusy(true);
    try {
      await api.saveAdjustment(props.order.order_number, props.order.branch_number, { ...(fees as unknown as api.Expenses), remarks: form.remarks ?? '' });
      toast('経費を保存しました');
      setLeaveGuard(false);
      setError(null);
      await read();
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(false);
    }
  };
  if (!adj) return <FormError text={error} />;
  return (
    <section class="expenses">
      <h2>経費と純利益</h2>
      <div class="inline-form" onKeyDown={enterNav({ onSubmit: save })}>
        {FEES.map(([k, label]) => (
          <NumberField key={k} id={`exp-${k}`} label={label} mode="decimal" value={form[k] ?? ''} onInput={edit(k)} />
        ))}
        <Field label="備考（その他）">
          <input id="exp-remarks" value={form.remarks ?? ''} onInput={edit('remarks')} />
        </Field>
        <button id="exp-save" class="btn btn-primary" onClick={save} disabled={busy}>
          保存
        </button>
      </div>
      <FormError text={error} />
      <dl class="totals" id="exp-totals">
        <dt>売上</dt>
        <dd>{yen(adj.total_sales)}</dd>
        <dt>仕入</dt>
        <dd>{yen(adj.total_purchase)}</dd>
        <dt>商品粗利</dt>
        <dd>{yen(adj.product_profit)}</dd>
        <dt>経費合計</dt>
        <dd>{yen(adj.expense_total)}</dd>
        <dt>純利益</dt>
        <dd id="exp-net">{yen(adj.net_profit)}</dd>
      </dl>
    </section>
  );
}

function Instructions() {
  const { hits, pick, detail: lines, error, search, choose } = usePick((o: api.InstructionHit) => api.instructionDetail(o.order_id));
  const hitCols: Column<api.InstructionHit>[] = [
    { label: '指令No', value: (r) => r.instruction_number },
    { label: 'オーダーNo', value: (r) => orderLabel(r.order_number, r.branch_number) },
    { label: '受注日', value: (r) => r.order_date },
    { label: '得意先', value: (r) => r.customer_name },
    { label: '状態', value: (r) => r.status },
    ...SALES_COLS,
  ];
  const lineCols: Column<api.InstructionLine>[] = [
    { label: '商品コード', value: (r) => r.product_code },
    { label: '品名', value: (r) => r.product_name ?? '' },
    { label: 'メーカー', value: (r) => r.manufacturer_name },
    { label: '仕入先', value: (r) => r.supplier_name },
    { label: '数量', value: (r) => r.quantity, kind: 'count' },
    money('売上金額', (r) => r.sales_amount),
    money('仕入金額', (r) => r.purchase_amount),
    money('粗利', (r) => r.profit),
  ];
  return (
    <>
      <SearchBox id="sum-instruction" label="指令No" onSearch={(q) => search(api.instructionSearch(q))} />
      <FormError text={error} />
      {hits && <Exportable id="sum-instruction-hits" name="指令No検索" columns={hitCols} rows={hits} empty="該当する受注はありません" onRow={choose} selected={(r) => r.order_id === pick?.order_id} />}
      {pick && lines && (
        <div class="subsection">
          <h2>{hitCols[1].value(pick)} の明細</h2>
          <Exportable id="sum-instruction-lines" name={`受注明細_${hitCols[1].value(pick)}`} columns={lineCols} rows={lines} empty="明細はありません" />
          <Expenses key={pick.order_id} order={pick} />
        </div>
      )}
    </>
  );
}

export function Summaries() {
  const [tab, setTab] = useState<Tab>('monthly');
  const [y, setY] = useState(today.getFullYear());
  const [m, setM] = useState(today.getMonth() + 1);
  const [customer, setCustomer] = useState('');
  const years = Array.from({ length: 8 }, (_, i) => today.getFullYear() + 1 - i);
  const periodic = tab !== 'product' && tab !== 'instruction';
  return (
    <div class="page">
      <div class="page-head">
        <h1>集計</h1>
        {periodic && (
          <>
            <label class="inline">
              <select id="sum-year" aria-label="年" value={y} onChange={(e) => setY(Number((e.target as HTMLSelectElement).value))}>
                {years.map((v) => (
                  <option key={v} value={v}>
                    {v}年
                  </option>
                ))}
              </select>
            </label>
            {tab !== 'yearly' && (
              <select id="sum-month" aria-label="月" value={m} onChange={(e) => setM(Number((e.target as HTMLSelectElement).value))}>
                {Array.from({ length: 12 }, (_, i) => (
                  <option key={i} value={i + 1}>
                    {i + 1}月
                  </option>
                ))}
              </select>
            )}
            <span class="hint">納品日基準・キャンセル除く</span>
          </>
        )}
      </div>
      <div class="tabs" role="tablist">
        {TABS.map(([k, label]) => (
          <button key={k} role="tab" aria-selected={tab === k} class={`tab ${tab === k ? 'active' : ''}`} onClick={() => setTab(k)}>
            {label}
          </button>
        ))}
      </div>
      {tab === 'monthly' && <Monthly y={y} m={m} />}
      {tab === 'customer' && <Customers y={y} m={m} onPick={(n) => (setCustomer(n), setTab('department'))} />}
      {tab === 'department' && <Departments key={customer} y={y} m={m} name={customer} setName={setCustomer} />}
      {tab === 'supplier' && <Suppliers y={y} m={m} />}
      {tab === 'yearly' && <Yearly y={y} />}
      {tab === 'product' && <ProductHistory />}
      {tab === 'instruction' && <Instructions />}
    </div>
  );
}
