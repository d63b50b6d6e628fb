// The quick search over orders, customers, products, quotations and invoices.
import { api, ok, type Schemas } from './client';

export type SearchResults = Schemas['GlobalSearchResult'];

export const globalSearch = (q: string) => ok(api.GET('/api/search/global', { params: { query: { q, limit_per_type: 5 } } }));
