// Record versions as digests of the stored contents.
#include "service/versions.h"

#include "domain/errors.h"
#include "repository/database.h"
#include "utils/crypto.h"

namespace quorvel::service::versions {

std::optional<std::string> current(AppContext& app, EditedRecord kind, long long id) {
    const auto content = stored_content(app.db(), kind, id);
    if (!content) return std::nullopt;
    return crypto::sha256_hex(*content);
}

void require_unchanged(AppContext& app, EditedRecord kind, long long id, const std::optional<std::string>& expected) {
    if (!expected) return;
    // An empty result compares unequal to any string, so a record deleted since the screen opened
    // it is refused just like a changed one. The digest is worked out afresh from the stored
    // content each time.
    if (current(app, kind, id) != *expected) throw Conflict(STALE_VERSION);
}

}  // namespace quorvel::service::versions
