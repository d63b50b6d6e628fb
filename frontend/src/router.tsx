// Client-side routes on the History API; the server answers index.html for every such path.
import { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';

type Listener = () => void;
const listeners = new Set<Listener>();
let leaveGuard: (() => boolean) | null = null;

const MSG_LEAVE = '保存していない変更があります。破棄して移動しますか？';

// A form with unsaved changes registers itself here; navigation asks first.
export function setLeaveGuard(dirty: boolean) {
  leaveGuard = dirty ? () => window.confirm(MSG_LEAVE) : null;
}

// True when nothing unsaved is in the way or the user agreed to drop it.
export function confirmLeave(): boolean {
  return !leaveGuard || leaveGuard();
}

// The address the screen shows, so that a refused Back can put it back.
let shown = location.pathname + location.search;
// Counts the moves from screen to screen: a form reached again by a link starts
// afresh even where the address is the one it already had.
let visits = 0;

export function navigate(to: string, opts: { replace?: boolean; force?: boolean } = {}) {
  if (!opts.force && !confirmLeave()) return;
  leaveGuard = null;
  if (opts.replace) history.replaceState(null, '', to);
  else history.pushState(null, '', to);
  shown = location.pathname + location.search;
  visits++;
  listeners.forEach((l) => l());
}

// Changes the address without changing the screen (a form that became another record).
export function replaceAddress(to: string) {
  history.replaceState(null, '', to);
  shown = location.pathname + location.search;
}

// The browser's Back and Forward leave a form as surely as a link does.
window.addEventListener('popstate', () => {
  if (!confirmLeave()) {
    history.pushState(null, '', shown);
    return;
  }
  leaveGuard = null;
  shown = location.pathname + location.search;
  visits++;
  listeners.forEach((l) => l());
});
window.addEventListener('beforeunload', (e) => {
  if (leaveGuard) {
    e.preventDefault();
    e.returnValue = '';
  }
});

export function useLocation(): { path: string; query: URLSearchParams; visit: number } {
  const [, force] = useState(0);
  useEffect(() => {
    const l = () => force((n) => n + 1);
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  }, []);
  return { path: location.pathname, query: new URLSearchParams(location.search), visit: visits };
}

// Matches "/orders/:number/:branch/edit" style patterns; values are decoded.
export function match(pattern: string, path: string): Record<string, string> | null {
  const ps = pattern.split('/');
  const xs = path.split('/');
  if (ps.length !== xs.length) return null;
  const out: Record<string, string> = {};
  for (let i = 0; i < ps.length; i++) {
    if (ps[i].startsWith(':')) {
      if (!xs[i]) return null;
      out[ps[i].slice(1)] = decodeURIComponent(xs[i]);
    } else if (ps[i] !== xs[i]) return null;
  }
  return out;
}

export function Link(props: { href: string; class?: string; children: ComponentChildren }) {
  return (
    <a
      href={props.href}
      class={props.class}
      onClick={(e) => {
        if (e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return;
        e.preventDefault();
        navigate(props.href);
      }}
    >
      {props.children}
    </a>
  );
}
