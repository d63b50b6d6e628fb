// The quotation values that pass between the layers: a quotation and its
// lines as a save gives them, and the filters of the list.
#pragma once

#include "domain/priced_documents.h"
#include "domain/vocabulary.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct QuotationLineInput : PricedLine {
    std::optional<long long> product_id;
    std::optional<long long> manufacturer_id;
};

// Texts that may be null carry std::nullopt for null; they are stored so.
struct QuotationInput {
    std::optional<std::string> quotation_number;  // none or "": allocated on create; ignored on update
    long long customer_id = 0;
    std::string quotation_date;
    std::optional<std::string> valid_until;
    std::optional<std::string> subject = std::string();
    std::optional<std::string> contact_person = std::string();
    double tax_rate = 10;
    std::string status = text_value(QuotationStatus::drafted);
    std::optional<std::string> remarks = std::string();
    std::vector<QuotationLineInput> details;
};

// An absent or empty text, and a customer_id of 0, add no condition.
struct QuotationFilters {
    std::optional<std::string> quotation_number;  // substring
    std::optional<long long> customer_id;
    std::optional<std::string> status;  // equality
    std::optional<std::string> date_from;
    std::optional<std::string> date_to;
    std::optional<std::string> subject;  // substring
};

}  // namespace quorvel
