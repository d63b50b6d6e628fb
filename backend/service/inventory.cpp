// The rules of stock keeping over the inventory repository.
#include "service/inventory.h"

#include "domain/errors.h"
#include "repository/repositories.h"
#include "service/failures.h"
#include "service/figures.h"
#include "service/operation_log.h"
#include "service/shared_answers.h"

#include <fmt/format.h>

namespace quorvel::service::inventory {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* OUT_OF_RANGE = "在庫数が扱える範囲を超えるため変更できません";
// A booking or a count for a product id that does not exist is refused by the
// stock row's foreign key and answered as a failure of the operation, with a
// text the screen can show.
constexpr const char* ADJUST_FAILED = "入出庫の登録に失敗しました";
constexpr const char* SET_FAILED = "在庫数の設定に失敗しました";

// Tests for a string rather than for null, so a number or an object also becomes "".
json text_or_empty(const json& v) { return v.is_string() ? v : json(""); }

}  // namespace

Record list(AppContext& app, const InventoryFilter& filter, long long limit, long long offset) {
    return as_operation("在庫一覧取得", "在庫データの取得に失敗しました", [&] {
        const auto page = app.repos().inventory.get_inventory_list(filter, limit, offset);
        return json{{"items", page.items}, {"total", page.total}, {"negative_count", page.negative_count}};
    });
}

// Not wrapped in as_operation, so a DatabaseError reaches the caller as it was thrown; list() and
// valuation() turn theirs into OperationFailed.
long long quantity(AppContext& app, long long product_id) {
    return app.repos().inventory.get_current_quantity(product_id);
}

long long adjust(AppContext& app, long long product_id, long long quantity_change, const std::string& change_type,
                 const std::string& note) {
    if (change_type != BOOKING_IN && change_type != BOOKING_OUT)
        throw Refused("change_type は '入庫' または '出庫' を指定してください");
    const auto new_quantity = as_operation("在庫入出庫", ADJUST_FAILED, [&] {
        return app.db().transaction([&](Tx& tx) {
            auto q = app.repos().inventory.adjust_inventory(tx, product_id, quantity_change, change_type, note);
            if (!q) throw Refused(OUT_OF_RANGE);
            return *q;
        });
    });
    operation_log::record(app, LogAction::adjust, LogTarget::inventory,
                          fmt::format("在庫{}: 商品ID={}, 数量={}", change_type, product_id, quantity_change),
                          std::to_string(product_id));
    return new_quantity;
}

StockSetting set(AppContext& app, long long product_id, long long new_quantity, const std::string& note) {
    // The old quantity is read inside the unit: a booking between the read
    // and the write would otherwise be lost or the difference recorded wrong.
    const auto setting = as_operation("在庫設定", SET_FAILED, [&] {
        return app.db().transaction([&](Tx& tx) {
            auto s = app.repos().inventory.set_inventory(tx, product_id, new_quantity, note);
            if (!s) throw Refused(OUT_OF_RANGE);
            return *s;
        });
    });
    operation_log::record(
        app, LogAction::adjust, LogTarget::inventory,
        fmt::format("在庫設定: 商品ID={}, {}→{}", product_id, setting.old_quantity, setting.new_quantity),
        std::to_string(product_id));
    return setting;
}

namespace {

// The valuation's answer as the text a JSON answer of it would be.
std::string valuation_text(AppContext& app, const std::optional<std::string>& target_date) {
    auto& repo = app.repos().inventory;
    auto rows = target_date && !target_date->empty() ? repo.get_inventory_valuation_at(*target_date)
                                                     : repo.get_inventory_valuation();
    double total = 0;
    json items = json::array();
    // Rows are adjusted in place and moved: a valuation lists every
    // product in stock, tens of thousands of rows.
    for (auto& r : rows) {
        const double value = figures::number_or_zero(r["stock_value"]);
        total += value;
        for (const char* key : {"product_code", "product_name", "manufacturer_name"}) r[key] = text_or_empty(r[key]);
        for (const char* key : {"quantity", "purchase_price"})
            if (!r[key].is_number()) r[key] = 0;
        r["stock_value"] = figures::rounded(value);
        items.push_back(std::move(r));
    }
    const auto count = items.size();
    return json{{"items", std::move(items)},
                {"total_value", figures::rounded(total)},
                {"item_count", count},
                {"target_date", target_date ? json(*target_date) : json()}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

SharedJsonText valuation(AppContext& app, const std::optional<std::string>& target_date) {
    // Every product in stock is a row: clients asking at once share one text
    // instead of each holding its own records of the whole stock.
    const std::string name = target_date ? "inventory_valuation@" + *target_date : "inventory_valuation";
    return as_operation("在庫金額レポート", "在庫金額レポートの取得に失敗しました", [&] {
        return SharedJsonText{shared_answer(app, name, [&] { return valuation_text(app, target_date); })};
    });
}

std::vector<Record> history(AppContext& app, long long product_id, long long limit) {
    auto rows = app.repos().inventory.get_history(product_id, limit);
    // The rows are this function's own copy and are normalised in place, which keeps the
    // repository's order.
    for (auto& r : rows) {
        for (const char* key : {"created_at", "change_type", "note"}) r[key] = text_or_empty(r[key]);
        if (!r["quantity_change"].is_number()) r["quantity_change"] = 0;
    }
    return rows;
}

}  // namespace quorvel::service::inventory
