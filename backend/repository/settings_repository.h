// SettingsRepository: all SQL of the company settings.
#pragma once

#include "repository/database.h"

namespace quorvel {

class SettingsRepository {
public:
    explicit SettingsRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
