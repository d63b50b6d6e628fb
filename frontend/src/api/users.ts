// Staff accounts, for administrators.
import { get, patch, post, Success } from './client';

export interface StaffUser {
  id: number;
  username: string;
  display_name: string;
  role: 'admin' | 'user' | string;
  is_active: boolean | number;
  must_change_pin: boolean | number;
  created_at: string;
}

export const staffList = () => get<{ users: StaffUser[] }>('/api/users');
export const addStaff = (u: { username: string; display_name: string; role: string; pin: string }) =>
  post<{ success: boolean; id: number }>('/api/users', u);
export const updateStaff = (id: number, change: Partial<{ display_name: string; role: string; is_active: boolean }>) =>
  patch<Success>(`/api/users/${id}`, change);
export const resetStaffPin = (id: number, pin: string) => post<Success>(`/api/users/${id}/reset-pin`, { pin });
