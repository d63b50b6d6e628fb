// Maintenance of the masters identified by an integer code: list, search, create, edit, delete.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { createMaster, deleteMaster, listMaster, MasterInput, MasterKind, MasterRecord as Rec, updateMaster } from '../api/masters';
import { CustomerProductPrice, pricesOfCustomer } from '../api/products';
import { MONTH_END_DAY } from '../api/receivables';
import { useVocabulary } from '../components/useVocabulary';
import { Affixed, confirmDialog, EmptyRow, Field, FormError, Select, toast, toastFailure } from '../components/ui';
import { count, price } from '../lib/format';
import { enterNav, isImeEnter } from '../lib/keys';
import { parseInteger } from '../lib/text';
import { customers, invalidate } from '../lookups';
import { setLeaveGuard } from '../router';

export const MASTER_KINDS: Record<MasterKind, { label: string; contact: boolean }> = {
  customers: { label: '得意先', contact: true },
  suppliers: { label: '仕入先', contact: true },
  manufacturers: { label: 'メーカー', contact: false },
  'delivery-destinations': { label: '納品先', contact: false },
  'sales-destinations': { label: '売上先', contact: false },
};

interface Draft {
  code: string;
  name: string;
  postal_code: string;
  address: string;
  phone: string;
  // A customer's billing terms as the selects hold them; '' leaves a term unset.
  closing_day: string;
  payment_month_offset: string;
  payment_day: string;
  invoice_form: string;
}
const blank: Draft = {
  code: '',
  name: '',
  postal_code: '',
  address: '',
  phone: '',
  closing_day: '',
  payment_month_offset: '',
  payment_day: '',
  invoice_form: '',
};

// Days 1–28 and the month's end, as closing and payment days are kept.
const TERM_DAYS: [number, string][] = [...Array.from({ length: 28 }, (_, i): [number, string] => [i + 1, `${i + 1}日`]), [MONTH_END_DAY, '末日']];
const PAYMENT_MONTHS: [number, string][] = [
  [0, '当月'],
  [1, '翌月'],
  [2, '翌々月'],
  [3, '3か月後'],
];
const termText = (v: number | null | undefined) => (v === null || v === undefined ? '' : String(v));
const termNumber = (v: string) => (v === '' ? null : Number(v));

export function SimpleMaster(props: { kind: MasterKind }) {
  const kind = MASTER_KINDS[props.kind];
  const [rows, setRows] = useState<Rec[] | null>(null);
  const [keyword, setKeyword] = useState('');
  const [listError, setListError] = useState<string | null>(null);
  // null: no form open; original === null: a new record.
  const [form, setForm] = useState<{ original: number | null; draft: Draft } | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const words = useVocabulary();
  const codeRef = useRef<HTMLInputElement>(null);

  const load = (kw = keyword) => {
    listMaster(props.kind, kw)
      .then((r) => {
        setRows(r);
        setListError(null);
      })
      .catch((e: ApiError) => setListError(e.message));
  };
  // Reached from the quick search with ?code=: the list narrows to it and its form opens.
  useEffect(() => {
    const code = new URLSearchParams(location.search).get('code');
    if (!code) return load('');
    setKeyword(code);
    listMaster(props.kind, code)
      .then((r) => {
        setRows(r);
        const hit = r.find((x) => String(x.code) === code);
        if (hit) open(hit);
      })
      .catch((e: ApiError) => setListError(e.message));
  }, []);
  useEffect(() => () => setLeaveGuard(false), []);

  const open = (r: Rec | null) => {
    if (dirty && !window.confirm('保存していない変更があります。破棄して切り替えますか？')) return;
    setDirty(false);
    setLeaveGuard(false);
    setErrors({});
    setFormError(null);
    setForm(
      r
        ? {
            original: r.code,
            draft: {
              code: String(r.code),
              name: r.name,
              postal_code: r.postal_code ?? '',
              address: r.address ?? '',
              phone: r.phone ?? '',
              closing_day: termText(r.closing_day),
              payment_month_offset: termText(r.payment_month_offset),
              payment_day: termText(r.payment_day),
              invoice_form: r.invoice_form ?? '',
            },
          }
        : { original: null, draft: { ...blank } },
    );
    setTimeout(() => codeRef.current?.focus(), 0);
  };
  const [dirty, setDirty] = useState(false);
  const close = () => {
    if (dirty && !window.confirm('保存していない変更があります。破棄して閉じますか？')) return;
    setForm(null);
    setDirty(false);
    setLeaveGuard(false);
  };
  const set = (k: keyof Draft) => (e: Event) => {
    setForm((f) => f && { ...f, draft: { ...f.draft, [k]: (e.target as HTMLInputElement).value } });
    setDirty(true);
    setLeaveGuard(true);
  };

  const save = async () => {
    if (!form || busy) return;
    const code = parseInteger(form.draft.code);
    if (code === null || Number.isNaN(code)) {
      setErrors({ code: 'コードは整数で入力してください' });
      return;
    }
    const body: MasterInput = { code, name: form.draft.name };
    if (kind.contact) Object.assign(body, { postal_code: form.draft.postal_code, address: form.draft.address, phone: form.draft.phone });
    if (props.kind === 'customers')
      Object.assign(body, {
        closing_day: termNumber(form.draft.closing_day),
        payment_month_offset: termNumber(form.draft.payment_month_offset),
        payment_day: termNumber(form.draft.payment_day),
        invoice_form: form.draft.invoice_form || null,
      });
    setBusy(true);
    setErrors({});
    setFormError(null);
    try {
      if (form.original === null) await createMaster(props.kind, body);
      else await updateMaster(props.kind, form.original, body);
      invalidate();
      toast(`${kind.label}「${form.draft.name || code}」を保存しました`);
      setForm({ original: code, draft: { ...form.draft, code: String(code) } });
      setDirty(false);
      setLeaveGuard(false);
      load();
    } catch (e) {
      const x = e as ApiError;
      setErrors(x.status === 409 ? { code: x.message } : x.fields);
      setFormError(x.message);
    } finally {
      setBusy(false);
    }
  };

  const remove = async (r: Rec) => {
    if (!(await confirmDialog(`${kind.label}「${r.code} ${r.name}」を削除しますか？`, '削除'))) return;
    try {
      await deleteMaster(props.kind, r.code);
      invalidate();
      toast(`${kind.label}「${r.name || r.code}」を削除しました`);
      if (form?.original === r.code) {
        setDirty(false);
        setForm(null);
        setLeaveGuard(false);
      }
      load();
    } catch (e) {
      const msg = (e as ApiError).message;
      if (form?.original === r.code) setFormError(msg);
      else setListError(msg);
    }
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>{kind.label}マスター</h1>
        <button class="btn btn-primary" onClick={() => open(null)} id="master-new">
          新規登録
        </button>
      </div>
      <div class="master-layout">
        <div class="master-list">
          <div class="searchbar">
            <input
              id="master-keyword"
              placeholder="コード・名称で検索"
              aria-label="検索キーワード"
              value={keyword}
              onInput={(e) => setKeyword((e.target as HTMLInputElement).value)}
              onKeyDown={(e) => e.key === 'Enter' && !isImeEnter(e) && load()}
            />
            <button class="btn" onClick={() => load()}>
              検索
            </button>
            <span class="pager-count">{rows ? `全 ${count(rows.length)} 件` : ''}</span>
          </div>
          <FormError text={listError} />
          <div class="table-wrap tall">
            <table class="grid">
              <thead>
                <tr>
                  <th class="num">コード</th>
                  <th>名称</th>
                  {kind.contact && (
                    <>
                      <th>郵便番号</th>
                      <th>住所</th>
                      <th>電話番号</th>
                    </>
                  )}
                  <th />
                </tr>
              </thead>
              <tbody>
                {rows?.map((r) => (
                  <tr key={r.code} class={`clickable ${form?.original === r.code ? 'selected' : ''}`} onClick={() => open(r)}>
                    <td class="num mono">{r.code}</td>
                    <td>{r.name}</td>
                    {kind.contact && (
                      <>
                        <td>{r.postal_code}</td>
                        <td class="address">{r.address}</td>
                        <td>{r.phone}</td>
                      </>
                    )}
                    <td class="actions">
                      <button
                        class="btn btn-small btn-ghost"
                        onClick={(e) => {
                          e.stopPropagation();
                          remove(r);
                        }}
                      >
                        削除
                      </button>
                    </td>
                  </tr>
                ))}
                {rows && rows.length === 0 && <EmptyRow cols={kind.contact ? 6 : 3} text="登録されていません" />}
              </tbody>
            </table>
          </div>
        </div>
        {form && (
          <form
            class="panel"
            data-enter-nav
            onKeyDown={(e) => {
              if (e.key === 'Escape') close();
              else enterNav({ onSubmit: save })(e);
            }}
            onSubmit={(e) => {
              e.preventDefault();
              save();
            }}
          >
            <h2>{form.original === null ? `${kind.label}の新規登録` : `${kind.label}の編集`}</h2>
            <FormError text={formError} />
            <Field label="コード" error={errors.code}>
              <input id="master-code" ref={codeRef} inputMode="numeric" value={form.draft.code} onInput={set('code')} />
            </Field>
            <Field label="名称" error={errors.name}>
              {/* Customers and suppliers are addressed as 御中 on paper. */}
              <Affixed after={kind.contact ? '御中' : undefined}>
                <input id="master-name" value={form.draft.name} onInput={set('name')} />
              </Affixed>
            </Field>
            {kind.contact && (
              <>
                <Field label="郵便番号" error={errors.postal_code}>
                  <Affixed before="〒">
                    <input id="master-postal" value={form.draft.postal_code} onInput={set('postal_code')} />
                  </Affixed>
                </Field>
                <Field label="住所" error={errors.address}>
                  <input id="master-address" value={form.draft.address} onInput={set('address')} />
                </Field>
                <Field label="電話番号" error={errors.phone}>
                  <input id="master-phone" value={form.draft.phone} onInput={set('phone')} />
                </Field>
              </>
            )}
            {props.kind === 'customers' && (
              <>
                <Field label="締日" error={errors.closing_day}>
                  <Select id="master-closing-day" value={form.draft.closing_day} onChange={set('closing_day')} none="指定なし（月末）" options={TERM_DAYS} />
                </Field>
                <Field label="支払期限" error={errors.payment_day ?? errors.payment_month_offset}>
                  <span class="range">
                    <Select id="master-payment-month" value={form.draft.payment_month_offset} onChange={set('payment_month_offset')} none="翌月" options={PAYMENT_MONTHS} />
                    <Select id="master-payment-day" value={form.draft.payment_day} onChange={set('payment_day')} none="末日" options={TERM_DAYS} />
                  </span>
                </Field>
                <Field label="請求書の形式" error={errors.invoice_form}>
                  <Select
                    id="master-invoice-form"
                    value={form.draft.invoice_form}
                    onChange={set('invoice_form')}
                    none="通常請求書"
                    options={words.invoice_forms.map((f): [string, string] => [f.value, f.label])}
                  />
                </Field>
              </>
            )}
            {props.kind === 'customers' && form.original !== null && <CustomerPriceList code={form.original} />}
            <span class="hint">Enter：次の項目　Shift+Enter：前の項目　Ctrl+Enter：保存　Esc：閉じる</span>
            <div class="button-row">
              <button type="button" class="btn" onClick={close}>
                閉じる
              </button>
              {form.original !== null && (
                <button type="button" class="btn btn-danger" onClick={() => remove({ code: form.original!, name: form.draft.name })}>
                  削除
                </button>
              )}
              <button type="button" class="btn btn-primary" id="master-save" onClick={save} disabled={busy}>
                保存
              </button>
            </div>
          </form>
        )}
      </div>
    </div>
  );
}

// The prices this customer buys at, beside the standard ones; they are set on the product screen.
function CustomerPriceList(props: { code: number }) {
  const [rows, setRows] = useState<CustomerProductPrice[] | null>(null);
  useEffect(() => {
    let live = true;
    setRows(null);
    customers()
      .then((cs) => {
        const c = cs.find((x) => x.customer_code === props.code);
        return c ? pricesOfCustomer(c.id) : [];
      })
      .then((r) => live && setRows(r))
      .catch((e) => live && (toastFailure(e), setRows([])));
    return () => {
      live = false;
    };
  }, [props.code]);
  if (!rows || rows.length === 0) return null;
  return (
    <div class="mini-list" data-nav-skip>
      <span class="field-label">得意先別単価（{count(rows.length)} 件）</span>
      <table class="grid">
        <thead>
          <tr>
            <th>商品</th>
            <th class="num">標準</th>
            <th class="num">得意先</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.id}>
              <td>
                <span class="mono">{r.product_code}</span> {r.product_name}
              </td>
              <td class="num">{price(r.standard_price)}</td>
              <td class="num">{price(r.customer_price)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
