// The logged-in user, kept for this browser tab only.
import type { User } from './api/auth';
import { TOKEN_KEY, USER_KEY } from './api/client';

export function loadUser(): User | null {
  if (!sessionStorage.getItem(TOKEN_KEY)) return null;
  try {
    return JSON.parse(sessionStorage.getItem(USER_KEY) ?? 'null') as User | null;
  } catch {
    return null;
  }
}

export function saveSession(token: string, user: User) {
  sessionStorage.setItem(TOKEN_KEY, token);
  sessionStorage.setItem(USER_KEY, JSON.stringify(user));
}

export function saveUser(user: User) {
  sessionStorage.setItem(USER_KEY, JSON.stringify(user));
}

export function clearSession() {
  sessionStorage.removeItem(TOKEN_KEY);
  sessionStorage.removeItem(USER_KEY);
}
