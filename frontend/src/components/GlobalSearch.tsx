// The quick search of the top bar: Ctrl+K or / from anywhere, results grouped by kind, Enter opens one.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { globalSearch } from '../api/search';
import { isImeEnter } from '../lib/keys';
import { Hit, searchHits } from '../lib/searchTargets';
import { navigate } from '../router';

const typing = (el: Element | null) => !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || (el as HTMLElement).isContentEditable);

export function GlobalSearch() {
  const [q, setQ] = useState('');
  const [groups, setGroups] = useState<ReturnType<typeof searchHits> | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [active, setActive] = useState(0);
  // The list shows only while the box has the focus, so a click elsewhere puts it away.
  const [focused, setFocused] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const seq = useRef(0);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.key === 'k' && (e.ctrlKey || e.metaKey)) || (e.key === '/' && !typing(document.activeElement))) {
        e.preventDefault();
        input.current?.focus();
        input.current?.select();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // A short pause after typing, and only the newest answer shown, so fast typing never shows stale hits.
  useEffect(() => {
    const text = q.trim();
    if (!text) return setGroups(null);
    const mine = ++seq.current;
    const t = setTimeout(() => {
      globalSearch(text)
        .then((r) => mine === seq.current && (setGroups(searchHits(r)), setActive(0), setError(null)))
        .catch((e: ApiError) => mine === seq.current && setError(e.message));
    }, 200);
    return () => clearTimeout(t);
  }, [q]);

  const hits: Hit[] = groups?.flatMap((g) => g.hits) ?? [];
  const close = () => {
    setQ('');
    setGroups(null);
    input.current?.blur();
  };
  const open = (h: Hit) => {
    close();
    navigate(h.href);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') close();
    else if (e.key === 'ArrowDown') (e.preventDefault(), setActive((a) => Math.min(a + 1, hits.length - 1)));
    else if (e.key === 'ArrowUp') (e.preventDefault(), setActive((a) => Math.max(a - 1, 0)));
    else if (e.key === 'Enter' && !isImeEnter(e) && hits[active]) (e.preventDefault(), open(hits[active]));
  };

  let i = -1;
  return (
    <div class="quick-search">
      <input
        id="quick-search"
        ref={input}
        value={q}
        onInput={(e) => setQ((e.target as HTMLInputElement).value)}
        onKeyDown={onKey}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        placeholder="検索（Ctrl+K）"
        aria-label="全体検索"
        autocomplete="off"
      />
      {focused && q.trim() && (groups || error) && (
        <div class="quick-results" role="listbox">
          {error && <div class="form-error">{error}</div>}
          {groups && groups.length === 0 && <div class="quick-empty">見つかりませんでした</div>}
          {groups?.map((g) => (
            <div key={g.kind} class="quick-group">
              <div class="quick-kind">{g.label}</div>
              {g.hits.map((h) => {
                const n = ++i;
                return (
                  <div
                    key={h.href}
                    role="option"
                    aria-selected={n === active}
                    class={`quick-hit ${n === active ? 'active' : ''}`}
                    onMouseDown={(e) => (e.preventDefault(), open(h))}
                    onMouseEnter={() => setActive(n)}
                  >
                    <span class="quick-title">{h.title}</span>
                    <span class="quick-sub">{h.sub}</span>
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
