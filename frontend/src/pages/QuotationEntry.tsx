// A quotation: entry and editing by keyboard, delete, print, and the way into
// order entry filled from it.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ApiError } from '../api/client';
import type { CustomerItem } from '../api/masters';
import { createQuotation, deleteQuotation, nextQuotationNumber, quotationDetail, QuotationHeader, QuotationInput, updateQuotation } from '../api/quotations';
import { quotationPage } from '../api/reports';
import { DocumentHistory } from '../components/DocumentHistory';
import { CustomerCombobox } from '../components/CustomerCombobox';
import { DateInput } from '../components/DateInput';
import { DocLinesTable } from '../components/documents/DocLinesTable';
import { DocEntryPage, SaveButton } from '../components/documents/DocEntryPage';
import { useDocLines } from '../components/documents/useDocLines';
import { Affixed, Field, confirmDialog, toast, toastFailure } from '../components/ui';
import { readTaxRate } from '../lib/tax';
import { docLineFromWire, docLineToWire, isBlankDoc, validateDocLines } from '../lib/docLines';
import { openDocument } from '../lib/documents';
import { dateProblem, isoDate, normalizeDate } from '../lib/text';
import { customers } from '../lookups';
import { orderEditHref, orderLabel, quotationHref } from '../lib/format';
import { Link, navigate, setLeaveGuard } from '../router';
import { useVocabulary } from '../components/useVocabulary';

interface Head {
  quotation_number: string;
  customer_id: number | null;
  customer_label: string;
  quotation_date: string;
  valid_until: string;
  subject: string;
  contact_person: string;
  tax_rate: string;
  status: string;
  remarks: string;
}

const emptyHead = (): Head => ({
  quotation_number: '',
  customer_id: null,
  customer_label: '',
  quotation_date: isoDate(new Date()),
  valid_until: '',
  subject: '',
  contact_person: '',
  tax_rate: '10',
  // Empty: the status a new quotation gets, the first of the server's list.
  status: '',
  remarks: '',
});

const headFrom = (h: QuotationHeader, cs: CustomerItem[]): Head => {
  const c = cs.find((x) => x.id === h.customer_id);
  return {
    quotation_number: h.quotation_number,
    customer_id: h.customer_id,
    customer_label: c ? `${c.customer_code} ${c.customer_name}` : (h.customer_name ?? ''),
    quotation_date: h.quotation_date ?? '',
    valid_until: h.valid_until ?? '',
    subject: h.subject ?? '',
    contact_person: h.contact_person ?? '',
    tax_rate: String(h.tax_rate ?? 10),
    status: h.status ?? '',
    remarks: h.remarks ?? '',
  };
};

export function QuotationEntry(props: { id?: number }) {
  const [id, setId] = useState<number | undefined>(props.id);
  const [head, setHead] = useState<Head>(emptyHead);
  const statuses = useVocabulary().quotation_statuses.map((s) => s.name);
  const [version, setVersion] = useState<string | undefined>();
  const [dirty, setDirty] = useState(false);
  const [loading, setLoading] = useState(props.id !== undefined);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [stale, setStale] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const lines = useDocLines(() => setDirty(true));
  const [orders, setOrders] = useState<{ order_number: string; branch_number: number }[]>([]);
  // Until the first save the number is the date's next one unless typed by hand,
  // so a date changed first still numbers the quotation by its own day.
  const suggested = useRef(true);
  const dateAsked = useRef('');

  useEffect(() => setLeaveGuard(dirty), [dirty]);
  useEffect(() => () => setLeaveGuard(false), []);

  const load = async (qid: number) => {
    setLoading(true);
    try {
      const [d, cs] = await Promise.all([quotationDetail(qid), customers().catch((e) => (toastFailure(e), [] as CustomerItem[]))]);
      setHead(headFrom(d.header, cs));
      setVersion(d.version);
      setOrders(d.orders ?? []);
      lines.load(d.details.map((x) => docLineFromWire({ ...x })));
      setDirty(false);
      setStale(null);
      setFormError(null);
      setErrors({});
    } catch (e) {
      setFormError((e as ApiError).message);
    } finally {
      setLoading(false);
    }
  };

  const suggestNumber = (date: string) => {
    dateAsked.current = date;
    nextQuotationNumber(date)
      .then((r) => {
        if (suggested.current && dateAsked.current === date) setHead((h) => ({ ...h, quotation_number: r.quotation_number }));
      })
      .catch(toastFailure);
  };

  useEffect(() => {
    if (props.id !== undefined) load(props.id);
    else {
      suggestNumber(head.quotation_date);
      setTimeout(() => document.getElementById('q-customer')?.focus(), 0);
    }
  }, []);

  const set = (k: keyof Head) => (v: string) => {
    setHead((h) => ({ ...h, [k]: v }));
    setDirty(true);
  };
  const text = (k: keyof Head) => ({ value: head[k] as string, onInput: (e: Event) => set(k)((e.target as HTMLInputElement).value) });

  const save = async (): Promise<number | null> => {
    if (busy) return null;
    // A date still being typed when Ctrl+Enter saves is read as on leaving it.
    const dates = { quotation_date: normalizeDate(head.quotation_date), valid_until: normalizeDate(head.valid_until) };
    const e: Record<string, string> = validateDocLines(lines.lines);
    if (head.customer_id === null) e.customer = '得意先を候補から選んでください';
    if (!head.quotation_date) e.quotation_date = '見積日を入力してください';
    for (const k of ['quotation_date', 'valid_until'] as const) if (dateProblem(dates[k])) e[k] = dateProblem(dates[k])!;
    const tax = readTaxRate(head.tax_rate);
    if ('problem' in tax) e.tax_rate = tax.problem;
    setErrors(e);
    if (Object.keys(e).length) {
      setFormError('入力内容に誤りがあります。赤く示した項目を確認してください。');
      return null;
    }
    const body: QuotationInput = {
      quotation_number: head.quotation_number.trim() || null,
      customer_id: head.customer_id!,
      quotation_date: dates.quotation_date,
      valid_until: dates.valid_until || null,
      subject: head.subject,
      contact_person: head.contact_person,
      tax_rate: 'rate' in tax ? tax.rate : 10,
      status: head.status.trim() || undefined,
      remarks: head.remarks,
      details: lines.lines.filter((l) => !isBlankDoc(l)).map(docLineToWire),
    };
    if (version !== undefined) body.version = version;
    setBusy(true);
    setFormError(null);
    try {
      let saved: number;
      if (id === undefined) {
        const r = await createQuotation(body);
        saved = r.id;
        toast(`見積 ${r.quotation_number} を登録しました`);
        setLeaveGuard(false);
        setDirty(false);
        navigate(quotationHref(r.id), { replace: true, force: true });
      } else {
        await updateQuotation(id, body);
        saved = id;
        toast(`見積 ${head.quotation_number} を更新しました`);
        await load(id);
      }
      setId(saved);
      return saved;
    } catch (err) {
      const x = err as ApiError;
      if (x.status === 409) setStale(x.message);
      else setFormError(x.message);
      return null;
    } finally {
      setBusy(false);
    }
  };

  const savedFirst = async (): Promise<number | null> => {
    if (id !== undefined && !dirty) return id;
    if (!(await confirmDialog('保存していない変更があります。保存してから続けますか？', '保存して続ける'))) return null;
    return save();
  };

  const print = async () => {
    const qid = await savedFirst();
    if (qid === null) return;
    openDocument(() => quotationPage(qid)).catch((e: ApiError) => toast(e.message, 'error'));
  };

  const transfer = async () => {
    const qid = await savedFirst();
    if (qid === null) return;
    setLeaveGuard(false);
    navigate(`/orders/new?quotation=${qid}`, { force: true });
  };

  const remove = async () => {
    if (id === undefined) return;
    if (!(await confirmDialog(`見積 ${head.quotation_number} を削除しますか？`, '削除'))) return;
    try {
      await deleteQuotation(id);
      setLeaveGuard(false);
      toast(`見積 ${head.quotation_number} を削除しました`);
      navigate('/quotations', { force: true });
    } catch (e) {
      setFormError((e as ApiError).message);
    }
  };

  if (loading) return <div class="page">読み込み中…</div>;

  return (
    <DocEntryPage
      title={id === undefined ? '見積入力' : `見積 ${head.quotation_number}`}
      dirty={dirty}
      formError={formError}
      stale={stale}
      onReopen={() => id !== undefined && load(id)}
      onSave={() => void save()}
      onAddLine={lines.add}
    >
      <section class="form-grid">
        <Field label="見積番号">
          <input
            id="q-number"
            value={head.quotation_number}
            onInput={(e) => {
              const v = (e.target as HTMLInputElement).value;
              suggested.current = !v.trim();
              set('quotation_number')(v);
            }}
            readOnly={id !== undefined}
          />
        </Field>
        <Field label="得意先" error={errors.customer} wide>
          <CustomerCombobox
            id="q-customer"
            value={head.customer_label}
            onInput={(t) => {
              setHead((h) => ({ ...h, customer_label: t, customer_id: null }));
              setDirty(true);
            }}
            onPick={(c) => {
              setHead((h) => ({ ...h, customer_label: `${c.customer_code} ${c.customer_name}`, customer_id: c.id }));
              setDirty(true);
            }}
          />
        </Field>
        <Field label="見積日">
          <DateInput
            id="q-date"
            value={head.quotation_date}
            onValue={(v) => {
              set('quotation_date')(v);
              const day = normalizeDate(v);
              if (id === undefined && suggested.current && !dateProblem(day) && day && day !== dateAsked.current) suggestNumber(day);
            }}
            error={errors.quotation_date}
          />
        </Field>
        <Field label="有効期限">
          <DateInput id="q-valid" value={head.valid_until} onValue={set('valid_until')} error={errors.valid_until} />
        </Field>
        <Field label="件名" wide>
          <input id="q-subject" {...text('subject')} />
        </Field>
        <Field label="担当者">
          <Affixed after="様">
            <input id="q-contact" {...text('contact_person')} />
          </Affixed>
        </Field>
        <Field label="税率（%）" error={errors.tax_rate} class="narrow">
          <input id="q-tax" class="num" inputMode="decimal" {...text('tax_rate')} />
        </Field>
        <Field label="ステータス">
          <input id="q-status" list="q-statuses" placeholder={statuses[0]} {...text('status')} />
        </Field>
        <Field label="備考" wide>
          <input id="q-remarks" {...text('remarks')} />
        </Field>
        {orders.length > 0 && (
          <div class="field">
            <span class="field-label">受注</span>
            <span class="readout" id="q-orders">
              {orders.map((o, i) => (
                <span key={`${o.order_number}-${o.branch_number}`}>
                  {i > 0 && '、'}
                  <Link href={orderEditHref(o.order_number, o.branch_number)}>{orderLabel(o.order_number, o.branch_number)}</Link>
                </span>
              ))}
            </span>
          </div>
        )}
      </section>
      <datalist id="q-statuses">{statuses.map((s) => <option key={s} value={s} />)}</datalist>
      <DocLinesTable
        lines={lines.lines}
        errors={errors}
        taxRate={head.tax_rate}
        customerId={head.customer_id}
        onType={lines.type}
        onPick={lines.pick}
        onRemove={lines.remove}
        onAdd={lines.add}
      />
      <div class="button-bar">
        <button type="button" class="btn" onClick={() => navigate('/quotations')}>
          一覧へ戻る
        </button>
        {id !== undefined && (
          <button type="button" class="btn btn-danger" onClick={remove}>
            削除
          </button>
        )}
        <span class="spacer" />
        <button type="button" class="btn" id="q-print" onClick={print}>
          印刷
        </button>
        <button type="button" class="btn" id="q-transfer" onClick={transfer}>
          受注へ転記
        </button>
        <SaveButton id="q-save" busy={busy} onSave={() => void save()} />
      </div>
      {id !== undefined && <DocumentHistory key={id} kind="quotation" documentId={id} />}
    </DocEntryPage>
  );
}
