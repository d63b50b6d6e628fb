// Product master: the list, and one product with its suppliers and customer prices.
import { useEffect, useState } from 'preact/hooks';
import { ApiError, seg } from '../api/client';
import {
  addProductSupplier,
  createProduct,
  deleteCustomerPrice,
  deleteProduct,
  listProducts,
  pricesOfProduct,
  ProductCustomerPrice as PriceRow,
  productDetail,
  ProductInput,
  ProductRow,
  ProductSupplierRow as SupplierRow,
  removeProductSupplier,
  setCustomerPrice,
  updateProduct,
  updateProductSupplier,
} from '../api/products';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { confirmDialog, EmptyRow, Field, FormError, NumberField, Pager, Select, toast, toastFailure } from '../components/ui';
import { localTimestamp, num, price as priceText } from '../lib/format';
import { enterNav, isImeEnter } from '../lib/keys';
import { priceProblem } from '../lib/limits';
import { codeText, parseInteger, parseNumber } from '../lib/text';
import { CodeName, invalidate, manufacturersList, suppliersList } from '../lookups';
import { Link, navigate, setLeaveGuard } from '../router';

const LIMIT = 50;

// A manufacturer's or supplier's choice, as "code name".
const codeNameOptions = (xs: CodeName[]) => xs.map((x): [number, string] => [x.id, `${x.code} ${x.name}`]);

export function ProductList() {
  const [keyword, setKeyword] = useState('');
  const [manufacturerId, setManufacturerId] = useState('');
  const [offset, setOffset] = useState(0);
  const [data, setData] = useState<{ total: number; items: ProductRow[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [makers, setMakers] = useState<CodeName[]>([]);

  const load = (o = offset) => {
    listProducts({ keyword, manufacturer_id: manufacturerId ? Number(manufacturerId) : undefined, limit: LIMIT, offset: o })
      .then((d) => {
        setData(d);
        setOffset(o);
        setError(null);
      })
      .catch((e: ApiError) => setError(e.message));
  };
  useEffect(() => {
    load(0);
    manufacturersList().then(setMakers).catch(toastFailure);
  }, []);

  return (
    <div class="page">
      <div class="page-head">
        <h1>商品マスター</h1>
        <Link href="/masters/products/new" class="btn btn-primary">
          新規登録
        </Link>
      </div>
      <div class="searchbar" onKeyDown={(e) => e.key === 'Enter' && !isImeEnter(e) && (e.target as HTMLElement).tagName !== 'BUTTON' && load(0)}>
        <input id="product-keyword" placeholder="商品コード・商品名で検索" aria-label="検索キーワード" value={keyword} onInput={(e) => setKeyword((e.target as HTMLInputElement).value)} />
        <select aria-label="メーカー" value={manufacturerId} onChange={(e) => setManufacturerId((e.target as HTMLSelectElement).value)}>
          <option value="">すべてのメーカー</option>
          {makers.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
        <button class="btn" onClick={() => load(0)}>
          検索
        </button>
      </div>
      <FormError text={error} />
      {data && <Pager total={data.total} offset={offset} shown={data.items.length} limit={LIMIT} onOffset={load} />}
      <div class="table-wrap tall">
        <table class="grid">
          <thead>
            <tr>
              <th>商品コード</th>
              <th>商品名</th>
              <th>メーカー</th>
              <th>仕入先</th>
              <th class="num">単価</th>
              <th class="num">仕入単価</th>
            </tr>
          </thead>
          <tbody>
            {data?.items.map((p) => (
              <tr key={p.product_code} class="clickable" tabIndex={0} onClick={() => navigate(`/masters/products/${seg(p.product_code)}`)} onKeyDown={(e) => e.key === 'Enter' && navigate(`/masters/products/${seg(p.product_code)}`)}>
                <td class="mono">{p.product_code}</td>
                <td>{p.product_name}</td>
                <td>{p.manufacturer_name}</td>
                <td>{p.supplier_name}</td>
                <td class="num">{priceText(p.unit_price)}</td>
                <td class="num">{priceText(p.purchase_price)}</td>
              </tr>
            ))}
            {data && data.items.length === 0 && <EmptyRow cols={6} text="該当する商品はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}

interface Draft {
  product_code: string;
  product_name: string;
  manufacturer_id: string;
  unit_price: string;
  purchase_price: string;
  default_supplier_id: string;
  order_lot: string;
  lead_time: string;
}
const blank: Draft = { product_code: '', product_name: '', manufacturer_id: '', unit_price: '', purchase_price: '', default_supplier_id: '', order_lot: '1', lead_time: '0' };

export function ProductEdit(props: { code?: string }) {
  const isNew = props.code === undefined;
  const [d, setD] = useState<Draft>(blank);
  const [productId, setProductId] = useState<number | null>(null);
  const [supplierRows, setSupplierRows] = useState<SupplierRow[]>([]);
  const [prices, setPrices] = useState<PriceRow[]>([]);
  const [makers, setMakers] = useState<CodeName[]>([]);
  const [sups, setSups] = useState<CodeName[]>([]);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const load = async (code: string) => {
    try {
      const r = await productDetail(code);
      setProductId(r.id);
      setD({
        product_code: r.product_code,
        product_name: r.product_name,
        manufacturer_id: r.manufacturer_id == null ? '' : String(r.manufacturer_id),
        unit_price: String(r.unit_price ?? 0),
        purchase_price: String(r.purchase_price ?? 0),
        default_supplier_id: r.default_supplier_id == null ? '' : String(r.default_supplier_id),
        order_lot: String(r.order_lot ?? 1),
        lead_time: String(r.lead_time ?? 0),
      });
      setSupplierRows(r.suppliers ?? []);
      pricesOfProduct(r.id).then(setPrices).catch(toastFailure);
    } catch (e) {
      setFormError((e as ApiError).message);
    }
  };

  useEffect(() => {
    manufacturersList().then(setMakers).catch(toastFailure);
    suppliersList().then(setSups).catch(toastFailure);
    if (!isNew) load(props.code!);
    else document.getElementById('product-code')?.focus();
    return () => setLeaveGuard(false);
  }, []);

  const set = (k: keyof Draft) => (e: Event) => {
    const value = (e.target as HTMLInputElement).value;
    setD((old) => ({ ...old, [k]: value }));
    setLeaveGuard(true);
  };

  const numberField = (label: string, k: keyof Draft, id: string, mode: 'decimal' | 'numeric') => (
    <NumberField label={label} error={errors[k]} id={id} mode={mode} value={d[k]} onInput={set(k)} />
  );

  const save = async () => {
    if (busy) return;
    const e: Record<string, string> = {};
    if (!d.product_code.trim()) e.product_code = '商品コードを入力してください';
    if (!d.product_name.trim()) e.product_name = '商品名を入力してください';
    const unit = parseNumber(d.unit_price);
    const purchase = parseNumber(d.purchase_price);
    const lot = parseInteger(d.order_lot);
    const lead = parseInteger(d.lead_time);
    if (unit === null) e.unit_price = '単価を入力してください';
    else if (Number.isNaN(unit)) e.unit_price = '数字で入力してください';
    if (purchase !== null && Number.isNaN(purchase)) e.purchase_price = '数字で入力してください';
    if (unit !== null && !Number.isNaN(unit) && priceProblem(unit)) e.unit_price = priceProblem(unit)!;
    if (purchase !== null && !Number.isNaN(purchase) && priceProblem(purchase)) e.purchase_price = priceProblem(purchase)!;
    if (lot !== null && Number.isNaN(lot)) e.order_lot = '整数で入力してください';
    if (lead !== null && Number.isNaN(lead)) e.lead_time = '整数で入力してください';
    setErrors(e);
    if (Object.keys(e).length) return;
    const body: ProductInput = {
      product_code: codeText(d.product_code),
      product_name: d.product_name,
      manufacturer_id: d.manufacturer_id ? Number(d.manufacturer_id) : null,
      // Checked above: an empty price stops the save.
      unit_price: unit!,
      purchase_price: purchase ?? 0,
      default_supplier_id: d.default_supplier_id ? Number(d.default_supplier_id) : null,
      order_lot: lot ?? 1,
      lead_time: lead ?? 0,
    };
    setBusy(true);
    setFormError(null);
    try {
      if (isNew) await createProduct(body);
      else await updateProduct(props.code!, body);
      setLeaveGuard(false);
      invalidate();
      toast(`商品「${body.product_name}」を保存しました`);
      const url = `/masters/products/${seg(body.product_code)}`;
      if (location.pathname !== url) navigate(url, { replace: true, force: true });
      else load(body.product_code);
    } catch (err) {
      const x = err as ApiError;
      setFormError(x.message);
      setErrors(x.status === 409 ? { product_code: x.message } : x.fields);
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!(await confirmDialog(`商品「${d.product_code} ${d.product_name}」を削除しますか？`, '削除'))) return;
    try {
      await deleteProduct(props.code!);
      setLeaveGuard(false);
      toast(`商品「${d.product_name}」を削除しました`);
      navigate('/masters/products', { force: true });
    } catch (e) {
      setFormError((e as ApiError).message);
    }
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>{isNew ? '商品の新規登録' : `商品 ${d.product_code}`}</h1>
        <span class="spacer" />
        <Link href="/masters/products" class="btn">
          一覧へ戻る
        </Link>
      </div>
      <FormError text={formError} />
      <section
        class="form-grid"
        data-enter-nav
        onKeyDown={enterNav({ onSubmit: save })}
      >
        <Field label="商品コード" error={errors.product_code}>
          <input id="product-code" value={d.product_code} onInput={set('product_code')} />
        </Field>
        <Field label="商品名" error={errors.product_name} wide>
          <input id="product-name" value={d.product_name} onInput={set('product_name')} />
        </Field>
        <Field label="メーカー" error={errors.manufacturer_id}>
          <Select id="product-maker" value={d.manufacturer_id} onChange={set('manufacturer_id')} none="（未設定）" options={codeNameOptions(makers)} />
        </Field>
        {numberField('単価（標準売価）', 'unit_price', 'product-unit-price', 'decimal')}
        {numberField('仕入単価', 'purchase_price', 'product-purchase-price', 'decimal')}
        <Field label="標準仕入先" error={errors.default_supplier_id}>
          <Select id="product-supplier" value={d.default_supplier_id} onChange={set('default_supplier_id')} none="（未設定）" options={codeNameOptions(sups)} />
        </Field>
        {numberField('発注ロット', 'order_lot', 'product-lot', 'numeric')}
        {numberField('リードタイム（日）', 'lead_time', 'product-lead', 'numeric')}
      </section>
      <div class="button-bar">
        {!isNew && (
          <button class="btn btn-danger" onClick={remove}>
            削除
          </button>
        )}
        <span class="spacer" />
        <span class="hint">Enter：次の項目　Shift+Enter：前の項目　Ctrl+Enter：保存</span>
        <button class="btn btn-primary" id="product-save" onClick={save} disabled={busy}>
          保存
        </button>
      </div>
      {!isNew && productId !== null && (
        <>
          <ProductSuppliers code={props.code!} rows={supplierRows} suppliers={sups} reload={() => load(props.code!)} />
          <CustomerPrices productId={productId} rows={prices} reload={() => pricesOfProduct(productId).then(setPrices)} standard={parseNumber(d.unit_price)} />
        </>
      )}
    </div>
  );
}

// The buttons of a row of the product's suppliers or customer prices.
function EditDeleteCell(props: { onEdit: () => void; onDelete: () => void }) {
  return (
    <td class="actions">
      <button class="btn btn-small" onClick={props.onEdit}>
        編集
      </button>
      <button class="btn btn-small btn-ghost" onClick={props.onDelete}>
        削除
      </button>
    </td>
  );
}

function ProductSuppliers(props: { code: string; rows: SupplierRow[]; suppliers: CodeName[]; reload: () => void }) {
  const empty = { id: 0, supplier_id: '', purchase_price: '', unit_price: '', lead_time: '0', order_lot: '1', is_default: false };
  const [edit, setEdit] = useState<typeof empty | null>(null);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    if (!edit) return;
    if (!edit.supplier_id) return setError('仕入先を選択してください');
    const nums = [parseNumber(edit.purchase_price), parseNumber(edit.unit_price), parseInteger(edit.lead_time), parseInteger(edit.order_lot)];
    if (nums.some((n) => n !== null && Number.isNaN(n))) return setError('価格・リードタイム・ロットは数字で入力してください');
    const tooBig = nums.slice(0, 2).map((n) => (n === null ? null : priceProblem(n))).find(Boolean);
    if (tooBig) return setError(tooBig);
    const body = {
      supplier_id: Number(edit.supplier_id),
      purchase_price: nums[0] ?? 0,
      unit_price: nums[1] ?? 0,
      lead_time: nums[2] ?? 0,
      order_lot: nums[3] ?? 1,
      is_default: edit.is_default,
    };
    try {
      if (edit.id) await updateProductSupplier(props.code, edit.id, body);
      else await addProductSupplier(props.code, body);
      toast('仕入先を保存しました');
      setEdit(null);
      setError(null);
      props.reload();
    } catch (e) {
      setError((e as ApiError).message);
    }
  };
  const remove = async (r: SupplierRow) => {
    if (!(await confirmDialog(`仕入先「${r.supplier_name}」をこの商品から外しますか？`, '削除'))) return;
    try {
      await removeProductSupplier(props.code, r.id);
      toast('仕入先を削除しました');
      props.reload();
    } catch (e) {
      setError((e as ApiError).message);
    }
  };
  const setF = (k: string) => (e: Event) => setEdit((x) => x && { ...x, [k]: (e.target as HTMLInputElement).value });
  // A row opened for a supplier is typed into at once.
  const opened = edit !== null;
  useEffect(() => {
    if (opened) document.getElementById('ps-supplier')?.focus();
  }, [opened]);

  return (
    <section class="subsection">
      <div class="page-head">
        <h2>仕入先</h2>
        <button class="btn btn-small" onClick={() => setEdit({ ...empty })}>
          仕入先を追加
        </button>
      </div>
      <FormError text={error} />
      <table class="grid">
        <thead>
          <tr>
            <th>標準</th>
            <th>仕入先</th>
            <th class="num">仕入単価</th>
            <th class="num">単価</th>
            <th class="num">リードタイム</th>
            <th class="num">ロット</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {props.rows.map((r) => (
            <tr key={r.id}>
              <td>{r.is_default ? <span class="tag-default">標準</span> : ''}</td>
              <td>
                {r.supplier_code} {r.supplier_name}
              </td>
              <td class="num">{priceText(r.purchase_price)}</td>
              <td class="num">{priceText(r.unit_price)}</td>
              <td class="num">{r.lead_time}日</td>
              <td class="num">{r.order_lot}</td>
              <EditDeleteCell
                onEdit={() =>
                  setEdit({ id: r.id, supplier_id: String(r.supplier_id), purchase_price: String(r.purchase_price), unit_price: String(r.unit_price), lead_time: String(r.lead_time), order_lot: String(r.order_lot), is_default: !!r.is_default })
                }
                onDelete={() => remove(r)}
              />
            </tr>
          ))}
          {props.rows.length === 0 && <EmptyRow cols={7} text="仕入先は登録されていません" />}
        </tbody>
      </table>
      {edit && (
        <div class="inline-form" data-enter-nav onKeyDown={(e) => (e.key === 'Escape' ? setEdit(null) : enterNav({ onSubmit: save })(e))}>
          <Field label="仕入先">
            <Select id="ps-supplier" value={edit.supplier_id} onChange={setF('supplier_id')} none="選択してください" options={codeNameOptions(props.suppliers)} />
          </Field>
          <NumberField label="仕入単価" mode="decimal" value={edit.purchase_price} onInput={setF('purchase_price')} />
          <NumberField label="単価" mode="decimal" value={edit.unit_price} onInput={setF('unit_price')} />
          <NumberField label="リードタイム（日）" mode="numeric" value={edit.lead_time} onInput={setF('lead_time')} />
          <NumberField label="ロット" mode="numeric" value={edit.order_lot} onInput={setF('order_lot')} />
          <label class="check">
            <input type="checkbox" checked={edit.is_default} onChange={(e) => setEdit({ ...edit, is_default: (e.target as HTMLInputElement).checked })} />
            標準仕入先にする
          </label>
          <span class="hint">Enter：次の項目　Ctrl+Enter：保存　Esc：キャンセル</span>
          <button class="btn" onClick={() => setEdit(null)}>
            キャンセル
          </button>
          <button class="btn btn-primary" onClick={save}>
            保存
          </button>
        </div>
      )}
    </section>
  );
}

function CustomerPrices(props: { productId: number; rows: PriceRow[]; reload: () => void; standard: number | null }) {
  const [label, setLabel] = useState('');
  const [customerId, setCustomerId] = useState<number | null>(null);
  const [price, setPrice] = useState('');
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    const p = parseNumber(price);
    if (customerId === null) return setError('得意先を選択してください');
    if (p === null || Number.isNaN(p)) return setError('単価を数字で入力してください');
    try {
      await setCustomerPrice({ customer_id: customerId, product_id: props.productId, unit_price: p });
      toast('得意先別単価を保存しました');
      setLabel('');
      setCustomerId(null);
      setPrice('');
      setError(null);
      props.reload();
    } catch (e) {
      setError((e as ApiError).message);
    }
  };
  const remove = async (r: PriceRow) => {
    if (!(await confirmDialog(`得意先「${r.customer_name}」の単価を削除しますか？`, '削除'))) return;
    try {
      await deleteCustomerPrice(r.id);
      toast('得意先別単価を削除しました');
      props.reload();
    } catch (e) {
      setError((e as ApiError).message);
    }
  };

  return (
    <section class="subsection">
      <h2>得意先別単価</h2>
      <FormError text={error} />
      <table class="grid">
        <thead>
          <tr>
            <th class="num">得意先コード</th>
            <th>得意先</th>
            <th class="num">単価</th>
            <th class="num">標準単価との差</th>
            <th>更新日時</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {props.rows.map((r) => (
            <tr key={r.id}>
              <td class="num mono">{r.customer_code}</td>
              <td>{r.customer_name}</td>
              <td class="num">{priceText(r.unit_price)}</td>
              <td class="num">{props.standard !== null && !Number.isNaN(props.standard) ? num(r.unit_price - props.standard) : ''}</td>
              <td class="date">{localTimestamp(r.updated_at)}</td>
              <EditDeleteCell onEdit={() => (setCustomerId(r.customer_id), setLabel(`${r.customer_code} ${r.customer_name}`), setPrice(String(r.unit_price)))} onDelete={() => remove(r)} />
            </tr>
          ))}
          {props.rows.length === 0 && <EmptyRow cols={6} text="得意先別単価は登録されていません" />}
        </tbody>
      </table>
      <div class="inline-form" data-enter-nav onKeyDown={enterNav({ onSubmit: save, onEnd: () => (save(), true) })}>
        <Field label="得意先">
          <CustomerCombobox
            id="price-customer"
            value={label}
            onInput={(t) => {
              setLabel(t);
              setCustomerId(null);
            }}
            onPick={(c) => {
              setCustomerId(c.id);
              setLabel(`${c.customer_code} ${c.customer_name}`);
            }}
          />
        </Field>
        <Field label="単価">
          <input id="price-value" class="num" inputMode="decimal" value={price} onInput={(e) => setPrice((e.target as HTMLInputElement).value)} />
        </Field>
        <span class="hint">Enter：次の項目（単価の次で設定）</span>
        <button class="btn btn-primary" onClick={save}>
          単価を設定
        </button>
      </div>
    </section>
  );
}
