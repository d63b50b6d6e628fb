// The steps that quotations and invoices share, for the services' own use:
// the create, where the number is allocated (or taken as sent), checked and
// inserted with the lines in one unit, so that two creates at once never
// share a number; the changes of a stored document by id; its detail.
#pragma once

#include "domain/errors.h"
#include "domain/priced_documents.h"
#include "domain/record.h"
#include "repository/database.h"
#include "utils/dates.h"

#include <optional>
#include <string>

namespace quorvel::service {

// The date a number is allocated for: `text` when it is a date, else today.
inline dates::Date numbering_date(const std::string& text) {
    return dates::parse_date(text).value_or(dates::today_local());
}

// The stored form of the date text, digits only: "20260604".
inline std::string compact_date(const dates::Date& d) {
    std::string t = dates::to_text(d);
    std::erase(t, '-');
    return t;
}

// Totals of the lines' amounts at `tax_rate`. Throws InvalidField on the
// lines when they exceed what a double holds, so no infinity is stored.
template <typename Lines>
PricedTotals checked_totals(const Lines& lines, double tax_rate) {
    std::vector<double> amounts;
    amounts.reserve(lines.size());
    for (const auto& l : lines) amounts.push_back(l.amount);
    auto totals = totals_of(amounts, tax_rate);
    if (!is_finite(totals))
        throw InvalidField(nlohmann::ordered_json::array({"body", "details"}), "value_error",
                           "明細の金額の合計が大きすぎます");
    return totals;
}

// In one unit of work: the number is `requested` when non-empty, else
// `allocate()` (read under the unit's lock); a number `exists(number)` finds
// is refused with `duplicate` + number; then `insert(tx, number)` returns
// the new id. A unique violation of the insert is refused the same way.
// Returns the id and the number.
template <typename Allocate, typename Exists, typename Insert>
std::pair<long long, std::string> create_numbered(DatabaseManager& db, const std::optional<std::string>& requested,
                                                  const std::string& duplicate, Allocate&& allocate,
                                                  Exists&& exists, Insert&& insert) {
    std::string number;
    try {
        return db.transaction([&](Tx& tx) {
            number = requested && !requested->empty() ? *requested : allocate();
            if (exists(number)) throw Refused(duplicate + number);
            return std::make_pair(insert(tx, number), number);
        });
    } catch (const DatabaseError& e) {
        if (!e.is_unique_violation()) throw;
        throw Refused(duplicate + number);
    }
}

// The document's lines in the order given, at display positions 0, 1, 2, ...
template <typename Store, typename Lines>
void insert_lines(Store& store, Tx& tx, long long id, const Lines& lines) {
    long long position = 0;
    for (const auto& line : lines) store.insert_detail(tx, id, line, position++);
}

// The text of a stored header's number column; "" when it holds none.
inline std::string stored_number(const Record& header, const char* number_column) {
    const auto& n = header[number_column];
    return n.is_string() ? n.get<std::string>() : std::string();
}

// In one unit of work: the stored header that `find()` answers (NotFound
// with `not_found` when there is none), then `change(tx)`. Returns the
// stored number, which the caller's log entry names.
template <typename Find, typename Change>
std::string change_stored(DatabaseManager& db, const std::string& not_found, const char* number_column, Find&& find,
                          Change&& change) {
    return db.transaction([&](Tx& tx) {
        auto header = find();
        if (!header) throw NotFound(not_found);
        change(tx);
        return stored_number(*header, number_column);
    });
}

// `header`, `details` and `version` of a stored document, read under one
// lock so the lines belong to the header shown and the version is that of
// what is shown; NotFound with `not_found` when `find()` answers nothing.
template <typename Find, typename Lines, typename Version>
Record header_and_lines(DatabaseManager& db, const std::string& not_found, Find&& find, Lines&& lines,
                        Version&& version) {
    auto lock = db.hold();
    auto header = find();
    if (!header) throw NotFound(not_found);
    return {{"header", *header}, {"details", lines()}, {"version", version()}};
}

}  // namespace quorvel::service
