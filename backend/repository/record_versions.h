// What an edit screen's version is derived from: the stored row of an
// edited record and its lines, exactly as stored.
#pragma once

#include "repository/database.h"

#include <optional>
#include <string>

namespace quorvel {

enum class EditedRecord { order, quotation, invoice, payment };

// Every column of the record `id` and of its lines (by line id) as one text,
// equal for equal stored contents; nothing when no such record. Throws
// DatabaseError. Inside a unit it sees the unit's changes.
std::optional<std::string> stored_content(DatabaseManager& db, EditedRecord kind, long long id);

}  // namespace quorvel
