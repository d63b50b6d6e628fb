// The business's own details as every printed document shows them, for the
// services that print. Internal to the services.
#pragma once

#include "documents/page.h"
#include "repository/repositories.h"

namespace quorvel::service {

// The company row's fields, "" for those unset; "会社名未設定" when no name
// is kept. Throws DatabaseError.
documents::CompanyBlock company_block(Repositories& repos);

}  // namespace quorvel::service
