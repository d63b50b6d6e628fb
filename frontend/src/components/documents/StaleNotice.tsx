// Someone else saved the record meanwhile: what the user typed stays on screen
// (to copy from), and the record can be opened again as it now is.
export function StaleNotice(props: { message: string | null; onReopen: () => void }) {
  if (!props.message) return null;
  return (
    <div class="form-error stale" role="alert">
      {props.message}
      <button type="button" class="btn btn-small" id="reopen" onClick={props.onReopen}>
        開き直す（入力中の内容は破棄）
      </button>
    </div>
  );
}
