// The company settings: reading them whole and saving them trimmed.
#include "service/settings.h"

#include "repository/repositories.h"
#include "service/failures.h"
#include "utils/text_utils.h"

#include <string>

namespace quorvel::service::settings {

Record company_settings(AppContext& app) {
    return as_operation("会社情報取得", "会社情報の取得に失敗しました", [&] {
        auto row = app.repos().settings.get_company_settings();
        Record out = Record::object();
        for (const char* member : COMPANY_SETTINGS_MEMBERS) {
            const Record* value = row && row->contains(member) ? &(*row)[member] : nullptr;
            out[member] = value && value->is_string() ? *value : Record("");
        }
        return out;
    });
}

void save_company_settings(AppContext& app, const Record& input) {
    // Users paste names and addresses from other documents, which bring
    // ideographic and no-break spaces along at the ends.
    Record settings = Record::object();
    for (const char* member : COMPANY_SETTINGS_MEMBERS) {
        auto it = input.find(member);
        const std::string text = it != input.end() && it->is_string() ? it->get<std::string>() : std::string();
        settings[member] = text_utils::trim(text, text_utils::Spaces::unicode);
    }
    if (settings["company_name"].get_ref<const std::string&>().empty()) throw Refused("会社名は必須です");
    as_operation("会社情報保存", "会社情報の保存に失敗しました", [&] {
        auto& repo = app.repos().settings;
        app.db().unit_of_work([&](Tx& tx) { repo.save_company_settings(tx, settings); });
    });
}

}  // namespace quorvel::service::settings
