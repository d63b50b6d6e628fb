// SearchRepository: the queries of the quick search, one per kind of record,
// each answering the few best candidates for a LIKE pattern.
#pragma once

#include "repository/database.h"
#include "repository/folded_index.h"
#include "repository/product_search_index.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include <string>
#include <vector>

namespace quorvel {

// Each query takes a LIKE pattern (a bound value: `%` and `_` in it act as
// wildcards, ASCII letters match in either case) and answers at most `limit`
// records. Customer names are the customers' current ones, "" when the
// record has none; the name copies kept on orders are not read.
// Read-only. Throws DatabaseError when SQLite fails. Thread-safe.
class SearchRepository {
public:
    // `products` is the in-memory copy of the products' folded texts, shared
    // with the product searches so that it is read once.
    explicit SearchRepository(DatabaseManager& db,
                              std::shared_ptr<ProductSearchIndex> products = std::make_shared<ProductSearchIndex>())
        : db_(db), products_(std::move(products)) {}

    // By order number, instruction number or customer name; newest order
    // date first, then highest id. Records: id, order_number, branch_number,
    // instruction_number ("" for null), order_date, status, customer_name.
    std::vector<Record> orders(const std::string& pattern, long long limit);
    // By name or code (as decimal text); by name. Records: id,
    // customer_code, customer_name.
    std::vector<Record> customers(const std::string& pattern, long long limit);
    // By code or name; by name. Records: id, product_code, product_name,
    // manufacturer_name ("" when none).
    std::vector<Record> products(const std::string& pattern, long long limit);
    // By quotation number, subject or customer name; newest date first, then
    // highest id. Records: id, quotation_number, quotation_date, subject (""
    // for null), status, customer_name.
    std::vector<Record> quotations(const std::string& pattern, long long limit);
    // By invoice number or customer name; newest date first, then highest id.
    // Records: id, invoice_number, invoice_date, status, total_amount,
    // customer_name.
    std::vector<Record> invoices(const std::string& pattern, long long limit);

private:
    struct FoldedCopy;
    std::shared_ptr<FoldedCopy> copy_of(folded_index::Table table);
    // The ids of the rows of `table` whose folded texts in the `wanted`
    // columns hold `key`, from the copy of the state this read sees;
    // nothing when the copy cannot tell. REQUIRES: db_.hold().
    // At most `most` + 1 ids are gathered.
    std::optional<std::vector<long long>> named_by_copy(folded_index::Table table, const std::vector<bool>& wanted,
                                                        const std::string& key, std::size_t most);
    // A kind's first matches of a keyword too short for the index, through
    // the copies; nothing when they cannot answer or name more than `most`
    // rows. REQUIRES: db_.hold().
    std::optional<std::vector<Record>> short_matches(const void* statements, const std::string& pattern,
                                                     long long limit, std::size_t most);

    DatabaseManager& db_;
    std::shared_ptr<ProductSearchIndex> products_;
    std::mutex copies_mutex_;
    std::array<std::shared_ptr<FoldedCopy>, 7> copies_;
};

}  // namespace quorvel
