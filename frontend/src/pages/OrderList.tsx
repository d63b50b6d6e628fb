// Order list: every filter the server offers, sortable columns, paging, status colours.
import { useEffect, useState } from 'preact/hooks';
import { ApiError, qs } from '../api/client';
import { listOrders, OrderPage, OrderRow, Status } from '../api/orders';
import { deliveryNotePage, OrderRef, purchaseOrderPage, shippingNoticePage } from '../api/reports';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { DateInput } from '../components/DateInput';
import { LinesChoice, LinesDocument, PrintLinesDialog } from '../components/print/PrintLinesDialog';
import { EmptyRow, Field, FormError, Pager, Range, Select, SortTh, StatusBadge, toast, toastFailure } from '../components/ui';
import { openDocument } from '../lib/documents';
import { filterCustomers } from '../lib/customers';
import { orderEditHref, orderLabel, yen } from '../lib/format';
import { isImeEnter } from '../lib/keys';
import { rememberOrderListSearch } from '../lib/orders/listReturn';
import { dateProblem, isoDate, normalizeDate, parseNumber, toHalfWidth } from '../lib/text';
import { customers } from '../lookups';
import { Link, navigate, useLocation } from '../router';

const PER_PAGE = 50;
const FILTER_KEYS = ['order_number', 'instruction_number', 'status', 'date_from', 'date_to', 'delivery_from', 'delivery_to', 'overdue_date', 'customer_id', 'amount_from', 'amount_to'] as const;
type Filters = Record<(typeof FILTER_KEYS)[number], string> & { customer_label: string };

function filtersFrom(q: URLSearchParams): Filters {
  const f = { customer_label: q.get('customer_label') ?? '' } as Filters;
  for (const k of FILTER_KEYS) f[k] = q.get(k) ?? '';
  return f;
}

export function OrderList(props: { statuses: Status[] }) {
  const loc = useLocation();
  const q = loc.query;
  const applied = filtersFrom(q);
  const sortBy = q.get('sort_by') ?? '';
  const sortDir = q.get('sort_dir') ?? '';
  const page = Math.max(1, Number(q.get('page') ?? '1') || 1);

  const [form, setForm] = useState<Filters>(applied);
  const [data, setData] = useState<OrderPage | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [loading, setLoading] = useState(false);
  // A search with the conditions already shown reads the list again: others may have saved since.
  const [reread, setReread] = useState(0);
  // Orders chosen for printing, kept across pages and searches until printed or cleared.
  const [chosen, setChosen] = useState<Map<string, OrderRow>>(new Map());
  const [linesDoc, setLinesDoc] = useState<LinesDocument | null>(null);
  const [printing, setPrinting] = useState(false);
  const key = location.search;
  const show = (url: string) => {
    if (url === location.pathname + location.search) setReread((n) => n + 1);
    else navigate(url);
  };

  useEffect(() => {
    rememberOrderListSearch(location.search);
    setForm(filtersFrom(new URLSearchParams(location.search)));
    let live = true;
    setLoading(true);
    const params: Record<string, string | number> = { page, per_page: PER_PAGE };
    for (const k of FILTER_KEYS) if (applied[k]) params[k] = applied[k];
    if (sortBy) {
      params.sort_by = sortBy;
      params.sort_dir = sortDir || 'desc';
    }
    listOrders(params)
      .then((d) => {
        if (!live) return;
        setData(d);
        setError(null);
        setFieldErrors({});
      })
      .catch((e: ApiError) => {
        if (!live) return;
        setError(e.message);
        setFieldErrors(e.fields);
      })
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [key, reread]);

  const go = (f: Filters, extra: Record<string, string | number> = {}) => {
    const params: Record<string, string | number> = {};
    for (const k of FILTER_KEYS) if (f[k].trim()) params[k] = f[k].trim();
    if (f.customer_id) params.customer_label = f.customer_label;
    if (sortBy) {
      params.sort_by = sortBy;
      params.sort_dir = sortDir;
    }
    Object.assign(params, extra);
    show('/orders' + qs(params));
  };

  const search = async () => {
    const f = { ...form };
    const errs: Record<string, string> = {};
    if (f.customer_label.trim() && !f.customer_id) {
      // A typed code or a name that names one customer is as good as a pick.
      const found = filterCustomers(await customers().catch((e) => (toastFailure(e), [])), toHalfWidth(f.customer_label));
      const exact = found.find((c) => String(c.customer_code) === toHalfWidth(f.customer_label).trim());
      const c = exact ?? (found.length === 1 ? found[0] : undefined);
      if (c) Object.assign(f, { customer_id: String(c.id), customer_label: `${c.customer_code} ${c.customer_name}` });
      else errs.customer_id = '得意先を候補から選んでください';
    }
    for (const k of ['amount_from', 'amount_to'] as const) {
      const n = parseNumber(f[k]);
      if (n !== null && Number.isNaN(n)) errs[k] = '金額は数字で入力してください';
      else f[k] = n === null ? '' : String(n);
    }
    for (const k of ['date_from', 'date_to', 'delivery_from', 'delivery_to'] as const) {
      f[k] = normalizeDate(f[k]);
      if (dateProblem(f[k])) errs[k] = dateProblem(f[k])!;
    }
    setFieldErrors(errs);
    if (Object.keys(errs).length) return;
    go(f);
  };

  const clear = () => {
    const f = filtersFrom(new URLSearchParams());
    setForm(f);
    show('/orders');
  };

  const set = (k: keyof Filters) => (e: Event) => {
    const value = (e.target as HTMLInputElement).value;
    setForm((f) => ({ ...f, [k]: value }));
  };
  const onFilterKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !isImeEnter(e) && !e.defaultPrevented && (e.target as HTMLElement).tagName !== 'BUTTON') {
      e.preventDefault();
      search();
    }
  };
  const color = (s: string) => props.statuses.find((x) => x.name === s)?.color;
  const items = data?.items ?? [];
  const editUrl = (r: OrderRow) => orderEditHref(r.order_number, r.branch_number);
  const edit = (r: OrderRow) => navigate(editUrl(r));
  const rowKey = (r: OrderRow) => `${r.order_number}\u0000${r.branch_number}`;
  const choose = (rows: OrderRow[], on: boolean) => {
    const next = new Map(chosen);
    for (const r of rows) {
      if (on) next.set(rowKey(r), r);
      else next.delete(rowKey(r));
    }
    setChosen(next);
  };
  const allOnPage = items.length > 0 && items.every((r) => chosen.has(rowKey(r)));
  const refs: OrderRef[] = [...chosen.values()].map((r) => ({ order_number: r.order_number, branch_number: r.branch_number }));
  // After a print the statuses it moved show at once.
  const printed = (what: string) => {
    toast(`${what}を作成しました（${refs.length} 件）`);
    setReread((n) => n + 1);
  };
  const printPurchaseOrders = async () => {
    if (printing) return;
    setPrinting(true);
    try {
      await openDocument(() => purchaseOrderPage(refs));
      printed('発注書');
    } catch (e) {
      toast((e as ApiError).message, 'error');
    } finally {
      setPrinting(false);
    }
  };
  const printLines = async (c: LinesChoice) => {
    const kind = linesDoc;
    await openDocument(() => (kind === 'shipping' ? shippingNoticePage(c.orders, c.date) : deliveryNotePage(c.orders, c.date, c.overwrite)));
    printed(kind === 'shipping' ? '出荷案内書' : '納品書');
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>受注一覧</h1>
        <Link href="/orders/new" class="btn btn-primary">
          新規受注入力
        </Link>
      </div>
      <div class="filters" onKeyDown={onFilterKey}>
        <Field label="オーダーNo" error={fieldErrors.order_number}>
          <input id="f-order-number" value={form.order_number} onInput={set('order_number')} placeholder="1234 または 1234-1" />
        </Field>
        <Field label="指示番号">
          <input id="f-instruction" value={form.instruction_number} onInput={set('instruction_number')} />
        </Field>
        <Field label="得意先" error={fieldErrors.customer_id}>
          <CustomerCombobox
            id="f-customer"
            value={form.customer_label}
            onInput={(t) => setForm({ ...form, customer_label: t, customer_id: t ? form.customer_id : '' })}
            onPick={(c) => setForm({ ...form, customer_id: String(c.id), customer_label: `${c.customer_code} ${c.customer_name}` })}
            afterPick={() => true}
          />
        </Field>
        <Field label="ステータス">
          <Select id="f-status" value={form.status} onChange={set('status')} none="すべて" options={props.statuses.map((s) => [s.name, s.name])} />
        </Field>
        <Field label="受注日" error={fieldErrors.date_from ?? fieldErrors.date_to}>
          <span class="range">
            <DateInput id="f-date-from" value={form.date_from} onValue={(v) => setForm((f) => ({ ...f, date_from: v }))} />〜
            <DateInput id="f-date-to" value={form.date_to} onValue={(v) => setForm((f) => ({ ...f, date_to: v }))} />
          </span>
        </Field>
        <Field label="客先納期" error={fieldErrors.delivery_from ?? fieldErrors.delivery_to}>
          <span class="range">
            <DateInput id="f-delivery-from" value={form.delivery_from} onValue={(v) => setForm((f) => ({ ...f, delivery_from: v }))} />〜
            <DateInput id="f-delivery-to" value={form.delivery_to} onValue={(v) => setForm((f) => ({ ...f, delivery_to: v }))} />
          </span>
        </Field>
        <Field label="受注金額" error={fieldErrors.amount_from ?? fieldErrors.amount_to}>
          <Range class="amount" inputMode="numeric" from={form.amount_from} to={form.amount_to} onFrom={set('amount_from')} onTo={set('amount_to')} />
        </Field>
        <label class="check">
          <input
            type="checkbox"
            checked={!!form.overdue_date}
            onChange={(e) => setForm({ ...form, overdue_date: (e.target as HTMLInputElement).checked ? isoDate(new Date()) : '' })}
          />
          納期遅れのみ
        </label>
        <div class="filter-buttons">
          <button class="btn btn-primary" id="f-search" onClick={search}>
            検索
          </button>
          <button class="btn" onClick={clear}>
            条件クリア
          </button>
        </div>
      </div>
      <FormError text={error} />
      <div class="list-head">
        {data && (
          <Pager
            total={data.total}
            offset={(page - 1) * PER_PAGE}
            shown={items.length}
            limit={PER_PAGE}
            onOffset={(o) => go(applied, { page: Math.floor(o / PER_PAGE) + 1 })}
          />
        )}
        {loading && <span class="loading">読み込み中…</span>}
      </div>
      {chosen.size > 0 && (
        <div class="print-bar" role="region" aria-label="印刷">
          <span class="print-count">{chosen.size} 件を選択中</span>
          <button class="btn btn-primary" id="print-purchase-order" disabled={printing} onClick={printPurchaseOrders}>
            {printing ? '作成中…' : '発注書を印刷'}
          </button>
          <button class="btn" id="print-shipping-notice" onClick={() => setLinesDoc('shipping')}>
            出荷案内書を印刷
          </button>
          <button class="btn" id="print-delivery-note" onClick={() => setLinesDoc('delivery')}>
            納品書を印刷
          </button>
          <span class="spacer" />
          <button class="btn btn-small" onClick={() => setChosen(new Map())}>
            選択を解除
          </button>
        </div>
      )}
      {linesDoc && <PrintLinesDialog kind={linesDoc} orders={refs} onPrint={printLines} onClose={() => setLinesDoc(null)} />}
      <div class="table-wrap">
        <table class="grid" id="order-table">
          <thead>
            <tr>
              <th class="col-check">
                <input
                  type="checkbox"
                  id="choose-page"
                  aria-label="このページの受注をすべて選択"
                  checked={allOnPage}
                  onChange={(e) => choose(items, (e.target as HTMLInputElement).checked)}
                />
              </th>
              {(
                [
                  ['order_number', 'オーダーNo'],
                  ['instruction_number', '指示番号'],
                  ['customer_name', '得意先'],
                  ['order_date', '受注日'],
                  ['order_delivery_date', '客先納期'],
                  ['purchase_delivery_date', '仕入納期'],
                  ['total_sales', '受注金額', true],
                  ['total_purchase', '仕入金額', true],
                  ['status', 'ステータス'],
                ] as [string, string, boolean?][]
              ).map(([col, label, isNum]) => (
                <SortTh
                  key={col}
                  col={col}
                  label={label}
                  num={isNum}
                  sortBy={sortBy}
                  sortDir={sortDir || 'desc'}
                  onSort={(c, d) => {
                    const p = new URLSearchParams(location.search);
                    p.set('sort_by', c);
                    p.set('sort_dir', d);
                    p.delete('page');
                    navigate('/orders?' + p.toString());
                  }}
                />
              ))}
            </tr>
          </thead>
          <tbody>
            {items.map((r) => (
              <tr
                key={r.id}
                tabIndex={0}
                class={`clickable ${chosen.has(rowKey(r)) ? 'selected' : ''}`}
                onClick={(e) => {
                  // The number is a link of its own (a new tab by Ctrl+click), the box chooses.
                  if ((e.target as HTMLElement).closest('a, input, .col-check')) return;
                  edit(r);
                }}
                onKeyDown={(e) => {
                  const row = e.currentTarget as HTMLElement;
                  if (e.target !== row) return;
                  if (e.key === 'Enter' && !isImeEnter(e)) edit(r);
                  else if (e.key === ' ') {
                    e.preventDefault();
                    choose([r], !chosen.has(rowKey(r)));
                  }
                  else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                    e.preventDefault();
                    ((e.key === 'ArrowDown' ? row.nextElementSibling : row.previousElementSibling) as HTMLElement | null)?.focus();
                  }
                }}
              >
                <td class="col-check">
                  <input
                    type="checkbox"
                    aria-label={`オーダー ${orderLabel(r.order_number, r.branch_number)} を選択`}
                    checked={chosen.has(rowKey(r))}
                    onChange={(e) => choose([r], (e.target as HTMLInputElement).checked)}
                  />
                </td>
                <td class="mono">
                  <Link href={editUrl(r)} class="row-link">
                    {orderLabel(r.order_number, r.branch_number)}
                  </Link>
                </td>
                <td>{r.instruction_number}</td>
                <td>{r.customer_name}</td>
                <td class="date">{r.order_date}</td>
                <td class="date">{r.order_delivery_date}</td>
                <td class="date">{r.purchase_delivery_date}</td>
                <td class="num">{yen(r.total_sales)}</td>
                <td class="num">{yen(r.total_purchase)}</td>
                <td>
                  <StatusBadge name={r.status ?? ''} color={color(r.status ?? '')} />
                </td>
              </tr>
            ))}
            {data && items.length === 0 && <EmptyRow cols={10} text="条件に合う受注はありません" />}
          </tbody>
        </table>
      </div>
      {data && data.total > PER_PAGE && (
        <div class="list-foot">
          <Pager total={data.total} offset={(page - 1) * PER_PAGE} shown={items.length} limit={PER_PAGE} onOffset={(o) => go(applied, { page: Math.floor(o / PER_PAGE) + 1 })} />
        </div>
      )}
    </div>
  );
}
