// OperationLogRepository: all SQL of the operation log.
#pragma once

#include "repository/database.h"

namespace quorvel {

class OperationLogRepository {
public:
    explicit OperationLogRepository(DatabaseManager& db) : db_(db) {}

private:
    DatabaseManager& db_;
};

}  // namespace quorvel
