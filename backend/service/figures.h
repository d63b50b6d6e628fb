// How the analysis screens write amounts, rates and order numbers: whole yen
// by truncation or by rounding, one-decimal percentages, the display number.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quorvel::service::figures {

// `amount` truncated toward zero, as an integer while it fits one (beyond
// 2^63 the double is already whole and stays one); 0 for NaN or infinity.
nlohmann::ordered_json truncated(double amount);
// `amount` rounded to the nearest whole yen, exact halves to the even one
// (2.5 gives 2, 3.5 gives 4); same representation as truncated().
nlohmann::ordered_json rounded(double amount);
// Rounded to one decimal on the double as it is (12.25 gives 12.2, 0.05
// gives 0.1 because its double lies above one twentieth).
double one_decimal(double value);
// The number as documents and lists show it: "1234" for branch 0, else "1234-2".
std::string display_number(const std::string& order_number, long long branch_number);
// The display number of a row's `order_number` and `branch_number` (a
// missing or null one counts as "" and 0).
std::string display_number_of(const nlohmann::ordered_json& row);
// `row` with `display_number` right after its `branch_number`, where the
// answers list it.
nlohmann::ordered_json with_display_number(const nlohmann::ordered_json& row);
// A stored number, 0 for null or text.
double number_or_zero(const nlohmann::ordered_json& value);

}  // namespace quorvel::service::figures
