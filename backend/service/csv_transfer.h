// CSV exchange of master data and orders: the exports, and the imports of the
// five code-and-name masters and of products, with a dry run.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Exports are UTF-8 with a byte order mark; typed text that a spreadsheet
// would run as a formula is written with one apostrophe in front, which the
// imports take away again, so an exported file imports unchanged. Imports
// read UTF-8 or, failing that, CP932. All functions are thread-safe.
namespace quorvel::service::csv_transfer {

inline constexpr std::size_t CSV_MAX_BYTES = 10485760;
inline constexpr std::size_t CSV_MAX_ROWS = 50000;
// Cells of one file, header included: twice the widest file's columns for
// every row the limit allows. Counted while the file is read.
inline constexpr std::size_t CSV_MAX_CELLS = CSV_MAX_ROWS * 20;

struct CsvFile {
    std::string filename;  // "{data_type}_{YYYYmmdd_HHMMSS}.csv"
    // Shared by the exports of the same kind asked for while the data stays
    // as it is: a large export is built once, not once per client.
    std::shared_ptr<const std::string> content;
};

// Every record of the kind (customers, suppliers, manufacturers, products,
// delivery_destinations, sales_destinations, orders) as a CSV file, read in
// one query, and its log entry. Throws Refused("不明なデータ種別: {t}") for
// another kind, OperationFailed("エクスポートに失敗しました").
CsvFile export_csv(AppContext& app, const std::string& data_type);

struct ImportResult {
    bool dry_run = false;
    long long imported = 0, created = 0, updated = 0, skipped = 0;
    std::vector<std::string> errors;  // the first 10, in record order
    std::vector<Record> preview;      // dry run: the first 5 records taken
    std::string encoding;             // "utf-8" or "cp932": how the file was read
};

// Imports `bytes` into the master `data_type` (customers, suppliers,
// manufacturers, delivery_destinations, sales_destinations): all records in
// one unit of work, holding the database lock for the whole run, then the
// log entry; or, as a dry run, judges each record against the database as
// it is and writes nothing. Records whose numbers do not read are reported
// in `errors` and left out. Throws Refused (unknown kind, no header, a
// required header missing), TooLarge (more than CSV_MAX_BYTES bytes or
// CSV_MAX_ROWS records or CSV_MAX_CELLS cells, the last two counted while
// the file is read; checked before anything is written), and
// OperationFailed("インポートに失敗しました") for every other failure, after
// which nothing of the file is written.
ImportResult import_masters(AppContext& app, const std::string& data_type, std::string_view bytes, bool dry_run);

// The same for products: manufacturers and default suppliers found by exact
// name; a found default supplier's row takes the record's prices, lot and
// lead time and becomes the only flagged one.
ImportResult import_products(AppContext& app, std::string_view bytes, bool dry_run);

}  // namespace quorvel::service::csv_transfer
