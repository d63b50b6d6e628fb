// The opening screen's figures: this month against the last, alerts, the trend, statuses, recent orders.
import { get } from './client';

export interface DashboardStats {
  monthly_orders: number;
  monthly_sales: number;
  monthly_profit: number;
  profit_rate: number;
  confirmed_orders: number;
  confirmed_sales: number;
  confirmed_profit: number;
  confirmed_profit_rate: number;
  delivered_from_monthly_sales: number;
  unshipped: number;
  overdue: number;
  monthly_orders_prev: number;
  monthly_sales_prev: number;
  monthly_profit_prev: number;
  orders_change_pct: number | null;
  sales_change_pct: number | null;
  profit_change_pct: number | null;
  confirmed_sales_prev: number;
  confirmed_profit_prev: number;
  confirmed_sales_change_pct: number | null;
  confirmed_profit_change_pct: number | null;
}

export interface NegativeItem {
  product_id: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  quantity: number;
}

export interface AlertOrder {
  order_number: string;
  branch_number: number;
  instruction_number: string;
  customer_name: string;
  order_delivery_date: string;
  status: string;
  days_overdue?: number;
}

export interface TrendMonth {
  month: string;
  label: string;
  sales: number;
  purchase: number;
  profit: number;
  confirmed_sales: number;
  confirmed_profit: number;
  count: number;
}

export interface RecentOrder {
  order_number: string;
  branch_number: number;
  display_number: string;
  instruction_number: string;
  customer_name: string;
  order_date: string;
  total_amount: number;
  status: string;
}

export const dashboardStats = () => get<DashboardStats>('/api/dashboard/stats');
export const inventoryAlerts = () => get<{ negative_count: number; negative_items: NegativeItem[] }>('/api/dashboard/inventory-alerts');
export const orderAlerts = () =>
  get<{ overdue_count: number; overdue_items: AlertOrder[]; unshipped_count: number; unshipped_items: AlertOrder[] }>(
    '/api/dashboard/order-alerts',
  );
export const monthlyTrend = () => get<TrendMonth[]>('/api/dashboard/monthly-trend');
export const statusSummary = () => get<{ status: string; count: number }[]>('/api/dashboard/status-summary');
export const recentOrders = () => get<RecentOrder[]>('/api/dashboard/recent-orders');
