// Change of one's own PIN; forced after the first login with an initial PIN.
import { useEffect, useState } from 'preact/hooks';
import { changePin } from '../api/auth';
import { ApiError } from '../api/client';
import { LoginBox } from '../components/LoginBox';
import { Field, FormError, toast } from '../components/ui';
import { codeText } from '../lib/text';

export function ChangePin(props: { forced: boolean; onDone: () => void; onCancel?: () => void }) {
  const [currentText, setCurrent] = useState('');
  const [nextText, setNext] = useState('');
  const [againText, setAgain] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [fields, setFields] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => document.getElementById('pin-current')?.focus(), []);

  const submit = async () => {
    if (busy) return;
    // A PIN typed with the IME on is the same PIN in half-width digits.
    const [current, next, again] = [codeText(currentText), codeText(nextText), codeText(againText)];
    const f: Record<string, string> = {};
    if (!current) f.current_pin = '現在のPINを入力してください';
    if (next.length < 4) f.new_pin = '新しいPINは4文字以上で入力してください';
    else if (next.length > 64) f.new_pin = '新しいPINは64文字以内で入力してください';
    if (next !== again) f.again = '確認用のPINが一致しません';
    setFields(f);
    if (Object.keys(f).length) return;
    setBusy(true);
    setError(null);
    try {
      await changePin(current, next);
      toast('PINを変更しました。次回から新しいPINでログインしてください');
      props.onDone();
    } catch (e) {
      const err = e as ApiError;
      setFields(err.fields);
      setError(err.message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class={props.forced ? 'login-page' : 'page'}>
      <LoginBox onSubmit={submit}>
        <h1 class="login-title">PINの変更</h1>
        {props.forced && <p class="login-sub">初回ログインです。使い始める前に、ご自分のPINに変更してください。</p>}
        <FormError text={error} />
        <Field label="現在のPIN" error={fields.current_pin}>
          <input id="pin-current" type="password" autocomplete="current-password" value={currentText} onInput={(e) => setCurrent((e.target as HTMLInputElement).value)} />
        </Field>
        <Field label="新しいPIN（4〜64文字）" error={fields.new_pin}>
          <input id="pin-new" type="password" autocomplete="new-password" value={nextText} onInput={(e) => setNext((e.target as HTMLInputElement).value)} />
        </Field>
        <Field label="新しいPIN（確認）" error={fields.again}>
          <input id="pin-again" type="password" autocomplete="new-password" value={againText} onInput={(e) => setAgain((e.target as HTMLInputElement).value)} />
        </Field>
        <div class="button-row">
          {props.onCancel && (
            <button type="button" class="btn" onClick={props.onCancel}>
              キャンセル
            </button>
          )}
          <button class="btn btn-primary" type="submit" disabled={busy}>
            PINを変更
          </button>
        </div>
      </LoginBox>
    </div>
  );
}
