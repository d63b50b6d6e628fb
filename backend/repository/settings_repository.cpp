// Queries and writes of the company_settings row.
#include "repository/settings_repository.h"

#include <array>

namespace quorvel {
namespace {
// Reads and overwrites the single company_settings row; values are bound by position, so this
// order must match the placeholders of the UPDATE below.
constexpr std::array<const char*, 7> SETTINGS_COLUMNS = {
    "company_name", "postal_code", "address", "phone", "fax", "invoice_registration_number", "bank_info"};
}

std::optional<Record> SettingsRepository::get_company_settings() {
    return db_.fetchone_dict("SELECT * FROM company_settings WHERE id = 1");
}

void SettingsRepository::save_company_settings(Tx& tx, const Record& settings) {
    Params params;
    for (const char* column : SETTINGS_COLUMNS) {
        auto it = settings.find(column);
        // A missing or non-string field is bound as "", so a partial record clears the columns it
        // leaves out.
        params.push_back(it != settings.end() && it->is_string() ? *it : Value(""));
    }
    // Inserts nothing: without a row of id 1 no data is stored.
    tx.execute("UPDATE company_settings SET company_name = ?, postal_code = ?, address = ?, phone = ?, fax = ?,"
               " invoice_registration_number = ?, bank_info = ?, updated_at = CURRENT_TIMESTAMP WHERE id = 1",
               params);
}

}  // namespace quorvel
