// The one way to the server: session token, JSON, and failures turned into Japanese messages.
// The endpoint modules beside this file give each request and answer its type.
import { saveBlob } from '../lib/csv';
import { mapValidationErrors, validationProblems, ValidationProblem } from '../lib/errors';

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

// What most writes answer.
export interface Success {
  success: boolean;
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

async function send(method: string, path: string, body?: unknown): Promise<Response> {
  const headers: Record<string, string> = {};
  const token = getToken();
  if (token) headers['X-Session-Token'] = token;
  // A form (a file upload) sets its own multipart type and boundary.
  if (body !== undefined && !(body instanceof FormData)) headers['Content-Type'] = 'application/json';
  let res: Response;
  try {
    res = await fetch(path, { method, headers, body: body === undefined ? undefined : body instanceof FormData ? body : JSON.stringify(body) });
  } catch {
    throw new ApiError(0, MSG_OFFLINE);
  }
  if (res.ok) return res;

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
    throw new ApiError(401, 'ログインの有効期限が切れました。もう一度ログインしてください。');
  }
  if (res.status === 422) throw new ApiError(422, MSG_INVALID, mapValidationErrors(detail), validationProblems(detail));
  if (typeof detail === 'string' && detail) throw new ApiError(res.status, detail);
  if (res.status >= 500) throw new ApiError(res.status, `サーバーでエラーが発生しました（${res.status}）。しばらくしてからもう一度お試しください。`);
  throw new ApiError(res.status, `要求を処理できませんでした（${res.status}）。`);
}

// A document page: the server renders it and keeps it for a short while; the
// answer is the address a tab of its own opens it by.
export async function postForView(path: string, body: unknown): Promise<string> {
  const res = await send('POST', path + '?view=1', body);
  return ((await res.json()) as { url: string }).url;
}

async function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  const res = await send(method, path, body);
  return (await res.json()) as T;
}

export const get = <T>(path: string) => api<T>('GET', path);
export const post = <T>(path: string, body?: unknown) => api<T>('POST', path, body ?? {});
export const put = <T>(path: string, body: unknown) => api<T>('PUT', path, body);
export const del = <T>(path: string) => api<T>('DELETE', path);
export const patch = <T>(path: string, body: unknown) => api<T>('PATCH', path, body);
export const postForm = <T>(path: string, form: FormData) => api<T>('POST', path, form);

export async function download(path: string, fallbackName: string): Promise<void> {
  const res = await send('GET', path);
  const blob = await res.blob();
  const cd = res.headers.get('Content-Disposition') ?? '';
  saveBlob(blob, /filename="?([^";]+)"?/.exec(cd)?.[1] ?? fallbackName);
}

// Query string from the non-empty values only.
export function qs(params: Record<string, string | number | null | undefined>): string {
  const p = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v === null || v === undefined || v === '') continue;
    p.set(k, String(v));
  }
  const s = p.toString();
  return s ? `?${s}` : '';
}

export const seg = (s: string) => encodeURIComponent(s);
