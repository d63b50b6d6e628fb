// The arrival calendar's reads and the holidays of a month.
#include "service/calendar.h"

#include "repository/repositories.h"
#include "service/failures.h"
#include "utils/holidays.h"

#include <fmt/format.h>

namespace quorvel::service::calendar {
namespace {

using json = nlohmann::ordered_json;

// Together with number_or_zero this keeps the answer's value types steady for orders that have no
// lines.
json text_or_empty(const json& v) { return v.is_null() ? json("") : v; }
json number_or_zero(const json& v) { return v.is_null() ? json(0) : v; }

}  // namespace

Record arrival_counts(AppContext& app, long long year, long long month) {
    return as_operation("入荷カウント取得", "入荷データの取得に失敗しました", [&] {
        Record counts = Record::object();
        // Checked before any date text is built, so month 13 never reaches the query as a date.
        if (month < 1 || month > 12 || year < 1 || year > 9999) return counts;
        const auto first = fmt::format("{:04d}-{:02d}-01", year, month);
        // The bound is the first day of the following month, so no month length is needed:
        // February 2024 gives "2024-02-01" and "2024-03-01", and December 2024 rolls over to
        // "2025-01-01".
        const auto bound = month == 12 ? fmt::format("{:04d}-01-01", year + 1)
                                       : fmt::format("{:04d}-{:02d}-01", year, month + 1);
        for (const auto& row : app.repos().calendar.get_arrival_counts(first, bound))
            counts[row["date"].get<std::string>()] = row["count"];
        return counts;
    });
}

std::vector<Record> arrivals(AppContext& app, const std::string& date) {
    return as_operation("入荷詳細取得", "入荷詳細の取得に失敗しました", [&] {
        std::vector<Record> out;
        if (date.empty()) return out;
        // Each row is copied into the same twelve keys with its nulls replaced, so a reader need
        // not test for a missing value.
        for (const auto& r : app.repos().calendar.get_arrivals_for_date(date)) {
            out.push_back({{"order_number", text_or_empty(r["order_number"])},
                           {"branch_number", number_or_zero(r["branch_number"])},
                           {"instruction_number", text_or_empty(r["instruction_number"])},
                           {"customer_name", text_or_empty(r["customer_name"])},
                           {"order_delivery_date", text_or_empty(r["order_delivery_date"])},
                           {"product_code", text_or_empty(r["product_code"])},
                           {"product_name", text_or_empty(r["product_name"])},
                           {"manufacturer_name", text_or_empty(r["manufacturer_name"])},
                           {"quantity", number_or_zero(r["quantity"])},
                           {"order_quantity", number_or_zero(r["order_quantity"])},
                           {"supplier_name", text_or_empty(r["supplier_name"])},
                           {"order_id", number_or_zero(r["order_id"])}});
        }
        return out;
    });
}

Record holidays(long long year, long long month) {
    // The year is not checked here, unlike in arrival_counts: a year that holidays::of_month
    // refuses by throwing ends as OperationFailed, whereas a bad month answers an empty object.
    return as_operation("祝日取得", "祝日データの取得に失敗しました", [&] {
        Record out = Record::object();
        if (month < 1 || month > 12) return out;
        // Keyed by date, so two holidays on one day would leave the later name.
        for (const auto& h : holidays::of_month(year, month)) out[dates::to_text(h.date)] = h.name;
        return out;
    });
}

}  // namespace quorvel::service::calendar
