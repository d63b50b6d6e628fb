// The small centred form of the login and the PIN change: Enter moves on, and on
// the last field (or with Ctrl) submits.
import { ComponentChildren } from 'preact';
import { enterNav } from '../lib/keys';

export function LoginBox(props: { onSubmit: () => void; children: ComponentChildren }) {
  const submit = props.onSubmit;
  return (
    <form
      class="login-box"
      data-enter-nav
      onKeyDown={enterNav({ onSubmit: submit, onEnd: () => (submit(), true) })}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {props.children}
    </form>
  );
}
