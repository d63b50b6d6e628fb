// A date typed as text: short forms are read on leaving, a date that does not
// exist is named at once, the weekday shows beside it, and a calendar can pick it.
import { useRef, useState } from 'preact/hooks';
import { isImeEnter } from '../lib/keys';
import { dateProblem, normalizeDate, weekday } from '../lib/text';

export function DateInput(props: {
  value: string;
  onValue: (iso: string) => void;
  id?: string;
  ariaLabel?: string;
  // A problem the form found (a required date left empty, the server's refusal).
  error?: string;
  // Enter acts at once (a filter that shows its result): it gets the date as read
  // on leaving, since the field's own value has not caught up yet.
  onEnter?: (iso: string) => void;
}) {
  const picker = useRef<HTMLInputElement>(null);
  // While typing, a half-written date is not yet wrong; it is judged once left.
  const [typing, setTyping] = useState(false);
  const shown = props.error || (typing ? '' : dateProblem(props.value)) || '';
  const day = weekday(props.value);
  // The typed text read as a date, as it is once the field is left.
  const settle = (raw: string) => {
    setTyping(false);
    const iso = normalizeDate(raw);
    if (iso !== raw) props.onValue(iso);
    return iso;
  };
  return (
    <span class={`date-input ${shown ? 'has-error' : ''}`}>
      <input
        id={props.id}
        class="date"
        placeholder="YYYY-MM-DD"
        aria-label={props.ariaLabel}
        aria-invalid={shown ? 'true' : undefined}
        value={props.value}
        onInput={(e) => {
          setTyping(true);
          props.onValue((e.target as HTMLInputElement).value);
        }}
        onBlur={(e) => settle((e.target as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (!props.onEnter || e.key !== 'Enter' || isImeEnter(e) || e.ctrlKey || e.metaKey) return;
          e.preventDefault();
          props.onEnter(settle((e.target as HTMLInputElement).value));
        }}
      />
      <span class="weekday" aria-hidden={day ? undefined : 'true'}>
        {day ? `(${day})` : ''}
      </span>
      <button
        type="button"
        class="btn btn-small btn-ghost date-pick"
        title="カレンダーから選ぶ"
        aria-label="カレンダーから選ぶ"
        tabIndex={-1}
        onClick={() => {
          const el = picker.current;
          if (!el) return;
          el.value = dateProblem(props.value) ? '' : props.value;
          try {
            el.showPicker();
          } catch {
            el.focus();
          }
        }}
      >
        ▼
      </button>
      <input
        ref={picker}
        type="date"
        class="date-picker-native"
        data-nav-skip
        tabIndex={-1}
        aria-hidden="true"
        onChange={(e) => {
          const v = (e.target as HTMLInputElement).value;
          if (v) props.onValue(v);
        }}
      />
      {shown && <span class="field-error">{shown}</span>}
    </span>
  );
}
