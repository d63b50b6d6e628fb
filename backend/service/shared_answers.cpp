// The table of answers being sent, looked up by name and data version.
#include "service/shared_answers.h"

#include "repository/database.h"

#include <algorithm>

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
    table.entries[name] = {version.epoch, version.changes, text, text->size()};
    // Names may carry a request's parameter (a date): the answers no request
    // sends any more, and their idle gates, go once there are many.
    constexpr std::size_t MANY = 64;
    if (table.entries.size() <= MANY) return;
    for (auto it = table.entries.begin(); it != table.entries.end();)
        it = it->second.text.expired() ? table.entries.erase(it) : std::next(it);
    for (auto it = table.builders.begin(); it != table.builders.end();)
        it = it->second.use_count() == 1 && !table.entries.count(it->first) ? table.builders.erase(it) : std::next(it);
}

// The gate of the builds of `name`, made on first use (the names are few and fixed).
std::shared_ptr<std::mutex> builder_of(SharedAnswerTable& table, const std::string& name) {
    std::lock_guard guard(table.mutex);
    auto& gate = table.builders[name];
    if (!gate) gate = std::make_shared<std::mutex>();
    return gate;
}

// `text`, shared, giving its memory to `spare` when the last holder lets it
// go, if that is more than the spare has. Only large texts are worth it, and
// none so large that keeping it would weigh on the server's memory at rest.
std::shared_ptr<const std::string> sharing(std::string text, const std::shared_ptr<SharedAnswerTable::Spare>& spare) {
    constexpr std::size_t LARGE = std::size_t{1} << 20, TOO_LARGE = std::size_t{32} << 20;
    if (text.capacity() < LARGE || text.capacity() > TOO_LARGE)
        return std::make_shared<const std::string>(std::move(text));
    return std::shared_ptr<const std::string>(new std::string(std::move(text)), [spare](const std::string* gone) {
        // Made as a plain string above: only the holders saw it as const.
        auto* released = const_cast<std::string*>(gone);
        {
            std::lock_guard guard(spare->mutex);
            if (released->capacity() > spare->text.capacity()) {
                released->clear();
                std::swap(*released, spare->text);
            }
        }
        delete released;
    });
}

}  // namespace

std::shared_ptr<const std::string> counted_answer(AppContext& app, const std::string& name, std::int64_t changes,
                                                  const std::function<std::string()>& build) {
    auto& table = app.shared_answers();
    auto& db = app.db();
    const std::uint64_t epoch = db.connection_epoch();
    const auto current = [&]() -> std::shared_ptr<const std::string> {
        std::lock_guard guard(table.mutex);
        const auto found = table.counted.find(name);
        if (found == table.counted.end() || found->second.epoch != epoch || found->second.changes != changes)
            return nullptr;
        return found->second.text;
    };
    if (auto text = current()) return text;
    const auto gate = builder_of(table, name);
    std::lock_guard building(*gate);
    if (auto text = current()) return text;  // built meanwhile for the same count
    // The count was read before the data: the text is of that count or of a
    // later one, never of an earlier one.
    auto snapshot = db.hold();
    auto text = sharing(build(), table.spare);
    std::lock_guard guard(table.mutex);
    auto& kept_one = table.counted[name];
    // A request that read the count earlier may finish later: it does not
    // put back an older text. Counts only grow within an opening of the file.
    if (kept_one.epoch != epoch || kept_one.changes <= changes) kept_one = {epoch, changes, text};
    return text;
}

std::string reusable_text(AppContext& app) {
    auto& spare = *app.shared_answers().spare;
    std::lock_guard guard(spare.mutex);
    std::string out;
    std::swap(out, spare.text);
    out.clear();
    return out;
}

std::size_t last_size(AppContext& app, const std::string& name) {
    auto& table = app.shared_answers();
    std::lock_guard guard(table.mutex);
    const auto shared = table.entries.find(name);
    const auto counted = table.counted.find(name);
    return std::max(shared == table.entries.end() ? 0 : shared->second.size,
                    counted == table.counted.end() || !counted->second.text ? 0 : counted->second.text->size());
}

std::shared_ptr<const std::string> shared_answer(AppContext& app, const std::string& name,
                                                 const std::function<std::string()>& build) {
    return shared_answer(app, name, build, nullptr);
}

std::shared_ptr<const std::string> shared_answer(AppContext& app, const std::string& name,
                                                 const std::function<std::string()>& build,
                                                 const std::function<void(const std::string&)>& record) {
    auto& db = app.db();
    auto& table = app.shared_answers();
    if (record) {
        // The writes are held from the version through the record's own
        // writes, so the version after them is still that of the text.
        auto lock = db.hold_writes();
        const auto version = db.data_version();
        auto text = kept(table, name, version);
        if (!text) text = sharing(build(), table.spare);
        record(*text);
        keep(table, name, db.data_version(), text);
        return text;
    }
    // Saves and other reads go on while the answer is built; the requests
    // that want the same answer meanwhile wait for that build, instead of
    // each building a copy of its own.
    if (auto text = kept(table, name, db.data_version())) return text;
    const auto gate = builder_of(table, name);
    std::lock_guard building(*gate);
    // The version is read before the data: the text is of that version or
    // of a later commit, never of an earlier one.
    const auto version = db.data_version();
    if (auto text = kept(table, name, version)) return text;
    auto snapshot = db.hold();
    auto text = sharing(build(), table.spare);
    keep(table, name, version, text);
    return text;
}

}  // namespace quorvel::service
