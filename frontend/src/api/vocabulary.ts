// The closed sets of words the server stores and checks: statuses of orders,
// invoices and quotations, and the operation log's actions and target types.
import { get } from './client';
import type { Status } from './orders';

export interface InvoiceStatus {
  name: string;
  // The status whose invoice bills nothing: its lines show as unbilled again.
  cancels: boolean;
}

export interface Labelled {
  value: string;
  label: string;
}

// The first status of each document kind is the one a new document gets.
export interface Vocabulary {
  order_statuses: Status[];
  invoice_statuses: InvoiceStatus[];
  quotation_statuses: { name: string }[];
  log_actions: Labelled[];
  log_target_types: Labelled[];
  payment_methods: Labelled[];
  payment_states: Labelled[];
  invoice_forms: Labelled[];
}

export const EMPTY_VOCABULARY: Vocabulary = {
  order_statuses: [],
  invoice_statuses: [],
  quotation_statuses: [],
  log_actions: [],
  log_target_types: [],
  payment_methods: [],
  payment_states: [],
  invoice_forms: [],
};

export const vocabularyRead = () => get<Vocabulary>('/api/vocabulary');

// The label of `value` in `words`; a stored value the list does not know shows as it is.
export const labelOf = (words: Labelled[], value: string) => words.find((w) => w.value === value)?.label ?? value;
