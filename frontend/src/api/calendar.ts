// The arrival calendar: orders expected from suppliers per day, a day's arrivals, the national holidays.
import { get, qs } from './client';

export interface Arrival {
  order_number: string;
  branch_number: number;
  instruction_number: string;
  customer_name: string;
  order_delivery_date: string;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  quantity: number;
  order_quantity: number;
  supplier_name: string;
  order_id: number;
}

export const arrivalCounts = (year: number, month: number) =>
  get<{ counts: Record<string, number> }>('/api/calendar/arrival-counts' + qs({ year, month }));
export const arrivalsOn = (date: string) => get<Arrival[]>('/api/calendar/arrivals' + qs({ date }));
export const holidays = (year: number, month: number) => get<{ holidays: Record<string, string> }>('/api/calendar/holidays' + qs({ year, month }));
