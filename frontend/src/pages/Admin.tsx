// The administrators' area: backups, CSV export and import, staff accounts,
// and the check and audit export of the archive of issued documents.
import { useEffect, useRef, useState } from 'preact/hooks';
import { Backup, backupList, createBackup, CsvDataType, CsvMasterType, deleteBackup, exportCsv, importCsv, ImportResult, restoreBackup } from '../api/admin';
import { ApiError, type Schemas } from '../api/client';
import { ChainCheck, exportArchive, lastArchiveCheck, verifyArchive } from '../api/archive';
import { invalidate } from '../lookups';
import { addStaff, resetStaffPin, staffList, StaffUser, updateStaff } from '../api/users';
import { PinWarnings } from '../components/PinWarnings';
import { confirmDialog, EmptyRow, Field, FormError, toast } from '../components/ui';
import { count, localTimestamp } from '../lib/format';
import { enterNav } from '../lib/keys';
import { normalizeDate, toHalfWidth } from '../lib/text';
import { Link } from '../router';

export const ADMIN_SECTIONS: [string, string][] = [
  ['backups', 'バックアップ'],
  ['csv', 'CSV入出力'],
  ['users', '担当者'],
  ['archive', '帳票保存'],
];

const KIND_NAMES: Record<string, string> = { auto: '自動', manual: '手動', pre_restore: '復元前' };
// Backup times are the server's local clock, written without a zone.
const backupTime = (iso: string) => iso.replace('T', ' ').replace(/\.\d+$/, '');
const size = (b: number) => (b >= 1048576 ? `${(b / 1048576).toFixed(1)} MB` : `${Math.max(1, Math.round(b / 1024))} KB`);

const CHAIN_NAMES: Record<string, string> = { archive: '帳票の記録', operation_log: '操作ログ' };

function CheckOutcome(props: { check: ChainCheck | null }) {
  const c = props.check;
  if (!c) return <p id="archive-check">まだ検証していません。</p>;
  return (
    <p id="archive-check" class={c.ok ? '' : 'error'}>
      {c.ok
        ? `正常：${count(c.checked)} 件の記録を確認しました。`
        : `改ざんの疑い：${CHAIN_NAMES[c.first_broken?.chain ?? ''] ?? ''}の記録 ${c.first_broken?.id ?? ''} から先の連結が合いません。`}
      （最終検証 {localTimestamp(c.checked_at)}）
    </p>
  );
}

// The check of both chains, shown with when it ran, and the zip of a span of
// dates for an auditor.
function ArchiveSection() {
  const [check, setCheck] = useState<ChainCheck | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  useEffect(() => {
    lastArchiveCheck()
      .then((r) => setCheck(r.check))
      .catch((e: ApiError) => setError(e.message));
  }, []);
  const run = async (what: string, task: () => Promise<void>) => {
    if (busy) return;
    setBusy(what);
    try {
      await task();
      setError(null);
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(null);
    }
  };
  return (
    <>
      <section>
        <h2>記録の検証</h2>
        <CheckOutcome check={check} />
        <button class="btn" id="archive-verify" disabled={busy !== null} onClick={() => run('verify', async () => setCheck(await verifyArchive()))}>
          {busy === 'verify' ? '検証中…' : '今すぐ検証'}
        </button>
      </section>
      <section>
        <h2>監査用エクスポート</h2>
        <div class="filters">
          <Field label="取引日">
            <span class="range">
              <input id="archive-export-from" class="date" value={from} placeholder="YYYY-MM-DD" onInput={(e) => setFrom((e.target as HTMLInputElement).value)} />〜
              <input id="archive-export-to" class="date" value={to} placeholder="YYYY-MM-DD" onInput={(e) => setTo((e.target as HTMLInputElement).value)} />
            </span>
          </Field>
          <div class="filter-buttons">
            <button
              class="btn btn-primary"
              id="archive-export"
              disabled={busy !== null}
              onClick={() => run('export', () => exportArchive(normalizeDate(from), normalizeDate(to)))}
            >
              {busy === 'export' ? '作成中…' : 'ZIPをダウンロード'}
            </button>
          </div>
        </div>
      </section>
      <FormError text={error} />
    </>
  );
}

function Backups() {
  const [list, setList] = useState<Backup[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // The reload after a task leaves that task's refusal on screen.
  const load = () =>
    backupList()
      .then((r) => setList(r.backups))
      .catch((e: ApiError) => setError(e.message));
  useEffect(() => void load(), []);

  // One long task at a time: a second click while a copy runs does nothing.
  const run = async (what: string, task: () => Promise<void>) => {
    if (busy) return;
    setBusy(what);
    try {
      await task();
      setError(null);
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(null);
      load();
    }
  };
  const create = () =>
    run('create', async () => {
      const r = await createBackup();
      toast(`バックアップ ${r.backup_name} を作成しました`);
    });
  const restore = async (b: Backup) => {
    const ok = await confirmDialog(
      `バックアップ ${b.name}（${backupTime(b.created_at)}）の内容に戻しますか？現在のデータは復元前のバックアップとして別に保存されてから置き換えられます。`,
      '復元',
    );
    if (ok)
      await run('restore', async () => {
        const r = await restoreBackup(b.name);
        // Every list read before now may describe the data that was replaced.
        invalidate();
        // Stays on screen: it asks for a restart, which a passing toast could hide.
        // The restore ends every session, this one too: the next request
        // asks for the PIN again, over this screen.
        setNotice(
          `${r.message}（${r.restored_from} から復元。復元前のデータは ${r.pre_restore_backup} に保存されています）復元により全員のログインが終了したため、もう一度ログインしてください。`,
        );
      });
  };
  const remove = async (b: Backup) => {
    if (await confirmDialog(`バックアップ ${b.name} を削除しますか？`, '削除'))
      await run('delete', async () => {
        await deleteBackup(b.name);
        toast(`バックアップ ${b.name} を削除しました`);
      });
  };

  return (
    <section>
      <div class="list-head">
        <button id="backup-create" class="btn btn-primary" onClick={create} disabled={!!busy}>
          {busy === 'create' ? 'バックアップ作成中…' : 'バックアップを作成'}
        </button>
        {busy === 'restore' && <span class="loading">復元中…</span>}
        <span class="hint">自動バックアップは起動時に1日1回作られ、新しい7件が残ります。</span>
      </div>
      <FormError text={error} />
      {notice && (
        <div class="notice" role="status" id="backup-notice">
          {notice}
        </div>
      )}
      <div class="table-wrap">
        <table class="grid" id="backup-table">
          <thead>
            <tr>
              <th>作成日時</th>
              <th>種類</th>
              <th>ファイル名</th>
              <th class="num">サイズ</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {list?.map((b) => (
              <tr key={b.name}>
                <td class="nowrap">{backupTime(b.created_at)}</td>
                <td>{KIND_NAMES[b.kind] ?? b.kind}</td>
                <td class="mono">{b.name}</td>
                <td class="num">{size(b.size_bytes)}</td>
                <td class="actions">
                  <button class="btn btn-small" disabled={!!busy} onClick={() => restore(b)}>
                    復元
                  </button>{' '}
                  <button class="btn btn-small btn-danger" disabled={!!busy} onClick={() => remove(b)}>
                    削除
                  </button>
                </td>
              </tr>
            ))}
            {list && list.length === 0 && <EmptyRow cols={5} text="バックアップはありません" />}
          </tbody>
        </table>
      </div>
    </section>
  );
}

const KINDS: [CsvMasterType | 'products', string][] = [
  ['customers', '得意先'],
  ['suppliers', '仕入先'],
  ['manufacturers', 'メーカー'],
  ['products', '商品'],
  ['delivery_destinations', '納品先'],
  ['sales_destinations', '売上先'],
];
const EXPORT_KINDS: [CsvDataType, string][] = [...KINDS, ['orders', '受注データ']];

function CsvExchange() {
  const [exporting, setExporting] = useState<string | null>(null);
  const [kind, setKind] = useState<CsvMasterType | 'products'>('customers');
  const [file, setFile] = useState<File | null>(null);
  const [trial, setTrial] = useState<ImportResult | null>(null);
  const [done, setDone] = useState<ImportResult | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fileRef = useRef<HTMLInputElement>(null);

  const doExport = async (k: CsvDataType) => {
    if (exporting) return;
    setExporting(k);
    try {
      await exportCsv(k);
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setExporting(null);
    }
  };
  const reset = () => (setTrial(null), setDone(null), setError(null));
  const run = async (dryRun: boolean) => {
    if (!file || busy) return;
    setBusy(true);
    setError(null);
    try {
      const r = await importCsv(kind, file, dryRun);
      if (dryRun) setTrial(r);
      else {
        invalidate();
        setTrial(null);
        setDone(r);
        setFile(null);
        if (fileRef.current) fileRef.current.value = '';
        toast(`${count(r.imported)} 件を取り込みました`);
      }
    } catch (e) {
      setError((e as ApiError).message);
    } finally {
      setBusy(false);
    }
  };
  const label = (k: string) => KINDS.find(([x]) => x === k)?.[1] ?? k;

  return (
    <section>
      <h2>CSVエクスポート</h2>
      <div class="button-bar wrap" id="csv-exports">
        {EXPORT_KINDS.map(([k, l]) => (
          <button key={k} class="btn" disabled={!!exporting} onClick={() => doExport(k)}>
            {exporting === k ? `${l} エクスポート中…` : l}
          </button>
        ))}
      </div>
      <h2 class="subsection">CSVインポート</h2>
      <div class="inline-form">
        <Field label="データ種別">
          <select id="import-kind" value={kind} disabled={busy} onChange={(e) => (setKind((e.target as HTMLSelectElement).value as typeof kind), reset())}>
            {KINDS.map(([k, l]) => (
              <option key={k} value={k}>
                {l}
              </option>
            ))}
          </select>
        </Field>
        <Field label="CSVファイル">
          <input
            id="import-file"
            ref={fileRef}
            type="file"
            accept=".csv,text/csv"
            disabled={busy}
            onChange={(e) => (setFile((e.target as HTMLInputElement).files?.[0] ?? null), reset())}
          />
        </Field>
        <button id="import-dry-run" class="btn" disabled={!file || busy} onClick={() => run(true)}>
          {busy && !trial ? '確認中…' : '内容を確認（テスト実行）'}
        </button>
        <button id="import-run" class="btn btn-primary" disabled={!trial || busy} onClick={() => run(false)}>
          {busy && trial ? '取り込み中…' : '取り込む'}
        </button>
      </div>
      <p class="hint">まずテスト実行で件数とエラーを確認してから取り込みます。取り込みの実行中は他の操作を待たせます。</p>
      <FormError text={error} />
      {(trial ?? done) && <ImportReport r={(trial ?? done)!} label={label(kind)} />}
    </section>
  );
}

function ImportReport(props: { r: ImportResult; label: string }) {
  const r = props.r;
  return (
    <div class="import-report" id={r.dry_run ? 'import-trial' : 'import-done'}>
      <h2>{r.dry_run ? `テスト実行の結果（${props.label}・まだ取り込んでいません）` : `取り込み結果（${props.label}）`}</h2>
      <dl class="totals">
        <dt>{r.dry_run ? '取り込み予定' : '取り込み'}</dt>
        <dd id="import-imported">{count(r.imported)} 件</dd>
        <dt>新規</dt>
        <dd id="import-created">{count(r.created)} 件</dd>
        <dt>更新</dt>
        <dd id="import-updated">{count(r.updated)} 件</dd>
        <dt>スキップ</dt>
        <dd>{count(r.skipped)} 件</dd>
        <dt>エラー</dt>
        <dd>{count(r.errors.length)} 件</dd>
      </dl>
      {r.errors.length > 0 && (
        <ul class="import-errors">
          {r.errors.map((e, i) => (
            <li key={i}>{e}</li>
          ))}
          {r.errors.length >= 10 && <li class="hint">（最初の10件のみ表示しています）</li>}
        </ul>
      )}
      {r.preview.length > 0 && (
        <table class="grid compact">
          <thead>
            <tr>
              <th>行</th>
              <th>コード</th>
              <th>名称</th>
              <th>処理</th>
            </tr>
          </thead>
          <tbody>
            {r.preview.map((p) => (
              <tr key={p.row}>
                <td class="num">{p.row}</td>
                <td class="mono">{p.code}</td>
                <td>{p.name}</td>
                <td>{p.action === 'create' ? '新規' : '更新'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

const ROLES: [string, string][] = [
  ['user', '一般'],
  ['admin', '管理者'],
];
const blankStaff: Schemas['NewUserInput'] = { username: '', display_name: '', role: 'user', pin: '' };
const fourDigits = (s: string) => /^\d{4}$/.test(toHalfWidth(s).trim());

const MSG_SELF_DEMOTED = '自分の権限を一般に変更しました。管理の画面は使えなくなったため、ログアウトしました。もう一度ログインしてください。';

function Staff(props: { selfId: number; onSignedOut: (notice: string) => void }) {
  const [list, setList] = useState<StaffUser[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [missing, setMissing] = useState(false);
  const [draft, setDraft] = useState(blankStaff);
  const [fields, setFields] = useState<Record<string, string>>({});
  const [pinFor, setPinFor] = useState<StaffUser | null>(null);
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  // The reload after a change leaves that change's refusal on screen.
  const load = () =>
    staffList()
      .then((r) => setList(r.users))
      .catch((e: ApiError) => (e.status === 404 ? setMissing(true) : setError(e.message)));
  useEffect(() => void load(), []);

  const act = async (task: () => Promise<unknown>, done: string) => {
    if (busy) return false;
    setBusy(true);
    try {
      await task();
      toast(done);
      setError(null);
      return true;
    } catch (e) {
      setError((e as ApiError).message);
      return false;
    } finally {
      setBusy(false);
      load();
    }
  };
  const add = async () => {
    const f: Record<string, string> = {};
    if (!draft.username.trim()) f.username = 'ログイン名を入力してください';
    if (!draft.display_name.trim()) f.display_name = '表示名を入力してください';
    if (!fourDigits(draft.pin)) f.pin = '初期PINは4桁の数字で入力してください';
    setFields(f);
    if (Object.keys(f).length) return;
    const body = { ...draft, username: draft.username.trim(), display_name: draft.display_name.trim(), pin: toHalfWidth(draft.pin).trim() };
    if (await act(() => addStaff(body), `${body.display_name} さんを登録しました`)) setDraft(blankStaff);
  };
  // A changed role ends that person's sessions, this one's included: an administrator
  // who gives up the role is asked first and then signed out with the reason, rather
  // than meeting an expired session on the next request.
  const changeRole = async (u: StaffUser, role: Schemas['Role'], select: HTMLSelectElement) => {
    if (u.id !== props.selfId || u.role !== 'admin' || role === 'admin') {
      await act(() => updateStaff(u.id, { role }), `${u.display_name} さんの権限を変更しました`);
      return;
    }
    const ok = await confirmDialog(
      '自分の権限を管理者から一般に変更しますか？変更するとログアウトし、管理の画面は使えなくなります。',
      '一般に変更',
    );
    if (!ok) {
      select.value = u.role;
      return;
    }
    if (busy) return;
    setBusy(true);
    try {
      await updateStaff(u.id, { role });
    } catch (e) {
      setError((e as ApiError).message);
      setBusy(false);
      load();
      return;
    }
    props.onSignedOut(MSG_SELF_DEMOTED);
  };
  const setActive = async (u: StaffUser, on: boolean) => {
    if (!on && !(await confirmDialog(`${u.display_name}（${u.username}）を無効にしますか？ログイン中の画面も終了します。`, '無効にする'))) return;
    await act(() => updateStaff(u.id, { is_active: on }), on ? `${u.display_name} さんを有効にしました` : `${u.display_name} さんを無効にしました`);
  };
  const resetPin = async () => {
    if (!pinFor) return;
    if (!fourDigits(pin)) return setFields({ reset: '新しい初期PINは4桁の数字で入力してください' });
    setFields({});
    if (await act(() => resetStaffPin(pinFor.id, toHalfWidth(pin).trim()), `${pinFor.display_name} さんのPINを再設定しました`)) {
      setPinFor(null);
      setPin('');
    }
  };
  // From the state as it is when the input arrives, not as this render saw it:
  // two fields filled before the next render must both be kept.
  const text = (k: keyof typeof blankStaff) => (e: Event) => {
    const value = (e.target as HTMLInputElement).value;
    setDraft((d) => ({ ...d, [k]: value }) as typeof blankStaff);
  };

  if (missing) return <FormError text="このサーバーは担当者の管理にまだ対応していません。" />;
  return (
    <section>
      <div class="inline-form" onKeyDown={enterNav({ onSubmit: add })} id="staff-add">
        <Field label="ログイン名" error={fields.username}>
          <input id="staff-username" value={draft.username} onInput={text('username')} autocomplete="off" />
        </Field>
        <Field label="表示名" error={fields.display_name}>
          <input id="staff-display-name" value={draft.display_name} onInput={text('display_name')} />
        </Field>
        <Field label="権限">
          <select id="staff-role" value={draft.role} onChange={text('role')}>
            {ROLES.map(([v, l]) => (
              <option key={v} value={v}>
                {l}
              </option>
            ))}
          </select>
        </Field>
        <Field label="初期PIN（4桁）" error={fields.pin}>
          <input id="staff-pin" inputMode="numeric" maxLength={4} value={draft.pin} onInput={text('pin')} autocomplete="off" />
        </Field>
        <button id="staff-add-button" class="btn btn-primary" disabled={busy} onClick={add}>
          担当者を追加
        </button>
      </div>
      <p class="hint">新しい担当者は初回ログイン時にPINの変更を求められます。</p>
      <FormError text={error} />
      {pinFor && (
        <div class="inline-form" onKeyDown={enterNav({ onSubmit: resetPin })}>
          <Field label={`${pinFor.display_name} さんの新しい初期PIN`} error={fields.reset}>
            <input id="staff-reset-pin" inputMode="numeric" maxLength={4} value={pin} onInput={(e) => setPin((e.target as HTMLInputElement).value)} autofocus />
          </Field>
          <button class="btn btn-primary" disabled={busy} onClick={resetPin}>
            PINを再設定
          </button>
          <button class="btn" onClick={() => (setPinFor(null), setPin(''))}>
            やめる
          </button>
          <span class="hint">再設定するとその担当者のログイン中の画面は終了します。</span>
        </div>
      )}
      <div class="table-wrap">
        <table class="grid" id="staff-table">
          <thead>
            <tr>
              <th>ログイン名</th>
              <th>表示名</th>
              <th>権限</th>
              <th>状態</th>
              <th>登録日時</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {list?.map((u) => (
              <tr key={u.id} class={u.is_active ? '' : 'inactive'}>
                <td class="mono">{u.username}</td>
                <td>{u.display_name}</td>
                <td>
                  <select
                    aria-label={`${u.username} の権限`}
                    value={u.role}
                    disabled={busy}
                    onChange={(e) => {
                      const select = e.target as HTMLSelectElement;
                      // The options are the two roles.
                      changeRole(u, select.value as Schemas['Role'], select);
                    }}
                  >
                    {ROLES.map(([v, l]) => (
                      <option key={v} value={v}>
                        {l}
                      </option>
                    ))}
                  </select>
                </td>
                <td>{u.is_active ? (u.must_change_pin ? '有効（PIN変更待ち）' : '有効') : '無効'}</td>
                <td class="nowrap">{localTimestamp(u.created_at)}</td>
                <td class="actions">
                  <button class="btn btn-small" disabled={busy} onClick={() => (setPinFor(u), setPin(''), setFields({}))}>
                    PIN再設定
                  </button>{' '}
                  {u.is_active ? (
                    <button class="btn btn-small btn-danger" disabled={busy || u.id === props.selfId} onClick={() => setActive(u, false)}>
                      無効にする
                    </button>
                  ) : (
                    <button class="btn btn-small" disabled={busy} onClick={() => setActive(u, true)}>
                      有効にする
                    </button>
                  )}
                </td>
              </tr>
            ))}
            {list && list.length === 0 && <EmptyRow cols={6} text="担当者はいません" />}
          </tbody>
        </table>
      </div>
    </section>
  );
}

// Shown to someone who is no administrator: the server's own refusal, asked for with a read
// that needs the role, so the screen says exactly what the server would answer.
function Refused() {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    staffList()
      .then(() => setText('この操作には管理者権限が必要です'))
      .catch((e: ApiError) => setText(e.status === 403 ? e.message : 'この操作には管理者権限が必要です'));
  }, []);
  return (
    <div class="page">
      <h1>管理</h1>
      <FormError text={text} />
      <Link href="/">ダッシュボードへ</Link>
    </div>
  );
}

export function Admin(props: { section: string; isAdmin: boolean; selfId: number; onSignedOut: (notice: string) => void }) {
  if (!props.isAdmin) return <Refused />;
  const title = ADMIN_SECTIONS.find(([k]) => k === props.section)?.[1] ?? '';
  return (
    <div class="page">
      <div class="page-head">
        <h1>管理：{title}</h1>
      </div>
      <PinWarnings />
      {props.section === 'backups' && <Backups />}
      {props.section === 'csv' && <CsvExchange />}
      {props.section === 'users' && <Staff selfId={props.selfId} onSignedOut={props.onSignedOut} />}
      {props.section === 'archive' && <ArchiveSection />}
    </div>
  );
}
