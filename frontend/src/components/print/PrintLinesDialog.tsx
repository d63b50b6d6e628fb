// Choosing the date and, per order, the lines of a shipping notice or a delivery note.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ApiError } from '../../api/client';
import { deliveryPreview, OrderPreview, OrderRef, OrderSelection, shippingPreview } from '../../api/reports';
import { num, orderLabel, yen } from '../../lib/format';
import { dateProblem, isoDate, normalizeDate } from '../../lib/text';
import { DateInput } from '../DateInput';
import { FormError } from '../ui';

export type LinesDocument = 'shipping' | 'delivery';

const TITLES: Record<LinesDocument, string> = { shipping: '出荷案内書の印刷', delivery: '納品書の印刷' };

export interface LinesChoice {
  date: string;
  orders: OrderSelection[];
  overwrite: boolean;
}

export function PrintLinesDialog(props: {
  kind: LinesDocument;
  orders: OrderRef[];
  onPrint: (choice: LinesChoice) => Promise<void>;
  onClose: () => void;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  const [date, setDate] = useState(isoDate(new Date()));
  const [previews, setPreviews] = useState<OrderPreview[] | null>(null);
  // Chosen line ids per order, by the order's position.
  const [chosen, setChosen] = useState<Set<number>[]>([]);
  const [overwrite, setOverwrite] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    ref.current?.showModal();
    const read = props.kind === 'shipping' ? shippingPreview : deliveryPreview;
    Promise.all(props.orders.map(read))
      .then((ps) => {
        setPreviews(ps);
        setChosen(ps.map((p) => new Set(p.details.map((d) => d.id))));
      })
      .catch((e: ApiError) => setError(e.message));
  }, []);

  const toggle = (i: number, id: number) => {
    const next = chosen.map((s) => new Set(s));
    if (next[i].has(id)) next[i].delete(id);
    else next[i].add(id);
    setChosen(next);
  };
  const dated = (previews ?? []).reduce(
    (n, p, i) => n + p.details.filter((d) => d.delivery_date && chosen[i]?.has(d.id)).length,
    0,
  );
  const problem = dateProblem(normalizeDate(date)) ?? (date ? null : '日付を入力してください');
  const nothing = chosen.every((s) => s.size === 0);

  const print = async () => {
    if (!previews || problem || nothing || busy) return;
    setBusy(true);
    setError(null);
    try {
      await props.onPrint({
        date: normalizeDate(date),
        overwrite: props.kind === 'delivery' && dated > 0 && overwrite,
        orders: previews.map((p, i) => {
          const all = chosen[i].size === p.details.length;
          return { order_number: p.order_number, branch_number: p.branch_number, selected_detail_ids: all ? null : [...chosen[i]] };
        }),
      });
      props.onClose();
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <dialog
      ref={ref}
      class="dialog print-dialog"
      aria-label={TITLES[props.kind]}
      onCancel={(e) => {
        e.preventDefault();
        props.onClose();
      }}
    >
      <h2 class="dialog-title">{TITLES[props.kind]}</h2>
      <FormError text={error} />
      <label class="field">
        <span class="field-label">{props.kind === 'shipping' ? '出荷日' : '納品日'}</span>
        <DateInput id="print-date" value={date} onValue={setDate} error={date ? undefined : '日付を入力してください'} />
      </label>
      {!previews && !error && <p class="loading">明細を読み込み中…</p>}
      <div class="print-orders">
        {previews?.map((p, i) => (
          <section key={`${p.order_number}-${p.branch_number}`} class="print-order">
            <h3>
              オーダー {orderLabel(p.order_number, p.branch_number)} <small>{p.customer_name}</small>
            </h3>
            <table class="grid">
              <thead>
                <tr>
                  <th>
                    <input
                      type="checkbox"
                      aria-label={`オーダー ${orderLabel(p.order_number, p.branch_number)} の明細をすべて選択`}
                      checked={chosen[i]?.size === p.details.length}
                      onChange={(e) => {
                        const next = chosen.map((s) => new Set(s));
                        next[i] = (e.target as HTMLInputElement).checked ? new Set(p.details.map((d) => d.id)) : new Set();
                        setChosen(next);
                      }}
                    />
                  </th>
                  <th>商品コード</th>
                  <th>商品名</th>
                  <th class="num">数量</th>
                  <th class="num">金額</th>
                  {props.kind === 'delivery' && <th>納品日</th>}
                </tr>
              </thead>
              <tbody>
                {p.details.map((d) => (
                  <tr key={d.id}>
                    <td>
                      <input type="checkbox" aria-label={`${d.product_name} を印刷する`} checked={chosen[i]?.has(d.id)} onChange={() => toggle(i, d.id)} />
                    </td>
                    <td class="mono">{d.product_code}</td>
                    <td>{d.product_name}</td>
                    <td class="num">{num(d.quantity)}</td>
                    <td class="num">{yen(d.amount)}</td>
                    {props.kind === 'delivery' && <td class="date">{d.delivery_date}</td>}
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
        ))}
      </div>
      {props.kind === 'delivery' && dated > 0 && (
        <label class="check overwrite-question">
          <input type="checkbox" id="print-overwrite" checked={overwrite} onChange={(e) => setOverwrite((e.target as HTMLInputElement).checked)} />
          選んだ明細のうち {dated} 件には既に納品日があります。その納品日を {date || '—'} で上書きする
        </label>
      )}
      <div class="dialog-buttons">
        <button type="button" class="btn" onClick={props.onClose}>
          キャンセル
        </button>
        <button type="button" class="btn btn-primary" id="print-go" disabled={!previews || !!problem || nothing || busy} onClick={print}>
          {busy ? '作成中…' : '印刷'}
        </button>
      </div>
    </dialog>
  );
}
