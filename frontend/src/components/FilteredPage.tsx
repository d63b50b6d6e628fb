// A list whose filters and page live in the address: the filters as typed, the
// page read for the filters applied, and the buttons and pager around it.
import { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { ApiError, qs } from '../api/client';
import type { Paged } from '../api/client';
import { isImeEnter } from '../lib/keys';
import { navigate, useLocation } from '../router';
import { Pager } from './ui';

export const PER_PAGE = 50;

// Keys ending in "_label" are what a picked record is shown as; they stay on screen only.
const isLabel = (k: string) => k.endsWith('_label');

export function useFilteredPage<T, K extends string>(base: string, keys: readonly K[], read: (params: Record<string, string | number>) => Promise<Paged<T>>) {
  type Filters = Record<K, string>;
  const loc = useLocation();
  const from = (q: URLSearchParams) => Object.fromEntries(keys.map((k) => [k, q.get(k) ?? ''])) as Filters;
  const applied = from(loc.query);
  const page = Math.max(1, Number(loc.query.get('page') ?? '1') || 1);
  const [form, setForm] = useState<Filters>(applied);
  const [data, setData] = useState<Paged<T> | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reread, setReread] = useState(0);

  useEffect(() => {
    setForm(from(new URLSearchParams(location.search)));
    const params: Record<string, string | number> = { page, per_page: PER_PAGE };
    for (const k of keys) if (applied[k] && !isLabel(k)) params[k] = applied[k];
    let live = true;
    read(params)
      .then((d) => live && (setData(d), setError(null)))
      .catch((e: ApiError) => live && setError(e.message));
    return () => {
      live = false;
    };
  }, [location.search, reread]);

  const go = (f: Filters, p = 1) => navigate(base + qs({ ...f, page: p > 1 ? p : undefined }));
  const set = (k: K) => (e: Event) => {
    const value = (e.target as HTMLInputElement).value;
    setForm((f) => ({ ...f, [k]: value }));
  };
  const pager = data && (
    <div class="list-head">
      <Pager total={data.total} offset={(page - 1) * PER_PAGE} shown={data.items.length} limit={PER_PAGE} onOffset={(o) => go(applied, o / PER_PAGE + 1)} />
    </div>
  );
  return { applied, form, setForm, set, data, error, go, pager, reload: () => setReread((n) => n + 1) };
}

// The filter bar: Enter in a field searches (a candidate list keeps its own Enter).
export function FilterBar(props: { onSearch: () => void; clearTo: string; children: ComponentChildren }) {
  return (
    <div
      class="filters"
      onKeyDown={(e) => {
        const t = e.target as HTMLElement;
        if (e.key === 'Enter' && !isImeEnter(e) && t.tagName === 'INPUT' && !t.closest('.combo')) props.onSearch();
      }}
    >
      {props.children}
      <div class="filter-buttons">
        <button class="btn btn-primary" onClick={props.onSearch}>
          検索
        </button>
        <button class="btn" onClick={() => navigate(props.clearTo)}>
          条件クリア
        </button>
      </div>
    </div>
  );
}
