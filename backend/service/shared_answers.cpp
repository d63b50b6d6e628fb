// The table of answers being sent, looked up by name and data version.
#include "service/shared_answers.h"

#include "repository/database.h"

namespace quorvel::service {

namespace {

std::shared_ptr<const std::string> kept(SharedAnswerTable& table, const std::string& name,
                                        const DatabaseManager::DataVersion& version) {
    std::lock_guard guard(table.mutex);
    const auto found = table.entries.find(name);
    if (found == table.entries.end() || found->second.epoch != version.epoch ||
        found->second.changes != version.changes)
        return nullptr;
    return found->second.text.lock();
}

void keep(SharedAnswerTable& table, const std::string& name, const DatabaseManager::DataVersion& version,
          const std::shared_ptr<const std::string>& text) {
    std::lock_guard guard(table.mutex);
    table.entries[name] = {version.epoch, version.changes, text};
}

}  // namespace

std::shared_ptr<const std::string> shared_answer(AppContext& app, const std::string& name,
                                                 const std::function<std::string()>& build) {
    return shared_answer(app, name, build, nullptr);
}

std::shared_ptr<const std::string> shared_answer(AppContext& app, const std::string& name,
                                                 const std::function<std::string()>& build,
                                                 const std::function<void(const std::string&)>& record) {
    auto& db = app.db();
    auto lock = db.hold();
    auto& table = app.shared_answers();
    const auto version = db.data_version();
    auto text = kept(table, name, version);
    if (!text) text = std::make_shared<const std::string>(build());
    if (record) {
        record(*text);
        // Still the data the text was built from: only the record's own
        // writes came between, under this lock.
        keep(table, name, db.data_version(), text);
    } else {
        keep(table, name, version, text);
    }
    return text;
}

}  // namespace quorvel::service
