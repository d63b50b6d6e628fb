// Small shared pieces: toasts, confirmation dialog, labelled fields, paging, sortable headers.
import { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { count, rangeLabel } from '../lib/format';

// ---- toasts
type Toast = { id: number; text: string; kind: 'ok' | 'error' };
let pushToast: (t: Toast) => void = () => {};
let toastSeq = 0;
export function toast(text: string, kind: 'ok' | 'error' = 'ok') {
  pushToast({ id: ++toastSeq, text, kind });
}
// A failed call that only completes a screen (its choices, a suggested
// number): the screen stays usable, and the user still reads what failed.
export function toastFailure(e: unknown) {
  toast(e instanceof Error && e.message ? e.message : '処理に失敗しました', 'error');
}
export function ToastHost() {
  const [items, setItems] = useState<Toast[]>([]);
  useEffect(() => {
    pushToast = (t) => {
      setItems((xs) => [...xs, t]);
      setTimeout(() => setItems((xs) => xs.filter((x) => x.id !== t.id)), t.kind === 'ok' ? 2500 : 6000);
    };
  }, []);
  return (
    <div class="toasts" role="status" aria-live="polite">
      {items.map((t) => (
        <div key={t.id} class={`toast toast-${t.kind}`}>
          {t.text}
        </div>
      ))}
    </div>
  );
}

// ---- confirmation: one question, naming what is at stake; Esc cancels, focus returns.
type Ask = { text: string; ok: string; resolve: (v: boolean) => void };
let pushAsk: (a: Ask) => void = () => {};
export function confirmDialog(text: string, ok = 'OK'): Promise<boolean> {
  return new Promise((resolve) => pushAsk({ text, ok, resolve }));
}
export function ConfirmHost() {
  const [ask, setAsk] = useState<Ask | null>(null);
  const ref = useRef<HTMLDialogElement>(null);
  const back = useRef<HTMLElement | null>(null);
  useEffect(() => {
    pushAsk = (a) => {
      back.current = document.activeElement as HTMLElement;
      setAsk(a);
    };
  }, []);
  useEffect(() => {
    if (ask && ref.current && !ref.current.open) ref.current.showModal();
  }, [ask]);
  const close = (v: boolean) => {
    ask?.resolve(v);
    ref.current?.close();
    setAsk(null);
    back.current?.focus?.();
  };
  if (!ask) return null;
  return (
    <dialog
      ref={ref}
      class="dialog"
      onCancel={(e) => {
        e.preventDefault();
        close(false);
      }}
    >
      <p class="dialog-text">{ask.text}</p>
      <div class="dialog-buttons">
        <button class="btn" onClick={() => close(false)}>
          キャンセル
        </button>
        <button class="btn btn-danger" onClick={() => close(true)} autofocus>
          {ask.ok}
        </button>
      </div>
    </dialog>
  );
}

// ---- a labelled field with its error next to it
export function Field(props: { label: string; error?: string; children: ComponentChildren; class?: string; wide?: boolean }) {
  return (
    <label class={`field ${props.wide ? 'field-wide' : ''} ${props.error ? 'has-error' : ''} ${props.class ?? ''}`}>
      <span class="field-label">{props.label}</span>
      {props.children}
      {props.error && <span class="field-error">{props.error}</span>}
    </label>
  );
}

// A field with the mark the documents print before or after its text (〒,
// 御中, 様), shown beside it so that nobody types the mark a second time.
export function Affixed(props: { before?: string; after?: string; children: ComponentChildren }) {
  return (
    <span class="affixed">
      {props.before && <span class="affix">{props.before}</span>}
      {props.children}
      {props.after && <span class="affix">{props.after}</span>}
    </span>
  );
}

export function FormError(props: { text?: string | null }) {
  if (!props.text) return null;
  return (
    <div class="form-error" role="alert">
      {props.text}
    </div>
  );
}

// ---- paging
export function Pager(props: { total: number; offset: number; shown: number; limit: number; onOffset: (o: number) => void }) {
  const { total, offset, limit } = props;
  const page = Math.floor(offset / limit) + 1;
  const pages = Math.max(1, Math.ceil(total / limit));
  return (
    <div class="pager">
      <span class="pager-count">{rangeLabel(total, offset, props.shown)}</span>
      <button class="btn btn-small" disabled={page <= 1} onClick={() => props.onOffset(0)} title="最初のページ">
        «
      </button>
      <button class="btn btn-small" disabled={page <= 1} onClick={() => props.onOffset(offset - limit)}>
        前へ
      </button>
      <span class="pager-page">
        {count(page)} / {count(pages)} ページ
      </span>
      <button class="btn btn-small" disabled={page >= pages} onClick={() => props.onOffset(offset + limit)}>
        次へ
      </button>
      <button class="btn btn-small" disabled={page >= pages} onClick={() => props.onOffset((pages - 1) * limit)} title="最後のページ">
        »
      </button>
    </div>
  );
}

export function SortTh(props: {
  label: string;
  col: string;
  sortBy: string;
  sortDir: string;
  onSort: (col: string, dir: string) => void;
  num?: boolean;
}) {
  const active = props.sortBy === props.col;
  const mark = active ? (props.sortDir === 'asc' ? '▲' : '▼') : '';
  return (
    <th class={`sortable ${props.num ? 'num' : ''}`} aria-sort={active ? (props.sortDir === 'asc' ? 'ascending' : 'descending') : 'none'}>
      <button
        class="th-button"
        onClick={() => props.onSort(props.col, active && props.sortDir === 'asc' ? 'desc' : 'asc')}
      >
        {props.label}
        <span class="sort-mark">{mark}</span>
      </button>
    </th>
  );
}

export function StatusBadge(props: { name: string; color?: string }) {
  return (
    <span class="badge" style={{ background: props.color ?? '#777' }}>
      {props.name}
    </span>
  );
}

// ---- a drop-down whose first, empty choice says what choosing nothing means
export function Select(props: {
  id?: string;
  value: string;
  onChange: (e: Event) => void;
  none: string;
  options: [string | number, string][];
  autofocus?: boolean;
}) {
  return (
    <select id={props.id} value={props.value} onChange={props.onChange} autofocus={props.autofocus}>
      <option value="">{props.none}</option>
      {props.options.map(([value, label]) => (
        <option key={value} value={value}>
          {label}
        </option>
      ))}
    </select>
  );
}

// ---- a from–to pair of inputs under one label
export function Range(props: {
  class: string;
  from: string;
  to: string;
  onFrom: (e: Event) => void;
  onTo: (e: Event) => void;
  inputMode?: string;
  placeholder?: string;
}) {
  const input = (value: string, onInput: (e: Event) => void) => (
    <input class={props.class} inputMode={props.inputMode} value={value} onInput={onInput} placeholder={props.placeholder} />
  );
  return (
    <span class="range">
      {input(props.from, props.onFrom)}〜{input(props.to, props.onTo)}
    </span>
  );
}

// ---- the row of a table that has none to show
export function EmptyRow(props: { cols: number; text: string }) {
  return (
    <tr>
      <td colSpan={props.cols} class="empty">
        {props.text}
      </td>
    </tr>
  );
}

// ---- a labelled number typed as text, right-aligned
export function NumberField(props: {
  label: string;
  value: string;
  onInput: (e: Event) => void;
  mode: 'decimal' | 'numeric';
  id?: string;
  error?: string;
}) {
  return (
    <Field label={props.label} error={props.error}>
      <input id={props.id} class="num" inputMode={props.mode} value={props.value} onInput={props.onInput} />
    </Field>
  );
}
