// ArchiveRepository: all SQL of the archive of issued documents, the kept
// revisions of printed quotations and invoices, and the checks of the
// chains.
#pragma once

#include "domain/archive.h"
#include "domain/record.h"
#include "domain/vocabulary.h"
#include "repository/database.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

// The customer or supplier a printed order document is addressed to.
struct Counterparty {
    std::string code;
    std::string name;
};

// Thread-safe over a ThreadSafeDatabaseManager; throws DatabaseError on
// database failure.
class ArchiveRepository {
public:
    explicit ArchiveRepository(DatabaseManager& db) : db_(db) {}

    // The columns a record's link covers, in the order it covers them.
    static constexpr const char* LINKED_COLUMNS =
        "id, kind, document_id, document_numbers, document_date, counterparty_code, counterparty_name, amount,"
        " user_name, issued_at, content_sha256";

    // Appends the record of `html` issued now (UTC), linked to the last
    // record, storing the page compressed unless the same page is stored
    // already. Returns the record's id.
    long long append(Tx& tx, const ArchiveEntry& entry, std::string_view html);

    // Whether a document of `kind` with `document_id` has been printed.
    bool printed(ArchiveKind kind, long long document_id);

    void add_revision(Tx& tx, ArchiveKind kind, long long document_id, const std::string& document_number,
                      RevisionEvent event, const std::string& content, const std::string& user_name);

    // The matching records, newest first, and the count of all matching ones.
    std::pair<std::vector<Record>, long long> search(const ArchiveFilter& filter, long long limit, long long offset);
    // The records of one document, oldest first, and its revisions.
    std::vector<Record> records_of_document(ArchiveKind kind, long long document_id);
    std::vector<Record> revisions_of_document(ArchiveKind kind, long long document_id);

    // The page of a record as issued; none for an unknown id. Throws
    // compression::Error for a stored page that does not decompress.
    std::optional<std::string> page_of(long long record_id);

    // For the check: up to `limit` records above `after_id` by id, with the
    // LINKED_COLUMNS, then prev_hash and record_hash.
    std::vector<Row> records_after(long long after_id, long long limit);
    // The pages stored under `shas`, as issued, for those present; none for
    // a stored page that does not decompress (or whose base does not).
    std::unordered_map<std::string, std::optional<std::string>> pages(const std::vector<std::string>& shas);

    // For the check of the operation log: up to `limit` links above
    // `after_id`, each with link_hash and then the linked row's columns
    // (null when the row is gone).
    std::vector<Row> log_links_after(long long after_id, long long limit);
    // The first log row below the last link that has no link of its own.
    std::optional<long long> first_unlinked_log();
    // Log rows above the last link: appended by a program that does not link.
    long long unlinked_log_tail();

    void add_check(Tx& tx, const std::string& checked_on, bool ok, long long checked,
                   const std::optional<std::string>& broken_chain, std::optional<long long> broken_id);
    std::optional<Record> last_check();

    // The counterparty of each order (by id): its customer, by the snapshot rule.
    std::unordered_map<long long, Counterparty> customers_of_orders(const std::vector<long long>& order_ids);
    // The code of a customer; empty when there is none.
    std::string customer_code(const Value& customer_id);
    // The code of each supplier (by id).
    std::unordered_map<long long, std::string> supplier_codes(const std::vector<long long>& supplier_ids);

    // Records whose date lies in [date_from, date_to], by id, with the
    // stored page's sha256; up to `limit` above `after_id`.
    std::vector<Record> records_between(const std::string& date_from, const std::string& date_to, long long after_id,
                                        long long limit);

private:
    // Stores `html` under `sha` as its difference from the newest base page
    // of `kind`, or whole (a new base) when it shares hardly anything with it.
    void store_page(Tx& tx, ArchiveKind kind, const std::string& sha, std::string_view html);

    DatabaseManager& db_;
};

}  // namespace quorvel
