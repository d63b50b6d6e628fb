// Orders: the list, the edit view, the save and delete, numbers and branches, statuses.
import { api, ok, type paths, type Schemas } from './client';

export type OrderRow = Schemas['OrderListItem'];
export type OrderPage = Schemas['OrderPage'];
export type OrderQuery = NonNullable<paths['/api/orders']['get']['parameters']['query']>;

// Filters, sort and page, by the names the server reads.
export const listOrders = (query: OrderQuery) => ok(api.GET('/api/orders', { params: { query } }));

// The order as saved, with the customer's and the products' names as they were then.
export type OrderEditHeader = Schemas['OrderEditHeader'];
export type OrderEditLine = Schemas['OrderEditLine'];
export type OrderEditView = Schemas['OrderEditView'];

export const orderForEdit = (number: string, branch: number) =>
  ok(api.GET('/api/orders/{order_number}/{branch_number}/edit', { params: { path: { order_number: number, branch_number: branch } } }));

export type SaveOrderLine = Schemas['OrderDetailInput'];
// A save creates the order, or replaces the one of the same number and branch
// unless if_absent is set.
export type SaveOrderRequest = Schemas['OrderInput'];
export type SaveOrderAnswer = Schemas['OrderSaveResult'];

export const saveOrder = (body: SaveOrderRequest) => ok(api.POST('/api/orders', { body }));
export const deleteOrder = (orderId: number) => ok(api.DELETE('/api/orders/{order_id}', { params: { path: { order_id: orderId } } }));

// The number after the greatest one; empty when there is none to suggest.
export const nextOrderNumber = () => ok(api.GET('/api/orders/next-number'));

export type Branch = Schemas['OrderBranch'];
export const branchesOf = (orderNumber: string) =>
  ok(api.GET('/api/orders/{order_number}/branches', { params: { path: { order_number: orderNumber } } }));

export type Status = Schemas['OrderStatusTerm'];
export const statusList = () => ok(api.GET('/api/statuses'));
