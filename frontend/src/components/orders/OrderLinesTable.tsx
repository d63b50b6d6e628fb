// The order's lines with product candidates, amounts computed as typed, and the totals.
import { useMemo, useRef } from 'preact/hooks';
import type { ProductCandidate } from '../../api/products';
import { orderTotals } from '../../lib/amount';
import { num, price, yen } from '../../lib/format';
import { computeLine, FieldErrors, isBlank, Line, lineErrorKey, LineText } from '../../lib/orders/form';
import { Combobox } from '../Combobox';

const LABELS: Record<string, string> = {
  product_name: '商品名',
  manufacturer_name: 'メーカー',
  quantity: '数量',
  order_quantity: '発注数',
  unit_price: '単価',
  purchase_price: '仕入単価',
};

// A product line that names no supplier yet.
const noSupplier = (l: Line) => !isBlank(l) && l.product_code.trim() !== '' && !l.supplier_name.trim();

// A new row is typed from its product code.
export function focusNewLine(container: Element | null) {
  setTimeout(() => {
    const inputs = container?.querySelectorAll<HTMLInputElement>('.line-product input');
    inputs?.[inputs.length - 1]?.focus();
  }, 0);
}

// A product candidate as the line's list shows it, the customer's own price marked.
export function Candidate(props: { c: ProductCandidate }) {
  const { c } = props;
  return (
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
        {price(c.unit_price)}
      </span>
    </div>
  );
}

export interface LinesActions {
  typeLine: (key: number, cell: LineText, value: string) => void;
  leaveCell: (key: number, cell: LineText, integer: boolean) => void;
  pickProduct: (key: number, c: ProductCandidate) => void;
  leaveProduct: (key: number) => void;
  searchProducts: (text: string) => Promise<ProductCandidate[]>;
  removeLine: (key: number) => void;
}

export function OrderLinesTable(props: { lines: Line[]; errors: FieldErrors; actions: LinesActions; onAddLine: () => void }) {
  const { lines, errors, actions } = props;
  const table = useRef<HTMLTableElement>(null);
  const computed = useMemo(() => lines.map(computeLine), [lines]);
  const totals = orderTotals(computed.filter((_, i) => !isBlank(lines[i])));
  // The button goes with its line: the focus moves to the line now in its place
  // (or the last one), so that the keys go on working in the form.
  const removeLine = (key: number, at: number) => {
    actions.removeLine(key);
    setTimeout(() => {
      const inputs = table.current?.querySelectorAll<HTMLInputElement>('.line-product input');
      if (inputs?.length) inputs[Math.min(at, inputs.length - 1)].focus();
    }, 0);
  };

  return (
    <>
      <div class="table-wrap">
        <table class="grid lines" id="order-lines" ref={table}>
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
              const err = (k: string) => errors[lineErrorKey(l.key, k)];
              const input = (k: LineText) => (e: Event) => actions.typeLine(l.key, k, (e.target as HTMLInputElement).value);
              // Name, maker and supplier come from the product; Enter passes them by, Tab reaches
              // them. A line without a product code is a free line, typed by its name.
              const typedName = (k: LineText) => k === 'product_name' && !l.product_code.trim();
              const cell = (k: LineText, cls: string, integer?: boolean) => (
                <td class={err(k) ? 'has-error' : ''} data-nav-skip={integer === undefined && !typedName(k) ? '' : undefined}>
                  <input
                    class={cls}
                    inputMode={integer !== undefined ? 'decimal' : undefined}
                    aria-label={`${i + 1}行目 ${LABELS[k]}`}
                    value={l[k]}
                    onInput={input(k)}
                    onBlur={integer !== undefined ? () => actions.leaveCell(l.key, k, integer) : undefined}
                  />
                  {err(k) && <span class="cell-error">{err(k)}</span>}
                </td>
              );
              return (
                <tr key={l.key} data-key={l.key}>
                  <td class="col-no">{i + 1}</td>
                  <td class={`line-product ${err('product_code') ? 'has-error' : ''}`}>
                    <Combobox<ProductCandidate>
                      id={`line-${l.key}-product`}
                      ariaLabel={`${i + 1}行目 商品コード`}
                      value={l.product_code}
                      onInput={(t) => actions.typeLine(l.key, 'product_code', t)}
                      search={actions.searchProducts}
                      render={(c) => <Candidate c={c} />}
                      onPick={(c) => actions.pickProduct(l.key, c)}
                      onBlur={() => actions.leaveProduct(l.key)}
                      afterPick={() => {
                        // The quantity is what comes next after a product is chosen.
                        const qty = table.current?.querySelector<HTMLInputElement>(`tr[data-key="${l.key}"] .qty`);
                        qty?.focus();
                        qty?.select();
                        return !!qty;
                      }}
                    />
                    {err('product_code') && <span class="cell-error">{err('product_code')}</span>}
                  </td>
                  {cell('product_name', 'w-name')}
                  {cell('manufacturer_name', 'w-mid')}
                  <td data-nav-skip class={noSupplier(l) ? 'no-supplier' : undefined}>
                    <input class="w-mid" list="supplier-names" aria-label={`${i + 1}行目 仕入先`} value={l.supplier_name} onInput={input('supplier_name')} />
                    {/* Said before the save, as a product line without a supplier would be ordered from no one. */}
                    {noSupplier(l) && <span class="warn cell-warn">仕入先が未設定です</span>}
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
                      onInput={input('unit_price')}
                      onBlur={() => actions.leaveCell(l.key, 'unit_price', false)}
                    />
                    {err('unit_price') && <span class="cell-error">{err('unit_price')}</span>}
                  </td>
                  {cell('purchase_price', 'num', false)}
                  <td class="num amount">{isBlank(l) ? '' : yen(computed[i].sales_amount)}</td>
                  <td class="num amount">{isBlank(l) ? '' : yen(computed[i].purchase_amount)}</td>
                  <td data-nav-skip>
                    <button type="button" class="btn btn-small btn-ghost" title={`${i + 1}行目を削除`} onClick={() => removeLine(l.key, i)}>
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
        <button type="button" class="btn" onClick={props.onAddLine}>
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
    </>
  );
}
