// Login: pick the user, type the PIN.
import { useEffect, useRef, useState } from 'preact/hooks';
import { listUsers, login, User } from '../api/auth';
import { ApiError } from '../api/client';
import { LoginBox } from '../components/LoginBox';
import { Field, FormError } from '../components/ui';
import { codeText } from '../lib/text';

export function Login(props: { notice?: string; userId?: number; onLogin: (token: string, user: User) => void }) {
  const [users, setUsers] = useState<User[] | null>(null);
  const [userId, setUserId] = useState(props.userId ? String(props.userId) : '');
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(props.notice ?? null);
  const [fields, setFields] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const pinRef = useRef<HTMLInputElement>(null);

  const loadUsers = () => {
    listUsers()
      .then((r) => {
        setUsers(r.users);
        if (r.users.length === 1) setUserId(String(r.users[0].id));
        if (r.users.length === 1 || props.userId) setTimeout(() => pinRef.current?.focus(), 0);
      })
      .catch((e: ApiError) => setError(e.message));
  };
  useEffect(loadUsers, []);

  const submit = async () => {
    if (busy) return;
    setFields({});
    if (!userId) return setFields({ user_id: 'ユーザーを選択してください' });
    if (!pin) return setFields({ pin: 'PINを入力してください' });
    setBusy(true);
    setError(null);
    try {
      const r = await login(Number(userId), codeText(pin));
      props.onLogin(r.token, r.user);
    } catch (e) {
      const err = e as ApiError;
      setFields(err.fields);
      setError(err.message);
      setPin('');
      pinRef.current?.focus();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="login-page">
      <LoginBox onSubmit={submit}>
        <h1 class="login-title">Quorvel 受注管理</h1>
        <p class="login-sub">ユーザーを選び、PINを入力してログインしてください。</p>
        <FormError text={error} />
        <Field label="ユーザー" error={fields.user_id}>
          <select
            id="login-user"
            value={userId}
            autofocus
            onChange={(e) => setUserId((e.target as HTMLSelectElement).value)}
          >
            <option value="">{users ? '選択してください' : '読み込み中…'}</option>
            {users?.map((u) => (
              <option key={u.id} value={u.id}>
                {u.display_name || u.username}
              </option>
            ))}
          </select>
        </Field>
        <Field label="PIN" error={fields.pin}>
          <input
            id="login-pin"
            ref={pinRef}
            type="password"
            inputMode="numeric"
            autocomplete="current-password"
            value={pin}
            onInput={(e) => setPin((e.target as HTMLInputElement).value)}
          />
        </Field>
        <button class="btn btn-primary btn-block" type="submit" disabled={busy}>
          {busy ? 'ログイン中…' : 'ログイン'}
        </button>
      </LoginBox>
    </div>
  );
}
