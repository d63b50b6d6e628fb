// The quick search over the five kinds of record.
#include "service/search.h"

#include "repository/repositories.h"
#include "service/failures.h"
#include "utils/text_utils.h"

namespace quorvel::service::search {

// Trims the typed text, wraps it in `%` wildcards and runs that one pattern through five
// repository queries in turn, each filling its own key of the answer.
Record global_search(AppContext& app, const std::string& text, long long limit_per_type) {
    const std::string keyword = text_utils::trim(text, text_utils::Spaces::unicode);
    Record out = {{"orders", Record::array()},     {"customers", Record::array()}, {"products", Record::array()},
                  {"quotations", Record::array()}, {"invoices", Record::array()}};
    // An empty keyword would make the pattern `%%`, which matches every text, so the five empty
    // lists go back before any query runs.
    if (keyword.empty()) return out;
    const std::string pattern = "%" + keyword + "%";
    return as_operation("グローバル検索", "検索に失敗しました", [&] {
        auto& repo = app.repos().search;
        out["orders"] = repo.orders(pattern, limit_per_type);
        out["customers"] = repo.customers(pattern, limit_per_type);
        out["products"] = repo.products(pattern, limit_per_type);
        out["quotations"] = repo.quotations(pattern, limit_per_type);
        out["invoices"] = repo.invoices(pattern, limit_per_type);
        return out;
    });
}

}  // namespace quorvel::service::search
