// Order entry and editing: header, lines with product candidates, amounts computed on screen.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ApiError, del, get, post, qs, seg } from '../api';
import { Combobox } from '../components/Combobox';
import { confirmDialog, Field, FormError, StatusBadge, toast } from '../components/ui';
import { lineAmount, orderQuantityFor, orderTotals } from '../lib/amount';
import { num, orderLabel, yen } from '../lib/format';
import { enterNav } from '../lib/keys';
import { isoDate, normalizeDate, parseInteger, parseNumber, toHalfWidth } from '../lib/text';
import { customers, CustomerItem, deliveryDestinations, salesDestinations, statuses, suppliers } from '../lookups';
import { navigate, replaceAddress, setLeaveGuard } from '../router';
import { backToOrderList, filterCustomers } from './OrderList';

interface Candidate {
  product_id: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  unit_price: number;
  standard_unit_price: number;
  is_customer_price: boolean;
  purchase_price: number;
  supplier_name: string;
  supplier_id: number | null;
  is_default: boolean;
  lead_time: number | null;
  order_lot: number | null;
}

interface Line {
  key: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  supplier_name: string;
  quantity: string;
  order_quantity: string;
  unit_price: string;
  purchase_price: string;
  is_customer_price: boolean;
  order_lot: number | null;
  // Once the user types an order quantity it no longer follows the quantity.
  order_quantity_touched: boolean;
}

interface Header {
  order_number: string;
  branch_number: string;
  instruction_number: string;
  customer_code: string;
  customer_name: string;
  customer_id: number | null;
  order_date: string;
  order_delivery_date: string;
  purchase_delivery_date: string;
  sales_destination: string;
  delivery_destination: string;
}

let lineSeq = 0;
const emptyLine = (): Line => ({
  key: ++lineSeq,
  product_code: '',
  product_name: '',
  manufacturer_name: '',
  supplier_name: '',
  quantity: '',
  order_quantity: '',
  unit_price: '',
  purchase_price: '',
  is_customer_price: false,
  order_lot: null,
  order_quantity_touched: false,
});

const emptyHeader = (): Header => ({
  order_number: '',
  branch_number: '0',
  instruction_number: '',
  customer_code: '',
  customer_name: '',
  customer_id: null,
  order_date: isoDate(new Date()),
  order_delivery_date: '',
  purchase_delivery_date: '',
  sales_destination: '',
  delivery_destination: '',
});

const isBlank = (l: Line) =>
  !l.product_code.trim() && !l.product_name.trim() && !l.quantity.trim() && !l.unit_price.trim() && !l.purchase_price.trim();

const numOr0 = (s: string) => {
  const n = parseNumber(s);
  return n === null || Number.isNaN(n) ? null : n;
};

export function computeLine(l: Line) {
  return {
    sales_amount: lineAmount(numOr0(l.quantity), numOr0(l.unit_price)),
    purchase_amount: lineAmount(numOr0(l.order_quantity === '' ? l.quantity : l.order_quantity), numOr0(l.purchase_price)),
  };
}

export function OrderEntry(props: { orderNumber?: string; branch?: number }) {
  const editing = props.orderNumber !== undefined;
  const [h, setH] = useState<Header>(emptyHeader);
  const [lines, setLines] = useState<Line[]>(() => [emptyLine(), emptyLine()]);
  const [orderId, setOrderId] = useState<number | null>(null);
  const [status, setStatus] = useState<string>('');
  const [statusColor, setStatusColor] = useState<string | undefined>();
  const [branches, setBranches] = useState<{ branch_number: number; status: string }[] | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  // A typed customer code that names no customer; kept apart from the save's errors, which a
  // save replaces, so that it still shows after a save refused for another reason.
  const [unknownCustomer, setUnknownCustomer] = useState('');
  const [loading, setLoading] = useState(editing);
  const [busy, setBusy] = useState(false);
  const [dirty, setDirtyState] = useState(false);
  const [supplierNames, setSupplierNames] = useState<string[]>([]);
  const [salesNames, setSalesNames] = useState<string[]>([]);
  const [deliveryNames, setDeliveryNames] = useState<string[]>([]);
  const root = useRef<HTMLDivElement>(null);
  // Blur handlers run after a pick has re-rendered; they read the state of now, not of their render.
  const linesRef = useRef(lines);
  linesRef.current = lines;
  const hRef = useRef(h);
  hRef.current = h;
  // Keys of the lines as last sent, to map the server's line indexes back to rows.
  const sentKeys = useRef<number[]>([]);

  const setDirty = (d: boolean) => {
    setDirtyState(d);
    setLeaveGuard(d);
  };
  useEffect(() => () => setLeaveGuard(false), []);

  useEffect(() => {
    suppliers().then((xs) => setSupplierNames(xs.map((s) => s.supplier_name))).catch(() => {});
    salesDestinations().then((xs) => setSalesNames(xs.map((s) => s.name))).catch(() => {});
    deliveryDestinations().then((xs) => setDeliveryNames(xs.map((s) => s.name))).catch(() => {});
    if (editing) load(props.orderNumber!, props.branch!);
    else
      get<{ next_number: string }>('/api/orders/next-number')
        .then((r) => {
          if (r.next_number) setH((x) => (x.order_number ? x : { ...x, order_number: r.next_number }));
        })
        .catch(() => {});
  }, []);

  const load = async (number: string, branch: number) => {
    setLoading(true);
    try {
      const r = await get<{ header: any; details: any[] }>(`/api/orders/${seg(number)}/${branch}/edit`);
      const x = r.header;
      setOrderId(x.id);
      setStatus(x.status ?? '');
      statuses()
        .then((ss) => setStatusColor(ss.find((s) => s.name === x.status)?.color))
        .catch(() => {});
      const cs = await customers().catch(() => [] as CustomerItem[]);
      setH({
        order_number: x.order_number ?? '',
        branch_number: String(x.branch_number ?? 0),
        instruction_number: x.instruction_number ?? '',
        customer_code: String(x.customer_code ?? ''),
        customer_name: x.customer_name ?? '',
        customer_id: x.customer_id ?? cs.find((c) => String(c.customer_code) === String(x.customer_code))?.id ?? null,
        order_date: x.order_date ?? '',
        order_delivery_date: x.order_delivery_date ?? '',
        purchase_delivery_date: x.purchase_delivery_date ?? '',
        sales_destination: x.sales_destination ?? '',
        delivery_destination: x.delivery_destination ?? '',
      });
      const ls: Line[] = r.details.map((d) => ({
        ...emptyLine(),
        product_code: d.product_code ?? '',
        product_name: d.product_name ?? '',
        manufacturer_name: d.manufacturer_name ?? '',
        supplier_name: d.supplier_name ?? '',
        quantity: d.quantity == null ? '' : String(d.quantity),
        order_quantity: d.order_quantity == null ? '' : String(d.order_quantity),
        unit_price: d.unit_price == null ? '' : String(d.unit_price),
        purchase_price: d.purchase_price == null ? '' : String(d.purchase_price),
        order_quantity_touched: true,
      }));
      setLines([...ls, emptyLine()]);
      loadBranches(x.order_number);
      setFormError(null);
    } catch (e) {
      setFormError((e as ApiError).message);
    } finally {
      setLoading(false);
    }
  };

  const loadBranches = (number: string) => {
    if (!number.trim()) return setBranches(null);
    get<{ branch_number: number; status: string }[]>(`/api/orders/${seg(number.trim())}/branches`)
      .then(setBranches)
      .catch(() => setBranches(null));
  };

  const setHeader = (k: keyof Header, v: string) => {
    setH((x) => ({ ...x, [k]: v }));
    setDirty(true);
  };
  const bind = (k: keyof Header) => ({
    value: h[k] as string,
    onInput: (e: Event) => setHeader(k, (e.target as HTMLInputElement).value),
  });
  const bindDate = (k: keyof Header) => ({
    ...bind(k),
    placeholder: 'YYYY-MM-DD',
    onBlur: () => setH((x) => ({ ...x, [k]: normalizeDate(x[k] as string) })),
  });

  const setLine = (key: number, patch: Partial<Line>) => {
    setLines((ls) =>
      ls.map((l) => {
        if (l.key !== key) return l;
        const n = { ...l, ...patch };
        if ('quantity' in patch && !n.order_quantity_touched) {
          const q = orderQuantityFor(numOr0(n.quantity), n.order_lot);
          n.order_quantity = q === null ? '' : String(q);
        }
        return n;
      }),
    );
    setDirty(true);
  };
  // Numeric cells show what was typed; on leaving, full-width digits become half-width.
  const tidyNumber = (key: number, k: keyof Line, integer: boolean) =>
    setLines((ls) =>
      ls.map((l) => {
        if (l.key !== key) return l;
        const raw = l[k] as string;
        const n = integer ? parseInteger(raw) : parseNumber(raw);
        return { ...l, [k]: n === null ? '' : Number.isNaN(n) ? toHalfWidth(raw).trim() : String(n) };
      }),
    );

  const addLine = () => {
    setLines((ls) => [...ls, emptyLine()]);
    setTimeout(() => {
      const inputs = root.current?.querySelectorAll<HTMLInputElement>('.line-product input');
      inputs?.[inputs.length - 1]?.focus();
    }, 0);
  };
  const removeLine = (key: number) => {
    setLines((ls) => (ls.length > 1 ? ls.filter((l) => l.key !== key) : [emptyLine()]));
    setDirty(true);
  };

  const pickCustomer = (c: CustomerItem) => {
    setH((x) => ({ ...x, customer_code: String(c.customer_code), customer_name: c.customer_name, customer_id: c.id }));
    setErrors((e) => ({ ...e, customer_code: '' }));
    setUnknownCustomer('');
    setDirty(true);
  };
  const resolveCustomer = async () => {
    const now = hRef.current;
    const code = toHalfWidth(now.customer_code).trim();
    if (now.customer_id !== null && code === now.customer_code) return;
    if (!code) {
      setUnknownCustomer('');
      return setH((x) => ({ ...x, customer_code: '', customer_name: '', customer_id: null }));
    }
    const all = await customers().catch(() => null);
    if (!all) return;
    const c = all.find((x) => String(x.customer_code) === String(Number(code)));
    if (c) pickCustomer(c);
    else {
      setH((x) => ({ ...x, customer_code: code, customer_name: '', customer_id: null }));
      setUnknownCustomer(`得意先コード「${code}」が見つかりません`);
    }
  };

  const pickProduct = (key: number, c: Candidate) => {
    setLines((ls) =>
      ls.map((l) => {
        if (l.key !== key) return l;
        const q = orderQuantityFor(numOr0(l.quantity), c.order_lot);
        return {
          ...l,
          product_code: c.product_code,
          product_name: c.product_name,
          manufacturer_name: c.manufacturer_name === 'メーカー未設定' ? '' : c.manufacturer_name,
          supplier_name: c.supplier_id === null ? '' : c.supplier_name,
          unit_price: String(c.unit_price ?? 0),
          purchase_price: String(c.purchase_price ?? 0),
          is_customer_price: !!c.is_customer_price,
          order_lot: c.order_lot,
          order_quantity: l.order_quantity_touched ? l.order_quantity : q === null ? '' : String(q),
        };
      }),
    );
    setDirty(true);
  };

  // A code typed in full and left without a pick still fills the line, as office staff
  // type codes they know faster than a list appears.
  const resolveProduct = async (key: number) => {
    const line = linesRef.current.find((l) => l.key === key);
    const code = line ? toHalfWidth(line.product_code).trim() : '';
    if (!line || [...code].length < 2 || line.product_name) return;
    try {
      const cs = await searchProducts(code);
      const c = cs.find((x) => x.product_code === code && x.is_default) ?? cs.find((x) => x.product_code === code);
      if (c) pickProduct(key, c);
    } catch {
      /* the save will name an unknown code */
    }
  };

  const searchProducts = async (text: string): Promise<Candidate[]> => {
    const t = text.trim();
    if ([...t].length < 2) return [];
    return get<Candidate[]>('/api/products/search' + qs({ keyword: t, customer_id: hRef.current.customer_id ?? undefined }));
  };

  const computed = useMemo(() => lines.map(computeLine), [lines]);
  const totals = orderTotals(computed.filter((_, i) => !isBlank(lines[i])));

  const validate = (): Record<string, string> => {
    const e: Record<string, string> = {};
    if (!h.order_number.trim()) e.order_number = 'オーダーNoを入力してください';
    const b = parseInteger(h.branch_number);
    if (b === null || Number.isNaN(b) || b < 0) e.branch_number = '枝番は0以上の整数で入力してください';
    if (!h.customer_code.trim()) e.customer_code = '得意先を入力してください';
    if (!h.order_date.trim()) e.order_date = '受注日を入力してください';
    const filled = lines.filter((l) => !isBlank(l));
    if (filled.length === 0) e._lines = '受注明細を入力してください';
    lines.forEach((l) => {
      if (isBlank(l)) return;
      const p = `line.${l.key}.`;
      if (!l.product_code.trim()) e[p + 'product_code'] = '商品コードを入力してください';
      for (const k of ['quantity', 'order_quantity'] as const) {
        const v = l[k] === '' && k === 'order_quantity' ? l.quantity : l[k];
        const n = parseInteger(v);
        if (n === null) e[p + k] = k === 'quantity' ? '数量を入力してください' : '発注数を入力してください';
        else if (Number.isNaN(n)) e[p + k] = '整数で入力してください';
      }
      for (const k of ['unit_price', 'purchase_price'] as const) {
        const n = parseNumber(l[k]);
        if (n !== null && Number.isNaN(n)) e[p + k] = '数字で入力してください';
      }
    });
    return e;
  };

  const save = async () => {
    if (busy) return;
    const e = validate();
    setErrors(e);
    if (Object.keys(e).length) {
      setFormError('入力内容に誤りがあります。赤く示した項目を確認してください。');
      return;
    }
    const filled = lines.filter((l) => !isBlank(l));
    sentKeys.current = filled.map((l) => l.key);
    const branch = parseInteger(h.branch_number)!;
    const body = {
      order_number: h.order_number.trim(),
      branch_number: branch,
      instruction_number: h.instruction_number,
      customer_code: toHalfWidth(h.customer_code).trim(),
      order_date: normalizeDate(h.order_date),
      order_delivery_date: normalizeDate(h.order_delivery_date),
      purchase_delivery_date: normalizeDate(h.purchase_delivery_date),
      sales_destination: h.sales_destination,
      delivery_destination: h.delivery_destination,
      details: filled.map((l) => {
        const a = computeLine(l);
        return {
          product_code: l.product_code.trim(),
          product_name: l.product_name,
          manufacturer_name: l.manufacturer_name,
          supplier_name: l.supplier_name.trim() || null,
          quantity: parseInteger(l.quantity)!,
          order_quantity: parseInteger(l.order_quantity === '' ? l.quantity : l.order_quantity)!,
          unit_price: numOr0(l.unit_price) ?? 0,
          purchase_price: numOr0(l.purchase_price) ?? 0,
          sales_amount: a.sales_amount,
          purchase_amount: a.purchase_amount,
        };
      }),
    };
    setBusy(true);
    setFormError(null);
    try {
      const r = await post<{ mode: string; order_id: number; order_number: string; branch_number: number }>('/api/orders', body);
      setDirty(false);
      setOrderId(r.order_id);
      if (r.mode === 'created') setStatus('受注');
      toast(`オーダー ${orderLabel(r.order_number, r.branch_number)} を${r.mode === 'created' ? '登録' : '更新'}しました`);
      const url = `/orders/${seg(r.order_number)}/${r.branch_number}/edit`;
      if (location.pathname !== url) navigate(url, { replace: true, force: true });
      else load(r.order_number, r.branch_number);
    } catch (err) {
      const x = err as ApiError;
      setFormError(x.message);
      setErrors(mapServerErrors(x, body.details, sentKeys.current));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (orderId === null) return;
    const label = orderLabel(h.order_number, Number(h.branch_number));
    if (!(await confirmDialog(`オーダー ${label} を削除しますか？`, '削除'))) return;
    try {
      await del(`/api/orders/${orderId}`);
      setDirty(false);
      toast(`オーダー ${label} を削除しました`);
      backToOrderList({ force: true });
    } catch (e) {
      setFormError((e as ApiError).message);
    }
  };

  // autofocus only works on a page load, not on a screen rendered later.
  useEffect(() => {
    if (!loading && !editing) document.getElementById('order-number')?.focus();
  }, [loading]);

  const nextBranch = branches && branches.length ? Math.max(...branches.map((b) => b.branch_number)) + 1 : null;
  const typedBranch = parseInteger(h.branch_number);
  const overwrites = !editing && branches?.some((b) => b.branch_number === typedBranch);

  if (loading) return <div class="page">読み込み中…</div>;

  return (
    <div class="page order-entry" ref={root} data-enter-nav onKeyDown={enterNav({ onSubmit: save, onEnd: () => (addLine(), true) })}>
      <div class="page-head">
        <h1>{editing ? `受注編集 オーダー ${orderLabel(h.order_number, Number(h.branch_number))}` : '受注入力'}</h1>
        {status && <StatusBadge name={status} color={statusColor} />}
        <span class="spacer" />
        {dirty && <span class="dirty">未保存の変更があります</span>}
      </div>
      <FormError text={formError} />
      <section class="form-grid">
        <Field label="オーダーNo" error={errors.order_number}>
          <input id="order-number" {...bind('order_number')} readOnly={editing} onBlur={() => loadBranches(h.order_number)} />
        </Field>
        <Field label="枝番" error={errors.branch_number} class="narrow">
          <input id="branch-number" inputMode="numeric" class="num" {...bind('branch_number')} readOnly={editing} onBlur={() => setH((x) => ({ ...x, branch_number: toHalfWidth(x.branch_number).trim() }))} />
        </Field>
        <Field label="指示番号">
          <input id="instruction-number" {...bind('instruction_number')} />
        </Field>
        <Field label="得意先コード" error={errors.customer_code || unknownCustomer}>
          <Combobox<CustomerItem>
            id="customer-code"
            class="code-input"
            inputMode="numeric"
            value={h.customer_code}
            onInput={(t) => {
              setH((x) => ({ ...x, customer_code: t, customer_name: '', customer_id: null }));
              setUnknownCustomer('');
              setDirty(true);
            }}
            search={async (t) => filterCustomers(await customers(), toHalfWidth(t))}
            render={(c) => (
              <>
                <span class="code">{c.customer_code}</span> {c.customer_name}
              </>
            )}
            onPick={pickCustomer}
            onBlur={() => setTimeout(resolveCustomer, 200)}
          />
        </Field>
        <div class="field field-wide">
          <span class="field-label">得意先名</span>
          <span class="readout" id="customer-name">
            {h.customer_name || '—'}
          </span>
        </div>
        <Field label="受注日" error={errors.order_date}>
          <input id="order-date" class="date" {...bindDate('order_date')} />
        </Field>
        <Field label="客先納期" error={errors.order_delivery_date}>
          <input id="order-delivery-date" class="date" {...bindDate('order_delivery_date')} />
        </Field>
        <Field label="仕入納期" error={errors.purchase_delivery_date}>
          <input id="purchase-delivery-date" class="date" {...bindDate('purchase_delivery_date')} />
        </Field>
        <Field label="売上先">
          <input id="sales-destination" list="sales-list" {...bind('sales_destination')} />
        </Field>
        <Field label="納品先">
          <input id="delivery-destination" list="delivery-list" {...bind('delivery_destination')} />
        </Field>
      </section>
        {((branches && branches.length > 0) || overwrites) && (
        <div class="branch-info" data-nav-skip>
          {branches && branches.length > 0 && (
            <>
              <span>
                登録済みの枝番：
                {branches.map((b) => (
                  <span key={b.branch_number} class="chip">
                    {b.branch_number}（{b.status}）
                  </span>
                ))}
              </span>
              {!editing && nextBranch !== null && (
                <button type="button" class="btn btn-small" onClick={() => setHeader('branch_number', String(nextBranch))}>
                  新しい枝番 {nextBranch} にする
                </button>
              )}
              {editing && nextBranch !== null && (
                <button
                  type="button"
                  class="btn btn-small"
                  title="この受注の内容を写して新しい枝番で登録します"
                  onClick={() => {
                    setOrderId(null);
                    setStatus('');
                    setH((x) => ({ ...x, branch_number: String(nextBranch) }));
                    setDirty(true);
                    replaceAddress('/orders/new');
                    toast(`枝番 ${nextBranch} として入力中です。保存すると新しい受注になります`);
                  }}
                >
                  枝番 {nextBranch} に複写
                </button>
              )}
            </>
          )}
          {overwrites && <span class="warn">この番号は登録済みです。保存すると既存の受注を置き換えます。</span>}
        </div>
        )}
      <datalist id="sales-list">{salesNames.map((n) => <option key={n} value={n} />)}</datalist>
      <datalist id="delivery-list">{deliveryNames.map((n) => <option key={n} value={n} />)}</datalist>
      <datalist id="supplier-names">{supplierNames.map((n) => <option key={n} value={n} />)}</datalist>

      <FormError text={errors._lines} />
      <div class="table-wrap">
        <table class="grid lines" id="order-lines">
          <thead>
            <tr>
              <th class="col-no">行</th>
              <th>商品コード</th>
              <th>商品名</th>
              <th>メーカー</th>
              <th>仕入先</th>
              <th class="num">数量</th>
              <th class="num">発注数</th>
              <th class="num">単価</th>
              <th class="num">仕入単価</th>
              <th class="num">売上金額</th>
              <th class="num">仕入金額</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {lines.map((l, i) => {
              const p = `line.${l.key}.`;
              const err = (k: string) => errors[p + k];
              const cell = (k: keyof Line, cls: string, integer?: boolean) => (
                // Name, maker and supplier come from the product; Enter passes them by, Tab reaches them.
                <td class={err(k as string) ? 'has-error' : ''} data-nav-skip={integer === undefined ? '' : undefined}>
                  <input
                    class={cls}
                    inputMode={integer !== undefined ? 'decimal' : undefined}
                    aria-label={`${i + 1}行目 ${LABELS[k as string]}`}
                    value={l[k] as string}
                    onInput={(e) => {
                      const v = (e.target as HTMLInputElement).value;
                      setLine(l.key, k === 'order_quantity' ? { order_quantity: v, order_quantity_touched: v !== '' } : { [k]: v });
                    }}
                    onBlur={integer !== undefined ? () => tidyNumber(l.key, k, integer) : undefined}
                  />
                  {err(k as string) && <span class="cell-error">{err(k as string)}</span>}
                </td>
              );
              return (
                <tr key={l.key} data-key={l.key}>
                  <td class="col-no">{i + 1}</td>
                  <td class={`line-product ${err('product_code') ? 'has-error' : ''}`}>
                    <Combobox<Candidate>
                      id={`line-${l.key}-product`}
                      ariaLabel={`${i + 1}行目 商品コード`}
                      value={l.product_code}
                      onInput={(t) => setLine(l.key, { product_code: t, is_customer_price: false })}
                      search={searchProducts}
                      render={(c) => (
                        <div class="cand">
                          <span class="code">{c.product_code}</span>
                          <span class="cand-name">{c.product_name}</span>
                          <span class="cand-sub">{c.manufacturer_name}</span>
                          <span class="cand-sub">
                            {c.is_default ? '◎' : ''}
                            {c.supplier_name}
                          </span>
                          <span class="cand-price">
                            {c.is_customer_price && <span class="tag-customer">得意先単価</span>}
                            {yen(c.unit_price)}
                          </span>
                        </div>
                      )}
                      onPick={(c) => pickProduct(l.key, c)}
                      onBlur={() => setTimeout(() => resolveProduct(l.key), 200)}
                      afterPick={() => {
                        // The quantity is what comes next after a product is chosen.
                        const qty = root.current?.querySelector<HTMLInputElement>(`tr[data-key="${l.key}"] .qty`);
                        qty?.focus();
                        qty?.select();
                        return !!qty;
                      }}
                    />
                    {err('product_code') && <span class="cell-error">{err('product_code')}</span>}
                  </td>
                  {cell('product_name', 'w-name')}
                  {cell('manufacturer_name', 'w-mid')}
                  <td data-nav-skip>
                    <input class="w-mid" list="supplier-names" aria-label={`${i + 1}行目 仕入先`} value={l.supplier_name} onInput={(e) => setLine(l.key, { supplier_name: (e.target as HTMLInputElement).value })} />
                  </td>
                  {cell('quantity', 'num qty', true)}
                  {cell('order_quantity', 'num', true)}
                  <td class={err('unit_price') ? 'has-error' : ''}>
                    <input
                      class={`num ${l.is_customer_price ? 'customer-price' : ''}`}
                      inputMode="decimal"
                      aria-label={`${i + 1}行目 単価`}
                      title={l.is_customer_price ? '得意先別単価' : undefined}
                      value={l.unit_price}
                      onInput={(e) => setLine(l.key, { unit_price: (e.target as HTMLInputElement).value, is_customer_price: false })}
                      onBlur={() => tidyNumber(l.key, 'unit_price', false)}
                    />
                    {err('unit_price') && <span class="cell-error">{err('unit_price')}</span>}
                  </td>
                  {cell('purchase_price', 'num', false)}
                  <td class="num amount">{isBlank(l) ? '' : yen(computed[i].sales_amount)}</td>
                  <td class="num amount">{isBlank(l) ? '' : yen(computed[i].purchase_amount)}</td>
                  <td data-nav-skip>
                    <button type="button" class="btn btn-small btn-ghost" title={`${i + 1}行目を削除`} onClick={() => removeLine(l.key)}>
                      ✕
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <div class="lines-foot">
        <button type="button" class="btn" onClick={addLine}>
          行を追加
        </button>
        <span class="spacer" />
        <dl class="totals">
          <dt>売上合計</dt>
          <dd id="total-sales">{yen(totals.sales)}</dd>
          <dt>仕入合計</dt>
          <dd id="total-purchase">{yen(totals.purchase)}</dd>
          <dt>粗利</dt>
          <dd>
            {yen(totals.profit)}
            {totals.margin !== null && <small>（{num(totals.margin)}%）</small>}
          </dd>
        </dl>
      </div>
      <div class="button-bar">
        <button type="button" class="btn" onClick={() => backToOrderList()}>
          一覧へ戻る
        </button>
        {orderId !== null && (
          <button type="button" class="btn btn-danger" onClick={remove}>
            削除
          </button>
        )}
        <span class="spacer" />
        <span class="hint">Enter：次の項目　Shift+Enter：前の項目　Ctrl+Enter：保存</span>
        <button type="button" class="btn btn-primary" id="save-order" onClick={save} disabled={busy}>
          {busy ? '保存中…' : '保存'}
        </button>
      </div>
    </div>
  );
}

const LABELS: Record<string, string> = {
  product_name: '商品名',
  manufacturer_name: 'メーカー',
  quantity: '数量',
  order_quantity: '発注数',
  unit_price: '単価',
  purchase_price: '仕入単価',
};

// Server answers in terms of the lines that were sent; the screen in terms of its rows.
function mapServerErrors(e: ApiError, sent: { product_code: string }[], keys: number[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, msg] of Object.entries(e.fields)) {
    const m = /^details\.(\d+)\.(\w+)$/.exec(k);
    if (m && keys[Number(m[1])] !== undefined) {
      const field = m[2] === 'sales_amount' ? 'quantity' : m[2] === 'purchase_amount' ? 'order_quantity' : m[2];
      out[`line.${keys[Number(m[1])]}.${field}`] = msg;
    } else if (k === 'details') out._lines = msg;
    else out[k] = msg;
  }
  if (e.status === 400) {
    const pc = /商品コード「(.*)」が見つかりません/.exec(e.message);
    if (pc) sent.forEach((d, i) => d.product_code === pc[1] && (out[`line.${keys[i]}.product_code`] = e.message));
    if (/得意先コード/.test(e.message)) out.customer_code = e.message;
    if (/受注明細/.test(e.message)) out._lines = e.message;
  }
  if (e.status === 409) out.order_number = e.message;
  return out;
}
