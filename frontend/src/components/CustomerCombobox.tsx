// A customer chosen by code or name from the shared customer list.
import type { CustomerItem } from '../api/masters';
import { filterCustomers } from '../lib/customers';
import { toHalfWidth } from '../lib/text';
import { customers } from '../lookups';
import { ComboProps, Combobox } from './Combobox';

export function CustomerCombobox(props: Omit<ComboProps<CustomerItem>, 'search' | 'render'>) {
  return (
    <Combobox<CustomerItem>
      {...props}
      search={async (t) => filterCustomers(await customers(), toHalfWidth(t))}
      render={(c) => (
        <>
          <span class="code">{c.customer_code}</span> {c.customer_name}
        </>
      )}
    />
  );
}
