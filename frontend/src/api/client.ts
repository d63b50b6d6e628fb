// The one way to the server: session token, JSON, and failures turned into Japanese messages.
// Requests and answers are typed from the API's own document (schema.d.ts is
// generated from it before every build and type check); the endpoint modules
// beside this file name the calls the screens make.
import createClient from 'openapi-fetch';
import { saveBlob } from '../lib/csv';
import { mapValidationErrors, validationProblems, ValidationProblem } from '../lib/errors';
import type { components, paths } from './schema';

export type { paths };
// The document's named shapes: `Schemas['OrderPage']` and the like.
export type Schemas = components['schemas'];

export const TOKEN_KEY = 'quorvel.token';
export const USER_KEY = 'quorvel.user';

export const MSG_OFFLINE = 'サーバーに接続できません。ネットワークとサーバーの状態を確認して、もう一度お試しください。入力内容はそのまま残っています。';
export const MSG_INVALID = '入力内容に誤りがあります。赤く示した項目を確認してください。';

export class ApiError extends Error {
  constructor(
    public status: number,
    message: string,
    // The 422 list keyed by field ("details.1.quantity"), first message of each.
    public fields: Record<string, string> = {},
    // The same list with each location kept as its parts, for forms with rows.
    public problems: ValidationProblem[] = [],
  ) {
    super(message);
  }
  get offline() {
    return this.status === 0;
  }
}

let onUnauthorized: () => void = () => {};
export function setUnauthorizedHandler(fn: () => void) {
  onUnauthorized = fn;
}

// Where the token is kept is the session's business; this module only sends it.
let tokenSource: () => string | null = () => null;
export function setTokenSource(fn: () => string | null) {
  tokenSource = fn;
}
export function getToken(): string | null {
  return tokenSource();
}

// Every request goes through here: the session header, and any answer but a
// success turned into an ApiError with its Japanese message, so a caller sees
// either the answer or one kind of failure.
async function guarded(request: Request): Promise<Response> {
  const token = getToken();
  if (token) request.headers.set('X-Session-Token', token);
  let res: Response;
  try {
    res = await fetch(request);
  } catch {
    throw new ApiError(0, MSG_OFFLINE);
  }
  if (res.ok) return res;
  throw await failure(res, new URL(request.url).pathname);
}

async function failure(res: Response, path: string): Promise<ApiError> {
  let detail: unknown = undefined;
  const text = await res.text().catch(() => '');
  try {
    detail = (JSON.parse(text) as { detail?: unknown } | null)?.detail;
  } catch {
    /* a plain-text failure */
  }
  // The login itself answers 401 for a wrong PIN; that is not a lost session.
  if (res.status === 401 && !path.startsWith('/api/auth/login')) {
    onUnauthorized();
    return new ApiError(401, 'ログインの有効期限が切れました。もう一度ログインしてください。');
  }
  if (res.status === 422) return new ApiError(422, MSG_INVALID, mapValidationErrors(detail), validationProblems(detail));
  if (typeof detail === 'string' && detail) return new ApiError(res.status, detail);
  if (res.status >= 500) return new ApiError(res.status, `サーバーでエラーが発生しました（${res.status}）。しばらくしてからもう一度お試しください。`);
  return new ApiError(res.status, `要求を処理できませんでした（${res.status}）。`);
}

// The typed client: `api.GET('/api/orders', { params: { query } })`. Only
// non-empty query values are sent, as a form leaves its blank filters out.
export const api = createClient<paths>({ fetch: guarded, querySerializer: (q) => qs(q as QueryValues).slice(1) });

// The answer of a typed call; a failure has already been thrown as an ApiError.
export async function ok<T>(call: Promise<{ data?: T }>): Promise<T> {
  return (await call).data as T;
}

// A file the server answers (a CSV export), saved under the name it gives.
export async function download(call: Promise<{ data?: Blob; response: Response }>, fallbackName: string): Promise<void> {
  const { data, response } = await call;
  const cd = response.headers.get('Content-Disposition') ?? '';
  saveBlob(data as Blob, /filename="?([^";]+)"?/.exec(cd)?.[1] ?? fallbackName);
}

// Query string from the non-empty values only.
type QueryValues = Record<string, string | number | boolean | null | undefined>;
export function qs(params: QueryValues): string {
  const p = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v === null || v === undefined || v === '') continue;
    p.set(k, String(v));
  }
  const s = p.toString();
  return s ? `?${s}` : '';
}

export const seg = (s: string) => encodeURIComponent(s);

// A page of one of the paged lists (orders, quotations, invoices), whatever its items.
export type Paged<T> = Omit<Schemas['OrderPage'], 'items'> & { items: T[] };
