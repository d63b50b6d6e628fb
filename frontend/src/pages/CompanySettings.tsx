// The company's own details, printed as the sender on every document.
import { useEffect, useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { CompanySettings as Settings, companySettings, saveCompanySettings } from '../api/settings';
import { Affixed, Field, FormError, toast } from '../components/ui';
import { enterNav } from '../lib/keys';
import { setLeaveGuard } from '../router';

const FIELDS: [keyof Settings, string, boolean?][] = [
  ['company_name', '会社名'],
  ['postal_code', '郵便番号'],
  ['address', '住所'],
  ['phone', '電話番号'],
  ['fax', 'FAX番号'],
  ['invoice_registration_number', '適格請求書発行事業者登録番号'],
  ['bank_info', '振込先', true],
];

// Everyone reads the settings; only an administrator changes them (the server refuses others).
export function CompanySettings(props: { isAdmin: boolean }) {
  const readOnly = !props.isAdmin;
  const [s, setS] = useState<Settings | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    companySettings()
      .then(setS)
      .catch((e: ApiError) => setFormError(e.message));
    return () => setLeaveGuard(false);
  }, []);

  const save = async () => {
    if (!s || busy || readOnly) return;
    if (!(s.company_name ?? '').replace(/[\s\u3000]/g, '')) {
      setErrors({ company_name: '会社名は必須です' });
      return;
    }
    setBusy(true);
    setErrors({});
    setFormError(null);
    try {
      // Every field is sent, in the order of the form.
      const body = {} as Settings;
      for (const [k] of FIELDS) body[k] = s[k] ?? '';
      const r = await saveCompanySettings(body);
      setLeaveGuard(false);
      toast(r.message || '会社情報を保存しました');
    } catch (e) {
      const x = e as ApiError;
      setFormError(x.message);
      setErrors(x.status === 400 ? { company_name: x.message } : x.fields);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="page">
      <div class="page-head">
        <h1>会社情報</h1>
      </div>
      <p class="hint">帳票に差出人として印字されます。</p>
      {readOnly && <p class="hint" id="company-readonly">会社情報の変更は管理者のみ行えます。</p>}
      <FormError text={formError} />
      {s && (
        <section class="form-stack" data-enter-nav onKeyDown={enterNav({ onSubmit: save })}>
          {FIELDS.map(([k, label, multi]) => (
            <Field key={k} label={label} error={errors[k]} wide>
              {multi ? (
                <textarea id={`company-${k}`} rows={3} readOnly={readOnly} value={s[k] ?? ''} onInput={(e) => { const value = (e.target as HTMLTextAreaElement).value; setS((old) => (old ? { ...old, [k]: value } : old)); setLeaveGuard(true); }} />
              ) : (
                <Affixed before={k === 'postal_code' ? '〒' : undefined}>
                  <input id={`company-${k}`} readOnly={readOnly} value={s[k] ?? ''} onInput={(e) => { const value = (e.target as HTMLInputElement).value; setS((old) => (old ? { ...old, [k]: value } : old)); setLeaveGuard(true); }} />
                </Affixed>
              )}
            </Field>
          ))}
          {!readOnly && (
            <div class="button-bar">
              <span class="spacer" />
              <span class="hint">Enter：次の項目　Shift+Enter：前の項目　Ctrl+Enter：保存</span>
              <button class="btn btn-primary" onClick={save} disabled={busy}>
                保存
              </button>
            </div>
          )}
        </section>
      )}
    </div>
  );
}
