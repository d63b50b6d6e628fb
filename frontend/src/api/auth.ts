// Login, logout and the change of one's own PIN.
import { get, post, Success } from './client';

export interface User {
  id: number;
  username: string;
  display_name: string;
  role: string;
  // Only the login's answer carries it: true while the initial PIN is still in use.
  must_change_pin?: boolean;
}

export const listUsers = () => get<{ users: User[] }>('/api/auth/users');

export const login = (userId: number, pin: string) =>
  post<{ success: boolean; token: string; user: User }>('/api/auth/login', { user_id: userId, pin });

export const logout = () => post<Success>('/api/auth/logout');

export const changePin = (currentPin: string, newPin: string) =>
  post<Success>('/api/auth/change-pin', { current_pin: currentPin, new_pin: newPin });

// A user whose wrong PINs within the last day have used up what is let
// through at once: further attempts for them wait, from every address.
export interface PinWarning {
  user_id: number;
  username: string;
  display_name: string;
  failures: number;
  addresses: string[];
  last_failed_at: string; // UTC
  wait_seconds: number;
}

// Administrators only.
export const pinWarnings = () => get<{ warnings: PinWarning[] }>('/api/auth/pin-warnings');
