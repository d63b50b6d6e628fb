#!/usr/bin/env bash
# The archive's cost at the bench's scale: a sample of the full bench data's
# orders and invoices printed once each, the growth of the file per kind of
# document extrapolated to all of them, and the time of the chains' check.
#   bash bench/archive/archive_size.sh [orders] [invoices]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/support/full_copy.sh" quorvel_archive_size
"$BUILD/bench/quorvel_archive_size" --db "$work/quorvel.db" --orders "${1:-2000}" --invoices "${2:-1250}"
