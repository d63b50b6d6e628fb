// The number formats of the analysis screens.
#include "service/figures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvel::service::figures {
namespace {

nlohmann::ordered_json whole(double d) {
    if (!std::isfinite(d)) return 0;
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    if (d >= -LIMIT && d < LIMIT) return static_cast<long long>(d);
    return d;
}

}  // namespace

nlohmann::ordered_json truncated(double amount) { return whole(std::trunc(amount)); }

// nearbyint rounds in the default mode, to nearest with ties to even.
nlohmann::ordered_json rounded(double amount) { return whole(std::nearbyint(amount)); }

double one_decimal(double value) {
    if (!std::isfinite(value)) return value;
    // printf rounds the exact binary value, ties to even; the shortest
    // decimal read back is the one-decimal double.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return std::strtod(buf, nullptr);
}

std::string display_number(const std::string& order_number, long long branch_number) {
    return branch_number > 0 ? order_number + "-" + std::to_string(branch_number) : order_number;
}

double number_or_zero(const nlohmann::ordered_json& value) { return value.is_number() ? value.get<double>() : 0.0; }

std::string display_number_of(const nlohmann::ordered_json& row) {
    const auto number = row.find("order_number");
    const auto branch = row.find("branch_number");
    return display_number(number != row.end() && number->is_string() ? number->get<std::string>() : "",
                          branch != row.end() && branch->is_number() ? branch->get<long long>() : 0);
}

nlohmann::ordered_json with_display_number(const nlohmann::ordered_json& row) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, value] : row.items()) {
        out[key] = value;
        if (key == "branch_number") out["display_number"] = display_number_of(row);
    }
    return out;
}

}  // namespace quorvel::service::figures
