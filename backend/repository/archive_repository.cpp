// Writing and querying the archive of issued documents.
#include "repository/archive_repository.h"

#include "repository/hash_chain.h"
#include "repository/page_delta.h"
#include "repository/search_patterns.h"
#include "repository/shown_names.h"
#include "utils/compression.h"
#include "utils/crypto.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quorvel {

namespace {

using json = nlohmann::ordered_json;

// A page whose difference from the base saves less than this (the style
// sheet alone is several times more) is a new kind of page: it is kept
// whole, as the base of the pages after it.
constexpr std::size_t MIN_SHARED = 1024;

// The list travels as one JSON text bound to a single placeholder, which json_each opens into rows
// again, so the statement stays the same for one id or thousands: {3, 7} becomes [3,7].
std::string id_list(const std::vector<long long>& ids) { return json(ids).dump(); }

// False for empty text. The unsigned char parameter matters: isdigit is undefined for negative
// values, which the bytes of non-ASCII names can be where char is signed.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Needs the aliases r and d of DELETION_JOIN, so the two are used together. That join holds the
// first placeholder of the statement: its event value must be bound before the values of the WHERE
// clause. Without a deletion, deleted_at and deleted_by are null.
const std::string ITEM_COLUMNS =
    "r.id AS id, r.kind AS kind, r.document_id AS document_id, r.document_numbers AS document_numbers,"
    " r.document_date AS document_date, r.counterparty_code AS counterparty_code,"
    " r.counterparty_name AS counterparty_name, r.amount AS amount, r.user_name AS user_name,"
    " r.issued_at AS issued_at, r.content_sha256 AS sha256, r.prev_hash AS prev_hash,"
    " r.record_hash AS record_hash,"
    " d.recorded_at AS deleted_at, d.user_name AS deleted_by";

// Deletions mark the records of their document: at most one per document.
const std::string DELETION_JOIN =
    " FROM archive_records r LEFT JOIN document_revisions d ON d.kind = r.kind AND d.document_id = r.document_id"
    " AND d.event = ?";

}  // namespace

// Reading the last record and inserting the next one belong in the same transaction: another
// append between the two would take the same id and the same previous hash, and the chain would
// fork.
long long ArchiveRepository::append(Tx& tx, const ArchiveEntry& e, std::string_view html) {
    const std::string sha = crypto::sha256_hex(html);
    // Pages are keyed by their hash, so reprints of an identical page share one stored row. The
    // kind counts only when the page is first stored.
    if (!tx.fetchone("SELECT 1 FROM archive_contents WHERE sha256 = ?", {sha})) store_page(tx, e.kind, sha, html);
    // The id is worked out here, not left to the insert, because the link covers it. After record
    // 41 comes 42 with the hash of 41 as its previous one; an empty table starts at 1 from
    // GENESIS.
    const auto last = tx.fetchone("SELECT id, record_hash FROM archive_records ORDER BY id DESC LIMIT 1");
    const long long id = last ? (*last)[0].get<long long>() + 1 : 1;
    const std::string previous = last ? (*last)[1].get<std::string>() : hash_chain::GENESIS;
    // The time is fetched before the insert for the same reason: the link must cover exactly the
    // text that is stored.
    const std::string issued_at =
        (*tx.fetchone("SELECT strftime('%Y-%m-%d %H:%M:%S', 'now')"))[0].get<std::string>();
    const Value document_id = e.document_id ? Value(*e.document_id) : Value(nullptr);
    const Value amount = e.amount ? Value(*e.amount) : Value(nullptr);
    // These eleven values must keep the order of LINKED_COLUMNS. The insert binds them by
    // position, and the link is computed over them in this order, so a column added or moved in
    // one place has to change in the other, along with the thirteen placeholders below. Reordering
    // also changes the hash that existing records would be checked against.
    const Row fields{id, text_value(e.kind), document_id, e.document_numbers, e.document_date, e.counterparty_code,
                     e.counterparty_name, amount, e.user_name, issued_at, sha};
    Params params(fields.begin(), fields.end());
    params.push_back(previous);
    params.push_back(hash_chain::link(previous, fields));
    tx.execute(std::string("INSERT INTO archive_records (") + LINKED_COLUMNS +
                   ", prev_hash, record_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               params);
    return id;
}

// A stored row carries either base_kind, when it is whole and can serve as a base, or base_sha256,
// when it is a difference. A difference is therefore never the base of another, and pages() can
// restore a page with one further read.
void ArchiveRepository::store_page(Tx& tx, ArchiveKind kind, const std::string& sha, std::string_view html) {
    const auto base = tx.fetchone(
        "SELECT sha256, compressed FROM archive_contents WHERE base_kind = ? ORDER BY rowid DESC LIMIT 1",
        {text_value(kind)});
    Value base_sha = nullptr, base_kind = text_value(kind);
    std::string kept(html);
    if (base) {
        // The difference is taken from the unpacked base. If the base does not decompress, the
        // error leaves this method and the page is not stored.
        std::string delta = page_delta::encode(html, compression::decompress((*base)[1].get<std::string>()));
        // Adding on the left avoids an unsigned wraparound when the difference is longer than the
        // page. For a page of 20000 bytes, a difference of 18976 is kept, while one of 18977 makes
        // the page a new base.
        if (delta.size() + MIN_SHARED <= html.size()) {
            kept = std::move(delta);
            base_sha = (*base)[0];
            // Clearing the kind keeps this row out of the search for the newest base above.
            base_kind = nullptr;
        }
    }
    const std::string packed = compression::compress(kept);
    // html_size is the length of the page as issued, not of the difference or the compressed
    // bytes.
    tx.execute("INSERT INTO archive_contents (sha256, html_size, compressed, base_sha256, base_kind)"
               " VALUES (?, ?, ?, ?, ?)",
               {sha, static_cast<long long>(html.size()),
                Value::binary(std::vector<std::uint8_t>(packed.begin(), packed.end())), base_sha, base_kind});
}

// Deletions are not looked at: a document that was printed and later deleted still counts as
// printed.
bool ArchiveRepository::printed(ArchiveKind kind, long long document_id) {
    return db_.fetchone("SELECT 1 FROM archive_records WHERE kind = ? AND document_id = ? LIMIT 1",
                        {text_value(kind), document_id})
        .has_value();
}

// A deleted event written here is what DELETION_JOIN finds. It must be written at most once per
// document, since a second one would make each record of that document appear twice in the
// listings.
void ArchiveRepository::add_revision(Tx& tx, ArchiveKind kind, long long document_id,
                                     const std::string& document_number, RevisionEvent event,
                                     const std::string& content, const std::string& user_name) {
    tx.execute(
        "INSERT INTO document_revisions (kind, document_id, document_number, event, content, user_name)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        {text_value(kind), document_id, document_number, text_value(event), content, user_name});
}

// Each condition adds its text and its values together, so placeholders and parameters stay in
// step. The same WHERE text serves the count and the page of results, so it may refer only to r,
// the one alias both statements have.
std::pair<std::vector<Record>, long long> ArchiveRepository::search(const ArchiveFilter& f, long long limit,
                                                                     long long offset) {
    std::string where = " WHERE 1 = 1";
    Params params;
    if (f.date_from) {
        where += " AND r.document_date >= ?";
        params.push_back(*f.date_from);
    }
    if (f.date_to) {
        where += " AND r.document_date <= ?";
        params.push_back(*f.date_to);
    }
    // A record without an amount drops out as soon as either bound is given, because comparing
    // NULL with a number is not true in SQL.
    if (f.amount_min) {
        where += " AND r.amount >= ?";
        params.push_back(*f.amount_min);
    }
    if (f.amount_max) {
        where += " AND r.amount <= ?";
        params.push_back(*f.amount_max);
    }
    if (f.kind) {
        where += " AND r.kind = ?";
        params.push_back(text_value(*f.kind));
    }
    // Empty text means no filter, the same as an absent one.
    if (f.counterparty && !f.counterparty->empty()) {
        auto name = keyword_condition({"r.counterparty_name"}, *f.counterparty);
        // Digits may be a code or part of a name, so both are tried, in parentheses to keep the OR
        // from undoing the other filters. Wrapping the list and the code in separators matches
        // whole codes only: in "12, 345" the code 345 is found as ", 345, ", but 34 is not.
        if (all_digits(*f.counterparty)) {
            // A print to several counterparties lists each code once.
            where += " AND (r.counterparty_code = ? OR instr(', ' || r.counterparty_code || ', ', ?) > 0 OR " +
                     name.sql + ")";
            params.push_back(*f.counterparty);
            params.push_back(", " + *f.counterparty + ", ");
        } else {
            where += " AND " + name.sql;
        }
        // The name condition comes last in both branches, so its values follow the two code values
        // when those are present.
        params.insert(params.end(), name.params.begin(), name.params.end());
    }
    // The count leaves out the deletion join, which adds no rows as long as a document has at most
    // one deletion.
    const long long total = (*db_.fetchone("SELECT COUNT(*) FROM archive_records r" + where, params))[0].get<long long>();
    // Parameters follow the order of the placeholders in the text: the event of the join, the
    // filters, then limit and offset.
    Params page{text_value(RevisionEvent::deleted)};
    page.insert(page.end(), params.begin(), params.end());
    page.push_back(limit);
    page.push_back(offset);
    auto items =
        db_.fetchall_dict("SELECT " + ITEM_COLUMNS + DELETION_JOIN + where + " ORDER BY r.id DESC LIMIT ? OFFSET ?", page);
    return {std::move(items), total};
}

std::vector<Record> ArchiveRepository::records_of_document(ArchiveKind kind, long long document_id) {
    return db_.fetchall_dict("SELECT " + ITEM_COLUMNS + DELETION_JOIN +
                                 " WHERE r.kind = ? AND r.document_id = ? ORDER BY r.id",
                             {text_value(RevisionEvent::deleted), text_value(kind), document_id});
}

// Events are not filtered, so a deletion appears in this list as well.
std::vector<Record> ArchiveRepository::revisions_of_document(ArchiveKind kind, long long document_id) {
    return db_.fetchall_dict(
        "SELECT id, event, document_number, content, user_name, recorded_at FROM document_revisions"
        " WHERE kind = ? AND document_id = ? ORDER BY id",
        {text_value(kind), document_id});
}

// An unknown record and a record whose page row is absent both give nothing. A page that is
// present but cannot be restored throws instead, so the caller can tell damage from absence.
std::optional<std::string> ArchiveRepository::page_of(long long record_id) {
    const auto row = db_.fetchone("SELECT content_sha256 FROM archive_records WHERE id = ?", {record_id});
    if (!row) return std::nullopt;
    const std::string sha = (*row)[0].get<std::string>();
    auto found = pages({sha});
    const auto page = found.find(sha);
    if (page == found.end()) return std::nullopt;
    if (!page->second) throw compression::Error("保存内容を展開できません: 記録 " + std::to_string(record_id));
    return std::move(page->second);
}

// The last id returned is the next after_id, so a long chain can be read in batches. Columns 0 to
// 10 are the values append() linked; 11 is prev_hash and 12 is record_hash.
std::vector<Row> ArchiveRepository::records_after(long long after_id, long long limit) {
    return db_.fetchall(std::string("SELECT ") + LINKED_COLUMNS +
                            ", prev_hash, record_hash FROM archive_records WHERE id > ? ORDER BY id LIMIT ?",
                        {after_id, limit});
}

// A hash with no stored row has no entry in the result, whereas an entry without a value is a page
// that could not be restored. Callers need to tell the two apart.
std::unordered_map<std::string, std::optional<std::string>> ArchiveRepository::pages(
    const std::vector<std::string>& shas) {
    // Turning the error into an empty optional lets one damaged page be reported without losing
    // the others of the batch.
    auto unpack = [](const Value& packed) -> std::optional<std::string> {
        try {
            return compression::decompress(packed.is_string() ? packed.get<std::string>() : std::string());
        } catch (const compression::Error&) {
            return std::nullopt;
        }
    };
    // The pages asked for and, in a second read, the bases they were kept against.
    const auto rows = db_.fetchall("SELECT sha256, compressed, base_sha256 FROM archive_contents"
                                   " WHERE sha256 IN (SELECT value FROM json_each(?))",
                                   {json(shas).dump()});
    // Pages of one kind often share a base, so the same hash may be listed repeatedly; the IN
    // query still returns each base once.
    std::vector<std::string> base_shas;
    for (const auto& r : rows)
        if (r[2].is_string()) base_shas.push_back(r[2].get<std::string>());
    std::unordered_map<std::string, std::optional<std::string>> bases;
    if (!base_shas.empty())
        for (const auto& r : db_.fetchall("SELECT sha256, compressed FROM archive_contents WHERE base_sha256 IS NULL"
                                          " AND sha256 IN (SELECT value FROM json_each(?))",
                                          {json(base_shas).dump()}))
            bases.emplace(r[0].get<std::string>(), unpack(r[1]));
    std::unordered_map<std::string, std::optional<std::string>> out;
    for (const auto& r : rows) {
        auto kept = unpack(r[1]);
        if (kept && r[2].is_string()) {
            const auto base = bases.find(r[2].get<std::string>());
            kept = base == bases.end() || !base->second ? std::nullopt : page_delta::decode(*kept, *base->second);
        }
        out.emplace(r[0].get<std::string>(), std::move(kept));
    }
    return out;
}

// Reading from the links outward keeps a link whose log row is gone: column 0 still has its log_id
// while l.id in column 2 is null.
std::vector<Row> ArchiveRepository::log_links_after(long long after_id, long long limit) {
    return db_.fetchall(
        "SELECT k.log_id, k.link_hash, l.id, l.operated_at, l.user_name, l.action, l.target_type, l.target_id,"
        " l.summary, l.detail, l.ip_address FROM operation_log_links k LEFT JOIN operation_logs l ON l.id = k.log_id"
        " WHERE k.log_id > ? ORDER BY k.log_id LIMIT ?",
        {after_id, limit});
}

// With log rows 1 to 7 and links for 1, 2 and 5, the answer is 3; rows 6 and 7 belong to
// unlinked_log_tail(). MIN yields a row holding NULL when nothing matches, hence the null test.
// Without links there is no upper bound to compare with, and nothing is returned.
std::optional<long long> ArchiveRepository::first_unlinked_log() {
    const auto row = db_.fetchone(
        "SELECT MIN(l.id) FROM operation_logs l WHERE l.id < (SELECT MAX(log_id) FROM operation_log_links)"
        " AND NOT EXISTS (SELECT 1 FROM operation_log_links k WHERE k.log_id = l.id)");
    if (!row || (*row)[0].is_null()) return std::nullopt;
    return (*row)[0].get<long long>();
}

// When no links exist the bound falls back to 0, so every log row with a positive id counts as
// tail.
long long ArchiveRepository::unlinked_log_tail() {
    return (*db_.fetchone("SELECT COUNT(*) FROM operation_logs"
                          " WHERE id > COALESCE((SELECT MAX(log_id) FROM operation_log_links), 0)"))[0]
        .get<long long>();
}

// Absent broken_chain and broken_id are stored as NULL, separately from each other and from ok;
// keeping the three consistent is up to the caller.
void ArchiveRepository::add_check(Tx& tx, const std::string& checked_on, bool ok, long long checked,
                                  const std::optional<std::string>& broken_chain, std::optional<long long> broken_id) {
    tx.execute(
        "INSERT INTO archive_checks (checked_on, ok, checked, broken_chain, broken_id) VALUES (?, ?, ?, ?, ?)",
        {checked_on, ok ? 1 : 0, checked, broken_chain ? Value(*broken_chain) : Value(nullptr),
         broken_id ? Value(*broken_id) : Value(nullptr)});
}

std::optional<Record> ArchiveRepository::last_check() {
    return db_.fetchone_dict(
        "SELECT checked_at, checked_on, ok, checked, broken_chain, broken_id FROM archive_checks"
        " ORDER BY id DESC LIMIT 1");
}

// The left join keeps an order whose customer row is gone. Ids without an order get no entry. A
// code that arrives as a number is turned into text, 1024 becoming "1024".
std::unordered_map<long long, Counterparty> ArchiveRepository::customers_of_orders(
    const std::vector<long long>& order_ids) {
    std::unordered_map<long long, Counterparty> out;
    if (order_ids.empty()) return out;
    for (const auto& row : db_.fetchall(fmt::format("SELECT o.id, {}, {} FROM orders o"
                                                    " LEFT JOIN customers c ON c.id = o.customer_id"
                                                    " WHERE o.id IN (SELECT value FROM json_each(?))",
                                                    shown_names::SHOWN_CUSTOMER_CODE,
                                                    shown_names::SHOWN_CUSTOMER_NAME),
                                        {id_list(order_ids)}))
        out[row[0].get<long long>()] = {row[1].is_string() ? row[1].get<std::string>() : row[1].dump(),
                                        row[2].is_string() ? row[2].get<std::string>() : std::string()};
    return out;
}

// A null customer_id matches no row, so it gives empty text just like an unknown customer or one
// whose code is null.
std::string ArchiveRepository::customer_code(const Value& customer_id) {
    const auto row = db_.fetchone("SELECT CAST(customer_code AS TEXT) FROM customers WHERE id = ?", {customer_id});
    return row && (*row)[0].is_string() ? (*row)[0].get<std::string>() : std::string();
}

// An unknown supplier has no entry, while a known one with a null code has an empty one.
std::unordered_map<long long, std::string> ArchiveRepository::supplier_codes(const std::vector<long long>& ids) {
    std::unordered_map<long long, std::string> out;
    if (ids.empty()) return out;
    for (const auto& row : db_.fetchall("SELECT id, CAST(supplier_code AS TEXT) FROM suppliers"
                                        " WHERE id IN (SELECT value FROM json_each(?))",
                                        {id_list(ids)}))
        out[row[0].get<long long>()] = row[1].is_string() ? row[1].get<std::string>() : std::string();
    return out;
}

// Batches advance by id, not by date: the caller passes the last id it received, and records
// appended meanwhile get higher ids, so they cannot shift or repeat rows already read. Both dates
// are inclusive.
std::vector<Record> ArchiveRepository::records_between(const std::string& date_from, const std::string& date_to,
                                                       long long after_id, long long limit) {
    return db_.fetchall_dict("SELECT " + ITEM_COLUMNS + DELETION_JOIN +
                                 " WHERE r.document_date >= ? AND r.document_date <= ? AND r.id > ?"
                                 " ORDER BY r.id LIMIT ?",
                             {text_value(RevisionEvent::deleted), date_from, date_to, after_id, limit});
}

}  // namespace quorvel
