// The product master, its suppliers, prices per customer, and the candidates of an order line.
import { del, get, post, put, qs, seg, Success } from './client';

export interface ProductRow {
  product_code: string;
  product_name: string;
  // 未設定 where the product has none.
  manufacturer_name: string;
  unit_price: number;
  purchase_price: number;
  supplier_name: string;
}

export interface ProductQuery {
  keyword: string;
  manufacturer_id: string;
  limit: number;
  offset: number;
}

export const listProducts = (q: ProductQuery) => get<{ total: number; items: ProductRow[] }>('/api/masters/products' + qs({ ...q }));

export interface ProductSupplierRow {
  id: number;
  supplier_id: number;
  supplier_name: string;
  supplier_code: number;
  purchase_price: number;
  unit_price: number;
  lead_time: number;
  order_lot: number;
  // 1 for the default supplier, 0 otherwise.
  is_default: number;
}

export interface ProductDetail {
  id: number;
  product_code: string;
  product_name: string;
  manufacturer_id: number | null;
  manufacturer_name: string;
  unit_price: number | null;
  purchase_price: number | null;
  default_supplier_id: number | null;
  order_lot: number | null;
  lead_time: number | null;
  suppliers: ProductSupplierRow[] | null;
}

export interface ProductInput {
  product_code: string;
  product_name: string;
  manufacturer_id: number | null;
  unit_price: number;
  purchase_price: number;
  default_supplier_id: number | null;
  order_lot: number;
  lead_time: number;
}

const productPath = (code: string) => `/api/masters/products/${seg(code)}`;

export const productDetail = (code: string) => get<ProductDetail>(`${productPath(code)}/detail`);
export const createProduct = (body: ProductInput) => post<Success>('/api/masters/products', body);
export const updateProduct = (code: string, body: ProductInput) => put<Success>(productPath(code), body);
export const deleteProduct = (code: string) => del<Success>(productPath(code));

export interface ProductSupplierInput {
  supplier_id: number;
  purchase_price: number;
  unit_price: number;
  lead_time: number;
  order_lot: number;
  is_default: boolean;
}

export const addProductSupplier = (code: string, body: ProductSupplierInput) => post<Success>(`${productPath(code)}/suppliers`, body);
export const updateProductSupplier = (code: string, id: number, body: ProductSupplierInput) =>
  put<Success>(`${productPath(code)}/suppliers/${id}`, body);
export const removeProductSupplier = (code: string, id: number) => del<Success>(`${productPath(code)}/suppliers/${id}`);

// A customer's own price of one product, as the product screen lists them.
export interface ProductCustomerPrice {
  id: number;
  customer_id: number;
  customer_name: string;
  customer_code: number;
  unit_price: number;
  updated_at: string;
}

// One product's price for a customer, as the customer screen lists them.
export interface CustomerProductPrice {
  id: number;
  product_id: number;
  product_code: string;
  product_name: string;
  standard_price: number;
  customer_price: number;
  updated_at: string;
}

export const pricesOfProduct = (productId: number) => get<ProductCustomerPrice[]>(`/api/masters/customer-prices/product/${productId}`);
export const pricesOfCustomer = (customerId: number) => get<CustomerProductPrice[]>(`/api/masters/customer-prices/customer/${customerId}`);
export const setCustomerPrice = (body: { customer_id: number; product_id: number; unit_price: number }) =>
  post<Success>('/api/masters/customer-prices', body);
export const deleteCustomerPrice = (id: number) => del<Success>(`/api/masters/customer-prices/${id}`);

// A product as an order line can take it: once with its default supplier, then once for
// each further supplier. The prices are the customer's own where one is set.
export interface ProductCandidate {
  product_id: number;
  product_code: string;
  product_name: string;
  manufacturer_name: string;
  unit_price: number;
  standard_unit_price: number;
  is_customer_price: boolean;
  purchase_price: number;
  supplier_name: string;
  supplier_id: number | null;
  is_default: boolean;
  lead_time: number | null;
  order_lot: number | null;
}

export const searchProducts = (keyword: string, customerId: number | null) =>
  get<ProductCandidate[]>('/api/products/search' + qs({ keyword, customer_id: customerId ?? undefined }));
