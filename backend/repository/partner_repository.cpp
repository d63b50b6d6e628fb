// Queries and writes of the customers and suppliers tables.
#include "repository/partner_repository.h"

#include "repository/search_patterns.h"

#include <fmt/format.h>

namespace quorvel {

// Identifiers cannot be bound as parameters, so they are formatted into the text here, while the
// values stay as placeholders for the methods to bind.
PartnerRepository::PartnerRepository(DatabaseManager& db, const PartnerTable& table) : db_(db), table_(table) {
    const auto t = table.table;
    const auto code = table.code_column;
    const auto name = table.name_column;
    all_sql_ = fmt::format("SELECT id, {1}, {2} FROM {0} ORDER BY {1}", t, code, name);
    id_by_code_sql_ = fmt::format("SELECT id FROM {} WHERE {} = ?", t, code);
    id_by_name_sql_ = fmt::format("SELECT id FROM {} WHERE {} = ? LIMIT 1", t, name);
    // Shared start of two statements: the full list adds its order at once, while search() needs
    // it without one so that it can put a WHERE clause in between.
    const std::string details = fmt::format("SELECT {1}, {2}, address, phone, postal_code FROM {0}", t, code, name);
    details_sql_ = fmt::format("{} ORDER BY {}", details, code);
    search_select_ = details;
    exists_sql_ = fmt::format("SELECT 1 FROM {} WHERE {} = ?", t, code);
    insert_sql_ = fmt::format("INSERT INTO {} ({}, {}, address, phone, postal_code) VALUES (?, ?, ?, ?, ?)", t,
                              code, name);
    // The code column appears twice, first as the new value and last as the row to find. SQLite
    // tests the WHERE clause against the stored row, so a code can be changed in one statement.
    update_sql_ = fmt::format("UPDATE {0} SET {1} = ?, {2} = ?, address = ?, phone = ?, postal_code = ? WHERE {1} = ?",
                              t, code, name);
    delete_sql_ = fmt::format("DELETE FROM {} WHERE {} = ?", t, code);
}

std::vector<Record> PartnerRepository::get_all() { return db_.fetchall_dict(all_sql_); }

std::optional<long long> PartnerRepository::get_id_by_code(long long code) {
    auto row = db_.fetchone(id_by_code_sql_, {code});
    if (!row) return std::nullopt;
    return (*row)[0].get<long long>();
}

std::optional<long long> PartnerRepository::get_id_by_name(const std::string& name) {
    auto row = db_.fetchone(id_by_name_sql_, {name});
    if (!row) return std::nullopt;
    return (*row)[0].get<long long>();
}

std::vector<Record> PartnerRepository::get_all_with_details() { return db_.fetchall_dict(details_sql_); }

// The code is an integer column, so it is cast to text to be matched by part: the keyword 12 can
// find code 3120. The select itself has no placeholders, so the condition's parameters are the
// only ones bound.
std::vector<Record> PartnerRepository::search(const std::string& keyword) {
    const std::string code = fmt::format("CAST({} AS TEXT)", table_.code_column);
    auto match = indexed_keyword_condition(db_, table_.folded, "id",
                                           {{code, table_.code_column}, {table_.name_column, table_.name_column}},
                                           keyword);
    return db_.fetchall_dict(fmt::format("{} WHERE {} ORDER BY {}", search_select_, match.sql, table_.code_column),
                             match.params);
}

bool PartnerRepository::exists(long long code) { return db_.fetchone(exists_sql_, {code}).has_value(); }

void PartnerRepository::create(Tx& tx, long long code, const std::string& name, const std::string& address,
                               const std::string& phone, const std::string& postal_code) {
    tx.execute(insert_sql_, {code, name, address, phone, postal_code});
}

// The bound values follow the statement's placeholders, so `original_code` comes last although it
// is the first argument. Swapping the two codes would look for the new code and write the old one.
int PartnerRepository::update(Tx& tx, long long original_code, long long code, const std::string& name,
                              const std::string& address, const std::string& phone, const std::string& postal_code) {
    return tx.execute(update_sql_, {code, name, address, phone, postal_code, original_code}).changes;
}

// An unknown code deletes nothing and returns 0, which is how a caller tells it from a removal.
int PartnerRepository::remove(Tx& tx, long long code) { return tx.execute(delete_sql_, {code}).changes; }

}  // namespace quorvel
