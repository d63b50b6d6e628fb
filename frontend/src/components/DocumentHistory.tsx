// The history of one quotation or invoice: each print as it was issued (each
// opens in a tab of its own), and each kept state before a change or the
// deletion, with who and when.
import { useState } from 'preact/hooks';
import { ApiError } from '../api/client';
import { archivedPage, documentHistory, DocumentHistory as History } from '../api/archive';
import { openDocument } from '../lib/documents';
import { localTimestamp, yen } from '../lib/format';
import { EmptyRow, FormError, toast } from './ui';

const totalOf = (header: Record<string, unknown> | undefined) =>
  typeof header?.total_amount === 'number' ? yen(header.total_amount) : '';

export function DocumentHistory(props: { kind: 'quotation' | 'invoice'; documentId: number }) {
  const [history, setHistory] = useState<History | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = () =>
    documentHistory(props.kind, props.documentId)
      .then((h) => {
        setHistory(h);
        setError(null);
      })
      .catch((e: ApiError) => setError(e.message));
  const open = (recordId: number) => openDocument(() => archivedPage(recordId)).catch((e: ApiError) => toast(e.message, 'error'));

  if (!history)
    return (
      <section class="doc-history">
        <button type="button" class="btn" id="doc-history-open" onClick={load}>
          履歴を表示
        </button>
        <FormError text={error} />
      </section>
    );
  return (
    <section class="doc-history" id="doc-history">
      <div class="page-head">
        <h2>履歴</h2>
        <span class="spacer" />
        <button type="button" class="btn btn-small" onClick={load}>
          再読み込み
        </button>
      </div>
      <FormError text={error} />
      <h3>発行した版</h3>
      <table class="grid" id="doc-history-prints">
        <thead>
          <tr>
            <th>版</th>
            <th>発行日時</th>
            <th>発行者</th>
            <th class="num">金額</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {history.prints.map((p, i) => (
            <tr key={p.id}>
              <td class="num">第{i + 1}版</td>
              <td class="date nowrap">{localTimestamp(p.issued_at)}</td>
              <td>{p.user_name}</td>
              <td class="num">{p.amount === null ? '' : yen(p.amount)}</td>
              <td>
                <button type="button" class="btn btn-small" onClick={() => open(p.id)}>
                  発行時の内容を開く
                </button>
              </td>
            </tr>
          ))}
          {history.prints.length === 0 && <EmptyRow cols={5} text="まだ印刷されていません" />}
        </tbody>
      </table>
      <h3>変更・削除の記録</h3>
      <table class="grid" id="doc-history-revisions">
        <thead>
          <tr>
            <th>日時</th>
            <th>操作者</th>
            <th>内容</th>
            <th class="num">変更前の合計</th>
          </tr>
        </thead>
        <tbody>
          {history.revisions.map((r) => (
            <tr key={r.id}>
              <td class="date nowrap">{localTimestamp(r.recorded_at)}</td>
              <td>{r.user_name}</td>
              <td>{r.event_label}</td>
              <td class="num">{totalOf(r.content?.header)}</td>
            </tr>
          ))}
          {history.revisions.length === 0 && <EmptyRow cols={4} text="印刷後の変更はありません" />}
        </tbody>
      </table>
    </section>
  );
}
