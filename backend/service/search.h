// The quick search: a few candidates of each kind of record (orders,
// customers, products, quotations, invoices) whose searched texts contain
// what the user typed.
//
// Thread-safety: may be called from any worker thread; only reads.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"

#include <string>

namespace quorvel::service::search {

// {"orders", "customers", "products", "quotations", "invoices"}, each a list
// of at most `limit_per_type` records (the records of SearchRepository's
// queries of the same names). `text` is trimmed of white space (the
// ideographic space included) and then matched as typed: no width variants,
// `%` and `_` are wildcards, ASCII letters match in either case. A text of
// white space only answers five empty lists without reading the store.
// REQUIRES: 1 <= limit_per_type.
// Throws OperationFailed("検索に失敗しました"), cause logged, when the store fails.
Record global_search(AppContext& app, const std::string& text, long long limit_per_type);

}  // namespace quorvel::service::search
