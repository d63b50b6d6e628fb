// The orders, quotation and invoice that the case files of the order,
// document, billing and analysis routes read and print. Made once per run,
// whichever of those files comes first, with codes of their own so that the
// masters' cases cannot collide with them.
const today = new Date();
const pad = (n) => String(n).padStart(2, '0');
export const THIS_MONTH = `${today.getFullYear()}-${pad(today.getMonth() + 1)}`;
export const TODAY = `${THIS_MONTH}-${pad(today.getDate())}`;
// The first of the month: an order with this delivery date is overdue from the 2nd on,
// and unshipped whatever the day.
const FIRST = `${THIS_MONTH}-01`;

export const CUSTOMER_CODE = 3001;
export const CUSTOMER_NAME = '契約商事';
export const SUPPLIER_NAME = '契約仕入';
export const PRODUCT_CODE = 'C30-PEN';
export const ORDER = 'C3001';
export const INSTRUCTION = 'C30-I';

export const orderLine = (quantity, price = 120, purchase = 80) => ({
  product_code: PRODUCT_CODE, product_name: 'ボールペン', manufacturer_name: '', supplier_name: SUPPLIER_NAME,
  quantity, order_quantity: quantity, unit_price: price, purchase_price: purchase,
  sales_amount: quantity * price, purchase_amount: quantity * purchase,
});

export const pricedLine = (name, quantity, price) => ({
  product_code: null, product_name: name, quantity, unit: null, unit_price: price, amount: quantity * price, remarks: null,
});

// Fills ctx.orders: { customerId, productId, delivered: {id, number, branch}, open: {...}, quotation, invoice }.
export async function seedOrders({ api, ctx }) {
  if (ctx.orders) return ctx.orders;
  await api('POST', '/api/masters/customers', { code: CUSTOMER_CODE, name: CUSTOMER_NAME });
  await api('POST', '/api/masters/suppliers', { code: 3002, name: SUPPLIER_NAME });
  await api('POST', '/api/masters/products', { product_code: PRODUCT_CODE, product_name: 'ボールペン', unit_price: 120 });
  const customer = (await api('GET', '/api/customers')).find((c) => c.customer_code === CUSTOMER_CODE);
  const product = (await api('GET', `/api/products/search?keyword=${PRODUCT_CODE}`))[0];

  // Branch 0 is shipped and delivered in full this month; branch 1 stays open and overdue.
  const delivered = await api('POST', '/api/orders', {
    order_number: ORDER, branch_number: 0, customer_code: String(CUSTOMER_CODE), order_date: FIRST,
    instruction_number: INSTRUCTION, details: [orderLine(2), orderLine(3)],
  });
  const open = await api('POST', '/api/orders', {
    order_number: ORDER, branch_number: 1, customer_code: String(CUSTOMER_CODE), order_date: FIRST,
    order_delivery_date: FIRST, details: [orderLine(1)],
  });
  await api('POST', '/api/reports/shipping-notice', { orders: [{ order_number: ORDER, branch_number: 0 }], date: FIRST });
  await api('POST', '/api/reports/delivery-note', { orders: [{ order_number: ORDER, branch_number: 0 }], date: FIRST });

  const quotation = await api('POST', '/api/quotations', {
    customer_id: customer.id, quotation_date: FIRST, subject: '契約の件', details: [pricedLine('見積の品', 1.5, 100)],
  });
  // The delivered order billed from its month's draft, and a line typed by hand.
  const draft = await api('POST', '/api/invoices/draft', { customer_id: customer.id, period_month: THIS_MONTH });
  const invoice = await api('POST', '/api/invoices', {
    customer_id: customer.id, invoice_date: draft.invoice_date, billing_period_start: draft.billing_period_start,
    billing_period_end: draft.billing_period_end, details: [...draft.details, pricedLine('手入力の行', 1, 500)],
  });
  ctx.orders = {
    customerId: customer.id, productId: product.product_id,
    delivered: { id: delivered.order_id, number: ORDER, branch: 0 },
    open: { id: open.order_id, number: ORDER, branch: 1, date: FIRST },
    quotation, invoice,
  };
  return ctx.orders;
}
