// A text field with a candidate list: ↑ ↓ move, Enter picks, Esc closes.
// The list never acts on an Enter that confirms an IME conversion.
import { ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { isImeEnter, moveFocus } from '../lib/keys';

export interface ComboProps<T> {
  value: string;
  onInput: (text: string) => void;
  // Candidates for the typed text; may be asynchronous.
  search: (text: string) => T[] | Promise<T[]>;
  render: (item: T) => ComponentChildren;
  onPick: (item: T) => void;
  id?: string;
  class?: string;
  placeholder?: string;
  inputMode?: string;
  ariaLabel?: string;
  onBlur?: () => void;
  // Focus moves on after a pick unless this returns true (it moved focus itself).
  afterPick?: (input: HTMLInputElement) => boolean;
}

const LIST_HEIGHT = 300;

export function Combobox<T>(p: ComboProps<T>) {
  const [items, setItems] = useState<T[]>([]);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const seq = useRef(0);
  const timer = useRef<number | undefined>(undefined);

  const list = useRef<HTMLUListElement>(null);
  // The list lives on the page's top layer, placed under the field, so that a
  // scrolling table around the field cannot cut it off; it follows the field
  // when anything scrolls or the window changes size.
  // Near the window's foot it opens upwards when there is more room above.
  const [place, setPlace] = useState<Record<string, string> | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    const follow = () => {
      const r = input.current?.getBoundingClientRect();
      if (!r) return;
      const below = window.innerHeight - r.bottom - 8;
      const above = r.top - 8;
      const up = below < LIST_HEIGHT && above > below;
      const height = Math.min(LIST_HEIGHT, up ? above : below);
      // A list wider than the room right of its field moves left to stay in the window.
      const width = list.current?.offsetWidth ?? 0;
      setPlace({
        left: `${Math.max(4, Math.min(r.left, window.innerWidth - width - 8))}px`,
        minWidth: `${r.width}px`,
        maxHeight: `${Math.max(height, 80)}px`,
        ...(up ? { bottom: `${window.innerHeight - r.top + 2}px` } : { top: `${r.bottom + 2}px` }),
      });
    };
    follow();
    window.addEventListener('scroll', follow, true);
    window.addEventListener('resize', follow);
    return () => {
      window.removeEventListener('scroll', follow, true);
      window.removeEventListener('resize', follow);
    };
  }, [open]);
  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    list.current?.children[active]?.scrollIntoView({ block: 'nearest' });
  }, [active, open]);

  const refresh = (text: string) => {
    clearTimeout(timer.current);
    const n = ++seq.current;
    timer.current = window.setTimeout(async () => {
      try {
        const xs = await p.search(text);
        if (n !== seq.current) return; // a later keystroke has its own answer coming
        setItems(xs);
        setActive(0);
        setOpen(xs.length > 0 && document.activeElement === input.current);
      } catch {
        if (n === seq.current) setOpen(false);
      }
    }, 150);
  };

  const pick = (item: T) => {
    seq.current++;
    clearTimeout(timer.current);
    setOpen(false);
    p.onPick(item);
    // Focus moves at once, so that keys typed right after the pick land in the next field.
    const el = input.current!;
    if (p.afterPick?.(el)) return;
    const form = el.closest('[data-enter-nav]');
    if (form) moveFocus(form, el, 1);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (isImeEnter(e)) return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (!open) {
        refresh(p.value);
        return;
      }
      setActive((a) => Math.min(items.length - 1, a + 1));
    } else if (e.key === 'ArrowUp') {
      if (!open) return;
      e.preventDefault();
      setActive((a) => Math.max(0, a - 1));
    } else if (e.key === 'Escape') {
      if (open) {
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
      }
    } else if (e.key === 'Enter' && open && items[active] !== undefined && !e.ctrlKey) {
      e.preventDefault();
      pick(items[active]);
    }
  };

  const listId = (p.id ?? 'combo') + '-list';
  return (
    <div class={`combo ${p.class ?? ''}`}>
      <input
        ref={input}
        id={p.id}
        value={p.value}
        placeholder={p.placeholder}
        inputMode={p.inputMode}
        aria-label={p.ariaLabel}
        role="combobox"
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={open ? `${listId}-${active}` : undefined}
        autocomplete="off"
        onInput={(e) => {
          const v = (e.target as HTMLInputElement).value;
          // Candidates of the text before this keystroke must not be picked by a quick Enter.
          setOpen(false);
          p.onInput(v);
          refresh(v);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => {
          setTimeout(() => setOpen(false), 150);
          p.onBlur?.();
        }}
      />
      {open &&
        createPortal(
          <ul class="combo-list" id={listId} role="listbox" ref={list} style={place ?? { visibility: 'hidden' }}>
            {items.map((it, i) => (
              <li
                key={i}
                id={`${listId}-${i}`}
                role="option"
                aria-selected={i === active}
                class={i === active ? 'active' : ''}
                onMouseDown={(e) => {
                  e.preventDefault();
                  pick(it);
                }}
                onMouseEnter={() => setActive(i)}
              >
                {p.render(it)}
              </li>
            ))}
          </ul>,
          // A modal dialog leaves the rest of the page inert, so inside one the list stays in it.
          input.current?.closest('dialog') ?? document.body,
        )}
    </div>
  );
}
