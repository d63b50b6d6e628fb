// The table of answers being sent, looked up by name and data version.
#include "service/shared_answers.h"

#include "repository/database.h"

namespace quorvel::service {

std::shared_ptr<const std::string> shared_answer(AppContext& app, const std::string& name,
                                                 const std::function<std::string()>& build) {
    auto& db = app.db();
    auto lock = db.hold();
    const auto version = db.data_version();
    auto& table = app.shared_answers();
    {
        std::lock_guard guard(table.mutex);
        const auto found = table.entries.find(name);
        if (found != table.entries.end() && found->second.epoch == version.epoch &&
            found->second.changes == version.changes)
            if (auto text = found->second.text.lock()) return text;
    }
    auto text = std::make_shared<const std::string>(build());
    std::lock_guard guard(table.mutex);
    table.entries[name] = {version.epoch, version.changes, text};
    return text;
}

}  // namespace quorvel::service
