// The administrators' warning that someone is guessing a user's PIN: who,
// how often within the last day, and from which addresses. Shows nothing
// while no user's attempts are held back, or when the list cannot be read.
import { useEffect, useState } from 'preact/hooks';
import { PinWarning, pinWarnings } from '../api/auth';
import { count, localTimestamp } from '../lib/format';

// Addresses named in full; the rest are counted.
const SHOWN_ADDRESSES = 5;

function addresses(list: string[]): string {
  const shown = list.slice(0, SHOWN_ADDRESSES).join('、');
  return list.length > SHOWN_ADDRESSES ? `${shown} ほか${list.length - SHOWN_ADDRESSES}か所` : shown;
}

export function PinWarnings() {
  const [warnings, setWarnings] = useState<PinWarning[]>([]);
  useEffect(() => {
    pinWarnings()
      .then((r) => setWarnings(r.warnings))
      .catch(() => setWarnings([]));
  }, []);
  if (!warnings.length) return null;
  return (
    <div class="warning" id="pin-warnings" role="alert">
      <strong>PINの誤入力が続いているユーザーがいます。心当たりのない場合は、送信元の端末を確認してください。</strong>
      <ul>
        {warnings.map((w) => (
          <li key={w.user_id}>
            {w.display_name}（{w.username}）: 24時間で{count(w.failures)}回 ／ 送信元 {addresses(w.addresses)} ／ 最終{' '}
            {localTimestamp(w.last_failed_at)}
            {w.wait_seconds > 0 && ` ／ 次の試行まで約${count(w.wait_seconds)}秒`}
          </li>
        ))}
      </ul>
    </div>
  );
}
