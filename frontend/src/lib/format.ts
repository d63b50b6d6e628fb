// Display forms: yen and counts with thousands separators.

const intFmt = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 0 });
const numFmt = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 2 });

export function yen(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return '';
  const t = Math.trunc(n);
  return (t < 0 ? '-¥' : '¥') + intFmt.format(Math.abs(t));
}

const priceFmt = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 4 });

// A price as stored: decimals are shown where it has them (¥8.5), never cut off.
export function price(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return '';
  return (n < 0 ? '-¥' : '¥') + priceFmt.format(Math.abs(n));
}

export function num(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return '';
  return numFmt.format(n);
}

export function count(n: number): string {
  return intFmt.format(n);
}

// 「全 1,234 件中 1〜50 件」
export function rangeLabel(total: number, offset: number, shown: number): string {
  if (total === 0) return '全 0 件';
  return `全 ${count(total)} 件中 ${count(offset + 1)}〜${count(offset + shown)} 件`;
}

// An order as users name it: the number alone for branch 0.
export function orderLabel(orderNumber: string, branch: number): string {
  return branch === 0 ? orderNumber : `${orderNumber}-${branch}`;
}

// Database timestamps are UTC text; people read their own clock.
export function localTimestamp(utc: string | null | undefined): string {
  if (!utc) return '';
  const d = new Date(utc.replace(' ', 'T') + 'Z');
  if (Number.isNaN(d.getTime())) return utc;
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

// The address of an order's edit screen.
export function orderEditHref(orderNumber: string, branch: number): string {
  return `/orders/${encodeURIComponent(orderNumber)}/${branch}/edit`;
}

// A stored quotation opens in its entry screen.
export const quotationHref = (id: number) => `/quotations/${id}`;

// A stored invoice opens in the monthly billing screen, which edits and reissues it.
export const invoiceHref = (id: number) => `/billing?invoice=${id}`;
