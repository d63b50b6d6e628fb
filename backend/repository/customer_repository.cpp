// Queries and writes of the customers table.
#include "repository/customer_repository.h"

#include "utils/text_utils.h"

namespace quorvel {
namespace {
// Finds, lists and changes customers by their integer code. Single writes each open their own unit
// of work, while the overloads taking a Tx run as steps of a unit the caller already holds. The
// detail list and the search share this column list, so their records have the same shape.
constexpr const char* DETAIL_COLUMNS = "SELECT customer_code, customer_name, address, phone, postal_code FROM customers";
}

std::vector<Record> CustomerRepository::get_all() {
    return db_.fetchall_dict("SELECT id, customer_code, customer_name FROM customers ORDER BY customer_code");
}

std::optional<long long> CustomerRepository::get_id_by_code(long long customer_code) {
    // Callers hold the code users see, while other tables refer to the row id, so this lookup
    // bridges the two.
    auto row = db_.fetchone("SELECT id FROM customers WHERE customer_code = ?", {customer_code});
    if (!row) return std::nullopt;
    return (*row)[0].get<long long>();
}

std::vector<Record> CustomerRepository::get_all_with_details() {
    return db_.fetchall_dict(std::string(DETAIL_COLUMNS) + " ORDER BY customer_code");
}

std::vector<Record> CustomerRepository::search(const std::string& keyword) {
    // Both search forms are tried on the code and on the name, hence the parameter order h, f, h,
    // f. The code is cast to text so that part of a number matches: "%20%" finds code 1203.
    auto [half, full] = text_utils::search_variants(keyword);
    const std::string h = "%" + half + "%";
    const std::string f = "%" + full + "%";
    return db_.fetchall_dict(std::string(DETAIL_COLUMNS) +
                                 " WHERE CAST(customer_code AS TEXT) LIKE ? OR CAST(customer_code AS TEXT) LIKE ?"
                                 " OR customer_name LIKE ? OR customer_name LIKE ? ORDER BY customer_code",
                             {h, f, h, f});
}

// Reads through the caller's unit, so it sees rows that unit has written but not yet committed,
// and its answer still holds when create follows in the same unit.
bool CustomerRepository::exists(Tx& tx, long long code) {
    return tx.fetchone("SELECT 1 FROM customers WHERE customer_code = ?", {code}).has_value();
}

bool CustomerRepository::exists(long long code) {
    return db_.fetchone("SELECT 1 FROM customers WHERE customer_code = ?", {code}).has_value();
}

void CustomerRepository::create(Tx& tx, long long code, const std::string& name, const std::string& address,
                                const std::string& phone, const std::string& postal_code) {
    tx.execute("INSERT INTO customers (customer_code, customer_name, address, phone, postal_code) "
               "VALUES (?, ?, ?, ?, ?)",
               {code, name, address, phone, postal_code});
}

void CustomerRepository::create(long long code, const std::string& name, const std::string& address,
                                const std::string& phone, const std::string& postal_code) {
    // Passing `tx` selects the overload above, so the insert is written once for both ways of
    // calling.
    db_.unit_of_work([&](Tx& tx) { create(tx, code, name, address, phone, postal_code); });
}

int CustomerRepository::update(long long original_code, long long code, const std::string& name,
                               const std::string& address, const std::string& phone,
                               const std::string& postal_code) {
    return db_.unit_of_work([&](Tx& tx) {
        // The old code is bound last because the WHERE mark comes last: renumbering 100 to 200
        // binds 200 first and 100 at the end. The row id stays, so existing references keep
        // pointing at the customer.
        return tx
            .execute("UPDATE customers SET customer_code = ?, customer_name = ?, address = ?, phone = ?, "
                     "postal_code = ? WHERE customer_code = ?",
                     {code, name, address, phone, postal_code, original_code})
            .changes;
    });
}

int CustomerRepository::remove(long long code) {
    return db_.unit_of_work(
        [&](Tx& tx) { return tx.execute("DELETE FROM customers WHERE customer_code = ?", {code}).changes; });
}

}  // namespace quorvel
