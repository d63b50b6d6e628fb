// The order entry screen's state and what the screen does with the server.
import { useEffect, useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { ApiError } from '../../api/client';
import type { CustomerItem } from '../../api/masters';
import { branchesOf, deleteOrder, nextOrderNumber, orderForEdit, saveOrder } from '../../api/orders';
import { ProductCandidate, searchProducts } from '../../api/products';
import { quotationTransfer } from '../../api/quotations';
import { orderEditHref, orderLabel, price } from '../../lib/format';
import { DateField, emptyLine, HeaderText, isBlank, Line, LineText, numOrNull, validateOrder } from '../../lib/orders/form';
import { entryReducer, initialEntryState } from '../../lib/orders/entryState';
import { backToOrderList } from '../../lib/orders/listReturn';
import { formFromEdit, formFromTransfer, MSG_STALE_VERSION, placeServerErrors, saveRequest, typedText } from '../../lib/orders/wire';
import { toHalfWidth } from '../../lib/text';
import { customers, deliveryDestinations, salesDestinations, statuses, suppliers } from '../../lookups';
import { navigate, replaceAddress, setLeaveGuard } from '../../router';
import { confirmDialog, toast, toastFailure } from '../ui';

// A field's look-up waits this long after the field is left, so that a pick from
// its candidate list, which also leaves the field, is done first.
const AFTER_LEAVING_MS = 200;

// Product candidates for typed text; fewer than two characters find none.
export function productCandidates(text: string, customerId: number | null): Promise<ProductCandidate[]> {
  const t = text.trim();
  if ([...t].length < 2) return Promise.resolve([]);
  return searchProducts(t, customerId);
}

export function useOrderEntry(props: { orderNumber?: string; branch?: number; fromQuotation?: number }) {
  const editing = props.orderNumber !== undefined;
  const [s, dispatch] = useReducer(entryReducer, editing || props.fromQuotation !== undefined, (e: boolean) => initialEntryState(e));
  // The customer whose prices the lines carry; another one chosen offers to re-price them.
  const pricedFor = useRef<number | null>(null);

  // Every change asks again to be kept from leaving unsaved; a save or delete lets go.
  useLayoutEffect(() => {
    if (s.edits) setLeaveGuard(true);
  }, [s.edits]);
  useLayoutEffect(() => {
    if (s.edits && !s.dirty) setLeaveGuard(false);
  }, [s.dirty]);
  useEffect(() => () => setLeaveGuard(false), []);

  const load = async (number: string, branch: number) => {
    dispatch({ type: 'loadStarted' });
    try {
      const view = await orderForEdit(number, branch);
      const x = view.header;
      statuses()
        .then((ss) => dispatch({ type: 'statusColor', color: ss.find((st) => st.name === x.status)?.color }))
        .catch(toastFailure);
      const cs = await customers().catch((e) => (toastFailure(e), [] as CustomerItem[]));
      const form = formFromEdit(view, cs);
      pricedFor.current = form.header.customer_id;
      dispatch({ type: 'loaded', ...form, orderId: x.id, status: x.status ?? '', version: view.version });
      loadBranches(x.order_number);
    } catch (e) {
      dispatch({ type: 'loadFailed', message: (e as ApiError).message });
    }
  };

  const loadBranches = (number: string) => {
    if (!number.trim()) return dispatch({ type: 'branches', branches: null });
    branchesOf(number.trim())
      .then((branches) => dispatch({ type: 'branches', branches }))
      .catch(() => dispatch({ type: 'branches', branches: null }));
  };

  useEffect(() => {
    suppliers().then((xs) => dispatch({ type: 'choices', choices: { suppliers: xs.map((x) => x.supplier_name) } })).catch(toastFailure);
    salesDestinations().then((xs) => dispatch({ type: 'choices', choices: { sales: xs.map((x) => x.name) } })).catch(toastFailure);
    deliveryDestinations().then((xs) => dispatch({ type: 'choices', choices: { deliveries: xs.map((x) => x.name) } })).catch(toastFailure);
    if (editing) load(props.orderNumber!, props.branch!);
    else if (props.fromQuotation !== undefined) fillFromQuotation(props.fromQuotation);
    if (!editing)
      nextOrderNumber()
        .then((r) => {
          if (r.next_number) dispatch({ type: 'suggestedNumber', number: r.next_number });
        })
        .catch(toastFailure);
  }, []);

  const fillFromQuotation = async (id: number) => {
    try {
      const [t, cs] = await Promise.all([quotationTransfer(id), customers().catch((e) => (toastFailure(e), [] as CustomerItem[]))]);
      const form = formFromTransfer(t, id, cs, s.header);
      pricedFor.current = form.header.customer_id;
      dispatch({ type: 'filled', ...form });
      toast(`見積 ${t.quotation_number} から転記しました。オーダーNoを確かめて保存してください`);
    } catch (e) {
      dispatch({ type: 'loadFailed', message: (e as ApiError).message });
    }
  };

  // Another customer: the lines' prices were that of the customer before, so
  // offer the new customer's, naming each price that would change.
  useEffect(() => {
    const id = s.header.customer_id;
    if (s.loading || id === null || id === pricedFor.current) return;
    pricedFor.current = id;
    const lines = s.lines.filter((l) => !isBlank(l) && l.product_code.trim());
    if (!lines.length) return;
    (async () => {
      const changes: { key: number; unit_price: number; is_customer_price: boolean; text: string }[] = [];
      for (const l of lines) {
        const code = toHalfWidth(l.product_code).trim();
        const cs = await productCandidates(code, id).catch(() => [] as ProductCandidate[]);
        const mine = cs.filter((c) => c.product_code === code);
        const c = mine.find((x) => x.supplier_name === l.supplier_name) ?? mine.find((x) => x.is_default) ?? mine[0];
        const now = numOrNull(l.unit_price);
        if (c && now !== c.unit_price)
          changes.push({ key: l.key, unit_price: c.unit_price, is_customer_price: c.is_customer_price, text: `${code} ${l.product_name}: ${price(now)} → ${price(c.unit_price)}` });
      }
      if (!changes.length) return;
      const ok = await confirmDialog(`得意先の単価で明細の単価を変更しますか？\n${changes.map((c) => c.text).join('\n')}`, '単価を変更');
      if (ok) dispatch({ type: 'repriced', prices: changes });
    })();
  }, [s.header.customer_id, s.loading]);

  // A left customer code names its customer, or is marked as naming none.
  const checkCustomer = async () => {
    const now = s.header;
    const code = toHalfWidth(now.customer_code).trim();
    if (now.customer_id !== null && code === now.customer_code) return;
    if (!code) return dispatch({ type: 'customerCleared' });
    const all = await customers().catch((e) => (toastFailure(e), null));
    if (!all) return;
    const c = all.find((x) => String(x.customer_code) === String(Number(code)));
    if (c) dispatch({ type: 'customerPicked', customer: c });
    else dispatch({ type: 'customerUnknown', code });
  };

  // A code typed in full and left without a pick still fills the line, as office staff
  // type codes they know faster than a list appears.
  const checkProduct = async (line: Line | undefined) => {
    const code = line ? toHalfWidth(line.product_code).trim() : '';
    if (!line || [...code].length < 2 || line.product_name) return;
    try {
      const cs = await productCandidates(code, s.header.customer_id);
      const c = cs.find((x) => x.product_code === code && x.is_default) ?? cs.find((x) => x.product_code === code);
      if (c) dispatch({ type: 'productPicked', key: line.key, candidate: c });
    } catch {
      /* the save will name an unknown code */
    }
  };

  // The look-ups owed since the last render, against the state as it is now.
  useLayoutEffect(() => {
    if (!s.checks.length) return;
    dispatch({ type: 'checksTaken', count: s.checks.length });
    for (const c of s.checks) {
      if (c.kind === 'customer') checkCustomer();
      else checkProduct(s.lines.find((l) => l.key === c.key));
    }
  }, [s.checks]);

  const save = async () => {
    if (s.busy) return;
    const errors = validateOrder(s.header, s.lines);
    if (Object.keys(errors).length) {
      dispatch({ type: 'refused', errors, message: '入力内容に誤りがあります。赤く示した項目を確認してください。' });
      return;
    }
    const { body, sentKeys } = saveRequest(s.header, s.lines, s.version);
    dispatch({ type: 'saveStarted' });
    try {
      const r = await saveOrder(body);
      const given = r.mode === 'created' ? (await statuses().catch(() => []))[0]?.name : undefined;
      dispatch({ type: 'saved', orderId: r.order_id, status: given });
      toast(`オーダー ${orderLabel(r.order_number, r.branch_number)} を${r.mode === 'created' ? '登録' : '更新'}しました`);
      const url = orderEditHref(r.order_number, r.branch_number);
      if (location.pathname !== url) navigate(url, { replace: true, force: true });
      else load(r.order_number, r.branch_number);
    } catch (err) {
      const x = err as ApiError;
      if (x.status === 409 && body.version && x.message === MSG_STALE_VERSION)
        dispatch({ type: 'savedElsewhere', message: x.message, typed: typedText(s.header, s.lines) });
      else dispatch({ type: 'saveFailed', message: x.message, errors: placeServerErrors(x, body.details, sentKeys) });
    }
  };

  const remove = async () => {
    if (s.orderId === null) return;
    const label = orderLabel(s.header.order_number, Number(s.header.branch_number));
    if (!(await confirmDialog(`オーダー ${label} を削除しますか？`, '削除'))) return;
    try {
      await deleteOrder(s.orderId);
      dispatch({ type: 'deleted' });
      toast(`オーダー ${label} を削除しました`);
      backToOrderList({ force: true });
    } catch (e) {
      dispatch({ type: 'failed', message: (e as ApiError).message });
    }
  };

  return {
    state: s,
    editing,
    save,
    remove,
    // The stored order in place of the refused form; what was typed stays in the copy panel.
    reopen: () => load(s.header.order_number, Number(s.header.branch_number)),
    closeStale: () => dispatch({ type: 'staleClosed' }),
    typeHeader: (field: HeaderText, value: string) => dispatch({ type: 'headerTyped', field, value }),
    leaveDate: (field: DateField) => dispatch({ type: 'dateLeft', field, today: new Date() }),
    leaveBranch: () => dispatch({ type: 'branchLeft' }),
    leaveOrderNumber: () => loadBranches(s.header.order_number),
    typeCustomer: (text: string) => dispatch({ type: 'customerTyped', text }),
    pickCustomer: (customer: CustomerItem) => dispatch({ type: 'customerPicked', customer }),
    leaveCustomer: () => setTimeout(() => dispatch({ type: 'check', check: { kind: 'customer' } }), AFTER_LEAVING_MS),
    typeLine: (key: number, cell: LineText, value: string) => dispatch({ type: 'lineTyped', key, cell, value }),
    leaveCell: (key: number, cell: LineText, integer: boolean) => dispatch({ type: 'lineLeft', key, cell, integer }),
    pickProduct: (key: number, candidate: ProductCandidate) => dispatch({ type: 'productPicked', key, candidate }),
    leaveProduct: (key: number) => setTimeout(() => dispatch({ type: 'check', check: { kind: 'product', key } }), AFTER_LEAVING_MS),
    searchProducts: (text: string) => productCandidates(text, s.header.customer_id),
    addLine: () => dispatch({ type: 'lineAdded', line: emptyLine() }),
    removeLine: (key: number) => dispatch({ type: 'lineRemoved', key, replacement: emptyLine() }),
    copyToBranch: (branch: number) => {
      dispatch({ type: 'copiedToBranch', branch });
      replaceAddress('/orders/new');
      toast(`枝番 ${branch} として入力中です。保存すると新しい受注になります`);
    },
  };
}

export type OrderEntryModel = ReturnType<typeof useOrderEntry>;
