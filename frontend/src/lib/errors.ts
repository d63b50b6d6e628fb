// Turns the server's 422 list into messages keyed by form field.

export interface ValidationItem {
  loc?: (string | number)[];
  msg?: string;
  type?: string;
}

// Keys are the location without its source: ["body","details",1,"quantity"]
// becomes "details.1.quantity"; a failure of the whole body is "_form".
export function mapValidationErrors(detail: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!Array.isArray(detail)) return out;
  for (const item of detail as ValidationItem[]) {
    const loc = Array.isArray(item?.loc) ? [...item.loc] : [];
    if (loc.length && ['body', 'query', 'path'].includes(String(loc[0]))) loc.shift();
    const key = loc.length ? loc.join('.') : '_form';
    const msg = typeof item?.msg === 'string' && item.msg ? item.msg : '入力内容を確認してください';
    // The first failure of a field is the one to fix first.
    if (!(key in out)) out[key] = msg;
  }
  return out;
}
