#!/usr/bin/env bash
# Accounts receivable's benchmark over a copy of the full bench data:
# balances and aging of every customer, the busiest customer's ledger, and
# billing 300 customers of a closing day at once, printed in one document.
#   bash bench/receivables/receivables.sh [runs]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/support/full_copy.sh" quorvel_receivables_bench
"$BUILD/bench/quorvel_receivables_bench" --db "$work/quorvel.db" --runs "${1:-20}"
