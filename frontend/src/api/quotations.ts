// Quotations: list, detail, next number, save, delete, and the quotation as order entry's input.
import { api, ok, type paths, type Schemas } from './client';

export type QuotationRow = Schemas['QuotationListItem'];
export type QuotationHeader = Schemas['QuotationHeader'];
export type QuotationLine = Schemas['QuotationLine'];
// A save brings back the version the record was opened with: it is refused
// when another screen has saved the record since.
export type QuotationInput = Schemas['QuotationInput'];
// The record as an edit screen opens it, with the version its save brings back
// and the orders taken from it.
export type QuotationDetail = Schemas['QuotationDetail'];
export type QuotationTransfer = Schemas['QuotationTransfer'];
export type QuotationQuery = NonNullable<paths['/api/quotations']['get']['parameters']['query']>;

const byId = (id: number) => ({ params: { path: { quotation_id: id } } });

export const listQuotations = (query: QuotationQuery) => ok(api.GET('/api/quotations', { params: { query } }));
export const quotationDetail = (id: number) => ok(api.GET('/api/quotations/{quotation_id}', byId(id)));
export const nextQuotationNumber = (date: string) => ok(api.GET('/api/quotations/number/next', { params: { query: { date } } }));
export const createQuotation = (body: QuotationInput) => ok(api.POST('/api/quotations', { body }));
export const updateQuotation = (id: number, body: QuotationInput) => ok(api.PUT('/api/quotations/{quotation_id}', { ...byId(id), body }));
export const deleteQuotation = (id: number) => ok(api.DELETE('/api/quotations/{quotation_id}', byId(id)));
export const quotationTransfer = (id: number) => ok(api.GET('/api/quotations/{quotation_id}/transfer', byId(id)));
