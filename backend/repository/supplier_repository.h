// SupplierRepository: all SQL of suppliers.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class SupplierRepository {
public:
    explicit SupplierRepository(DatabaseManager& db) : db_(db) {}

    // Used by order entry. Rows (id, supplier_code, supplier_name) by code ascending.
    std::vector<Record> get_all();
    // The id of a supplier whose name equals `supplier_name` exactly, or nullopt.
    std::optional<long long> get_id_by_name(const std::string& supplier_name);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
