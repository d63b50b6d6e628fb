// The order's header: number and branch, customer, dates and destinations.
import type { Header } from '../../lib/orders/form';
import { FieldErrors } from '../../lib/orders/form';
import { CustomerCombobox } from '../CustomerCombobox';
import { DateInput } from '../DateInput';
import { Field } from '../ui';
import { quotationHref } from '../../lib/format';
import { Link } from '../../router';
import type { OrderEntryModel } from './useOrderEntry';

export function OrderHeaderForm(props: { entry: OrderEntryModel }) {
  const { entry } = props;
  const { editing } = entry;
  const h: Header = entry.state.header;
  const errors: FieldErrors = entry.state.errors;
  const bind = (k: 'order_number' | 'branch_number' | 'instruction_number' | 'sales_destination' | 'delivery_destination' | 'remarks') => ({
    value: h[k],
    onInput: (e: Event) => entry.typeHeader(k, (e.target as HTMLInputElement).value),
  });
  const date = (k: 'order_date' | 'order_delivery_date' | 'purchase_delivery_date', id: string) => (
    <DateInput id={id} value={h[k]} onValue={(v) => entry.typeHeader(k, v)} error={errors[k] || undefined} />
  );

  return (
    <section class="form-grid">
      <Field label="オーダーNo" error={errors.order_number}>
        <input id="order-number" {...bind('order_number')} readOnly={editing} onBlur={entry.leaveOrderNumber} />
      </Field>
      <Field label="枝番" error={errors.branch_number} class="narrow">
        <input id="branch-number" inputMode="numeric" class="num" {...bind('branch_number')} readOnly={editing} onBlur={entry.leaveBranch} />
      </Field>
      <Field label="指示番号">
        <input id="instruction-number" {...bind('instruction_number')} />
      </Field>
      <Field label="得意先コード" error={errors.customer_code || entry.state.unknownCustomer}>
        <CustomerCombobox
          id="customer-code"
          class="code-input"
          inputMode="numeric"
          value={h.customer_code}
          onInput={entry.typeCustomer}
          onPick={entry.pickCustomer}
          onBlur={entry.leaveCustomer}
        />
      </Field>
      <div class="field field-wide">
        <span class="field-label">得意先名</span>
        <span class="readout" id="customer-name">
          {h.customer_name || '—'}
        </span>
      </div>
      <Field label="受注日">{date('order_date', 'order-date')}</Field>
      <Field label="客先納期">{date('order_delivery_date', 'order-delivery-date')}</Field>
      <Field label="仕入納期">{date('purchase_delivery_date', 'purchase-delivery-date')}</Field>
      <Field label="売上先">
        <input id="sales-destination" list="sales-list" {...bind('sales_destination')} />
      </Field>
      <Field label="納品先">
        <input id="delivery-destination" list="delivery-list" {...bind('delivery_destination')} />
      </Field>
      {/* Remarks are occasional: Enter passes them by on the way to the lines, Tab reaches them. */}
      <label class="field field-wide" data-nav-skip>
        <span class="field-label">備考</span>
        <input id="order-remarks" {...bind('remarks')} />
      </label>
      {h.quotation_id !== null && (
        <div class="field">
          <span class="field-label">見積</span>
          <span class="readout" id="order-quotation">
            <Link href={quotationHref(h.quotation_id)}>{h.quotation_number || '見積'}</Link>
          </span>
        </div>
      )}
    </section>
  );
}
