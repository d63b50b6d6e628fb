// The lines of a quotation or an invoice: product by keyboard with candidates,
// amounts as the server will total them, and the totals with tax.
import { ComponentChildren } from 'preact';
import type { ProductCandidate } from '../../api/products';
import { searchProducts } from '../../api/products';
import { DocCell, docAmount, DocLine, docTotals, isBlankDoc } from '../../lib/docLines';
import { yen } from '../../lib/format';
import { Combobox } from '../Combobox';
import { Candidate } from '../orders/OrderLinesTable';

// Candidates of typed text; fewer than two characters find none.
const candidates = (text: string, customerId: number | null) =>
  [...text.trim()].length < 2 ? Promise.resolve([] as ProductCandidate[]) : searchProducts(text.trim(), customerId);

const LABELS: Record<DocCell, string> = {
  product_code: '商品コード',
  product_name: '商品名',
  quantity: '数量',
  unit: '単位',
  unit_price: '単価',
  amount: '金額',
  remarks: '備考',
};

export function DocLinesTable(props: {
  lines: DocLine[];
  errors: Record<string, string>;
  taxRate: string;
  customerId: number | null;
  onType: (key: number, cell: DocCell, value: string) => void;
  onPick: (key: number, c: ProductCandidate) => void;
  onRemove: (key: number) => void;
  onAdd: () => void;
  // Columns before the product, for what a line came from (an invoice's order and dates).
  lead?: { head: string[]; cells: (l: DocLine) => ComponentChildren[] };
}) {
  const { lines, errors } = props;
  const totals = docTotals(lines, props.taxRate);
  const cell = (l: DocLine, i: number, k: DocCell, cls = '') => {
    const err = errors[`${l.key}.${k}`];
    return (
      <td class={err ? 'has-error' : ''}>
        <input
          class={cls}
          inputMode={['quantity', 'unit_price', 'amount'].includes(k) ? 'decimal' : undefined}
          aria-label={`${i + 1}行目 ${LABELS[k]}`}
          value={k === 'amount' && !l.amount_touched ? (isBlankDoc(l) ? '' : String(docAmount(l))) : l[k]}
          onInput={(e) => props.onType(l.key, k, (e.target as HTMLInputElement).value)}
        />
        {err && <span class="cell-error">{err}</span>}
      </td>
    );
  };
  return (
    <>
      <div class="table-wrap doc-lines-wrap">
        <table class="grid lines doc-lines">
          <thead>
            <tr>
              <th class="col-no">行</th>
              {props.lead?.head.map((h) => (
                <th key={h}>{h}</th>
              ))}
              <th>商品コード</th>
              <th>商品名</th>
              <th class="num">数量</th>
              <th>単位</th>
              <th class="num">単価</th>
              <th class="num">金額</th>
              <th>備考</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {lines.map((l, i) => (
              <tr key={l.key} data-key={l.key}>
                <td class="col-no">{i + 1}</td>
                {props.lead?.cells(l).map((c, j) => (
                  <td key={j} class="lead-cell">
                    {c}
                  </td>
                ))}
                <td class="line-product">
                  <Combobox<ProductCandidate>
                    ariaLabel={`${i + 1}行目 商品コード`}
                    value={l.product_code}
                    onInput={(t) => props.onType(l.key, 'product_code', t)}
                    search={(t) => candidates(t, props.customerId)}
                    render={(c) => <Candidate c={c} />}
                    onPick={(c) => props.onPick(l.key, c)}
                    afterPick={(input) => {
                      const qty = input.closest('tr')?.querySelector<HTMLInputElement>('input[aria-label$=" 数量"]');
                      qty?.focus();
                      qty?.select();
                      return !!qty;
                    }}
                  />
                </td>
                {cell(l, i, 'product_name', 'w-name')}
                {cell(l, i, 'quantity', 'num')}
                {cell(l, i, 'unit', 'w-unit')}
                {cell(l, i, 'unit_price', 'num')}
                {cell(l, i, 'amount', 'num')}
                {cell(l, i, 'remarks', 'w-mid')}
                <td data-nav-skip>
                  <button type="button" class="btn btn-small btn-ghost" title={`${i + 1}行目を削除`} onClick={() => props.onRemove(l.key)}>
                    ✕
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div class="lines-foot">
        <button type="button" class="btn" onClick={props.onAdd}>
          行を追加
        </button>
        <span class="spacer" />
        <dl class="totals">
          <dt>小計</dt>
          <dd id="doc-subtotal">{yen(totals.subtotal)}</dd>
          <dt>消費税</dt>
          <dd id="doc-tax">{yen(totals.tax)}</dd>
          <dt>合計</dt>
          <dd id="doc-total">{yen(totals.total)}</dd>
        </dl>
      </div>
    </>
  );
}
