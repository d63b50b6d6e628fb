// The hash chains over the archive of issued documents and the operation
// log: how one link is computed from the link before it and the row's
// fields, so that the writer and the check compute it the same way.
#pragma once

#include "domain/record.h"

#include <string>

namespace quorvel::hash_chain {

// The link before the first row of a chain.
inline const std::string GENESIS(64, '0');

// The hex SHA-256 of the previous link, a line feed, and the row's fields
// as a compact JSON array (UTF-8 unescaped, no spaces). Integers, texts and
// nulls only, so any JSON writer gives the same text for the same fields.
std::string link(const std::string& previous, const Row& fields);

}  // namespace quorvel::hash_chain
