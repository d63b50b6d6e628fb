// Staff accounts, for administrators.
import { api, ok, type Schemas } from './client';

export type StaffUser = Schemas['UserAccount'];

const byId = (id: number) => ({ params: { path: { user_id: id } } });

export const staffList = () => ok(api.GET('/api/users'));
export const addStaff = (u: Schemas['NewUserInput']) => ok(api.POST('/api/users', { body: u }));
export const updateStaff = (id: number, change: Schemas['UserChangesInput']) => ok(api.PATCH('/api/users/{user_id}', { ...byId(id), body: change }));
export const resetStaffPin = (id: number, pin: string) => ok(api.POST('/api/users/{user_id}/reset-pin', { ...byId(id), body: { pin } }));
