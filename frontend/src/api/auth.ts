// Login, logout and the change of one's own PIN.
import { api, ok, type Schemas } from './client';

// A user as the login list shows one; the login's answer adds must_change_pin,
// true while the initial PIN is still in use.
export type User = Schemas['LoginUserChoice'] & { must_change_pin?: boolean };

export const listUsers = () => ok(api.GET('/api/auth/users'));

export const login = (userId: number, pin: string) => ok(api.POST('/api/auth/login', { body: { user_id: userId, pin } }));

export const logout = () => ok(api.POST('/api/auth/logout'));

export const changePin = (currentPin: string, newPin: string) =>
  ok(api.POST('/api/auth/change-pin', { body: { current_pin: currentPin, new_pin: newPin } }));

// A user whose wrong PINs within the last day have used up what is let
// through at once: further attempts for them wait, from every address.
export type PinWarning = Schemas['PinWarning'];

// Administrators only.
export const pinWarnings = () => ok(api.GET('/api/auth/pin-warnings'));
