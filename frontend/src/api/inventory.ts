// Stock: the list, bookings in and out, counted quantities, a product's history and the valuation.
import { get, post, qs } from './client';

export interface StockRow {
  product_id: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  quantity: number;
  updated_at: string;
}

export interface StockFilter {
  keyword: string;
  show_zero: boolean;
  show_negative_only: boolean;
}

export interface HistoryRow {
  created_at: string;
  change_type: string;
  quantity_change: number;
  note: string;
}

export interface ValuationRow {
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  quantity: number;
  purchase_price: number;
  stock_value: number;
}

export type BookingType = '入庫' | '出庫';

export const stockList = (f: StockFilter, limit: number, offset: number) =>
  get<{ items: StockRow[]; total: number; negative_count: number }>(
    '/api/inventory' + qs({ keyword: f.keyword, show_zero: String(f.show_zero), show_negative_only: String(f.show_negative_only), limit, offset }),
  );

// The quantity is applied with its sign; the type is the label the history keeps.
export const bookStock = (productId: number, change: number, type: BookingType, note: string) =>
  post<{ success: boolean; new_quantity: number }>(`/api/inventory/${productId}/adjust`, { quantity_change: change, change_type: type, note });

export const setStock = (productId: number, quantity: number, note: string) =>
  post<{ success: boolean; old_quantity: number; new_quantity: number }>(`/api/inventory/${productId}/set`, { new_quantity: quantity, note });

export const stockHistory = (productId: number) => get<HistoryRow[]>(`/api/inventory/${productId}/history?limit=100`);

export const valuation = (targetDate: string) =>
  get<{ items: ValuationRow[]; total_value: number; item_count: number; target_date: string | null }>(
    '/api/inventory/valuation' + qs({ target_date: targetDate }),
  );
