// The branches already saved under the typed order number, and the ways to a new one.
import type { Branch } from '../../api/orders';
import { parseInteger } from '../../lib/text';

export function BranchBar(props: {
  branches: Branch[] | null;
  editing: boolean;
  typedBranch: string;
  onUseBranch: (branch: number) => void;
  onCopyToBranch: (branch: number) => void;
}) {
  const { branches, editing } = props;
  const nextBranch = branches && branches.length ? Math.max(...branches.map((b) => b.branch_number)) + 1 : null;
  const typed = parseInteger(props.typedBranch);
  const overwrites = !editing && branches?.some((b) => b.branch_number === typed);
  if (!((branches && branches.length > 0) || overwrites)) return null;
  return (
    <div class="branch-info" data-nav-skip>
      {branches && branches.length > 0 && (
        <>
          <span>
            登録済みの枝番：
            {branches.map((b) => (
              <span key={b.branch_number} class="chip">
                {b.branch_number}（{b.status}）
              </span>
            ))}
          </span>
          {!editing && nextBranch !== null && (
            <button type="button" class="btn btn-small" onClick={() => props.onUseBranch(nextBranch)}>
              新しい枝番 {nextBranch} にする
            </button>
          )}
          {editing && nextBranch !== null && (
            <button type="button" class="btn btn-small" title="この受注の内容を写して新しい枝番で登録します" onClick={() => props.onCopyToBranch(nextBranch)}>
              枝番 {nextBranch} に複写
            </button>
          )}
        </>
      )}
      {overwrites && <span class="warn">この番号は登録済みです。保存すると既存の受注を置き換えます。</span>}
    </div>
  );
}
