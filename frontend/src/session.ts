// The logged-in user, shared by every tab of this browser: a session cookie,
// which the browser drops when it closes. Requests carry the token in their
// header, so the cookie never stands in for a request's consent; the server
// reads it only where a tab of this browser opens a printed page, which
// answers the session that printed it and no other. A logout in one tab
// tells the others through a storage event.
import type { User } from './api/auth';
import { TOKEN_KEY, USER_KEY } from './api/client';

const LOGOUT_KEY = 'quorvel.logout';

function readCookie(name: string): string | null {
  for (const part of document.cookie.split(';')) {
    const [k, ...v] = part.trim().split('=');
    if (k === name) return decodeURIComponent(v.join('='));
  }
  return null;
}

function writeCookie(name: string, value: string | null) {
  const base = `${name}=${value === null ? '' : encodeURIComponent(value)}; path=/; SameSite=Strict`;
  document.cookie = value === null ? `${base}; max-age=0` : base;
}

export const sessionToken = () => readCookie(TOKEN_KEY);

export function loadUser(): User | null {
  if (!sessionToken()) return null;
  try {
    return JSON.parse(readCookie(USER_KEY) ?? 'null') as User | null;
  } catch {
    return null;
  }
}

export function saveSession(token: string, user: User) {
  writeCookie(TOKEN_KEY, token);
  writeCookie(USER_KEY, JSON.stringify(user));
}

export function saveUser(user: User) {
  writeCookie(USER_KEY, JSON.stringify(user));
}

export function clearSession() {
  writeCookie(TOKEN_KEY, null);
  writeCookie(USER_KEY, null);
}

// Ends the session in every tab: this one clears it, the others hear of it.
export function broadcastLogout() {
  clearSession();
  localStorage.setItem(LOGOUT_KEY, String(Date.now()));
  localStorage.removeItem(LOGOUT_KEY);
}

export function onLogoutElsewhere(fn: () => void): () => void {
  const l = (e: StorageEvent) => {
    if (e.key === LOGOUT_KEY && e.newValue) fn();
  };
  window.addEventListener('storage', l);
  return () => window.removeEventListener('storage', l);
}
