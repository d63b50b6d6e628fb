// The rules of the company settings: the one record of the business's own
// name, address and bank details that the printed documents show.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"

#include <array>

namespace quorvel::service::settings {

// The members of the settings record, in the order the front end shows them.
inline constexpr std::array<const char*, 7> COMPANY_SETTINGS_MEMBERS = {
    "company_name", "postal_code", "address", "phone", "fax", "invoice_registration_number", "bank_info"};

// Every member of COMPANY_SETTINGS_MEMBERS as text ("" where nothing or no
// text is stored, also when the record itself is missing). A failure is
// logged ("会社情報取得エラー: ...") and throws
// OperationFailed("会社情報の取得に失敗しました"). Thread-safe.
Record company_settings(AppContext& app);

// Stores every member of `input` trimmed of Unicode white space at both
// ends (inner text stays as sent; absent members are stored as ""). Throws
// Refused("会社名は必須です") when the trimmed company name is empty, and
// nothing is stored; a failure of the store is logged ("会社情報保存エラー:
// ...") and throws OperationFailed("会社情報の保存に失敗しました"). Thread-safe.
void save_company_settings(AppContext& app, const Record& input);

}  // namespace quorvel::service::settings
