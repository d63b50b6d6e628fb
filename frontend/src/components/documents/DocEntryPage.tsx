// The frame of a quotation's or an invoice's entry screen: title, unsaved mark,
// failures, Enter from field to field (past the last line a new one), Ctrl+Enter saves.
import { ComponentChildren } from 'preact';
import { enterNav } from '../../lib/keys';
import { FormError } from '../ui';

export function DocEntryPage(props: {
  title: string;
  dirty: boolean;
  formError: string | null;
  // Someone else saved the record meanwhile: what the user typed stays on screen
  // (to copy from), and the record can be opened again as it now is.
  stale: string | null;
  onReopen: () => void;
  onSave: () => void;
  onAddLine: () => void;
  children: ComponentChildren;
}) {
  return (
    <div
      class="page doc-entry"
      data-enter-nav
      onKeyDown={enterNav({
        onSubmit: props.onSave,
        onEnd: () => {
          props.onAddLine();
          return true;
        },
      })}
    >
      <div class="page-head">
        <h1>{props.title}</h1>
        <span class="spacer" />
        {props.dirty && <span class="dirty">未保存の変更があります</span>}
      </div>
      {props.stale && (
        <div class="form-error stale" role="alert">
          {props.stale}
          <button type="button" class="btn btn-small" id="reopen" onClick={props.onReopen}>
            開き直す（入力中の内容は破棄）
          </button>
        </div>
      )}
      <FormError text={props.formError} />
      {props.children}
    </div>
  );
}

export function SaveButton(props: { id: string; busy: boolean; onSave: () => void }) {
  return (
    <>
      <span class="hint">Enter：次の項目　Shift+Enter：前の項目　Ctrl+Enter：保存</span>
      <button type="button" class="btn btn-primary" id={props.id} disabled={props.busy} onClick={props.onSave}>
        {props.busy ? '保存中…' : '保存'}
      </button>
    </>
  );
}
