// Order entry and editing: header, lines with product candidates, amounts computed on screen.
import { useEffect, useRef } from 'preact/hooks';
import { BranchBar } from '../components/orders/BranchBar';
import { OrderHeaderForm } from '../components/orders/OrderHeaderForm';
import { focusNewLine, OrderLinesTable } from '../components/orders/OrderLinesTable';
import { useOrderEntry } from '../components/orders/useOrderEntry';
import { useVocabulary } from '../components/useVocabulary';
import { FormError, StatusBadge } from '../components/ui';
import { orderLabel } from '../lib/format';
import { enterNav, isImeEnter } from '../lib/keys';
import { ledgerHref } from '../lib/ledger';
import { backToOrderList } from '../lib/orders/listReturn';
import { Link } from '../router';

export function OrderEntry(props: { orderNumber?: string; branch?: number; fromQuotation?: number }) {
  const entry = useOrderEntry(props);
  const { state: s, editing } = entry;
  const words = useVocabulary();
  const root = useRef<HTMLDivElement>(null);

  // autofocus only works on a page load, not on a screen rendered later.
  useEffect(() => {
    if (!s.loading && !editing) document.getElementById('order-number')?.focus();
  }, [s.loading]);

  // A line's delete button goes with its line, leaving the focus on no field at all;
  // Ctrl+Enter saves from there too, as long as no dialog is asking.
  const save = useRef(entry.save);
  save.current = entry.save;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || isImeEnter(e) || e.defaultPrevented) return;
      if (document.activeElement && document.activeElement !== document.body) return;
      if (document.querySelector('dialog[open]')) return;
      e.preventDefault();
      save.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const addLine = () => {
    entry.addLine();
    focusNewLine(root.current);
  };

  if (s.loading) return <div class="page">読み込み中…</div>;

  const h = s.header;
  return (
    <div class="page order-entry" ref={root} data-enter-nav onKeyDown={enterNav({ onSubmit: entry.save, onEnd: () => (addLine(), true) })}>
      <div class="page-head">
        {/* An order copied to a new branch is new until it is saved. */}
        <h1>
          {editing && s.orderId !== null
            ? `受注編集 オーダー ${orderLabel(h.order_number, Number(h.branch_number))}`
            : editing
              ? `受注入力（新規 オーダー ${orderLabel(h.order_number, Number(h.branch_number))}）`
              : '受注入力'}
        </h1>
        {s.status && <StatusBadge name={s.status} color={s.statusColor} />}
        <span class="spacer" />
        {s.dirty && <span class="dirty">未保存の変更があります</span>}
      </div>
      <FormError text={s.formError} />
      {s.stale && (
        <div class="stale-panel" role="region" aria-label="保存できなかった入力内容">
          <p>
            {s.stale.reopened
              ? '最新の内容を開き直しました。保存できなかった入力内容は下に残してあります。必要な部分をコピーして入力し直してください。'
              : 'この画面の入力内容は保存されていません。開き直すと最新の内容が表示され、入力内容は下に残ります。'}
          </p>
          <textarea id="stale-typed" readOnly rows={6} value={s.stale.typed} onFocus={(e) => e.currentTarget.select()} />
          <div class="button-bar">
            {!s.stale.reopened && (
              <button type="button" class="btn btn-primary" id="stale-reopen" onClick={entry.reopen}>
                最新の内容を開き直す
              </button>
            )}
            <button type="button" class="btn" onClick={entry.closeStale}>
              閉じる
            </button>
          </div>
        </div>
      )}
      <OrderHeaderForm entry={entry} />
      <BranchBar
        branches={s.branches}
        editing={editing}
        typedBranch={h.branch_number}
        onUseBranch={(b) => entry.typeHeader('branch_number', String(b))}
        onCopyToBranch={entry.copyToBranch}
      />
      <datalist id="sales-list">{s.choices.sales.map((n) => <option key={n} value={n} />)}</datalist>
      <datalist id="delivery-list">{s.choices.deliveries.map((n) => <option key={n} value={n} />)}</datalist>
      <datalist id="supplier-names">{s.choices.suppliers.map((n) => <option key={n} value={n} />)}</datalist>

      <FormError text={s.errors._lines} />
      <OrderLinesTable lines={s.lines} errors={s.errors} actions={entry} onAddLine={addLine} />
      <div class="button-bar">
        <button type="button" class="btn" onClick={() => backToOrderList()}>
          一覧へ戻る
        </button>
        {s.orderId !== null && (
          <button type="button" class="btn btn-danger" onClick={entry.remove}>
            削除
          </button>
        )}
        {s.orderId !== null && (
          <Link
            class="btn"
            href={ledgerHref({
              order_number: h.order_number,
              branch_number: Number(h.branch_number),
              order_delivery_date: h.order_delivery_date,
              completed: words.order_statuses.some((w) => w.completes && w.name === s.status),
            })}
          >
            仕入帳を開く
          </Link>
        )}
        <span class="spacer" />
        <span class="hint">Enter：次の項目　Shift+Enter：前の項目　Ctrl+Enter：保存</span>
        <button type="button" class="btn btn-primary" id="save-order" onClick={entry.save} disabled={s.busy}>
          {s.busy ? '保存中…' : '保存'}
        </button>
      </div>
    </div>
  );
}
