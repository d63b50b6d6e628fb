// Monthly billing of one customer: the draft of a closing month, its warnings,
// the lines edited and saved as an invoice; a saved invoice opened again here.
import { useEffect, useState } from 'preact/hooks';
import type { ApiError } from '../api/client';
import type { CustomerItem } from '../api/masters';
import {
  AlreadyBilled,
  createInvoice,
  deleteInvoice,
  invoiceDetail,
  invoiceDraft,
  InvoiceInput,
  listInvoices,
  ShippedPending,
  unbilledOrders,
  UnbilledOrder,
  InvoiceStatusName,
  updateInvoice,
} from '../api/invoices';
import { invoicePage } from '../api/reports';
import { DocumentHistory } from '../components/DocumentHistory';
import { useVocabulary } from '../components/useVocabulary';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { DateInput } from '../components/DateInput';
import { DocLinesTable } from '../components/documents/DocLinesTable';
import { DocEntryPage, SaveButton } from '../components/documents/DocEntryPage';
import { useDocLines } from '../components/documents/useDocLines';
import { Affixed, confirmDialog, EmptyRow, Field, toast, toastFailure } from '../components/ui';
import { closingDayOf, defaultBillingMonth, isMonth } from '../lib/billing';
import { listMaster } from '../api/masters';
import { MONTH_END_DAY } from '../api/receivables';
import { readTaxRate } from '../lib/tax';
import { docLineFromWire, docLineToWire, isBlankDoc, validateDocLines } from '../lib/docLines';
import { openDocument } from '../lib/documents';
import { invoiceHref, orderLabel, yen } from '../lib/format';
import { dateProblem, normalizeDate } from '../lib/text';
import { customers } from '../lookups';
import { navigate, setLeaveGuard } from '../router';

interface Head {
  invoice_number: string;
  invoice_date: string;
  billing_period_start: string;
  billing_period_end: string;
  payment_due_date: string;
  contact_person: string;
  tax_rate: string;
  status: string;
  remarks: string;
}

const emptyHead = (): Head => ({
  invoice_number: '',
  invoice_date: '',
  billing_period_start: '',
  billing_period_end: '',
  payment_due_date: '',
  contact_person: '',
  tax_rate: '10',
  // Empty: the status a new invoice gets, the first of the server's list.
  status: '',
  remarks: '',
});

const ORDER_REFS = ['order_id', 'order_detail_id', 'order_number', 'order_date', 'delivery_date', 'instruction_number'] as const;

const DAYS = Array.from({ length: 30 }, (_, i) => i + 1);

export function Billing(props: { invoiceId?: number }) {
  const invoiceStatuses = useVocabulary().invoice_statuses.map((s) => s.name);
  const [customer, setCustomer] = useState<CustomerItem | null>(null);
  const [customerLabel, setCustomerLabel] = useState('');
  const [closingDay, setClosingDay] = useState<number | null>(null);
  const [month, setMonth] = useState(defaultBillingMonth(null));
  const [head, setHead] = useState<Head | null>(null);
  const [version, setVersion] = useState<string | undefined>();
  const [billed, setBilled] = useState<AlreadyBilled[]>([]);
  const [pending, setPending] = useState<ShippedPending[]>([]);
  const [unbilled, setUnbilled] = useState<UnbilledOrder[] | null>(null);
  const [dirty, setDirty] = useState(false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [stale, setStale] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const lines = useDocLines(() => setDirty(true));
  const editing = props.invoiceId;

  useEffect(() => setLeaveGuard(dirty), [dirty]);
  useEffect(() => () => setLeaveGuard(false), []);

  const loadInvoice = async (id: number) => {
    try {
      const [d, cs] = await Promise.all([invoiceDetail(id), customers().catch((e) => (toastFailure(e), [] as CustomerItem[]))]);
      const h = d.header;
      const c = cs.find((x) => x.id === h.customer_id) ?? null;
      setCustomer(c ?? { id: h.customer_id, customer_code: 0, customer_name: h.customer_name ?? '' });
      setCustomerLabel(c ? `${c.customer_code} ${c.customer_name}` : (h.customer_name ?? ''));
      setClosingDay(closingDayOf(h.billing_period_end));
      if (h.billing_period_end) setMonth(h.billing_period_end.slice(0, 7));
      setHead({
        invoice_number: h.invoice_number,
        invoice_date: h.invoice_date ?? '',
        billing_period_start: h.billing_period_start ?? '',
        billing_period_end: h.billing_period_end ?? '',
        payment_due_date: h.payment_due_date ?? '',
        contact_person: h.contact_person ?? '',
        tax_rate: String(h.tax_rate ?? 10),
        status: h.status ?? '',
        remarks: h.remarks ?? '',
      });
      setVersion(d.version);
      lines.load(d.details.map((x) => docLineFromWire({ ...x })));
      setBilled([]);
      setPending([]);
      setDirty(false);
      setStale(null);
      setFormError(null);
    } catch (e) {
      setFormError((e as ApiError).message);
    }
  };

  useEffect(() => {
    if (editing !== undefined) loadInvoice(editing);
    else {
      unbilledOrders()
        .then((r) => setUnbilled(r.items))
        .catch((e) => (toastFailure(e), setUnbilled([])));
      setTimeout(() => document.getElementById('b-customer')?.focus(), 0);
    }
  }, []);

  // The customer's closing day where its terms keep one, else the one it was
  // last billed by, else 末締め.
  const pickCustomer = async (c: CustomerItem) => {
    setCustomer(c);
    setCustomerLabel(`${c.customer_code} ${c.customer_name}`);
    try {
      const terms = (await listMaster('customers', String(c.customer_code))).find((r) => r.code === c.customer_code);
      const kept = terms?.closing_day;
      const last = kept ? null : await listInvoices({ customer_id: c.id, per_page: 1 });
      const day = kept ? (kept === MONTH_END_DAY ? null : kept) : closingDayOf(last?.items[0]?.billing_period_end);
      setClosingDay(day);
      setMonth(defaultBillingMonth(day));
    } catch {
      setClosingDay(null);
    }
  };

  const draft = async () => {
    if (!customer) return setErrors({ customer: '得意先を候補から選んでください' });
    if (!isMonth(month)) return setErrors({ month: '請求月は YYYY-MM の形で入力してください' });
    if (dirty && !(await confirmDialog('編集中の明細を破棄して、ドラフトを作り直しますか？', '作り直す'))) return;
    setErrors({});
    setBusy(true);
    try {
      const d = await invoiceDraft({ customer_id: customer.id, period_month: month.trim(), closing_day: closingDay, editing_invoice_id: editing ?? null });
      setHead((h) => ({
        ...(h ?? emptyHead()),
        invoice_date: d.invoice_date,
        billing_period_start: d.billing_period_start,
        billing_period_end: d.billing_period_end,
        payment_due_date: d.payment_due_date ?? '',
      }));
      lines.load(d.details.map((x) => docLineFromWire({ ...x })));
      setBilled(d.already_billed);
      setPending(d.shipped_pending);
      setDirty(editing !== undefined || d.details.length > 0);
      setFormError(null);
    } catch (e) {
      setFormError((e as ApiError).message);
    } finally {
      setBusy(false);
    }
  };

  const set = (k: keyof Head) => (v: string) => {
    setHead((h) => (h ? { ...h, [k]: v } : h));
    setDirty(true);
  };
  const text = (k: keyof Head) => ({ value: head?.[k] ?? '', onInput: (e: Event) => set(k)((e.target as HTMLInputElement).value) });

  const save = async () => {
    if (!head || !customer || busy) return;
    // A date still being typed when Ctrl+Enter saves is read as on leaving it.
    const d = (k: 'invoice_date' | 'billing_period_start' | 'billing_period_end' | 'payment_due_date') => normalizeDate(head[k]);
    const e = validateDocLines(lines.lines);
    if (!head.invoice_date) e.invoice_date = '請求日を入力してください';
    for (const k of ['invoice_date', 'billing_period_start', 'billing_period_end', 'payment_due_date'] as const) if (dateProblem(d(k))) e[k] = dateProblem(d(k))!;
    const tax = readTaxRate(head.tax_rate);
    if ('problem' in tax) e.tax_rate = tax.problem;
    setErrors(e);
    if (Object.keys(e).length) return setFormError('入力内容に誤りがあります。赤く示した項目を確認してください。');
    const body: InvoiceInput = {
      invoice_number: head.invoice_number.trim() || null,
      customer_id: customer.id,
      invoice_date: d('invoice_date'),
      contact_person: head.contact_person,
      billing_period_start: d('billing_period_start') || null,
      billing_period_end: d('billing_period_end') || null,
      payment_due_date: d('payment_due_date') || null,
      tax_rate: 'rate' in tax ? tax.rate : 10,
      status: (head.status || undefined) as InvoiceStatusName | undefined,
      remarks: head.remarks,
      details: lines.lines
        .filter((l) => !isBlankDoc(l))
        .map((l) => {
          const { product_id: _p, manufacturer_id: _m, ...w } = docLineToWire(l);
          // What ties the line to its order line goes back as it came; a line typed by hand has none.
          const from = Object.fromEntries(ORDER_REFS.map((k) => [k, l.origin[k] ?? null]));
          return { ...from, ...w } as InvoiceInput['details'][number];
        }),
    };
    if (version !== undefined) body.version = version;
    setBusy(true);
    setFormError(null);
    try {
      if (editing === undefined) {
        const r = await createInvoice(body);
        toast(`請求書 ${r.invoice_number} を登録しました`);
        setLeaveGuard(false);
        setDirty(false);
        navigate(invoiceHref(r.id), { replace: true, force: true });
      } else {
        await updateInvoice(editing, body);
        toast(`請求書 ${head.invoice_number} を更新しました`);
        await loadInvoice(editing);
      }
    } catch (err) {
      const x = err as ApiError;
      if (x.status === 409) setStale(x.message);
      else setFormError(x.message);
    } finally {
      setBusy(false);
    }
  };

  const print = async () => {
    if (editing === undefined) return;
    if (dirty && !(await confirmDialog('保存していない変更は印刷されません。保存済みの内容を印刷しますか？', '印刷'))) return;
    openDocument(() => invoicePage(editing)).catch((e: ApiError) => toast(e.message, 'error'));
  };

  const remove = async () => {
    if (editing === undefined || !head) return;
    if (!(await confirmDialog(`請求書 ${head.invoice_number} を削除しますか？明細は未請求に戻ります。`, '削除'))) return;
    try {
      await deleteInvoice(editing);
      setLeaveGuard(false);
      toast(`請求書 ${head.invoice_number} を削除しました`);
      navigate('/invoices', { force: true });
    } catch (e) {
      setFormError((e as ApiError).message);
    }
  };

  return (
    <DocEntryPage
      title={editing === undefined ? '月次請求' : `請求書 ${head?.invoice_number ?? ''}`}
      dirty={dirty}
      formError={formError}
      stale={stale}
      onReopen={() => editing !== undefined && loadInvoice(editing)}
      onSave={() => void save()}
      onAddLine={lines.add}
    >
      <section class="filters">
        <Field label="得意先" error={errors.customer}>
          <CustomerCombobox
            id="b-customer"
            value={customerLabel}
            onInput={(t) => {
              setCustomerLabel(t);
              setCustomer(null);
            }}
            onPick={pickCustomer}
          />
        </Field>
        <Field label="請求月（締めの月）" error={errors.month}>
          <input id="b-month" class="month" placeholder="YYYY-MM" value={month} onInput={(e) => setMonth((e.target as HTMLInputElement).value)} />
        </Field>
        <Field label="締め日">
          <select id="b-closing" value={closingDay === null ? '' : String(closingDay)} onChange={(e) => setClosingDay(Number((e.target as HTMLSelectElement).value) || null)}>
            <option value="">末締め</option>
            {DAYS.map((d) => (
              <option key={d} value={d}>
                {d}日締め
              </option>
            ))}
          </select>
        </Field>
        <div class="filter-buttons">
          <button class="btn btn-primary" id="b-draft" disabled={busy} onClick={draft}>
            {editing === undefined ? '請求ドラフトを作成' : '明細を作り直す'}
          </button>
        </div>
      </section>

      {billed.length > 0 && (
        <div class="warning" role="alert" id="b-already-billed">
          <strong>既に請求済みの受注があります（ドラフトには入れていません）:</strong>
          <ul>
            {billed.map((b) => (
              <li key={b.order_id}>
                オーダー {orderLabel(b.order_number, b.branch_number)}（納品日 {b.delivery_date || '—'}）→ 請求書 {b.billed_invoice_number}
              </li>
            ))}
          </ul>
        </div>
      )}
      {pending.length > 0 && (
        <div class="warning" role="alert" id="b-shipped-pending">
          <strong>出荷済みで納品日の入っていない受注があります（請求漏れにご注意ください）:</strong>
          <ul>
            {pending.map((p) => (
              <li key={p.order_id}>
                オーダー {orderLabel(p.order_number, p.branch_number)}（出荷日 {p.shipping_date}）
              </li>
            ))}
          </ul>
        </div>
      )}

      {head && (
        <>
          <section class="form-grid" id="b-head">
            <Field label="請求番号">
              <input id="b-number" {...text('invoice_number')} readOnly={editing !== undefined} placeholder="保存時に採番" />
            </Field>
            <Field label="請求日">
              <DateInput id="b-date" value={head.invoice_date} onValue={set('invoice_date')} error={errors.invoice_date} />
            </Field>
            <Field label="請求期間（から）">
              <DateInput id="b-start" value={head.billing_period_start} onValue={set('billing_period_start')} error={errors.billing_period_start} />
            </Field>
            <Field label="請求期間（まで）">
              <DateInput id="b-end" value={head.billing_period_end} onValue={set('billing_period_end')} error={errors.billing_period_end} />
            </Field>
            <Field label="支払期限">
              <DateInput id="b-due" value={head.payment_due_date} onValue={set('payment_due_date')} error={errors.payment_due_date} />
            </Field>
            <Field label="担当者">
              <Affixed after="様">
                <input id="b-contact" {...text('contact_person')} />
              </Affixed>
            </Field>
            <Field label="税率（%）" error={errors.tax_rate} class="narrow">
              <input id="b-tax" class="num" inputMode="decimal" {...text('tax_rate')} />
            </Field>
            <Field label="ステータス">
              <select id="b-status" value={head.status || invoiceStatuses[0]} onChange={(e) => set('status')((e.target as HTMLSelectElement).value)}>
                {[...new Set([...invoiceStatuses, head.status])].filter(Boolean).map((s) => (
                  <option key={s}>{s}</option>
                ))}
              </select>
            </Field>
            <Field label="備考" wide>
              <input id="b-remarks" {...text('remarks')} />
            </Field>
          </section>
          <DocLinesTable
            lines={lines.lines}
            errors={errors}
            taxRate={head.tax_rate}
            customerId={customer?.id ?? null}
            onType={lines.type}
            onPick={lines.pick}
            onRemove={lines.remove}
            onAdd={lines.add}
            lead={{
              head: ['受注No', '納品日'],
              cells: (l) => [String(l.origin.order_number ?? ''), String(l.origin.delivery_date ?? '')],
            }}
          />
          <div class="button-bar">
            <button type="button" class="btn" onClick={() => navigate('/invoices')}>
              請求書一覧へ
            </button>
            {editing !== undefined && (
              <button type="button" class="btn btn-danger" onClick={remove}>
                削除
              </button>
            )}
            <span class="spacer" />
                {editing !== undefined && (
              <button type="button" class="btn" id="b-print" onClick={print}>
                印刷
              </button>
            )}
            <SaveButton id="b-save" busy={busy} onSave={() => void save()} />
          </div>
          {editing !== undefined && <DocumentHistory key={editing} kind="invoice" documentId={editing} />}
        </>
      )}

      {editing === undefined && !head && (
        <section class="subsection">
          <h2>未請求の受注 {unbilled && <small>（{unbilled.length} 件）</small>}</h2>
          <div class="table-wrap">
            <table class="grid" id="unbilled-table">
              <thead>
                <tr>
                  <th>オーダーNo</th>
                  <th>指示番号</th>
                  <th>得意先</th>
                  <th>納品日</th>
                  <th class="num">金額</th>
                </tr>
              </thead>
              <tbody>
                {unbilled?.map((u) => (
                  <tr key={u.order_id}>
                    <td class="mono">{orderLabel(u.order_number, u.branch_number)}</td>
                    <td>{u.instruction_number}</td>
                    <td>{u.customer_name}</td>
                    <td class="date">{u.delivery_date}</td>
                    <td class="num">{yen(u.total_amount)}</td>
                  </tr>
                ))}
                {unbilled && unbilled.length === 0 && <EmptyRow cols={5} text="未請求の受注はありません" />}
              </tbody>
            </table>
          </div>
        </section>
      )}
    </DocEntryPage>
  );
}
