// A date typed as office staff type it (20260301, 3/1, ２０２６年３月１日), with the weekday beside it
// and the browser's calendar to pick from. What was typed stays until it reads as a real date.
import { useRef } from 'preact/hooks';
import { weekdayOf } from '../lib/analysis/calendar';
import { normalizeDate } from '../lib/text';

export function DateInput(props: { id: string; value: string; onValue: (v: string) => void; onEnter?: () => void; invalid?: boolean }) {
  const picker = useRef<HTMLInputElement>(null);
  const wd = weekdayOf(props.value);
  return (
    <span class="date-input">
      <input
        id={props.id}
        class="date"
        placeholder="YYYY-MM-DD"
        value={props.value}
        onInput={(e) => props.onValue((e.target as HTMLInputElement).value)}
        onBlur={() => props.onValue(normalizeDate(props.value))}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || e.isComposing || e.keyCode === 229) return;
          props.onValue(normalizeDate(props.value));
          props.onEnter?.();
        }}
      />
      <span class={`weekday ${props.value && !wd ? 'field-error' : ''}`}>{props.value ? (wd ? `（${wd}）` : '日付が正しくありません') : ''}</span>
      <button type="button" class="btn btn-small" aria-label="カレンダーから選ぶ" onClick={() => picker.current?.showPicker?.()}>
        📅
      </button>
      <input
        ref={picker}
        type="date"
        class="date-picker"
        tabIndex={-1}
        aria-hidden="true"
        value={wd ? props.value : ''}
        onChange={(e) => props.onValue((e.target as HTMLInputElement).value)}
      />
    </span>
  );
}
