// An issued document as the archive records it, and the conditions of a
// search of the archive.
#pragma once

#include "domain/vocabulary.h"

#include <optional>
#include <string>

namespace quorvel {

// One issued document as the archive records it.
struct ArchiveEntry {
    ArchiveKind kind = ArchiveKind::invoice;
    std::optional<long long> document_id;   // the quotation's or invoice's id; none for order documents
    std::string document_numbers;           // each number the document bears, joined by ", "
    std::string document_date;              // the date it bears, "YYYY-MM-DD"
    std::string counterparty_code;          // as document_numbers, for each counterparty
    std::string counterparty_name;
    std::optional<long long> amount;        // the total printed, whole yen; none where it prints none
    std::string user_name;
};

struct ArchiveFilter {
    std::optional<std::string> date_from, date_to;   // the document's date, inclusive
    std::optional<double> amount_min, amount_max;    // inclusive
    std::optional<std::string> counterparty;         // a code, or part of a name (folded)
    std::optional<ArchiveKind> kind;
};

}  // namespace quorvel
