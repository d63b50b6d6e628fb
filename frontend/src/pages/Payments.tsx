// Payments received (入金): recorded with their method and bank fee, set against the
// customer's open invoices oldest first or by hand, listed, edited and deleted.
import { useEffect, useState } from 'preact/hooks';
import type { ApiError } from '../api/client';
import type { CustomerItem } from '../api/masters';
import {
  createPayment,
  deletePayment,
  listPayments,
  OpenInvoice,
  paymentDetail,
  PaymentInput,
  PaymentMethod,
  PaymentRow,
  receivables,
  updatePayment,
} from '../api/receivables';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { DateInput } from '../components/DateInput';
import { confirmDialog, EmptyRow, Field, FormError, toast } from '../components/ui';
import { useVocabulary } from '../components/useVocabulary';
import { yen } from '../lib/format';
import { isoDate, toHalfWidth } from '../lib/text';
import { Link } from '../router';

interface Draft {
  id: number | null;
  version?: string;
  date: string;
  amount: string;
  fee: string;
  method: string;
  memo: string;
  manual: boolean;
  shares: Record<number, string>;
}

const fresh = (method: string): Draft => ({ id: null, date: isoDate(new Date()), amount: '', fee: '', method, memo: '', manual: false, shares: {} });
const amountOf = (t: string) => Number(toHalfWidth(t).replace(/,/g, '') || '0');

export function Payments() {
  const words = useVocabulary();
  const methods = words.payment_methods.map((m) => m.value);
  const [customer, setCustomer] = useState<CustomerItem | null>(null);
  const [label, setLabel] = useState('');
  const [draft, setDraft] = useState<Draft>(fresh('振込'));
  // The invoices a share may go to: the open ones, and those the edited payment already pays.
  const [targets, setTargets] = useState<(OpenInvoice & { room: number })[]>([]);
  const [rows, setRows] = useState<PaymentRow[]>([]);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const loadList = (c = customer) =>
    listPayments({ per_page: 50, ...(c ? { customer_id: c.id } : {}) })
      .then((p) => setRows(p.items))
      .catch((e: ApiError) => setError(e.message));
  const loadTargets = async (c: CustomerItem, own: { invoice_id: number; invoice_number: string; invoice_date: string; amount: number }[] = []) => {
    const r = await receivables(isoDate(new Date(2999, 0, 1)), c.id);
    const open = r.customers[0]?.open_invoices ?? [];
    const list = open.map((i) => ({ ...i, room: i.open_amount + (own.find((o) => o.invoice_id === i.invoice_id)?.amount ?? 0) }));
    for (const o of own)
      if (!open.some((i) => i.invoice_id === o.invoice_id))
        list.push({ invoice_id: o.invoice_id, invoice_number: o.invoice_number, invoice_date: o.invoice_date, due_date: '', total_amount: o.amount, paid_amount: 0, open_amount: 0, days_past_due: 0, payment_state: '入金済', room: o.amount });
    setTargets(list.sort((a, b) => a.invoice_date.localeCompare(b.invoice_date) || a.invoice_id - b.invoice_id));
  };
  useEffect(() => void loadList(), []);
  useEffect(() => {
    if (!draft.method && methods.length) setDraft((d) => ({ ...d, method: methods[0] }));
  }, [methods.length]);

  const pick = (c: CustomerItem) => {
    setCustomer(c);
    setLabel(`${c.customer_code} ${c.customer_name}`);
    setDraft(fresh(draft.method || methods[0] || ''));
    loadTargets(c).catch((e: ApiError) => setError(e.message));
    loadList(c);
  };
  const set = (k: 'date' | 'amount' | 'fee' | 'method' | 'memo') => (e: Event) => setDraft({ ...draft, [k]: (e.target as HTMLInputElement).value });

  const edit = async (p: PaymentRow) => {
    try {
      const d = await paymentDetail(p.id);
      const c = { id: p.customer_id, customer_code: p.customer_code ?? 0, customer_name: p.customer_name ?? '' } as CustomerItem;
      setCustomer(c);
      setLabel(`${c.customer_code} ${c.customer_name}`);
      const shares: Record<number, string> = {};
      for (const a of d.allocations) shares[a.invoice_id] = String(a.amount);
      setDraft({ id: p.id, version: d.version, date: p.payment_date, amount: String(p.amount), fee: p.bank_fee ? String(p.bank_fee) : '', method: p.method, memo: p.memo ?? '', manual: true, shares });
      await loadTargets(c, d.allocations);
    } catch (e) {
      toast((e as ApiError).message, 'error');
    }
  };

  const save = async () => {
    if (!customer) return setErrors({ customer: '得意先を候補から選んでください' });
    setErrors({});
    setError(null);
    const body: PaymentInput = {
      customer_id: customer.id,
      payment_date: draft.date,
      amount: amountOf(draft.amount),
      bank_fee: amountOf(draft.fee),
      // A word of the server's vocabulary, as the choice offers them.
      method: draft.method as PaymentMethod,
      memo: draft.memo,
    };
    if (draft.manual)
      body.allocations = Object.entries(draft.shares)
        .map(([id, v]) => ({ invoice_id: Number(id), amount: amountOf(v) }))
        .filter((a) => a.amount > 0);
    if (draft.version) body.version = draft.version;
    setBusy(true);
    try {
      if (draft.id === null) await createPayment(body);
      else await updatePayment(draft.id, body);
      toast(`${customer.customer_name} の入金 ${yen(body.amount + (body.bank_fee ?? 0))} を保存しました`);
      setDraft(fresh(draft.method));
      await loadTargets(customer);
      await loadList();
    } catch (e) {
      const err = e as ApiError;
      setErrors(err.fields ?? {});
      setError(err.message);
    } finally {
      setBusy(false);
    }
  };

  const remove = async (p: PaymentRow) => {
    if (!(await confirmDialog(`${p.customer_name} の ${p.payment_date} の入金 ${yen(p.amount + p.bank_fee)} を削除しますか？消込は取り消されます。`, '削除'))) return;
    try {
      await deletePayment(p.id);
      toast('入金を削除しました');
      if (customer) await loadTargets(customer);
      await loadList();
    } catch (e) {
      toast((e as ApiError).message, 'error');
    }
  };

  const received = amountOf(draft.amount) + amountOf(draft.fee);
  const shared = Object.values(draft.shares).reduce((s, v) => s + amountOf(v), 0);
  // Oldest first: the shares the server would set, to fill the table by hand from.
  const fillOldestFirst = () => {
    let left = received;
    const shares: Record<number, string> = {};
    for (const t of targets) {
      const share = Math.min(t.room, left);
      if (share > 0) shares[t.invoice_id] = String(share);
      left -= Math.max(share, 0);
    }
    setDraft({ ...draft, shares });
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>入金</h1>
        <Link href="/receivables" class="btn">
          売掛残高
        </Link>
      </div>
      <form
        class="form-card"
        id="payment-form"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <h2>{draft.id === null ? '入金の登録' : '入金の編集'}</h2>
        <div class="form-grid">
          <Field label="得意先" error={errors.customer ?? errors.customer_id}>
            <CustomerCombobox id="p-customer" value={label} onInput={(t) => { setLabel(t); setCustomer(null); }} onPick={pick} />
          </Field>
          <Field label="入金日" error={errors.payment_date}>
            <DateInput id="p-date" value={draft.date} onValue={(d) => setDraft({ ...draft, date: d })} />
          </Field>
          <Field label="入金額" error={errors.amount}>
            <input id="p-amount" class="num" inputMode="numeric" value={draft.amount} onInput={set('amount')} />
          </Field>
          <Field label="振込手数料（先方負担分）" error={errors.bank_fee}>
            <input id="p-fee" class="num" inputMode="numeric" value={draft.fee} onInput={set('fee')} />
          </Field>
          <Field label="入金方法" error={errors.method}>
            <select id="p-method" value={draft.method} onChange={set('method')}>
              {methods.map((m) => (
                <option key={m}>{m}</option>
              ))}
            </select>
          </Field>
          <Field label="メモ" error={errors.memo}>
            <input id="p-memo" value={draft.memo} onInput={set('memo')} />
          </Field>
        </div>
        <div class="radio-row" role="radiogroup" aria-label="消込">
          <label>
            <input type="radio" name="p-allocation" checked={!draft.manual} onChange={() => setDraft({ ...draft, manual: false })} /> 古い請求書から自動で消込
          </label>
          <label>
            <input type="radio" name="p-allocation" id="p-manual" checked={draft.manual} onChange={() => setDraft({ ...draft, manual: true })} /> 手動で消込
          </label>
        </div>
        {draft.manual && (
          <table class="grid compact" id="p-targets">
            <thead>
              <tr>
                <th>請求番号</th>
                <th>請求日</th>
                <th>支払期限</th>
                <th class="num">未入金</th>
                <th class="num">消込額</th>
              </tr>
            </thead>
            <tbody>
              {targets.map((t) => (
                <tr key={t.invoice_id}>
                  <td class="mono">{t.invoice_number}</td>
                  <td class="date">{t.invoice_date}</td>
                  <td class="date">{t.due_date}</td>
                  <td class="num">{yen(t.room)}</td>
                  <td>
                    <input
                      class="num"
                      inputMode="numeric"
                      aria-label={`${t.invoice_number} の消込額`}
                      value={draft.shares[t.invoice_id] ?? ''}
                      onInput={(e) => setDraft({ ...draft, shares: { ...draft.shares, [t.invoice_id]: (e.target as HTMLInputElement).value } })}
                    />
                  </td>
                </tr>
              ))}
              {targets.length === 0 && <EmptyRow cols={5} text="未入金の請求書はありません" />}
            </tbody>
            <tfoot>
              <tr>
                <td colSpan={3}>
                  <button type="button" class="btn btn-small" onClick={fillOldestFirst}>
                    古い順に割り当て
                  </button>
                </td>
                <td class="num">入金 {yen(received)}</td>
                <td class={`num ${shared > received ? 'alert-text' : ''}`}>消込 {yen(shared)}</td>
              </tr>
            </tfoot>
          </table>
        )}
        <FormError text={error} />
        <div class="button-row">
          <button class="btn btn-primary" id="p-save" type="submit" disabled={busy}>
            保存
          </button>
          {draft.id !== null && (
            <button type="button" class="btn" onClick={() => setDraft(fresh(draft.method))}>
              新しい入金
            </button>
          )}
        </div>
      </form>
      <div class="table-wrap">
        <table class="grid" id="payment-table">
          <thead>
            <tr>
              <th>入金日</th>
              <th>得意先</th>
              <th>方法</th>
              <th class="num">入金額</th>
              <th class="num">手数料</th>
              <th class="num">未消込</th>
              <th>メモ</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((p) => (
              <tr key={p.id}>
                <td class="date">{p.payment_date}</td>
                <td>
                  <Link href={`/ledger/${p.customer_id}`}>{p.customer_name}</Link>
                </td>
                <td>{p.method}</td>
                <td class="num">{yen(p.amount)}</td>
                <td class="num">{p.bank_fee ? yen(p.bank_fee) : ''}</td>
                <td class="num">{p.unallocated_amount ? yen(p.unallocated_amount) : ''}</td>
                <td>{p.memo}</td>
                <td class="actions">
                  <button class="btn btn-small" onClick={() => edit(p)}>
                    編集
                  </button>{' '}
                  <button class="btn btn-small btn-danger" onClick={() => remove(p)}>
                    削除
                  </button>
                </td>
              </tr>
            ))}
            {rows.length === 0 && <EmptyRow cols={8} text="入金はありません" />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
