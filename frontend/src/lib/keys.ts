// Enter moves between fields as in Japanese business software; Ctrl+Enter saves.

const FOCUSABLE = 'input:not([type=hidden]):not([disabled]):not([readonly]), select:not([disabled]), textarea:not([disabled])';

export function isImeEnter(e: KeyboardEvent): boolean {
  // While the IME composes, Enter confirms the conversion and must not act.
  return e.isComposing || e.keyCode === 229;
}

export function moveFocus(container: Element, from: Element, step: 1 | -1): boolean {
  const list = Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest('[data-nav-skip]') && el.offsetParent !== null,
  );
  const i = list.indexOf(from as HTMLElement);
  const next = list[i + step];
  if (i < 0 || !next) return false;
  next.focus();
  if (next instanceof HTMLInputElement) next.select();
  return true;
}

export interface EnterNavOptions {
  onSubmit?: () => void;
  // Called when Enter is pressed on the last field; may add a row and return true.
  onEnd?: (from: HTMLElement) => boolean;
}

export function enterNav(opts: EnterNavOptions = {}) {
  return (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || isImeEnter(e) || e.defaultPrevented) return;
    const target = e.target as HTMLElement;
    if (e.ctrlKey || e.metaKey) {
      e.preventDefault();
      opts.onSubmit?.();
      return;
    }
    if (target.tagName === 'BUTTON' || target.tagName === 'A') return;
    if (target.tagName === 'TEXTAREA') return;
    e.preventDefault();
    const container = e.currentTarget as HTMLElement;
    if (moveFocus(container, target, e.shiftKey ? -1 : 1) || e.shiftKey) return;
    // Past the last field lies the save button, so that Enter then saves.
    const save = '.btn-primary:not([disabled])';
    if (!opts.onEnd?.(target)) (container.querySelector<HTMLElement>(save) ?? container.closest('.page')?.querySelector<HTMLElement>(save))?.focus();
  };
}
