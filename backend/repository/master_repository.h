// MasterRepository: all SQL of the simple code-and-name masters.
#pragma once

#include "repository/database.h"

namespace quorvel {

class MasterRepository {
public:
    explicit MasterRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
