// Versions of the records that edit screens open and save back: a save that
// brings the version it opened is refused when someone else's save has
// changed the record since, instead of silently undoing that save.
// Internal to the services.
#pragma once

#include "repository/record_versions.h"
#include "service/app_context.h"

#include <optional>
#include <string>

namespace quorvel::service::versions {

inline constexpr const char* STALE_VERSION =
    "他の画面でこのデータが更新されています。開き直してから保存してください。";

// The version of the stored record `id`: a digest of its row and lines as
// stored, so any change to either changes it. Nothing when no such record.
// Throws DatabaseError.
std::optional<std::string> current(AppContext& app, EditedRecord kind, long long id);

// Does nothing without an `expected` version; otherwise throws
// Conflict(STALE_VERSION) unless the record exists with that version.
// Called inside the save's unit, so no other save can come between the check
// and the write.
void require_unchanged(AppContext& app, EditedRecord kind, long long id, const std::optional<std::string>& expected);

}  // namespace quorvel::service::versions
