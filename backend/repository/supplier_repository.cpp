// Queries and writes of the suppliers table.
#include "repository/supplier_repository.h"

#include "utils/text_utils.h"

namespace quorvel {
namespace {
// Reads and writes suppliers by their code, leaving the row id to the table itself. Reads go
// straight to db_, while each write without a Tx argument opens its own unit of work. The
// overloads taking a Tx let a caller look up a code and insert it within one unit. DETAIL_COLUMNS
// stops after the table name so that the detail list and the search can append their own clauses,
// each beginning with a blank.
constexpr const char* DETAIL_COLUMNS = "SELECT supplier_code, supplier_name, address, phone, postal_code FROM suppliers";
}

std::vector<Record> SupplierRepository::get_all() {
    return db_.fetchall_dict("SELECT id, supplier_code, supplier_name FROM suppliers ORDER BY supplier_code");
}

std::optional<long long> SupplierRepository::get_id_by_name(const std::string& supplier_name) {
    auto row = db_.fetchone("SELECT id FROM suppliers WHERE supplier_name = ? LIMIT 1", {supplier_name});
    if (!row) return std::nullopt;
    return (*row)[0].get<long long>();
}

std::vector<Record> SupplierRepository::get_all_with_details() {
    return db_.fetchall_dict(std::string(DETAIL_COLUMNS) + " ORDER BY supplier_code");
}

// Code and name are each tested against both forms, so the two patterns are bound twice in the
// order h, f, h, f. The code is cast to text to allow partial matches: "20" finds supplier 1203.
std::vector<Record> SupplierRepository::search(const std::string& keyword) {
    auto [half, full] = text_utils::search_variants(keyword);
    const std::string h = "%" + half + "%";
    const std::string f = "%" + full + "%";
    return db_.fetchall_dict(std::string(DETAIL_COLUMNS) +
                                 " WHERE CAST(supplier_code AS TEXT) LIKE ? OR CAST(supplier_code AS TEXT) LIKE ?"
                                 " OR supplier_name LIKE ? OR supplier_name LIKE ? ORDER BY supplier_code",
                             {h, f, h, f});
}

std::optional<Record> SupplierRepository::get_by_code(Tx& tx, long long supplier_code) {
    return tx.fetchone_dict("SELECT * FROM suppliers WHERE supplier_code = ?", {supplier_code});
}

std::optional<Record> SupplierRepository::get_by_code(long long supplier_code) {
    return db_.fetchone_dict("SELECT * FROM suppliers WHERE supplier_code = ?", {supplier_code});
}

void SupplierRepository::create(Tx& tx, long long code, const std::string& name, const std::string& address,
                                const std::string& phone, const std::string& postal_code) {
    tx.execute("INSERT INTO suppliers (supplier_code, supplier_name, address, phone, postal_code) "
               "VALUES (?, ?, ?, ?, ?)",
               {code, name, address, phone, postal_code});
}

// Wraps the overload above in a unit of its own, so the INSERT is written only once.
void SupplierRepository::create(long long code, const std::string& name, const std::string& address,
                                const std::string& phone, const std::string& postal_code) {
    db_.unit_of_work([&](Tx& tx) { create(tx, code, name, address, phone, postal_code); });
}

// `original_code` finds the row and `code` is what it will hold: passing 10 and 12 renumbers
// supplier 10 to 12, and equal values keep the code. All five columns are overwritten, so the
// caller must also pass the values that stay the same.
int SupplierRepository::update(long long original_code, long long code, const std::string& name,
                               const std::string& address, const std::string& phone,
                               const std::string& postal_code) {
    return db_.unit_of_work([&](Tx& tx) {
        return tx
            .execute("UPDATE suppliers SET supplier_code = ?, supplier_name = ?, address = ?, phone = ?, "
                     "postal_code = ? WHERE supplier_code = ?",
                     {code, name, address, phone, postal_code, original_code})
            .changes;
    });
}

// Returns the number of rows deleted, 0 when no supplier has the code.
int SupplierRepository::remove(long long code) {
    return db_.unit_of_work(
        [&](Tx& tx) { return tx.execute("DELETE FROM suppliers WHERE supplier_code = ?", {code}).changes; });
}

}  // namespace quorvel
