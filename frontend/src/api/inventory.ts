// Stock: the list, bookings in and out, counted quantities, a product's history and the valuation.
import { api, ok, type paths, type Schemas } from './client';

export type StockRow = Schemas['InventoryPage']['items'][number];
export type HistoryRow = Schemas['InventoryHistoryEntry'];
export type ValuationRow = Schemas['InventoryValuation']['items'][number];

// The list's filters, as the stock screen keeps them.
export type StockFilter = Required<Pick<NonNullable<paths['/api/inventory']['get']['parameters']['query']>, 'keyword' | 'show_zero' | 'show_negative_only'>>;

export type BookingType = '入庫' | '出庫';

const byProduct = (productId: number) => ({ path: { product_id: productId } });

export const stockList = (f: StockFilter, limit: number, offset: number) =>
  ok(api.GET('/api/inventory', { params: { query: { ...f, limit, offset } } }));

// The quantity is applied with its sign; the type is the label the history keeps.
export const bookStock = (productId: number, change: number, type: BookingType, note: string) =>
  ok(api.POST('/api/inventory/{product_id}/adjust', { params: byProduct(productId), body: { quantity_change: change, change_type: type, note } }));

export const setStock = (productId: number, quantity: number, note: string) =>
  ok(api.POST('/api/inventory/{product_id}/set', { params: byProduct(productId), body: { new_quantity: quantity, note } }));

export const stockHistory = (productId: number) =>
  ok(api.GET('/api/inventory/{product_id}/history', { params: { ...byProduct(productId), query: { limit: 100 } } }));

export const valuation = (targetDate: string) => ok(api.GET('/api/inventory/valuation', { params: { query: { target_date: targetDate } } }));
