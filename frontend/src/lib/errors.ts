// Turns the server's refusals into messages placed on form fields.
import type { Schemas } from '../api/client';

// An item of the 422 list, read without trusting that every member is there.
export type ValidationItem = Partial<Schemas['ValidationError']>;

// One failure of a 422 list: its location without the source ("body", "query",
// "path"), and a message that is never empty.
export interface ValidationProblem {
  loc: (string | number)[];
  msg: string;
}

export function validationProblems(detail: unknown): ValidationProblem[] {
  if (!Array.isArray(detail)) return [];
  return (detail as ValidationItem[]).map((item) => {
    const loc = Array.isArray(item?.loc) ? [...item.loc] : [];
    if (loc.length && ['body', 'query', 'path'].includes(String(loc[0]))) loc.shift();
    const msg = typeof item?.msg === 'string' && item.msg ? item.msg : '入力内容を確認してください';
    return { loc, msg };
  });
}

// Keys are the location joined: ["body","details",1,"quantity"] becomes
// "details.1.quantity"; a failure of the whole body is "_form".
export const problemKey = (loc: (string | number)[]) => (loc.length ? loc.join('.') : '_form');

export function mapValidationErrors(detail: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  for (const p of validationProblems(detail)) {
    const key = problemKey(p.loc);
    // The first failure of a field is the one to fix first.
    if (!(key in out)) out[key] = p.msg;
  }
  return out;
}

// Where an order save's plain refusal (400) belongs on the entry screen.
//
// This is the one place that reads a refusal's wording, and it has to: the
// server answers an unknown product code, an unknown customer code and an
// order without lines with a sentence alone ({"detail": "…"}), not with a
// location, so the sentence is all that tells the three apart, and the
// product code it names is all that tells which of the sent lines it means.
// Should those answers ever carry a location, this function goes.
export interface OrderRefusalPlace {
  // Indexes of the sent lines whose product code the refusal names.
  lines: number[];
  customer: boolean;
  // The order's lines as a whole.
  details: boolean;
}
export function placeOrderRefusal(message: string, sentProductCodes: string[]): OrderRefusalPlace {
  const code = /商品コード「(.*)」が見つかりません/.exec(message)?.[1];
  const lines: number[] = [];
  if (code !== undefined) sentProductCodes.forEach((c, i) => c === code && lines.push(i));
  return { lines, customer: /得意先コード/.test(message), details: /受注明細/.test(message) };
}
