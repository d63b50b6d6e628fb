// The arrival calendar: orders expected from suppliers per day, a day's arrivals, the national holidays.
import { api, ok, type Schemas } from './client';

export type Arrival = Schemas['ArrivalRow'];

const month = (year: number, month: number) => ({ params: { query: { year, month } } });

export const arrivalCounts = (year: number, m: number) => ok(api.GET('/api/calendar/arrival-counts', month(year, m)));
export const arrivalsOn = (date: string) => ok(api.GET('/api/calendar/arrivals', { params: { query: { date } } }));
export const holidays = (year: number, m: number) => ok(api.GET('/api/calendar/holidays', month(year, m)));
