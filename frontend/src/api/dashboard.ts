// The opening screen's figures: this month against the last, alerts, the trend, statuses, recent orders.
import { api, ok, type Schemas } from './client';

export type DashboardStats = Schemas['DashboardStats'];
export type NegativeItem = Schemas['NegativeStockItem'];
// An overdue order carries its days overdue; an unshipped one does not.
export type AlertOrder = Schemas['UnshippedOrderAlert'] & Partial<Pick<Schemas['OverdueOrderAlert'], 'days_overdue'>>;
export type TrendMonth = Schemas['TrendMonth'];
export type RecentOrder = Schemas['RecentOrder'];

export const dashboardStats = () => ok(api.GET('/api/dashboard/stats'));
export const inventoryAlerts = () => ok(api.GET('/api/dashboard/inventory-alerts'));
export const orderAlerts = () => ok(api.GET('/api/dashboard/order-alerts'));
export const monthlyTrend = () => ok(api.GET('/api/dashboard/monthly-trend'));
export const statusSummary = () => ok(api.GET('/api/dashboard/status-summary'));
export const recentOrders = () => ok(api.GET('/api/dashboard/recent-orders'));
