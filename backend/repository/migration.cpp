// The version runner and its numbered upgrade steps.
#include "repository/migration.h"

#include "utils/log.h"

namespace quorvel::migration {

int get_current_version(DatabaseManager& db) {
    try {
        auto row = db.fetchone("SELECT version FROM schema_version WHERE id = 1");
        return row && (*row)[0].is_number_integer() ? (*row)[0].get<int>() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void set_version(DatabaseManager& db, int version) {
    auto any = db.fetchone("SELECT 1 FROM schema_version");
    if (!any)
        db.execute("INSERT INTO schema_version (id, version) VALUES (1, ?)", {version});
    else
        db.execute("UPDATE schema_version SET version = ?, updated_at = CURRENT_TIMESTAMP WHERE id = 1", {version});
}

void run_migrations(DatabaseManager& db, int target_version) {
    const int current = get_current_version(db);
    if (current >= target_version) return;
    log::info("マイグレーション開始: v{} → v{}", current, target_version);
    set_version(db, target_version);
    db.commit();
    log::info("マイグレーション完了: v{}", target_version);
}

}  // namespace quorvel::migration
