// What quotations and invoices share: the product and money of a line, the
// totals of a document whose tax is computed once on its subtotal, its
// numbering by prefix and sequence, and a page of list rows.
#pragma once

#include "domain/record.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One page of a document list and the number of all matching documents.
struct RecordPage {
    std::vector<Record> rows;
    long long total = 0;
};

// The product and money of one document line as a save gives it. Texts
// that may be null carry std::nullopt for null; they are stored so.
struct PricedLine {
    std::optional<std::string> product_code = std::string();
    std::string product_name;
    double quantity = 1;  // fractions allowed
    std::optional<std::string> unit = std::string("個");
    double unit_price = 0;
    double amount = 0;  // taken as sent, never recomputed
    std::optional<std::string> remarks = std::string();
};

struct PricedTotals {
    double subtotal = 0;
    double tax_amount = 0;
    double total_amount = 0;
};

// The amounts are summed in the order given; the tax is subtotal × rate ÷ 100
// rounded to the nearest yen with exact halves to the even neighbour, taken on
// the double as computed (25 at 10 % is 2.5, hence 2). Quantities and prices
// never enter: line amounts are taken as sent.
// The result may be non-finite when the amounts are huge: the caller refuses it.
inline PricedTotals totals_of(const std::vector<double>& amounts, double tax_rate) {
    PricedTotals t;
    for (double a : amounts) t.subtotal += a;
    // nearbyint rounds in the default mode, to nearest with ties to even.
    t.tax_amount = std::nearbyint(t.subtotal * (tax_rate / 100));
    t.total_amount = t.subtotal + t.tax_amount;
    return t;
}

inline bool is_finite(const PricedTotals& t) {
    return std::isfinite(t.subtotal) && std::isfinite(t.tax_amount) && std::isfinite(t.total_amount);
}

// The number after `greatest_suffix` (the digits of the greatest sequence
// stored behind `prefix`, none when there is none): prefix, then the sequence
// plus one with at least three digits. Digits are added as text, so no length
// of stored sequence overflows.
inline std::string next_sequence_number(const std::string& prefix, const std::optional<std::string>& greatest_suffix) {
    std::string digits = greatest_suffix.value_or("0");
    const auto first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    int carry = 1;
    for (auto it = digits.rbegin(); it != digits.rend() && carry; ++it) {
        const int d = (*it - '0') + carry;
        *it = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    if (carry) digits.insert(digits.begin(), '1');
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return prefix + digits;
}

// The row offset of a page; a page beyond any possible offset is simply empty.
// REQUIRES: page >= 1, per_page >= 1.
inline long long offset_of(long long page, long long per_page) {
    constexpr long long MAX = std::numeric_limits<long long>::max();
    return page - 1 > MAX / per_page ? MAX : (page - 1) * per_page;
}

// A list answer: items, total, page and per_page as asked, total_pages (1
// when nothing matches).
inline Record page_answer(RecordPage page_rows, long long page, long long per_page) {
    const long long pages = page_rows.total == 0 ? 1 : (page_rows.total - 1) / per_page + 1;
    return {{"items", std::move(page_rows.rows)}, {"total", page_rows.total}, {"page", page},
            {"per_page", per_page}, {"total_pages", pages}};
}

// A stored value for an optional one: null when absent.
template <typename T>
Value nullable(const std::optional<T>& v) {
    return v ? Value(*v) : Value(nullptr);
}

}  // namespace quorvel
