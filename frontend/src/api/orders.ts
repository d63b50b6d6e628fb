// Orders: the list, the edit view, the save and delete, numbers and branches, statuses.
import { del, get, post, qs, seg, Success } from './client';

export interface OrderRow {
  id: number;
  order_number: string;
  branch_number: number;
  instruction_number: string | null;
  customer_name: string | null;
  order_date: string | null;
  order_delivery_date: string | null;
  purchase_delivery_date: string | null;
  total_sales: number;
  total_purchase: number;
  status: string;
}

export interface OrderPage {
  items: OrderRow[];
  total: number;
  page: number;
  per_page: number;
  total_pages: number;
}

// Filters, sort and page, by the names the server reads.
export const listOrders = (params: Record<string, string | number>) => get<OrderPage>('/api/orders' + qs(params));

// The order as saved, with the customer's and the products' names as they were then.
export interface OrderEditHeader {
  id: number;
  order_number: string;
  branch_number: number;
  instruction_number: string | null;
  customer_id: number | null;
  customer_code: string;
  customer_name: string;
  order_date: string | null;
  order_delivery_date: string | null;
  purchase_delivery_date: string | null;
  sales_destination: string | null;
  delivery_destination: string | null;
  status: string | null;
  remarks: string | null;
  quotation_id: number | null;
  quotation_number: string | null;
}

export interface OrderEditLine {
  product_code: string | null;
  product_name: string | null;
  manufacturer_name: string | null;
  supplier_name: string | null;
  quantity: number | null;
  order_quantity: number | null;
  unit_price: number | null;
  purchase_price: number | null;
  amount: number | null;
  purchase_amount: number | null;
  // The unit a free line brought from its quotation; '' for 個.
  unit?: string;
}

export interface OrderEditView {
  header: OrderEditHeader;
  details: OrderEditLine[];
  // The stored order's version: a save that brings it back is refused when
  // another screen has saved the order since.
  version: string;
}

export const orderForEdit = (number: string, branch: number) => get<OrderEditView>(`/api/orders/${seg(number)}/${branch}/edit`);

// A line with an empty product code is a free line, saved under its own name.
export interface SaveOrderLine {
  product_code: string;
  unit?: string;
  product_name: string;
  manufacturer_name: string;
  supplier_name: string | null;
  quantity: number;
  order_quantity: number;
  unit_price: number;
  purchase_price: number;
  sales_amount: number;
  purchase_amount: number;
}

// A save creates the order, or replaces the one of the same number and branch
// unless if_absent is set.
export interface SaveOrderRequest {
  order_number: string;
  branch_number: number;
  instruction_number: string;
  customer_code: string;
  order_date: string;
  order_delivery_date: string;
  purchase_delivery_date: string;
  sales_destination: string;
  delivery_destination: string;
  remarks: string;
  // The quotation the order is taken from: the save marks it as ordered.
  quotation_id?: number;
  details: SaveOrderLine[];
  // The version the order was opened with; absent for a new order.
  version?: string;
  // Create only: a key already stored answers 409 instead of being updated.
  if_absent?: boolean;
}

export interface SaveOrderAnswer {
  success: boolean;
  mode: 'created' | 'updated';
  order_id: number;
  order_number: string;
  branch_number: number;
}

export const saveOrder = (body: SaveOrderRequest) => post<SaveOrderAnswer>('/api/orders', body);
export const deleteOrder = (orderId: number) => del<Success>(`/api/orders/${orderId}`);

// The number after the greatest one; empty when there is none to suggest.
export const nextOrderNumber = () => get<{ next_number: string }>('/api/orders/next-number');

export interface Branch {
  branch_number: number;
  status: string;
}
export const branchesOf = (orderNumber: string) => get<Branch[]>(`/api/orders/${seg(orderNumber)}/branches`);

export interface Status {
  name: string;
  color: string;
  // The status of a finished order.
  completes: boolean;
}
export const statusList = () => get<Status[]>('/api/statuses');
