// The product master, its suppliers, prices per customer, and the candidates of an order line.
import { api, ok, type paths, type Schemas } from './client';

export type ProductRow = Schemas['ProductListItem'];
export type ProductQuery = NonNullable<paths['/api/masters/products']['get']['parameters']['query']>;

export const listProducts = (query: ProductQuery) => ok(api.GET('/api/masters/products', { params: { query } }));

export type ProductSupplierRow = Schemas['ProductSupplier'];
export type ProductDetail = Schemas['ProductDetail'];
export type ProductInput = Schemas['ProductInput'];

const byCode = (product_code: string) => ({ path: { product_code } });

export const productDetail = (code: string) => ok(api.GET('/api/masters/products/{product_code}/detail', { params: byCode(code) }));
export const createProduct = (body: ProductInput) => ok(api.POST('/api/masters/products', { body }));
export const updateProduct = (code: string, body: ProductInput) => ok(api.PUT('/api/masters/products/{product_code}', { params: byCode(code), body }));
export const deleteProduct = (code: string) => ok(api.DELETE('/api/masters/products/{product_code}', { params: byCode(code) }));

export type ProductSupplierInput = Schemas['ProductSupplierInput'];

const supplierOf = (product_code: string, ps_id: number) => ({ path: { product_code, ps_id } });

export const addProductSupplier = (code: string, body: ProductSupplierInput) =>
  ok(api.POST('/api/masters/products/{product_code}/suppliers', { params: byCode(code), body }));
export const updateProductSupplier = (code: string, id: number, body: ProductSupplierInput) =>
  ok(api.PUT('/api/masters/products/{product_code}/suppliers/{ps_id}', { params: supplierOf(code, id), body }));
export const removeProductSupplier = (code: string, id: number) =>
  ok(api.DELETE('/api/masters/products/{product_code}/suppliers/{ps_id}', { params: supplierOf(code, id) }));

// A customer's own price of one product, as the product screen lists them.
export type ProductCustomerPrice = Schemas['CustomerPriceOfProduct'];
// One product's price for a customer, as the customer screen lists them.
export type CustomerProductPrice = Schemas['CustomerPriceOfCustomer'];

export const pricesOfProduct = (productId: number) =>
  ok(api.GET('/api/masters/customer-prices/product/{product_id}', { params: { path: { product_id: productId } } }));
export const pricesOfCustomer = (customerId: number) =>
  ok(api.GET('/api/masters/customer-prices/customer/{customer_id}', { params: { path: { customer_id: customerId } } }));
export const setCustomerPrice = (body: Schemas['CustomerPriceInput']) => ok(api.POST('/api/masters/customer-prices', { body }));
export const deleteCustomerPrice = (id: number) =>
  ok(api.DELETE('/api/masters/customer-prices/{customer_price_id}', { params: { path: { customer_price_id: id } } }));

// A product as an order line can take it: once with its default supplier, then once for
// each further supplier. The prices are the customer's own where one is set.
export type ProductCandidate = Schemas['ProductCandidate'];

export const searchProducts = (keyword: string, customerId: number | null) =>
  ok(api.GET('/api/products/search', { params: { query: { keyword, customer_id: customerId ?? undefined } } }));
