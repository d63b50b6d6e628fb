// SettingsRepository: all SQL of the company settings.
#pragma once

#include "repository/database.h"

#include <optional>

namespace quorvel {

// The company settings live in the one row of company_settings with id 1,
// which database initialisation creates; this repository never inserts it.
// Throws DatabaseError when SQLite fails. Thread-safe.
class SettingsRepository {
public:
    explicit SettingsRepository(DatabaseManager& db) : db_(db) {}

    // The whole row 1 keyed by column name, or nullopt when there is none.
    std::optional<Record> get_company_settings();
    // Sets company_name, postal_code, address, phone, fax,
    // invoice_registration_number and bank_info of row 1 from `settings`
    // (an absent or null member counts as the empty text) and renews
    // updated_at, as a step of the caller's unit. Nothing changes when row 1
    // is missing.
    void save_company_settings(Tx& tx, const Record& settings);

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
