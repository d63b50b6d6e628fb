// PartnerRepository: all SQL of the business partners, customers and suppliers.
#pragma once

#include "repository/database.h"
#include "repository/folded_index.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The identifiers of one partner table. Only the two constants below exist,
// so every identifier placed into a statement comes from a fixed list.
struct PartnerTable {
    std::string_view table;
    std::string_view code_column;
    std::string_view name_column;
    folded_index::Table folded;  // the folded index of its code and name
};
inline constexpr PartnerTable CUSTOMERS_TABLE{"customers", "customer_code", "customer_name",
                                              folded_index::Table::customers};
inline constexpr PartnerTable SUPPLIERS_TABLE{"suppliers", "supplier_code", "supplier_name",
                                              folded_index::Table::suppliers};

// Partners are identified to users by an integer code and referred to by
// other tables through their row id, so a code can change freely. Each
// carries an address, a phone number and a postal code besides its name.
//
// Every operation throws DatabaseError when SQLite fails. Thread-safe: each
// call holds the shared lock. Writes are steps of the caller's unit of work.
class PartnerRepository {
public:
    static PartnerRepository customers(DatabaseManager& db) { return PartnerRepository(db, CUSTOMERS_TABLE); }
    static PartnerRepository suppliers(DatabaseManager& db) { return PartnerRepository(db, SUPPLIERS_TABLE); }

    const PartnerTable& table() const { return table_; }

    // Used by order entry. Rows (id, {code}, {name}) by code ascending.
    std::vector<Record> get_all();
    // The id of the partner with that code, or nullopt.
    std::optional<long long> get_id_by_code(long long code);
    // The id of a partner whose name equals `name` exactly, or nullopt.
    // Names are not unique; of several matches the first the database returns wins.
    std::optional<long long> get_id_by_name(const std::string& name);

    // Rows ({code}, {name}, address, phone, postal_code) by code.
    std::vector<Record> get_all_with_details();
    // The same columns for partners whose code (as text) or name contains
    // either search form of `keyword`.
    std::vector<Record> search(const std::string& keyword);
    bool exists(long long code);

    void create(Tx& tx, long long code, const std::string& name, const std::string& address,
                const std::string& phone, const std::string& postal_code);
    // Returns the number of rows changed (0 when `original_code` is unknown).
    int update(Tx& tx, long long original_code, long long code, const std::string& name,
               const std::string& address, const std::string& phone, const std::string& postal_code);
    // Throws DatabaseError (foreign key) while other rows still refer to the
    // partner (orders, quotations, invoices or prices of a customer; products,
    // product suppliers or order lines of a supplier).
    int remove(Tx& tx, long long code);

private:
    PartnerRepository(DatabaseManager& db, const PartnerTable& table);

    DatabaseManager& db_;
    PartnerTable table_;
    // The statements, built once: their text is the key of the statement cache.
    std::string all_sql_, id_by_code_sql_, id_by_name_sql_, details_sql_, search_select_, exists_sql_;
    std::string insert_sql_, update_sql_, delete_sql_;
};

}  // namespace quorvel
