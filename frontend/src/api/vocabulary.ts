// The closed sets of words the server stores and checks: statuses of orders,
// invoices and quotations, the operation log's actions and target types, and
// the kinds of issued document the archive keeps.
import { api, ok, type Schemas } from './client';

// The first status of each document kind is the one a new document gets.
export type Vocabulary = Schemas['Vocabulary'];
// An invoice status; one `cancels`: its invoice bills nothing, its lines show as unbilled again.
export type InvoiceStatus = Vocabulary['invoice_statuses'][number];
export type Labelled = Schemas['LabelledTerm'];

export const EMPTY_VOCABULARY: Vocabulary = {
  order_statuses: [],
  invoice_statuses: [],
  quotation_statuses: [],
  log_actions: [],
  log_target_types: [],
  archive_kinds: [],
  revision_events: [],
  payment_methods: [],
  payment_states: [],
  invoice_forms: [],
};

export const vocabularyRead = () => ok(api.GET('/api/vocabulary'));

// The label of `value` in `words`; a stored value the list does not know shows as it is.
export const labelOf = (words: Labelled[], value: string | null) => words.find((w) => w.value === value)?.label ?? value ?? '';
