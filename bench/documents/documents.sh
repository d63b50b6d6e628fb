#!/usr/bin/env bash
# The printed documents' benchmark: a purchase order and a delivery note of
# 50 orders with 20 lines each, over a copy of the full bench data.
#   bash bench/documents/documents.sh [runs]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/bench/support/full_copy.sh" quorvel_documents_bench
"$BUILD/bench/quorvel_documents_bench" --db "$work/quorvel.db" --runs "${1:-20}"
