// The order list as the user left it, so that a finished order returns there.
import { navigate } from '../../router';

const LAST_SEARCH_KEY = 'quorvel.orderListSearch';

// Called by the list with the query it shows: filters, sort and page.
export function rememberOrderListSearch(search: string) {
  sessionStorage.setItem(LAST_SEARCH_KEY, search);
}

// Back to the list as the user left it: same filters, sort and page.
export function backToOrderList(opts: { force?: boolean } = {}) {
  navigate('/orders' + (sessionStorage.getItem(LAST_SEARCH_KEY) ?? ''), opts);
}
