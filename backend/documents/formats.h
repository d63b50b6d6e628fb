// The value formats every printed document shares: escaping, prices, whole
// yen, the Japanese date forms, the display order number and the paging rule.
// Pure functions of their arguments; thread-safe.
#pragma once

#include "domain/record.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::documents {

// HTML text of a value: "" for null, else its text form with & < > " '
// replaced by character references. Every stored or requested value that a
// page shows passes through here exactly once.
std::string safe(const Value& value);
std::string safe(std::string_view text);
inline std::string safe(const std::string& text) { return safe(std::string_view(text)); }
inline std::string safe(const char* text) { return safe(std::string_view(text)); }

// A detail-row price: "" for null; a whole number with thousands separators
// ("1,234"); a fraction with separators and two decimals ("1,234.50");
// numeric text converts too; anything else is returned escaped.
std::string format_price_str(const Value& value);

// A total rounded to whole yen (exact halves to the even neighbour) with
// thousands separators: 1234.5 gives "1,234", 1235.5 gives "1,236".
std::string whole_yen(double amount);

// "2026-03-08" as "2026年3月8日"; null or "" as "別途ご相談"; text whose first
// three "-"-fields are not integers is returned escaped.
std::string _format_date_jp(const Value& date);
// "2026-03-08" (or "2026-3-8") as "2026年03月08日"; anything that is not a
// date is returned escaped.
std::string padded_date_jp(const Value& date);
// "2026-03-08" as "3/8"; null or "" as ""; text whose second or third
// "-"-field is missing or not an integer is returned escaped.
std::string month_day_date(const Value& date);

// The order number alone for branch 0 (or null), else "number-branch".
// Not escaped.
std::string display_order_number(const Value& order_number, const Value& branch_number);

// A postal code behind its "〒", escaped. The forms show the mark beside the
// field, yet a code typed or imported with its own mark keeps just that one.
std::string postal_text(const std::string& code);
// A name with its honorific (`honorific` is " 御中" or " 様"), escaped. A
// name that already ends in 様, 御中 or 殿 prints as typed, so that neither
// "佐藤様 様" nor "佐藤様 御中" reaches paper.
std::string addressed(const std::string& name, std::string_view honorific);

// Pages a run of `lines` takes at `per_page` lines a page: never fewer than
// one, so an empty run still prints its (blank) page.
// REQUIRES: per_page > 0.
std::size_t page_count(std::size_t lines, std::size_t per_page);

// A number from a stored value: integers and reals as they are, anything
// else (null, text) as 0.
double number_or_zero(const Value& value);
// A stored value's text, "" for null and non-text.
std::string text_or_empty(const Value& value);
// A quantity as printed: an integer ("3" also for a stored 3.0), else the
// value escaped.
std::string integer_text(const Value& value);
// A quantity that may be fractional, as printed: thousands separators, and
// the stored decimals when it has them ("1,234", "2.5", "0.125"); null as
// "0"; text that is not a number escaped.
std::string quantity_text(const Value& value);
// A tax rate in percent as printed: the stored rate, with its decimals when
// it has them ("10", "0", "8.5"); 10 when none is stored.
std::string tax_rate_text(const Value& rate);

}  // namespace quorvel::documents
