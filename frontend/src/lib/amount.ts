// Money arithmetic of an order on screen. The server stores the amounts it is
// sent, so what is computed here is what the documents will print.

// Quantity × unit price in whole yen, halves rounded away from zero. The small
// epsilon absorbs binary noise such as 15 × 4.1 = 61.4999….
export function lineAmount(quantity: number | null, price: number | null): number {
  if (quantity === null || price === null || !Number.isFinite(quantity) || !Number.isFinite(price)) return 0;
  const v = quantity * price;
  const r = Math.round(Math.abs(v) + 1e-7);
  return v < 0 ? -r : r;
}

// Quantity to order from the supplier: the customer's quantity rounded up to whole lots.
export function orderQuantityFor(quantity: number | null, lot: number | null | undefined): number | null {
  if (quantity === null || !Number.isFinite(quantity)) return null;
  if (!lot || lot <= 1 || quantity <= 0) return quantity;
  return Math.ceil(quantity / lot) * lot;
}

export interface AmountLine {
  sales_amount: number;
  purchase_amount: number;
}

export interface Totals {
  sales: number;
  purchase: number;
  profit: number;
  // Profit as a percentage of sales, one decimal; null when there are no sales.
  margin: number | null;
}

export function orderTotals(lines: AmountLine[]): Totals {
  let sales = 0;
  let purchase = 0;
  for (const l of lines) {
    sales += l.sales_amount;
    purchase += l.purchase_amount;
  }
  const profit = sales - purchase;
  const margin = sales !== 0 ? Math.round((profit / sales) * 1000) / 10 : null;
  return { sales, purchase, profit, margin };
}
