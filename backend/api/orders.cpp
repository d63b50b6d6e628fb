// Handlers of the order entry endpoints: the order list, the details and edit
// views, the save, the delete, the product candidates for a line, the
// drop-down lists, the next-number suggestion, branches and statuses.
#include "api/orders.h"

#include "domain/errors.h"
#include "repository/repositories.h"
#include "http/errors.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/operation_log.h"
#include "repository/order_repository.h"
#include "utils/log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorvel::api::orders {
namespace {

using json = nlohmann::json;
using http::Request;
using http::Response;

// Order statuses in their order, with their display colours.
const std::vector<std::pair<std::string, std::string>> ORDER_STATUSES = {
    {"受注", "#5294E2"}, {"発注済", "#F5A623"}, {"入荷済", "#9B59B6"},
    {"出荷済", "#27AE60"}, {"完了", "#95A5A6"}, {"キャンセル", "#E74C3C"},
};

constexpr const char* NO_SUPPLIER = "未設定";

// A list total made whole by truncation toward zero. Amounts are taken as
// sent, so a total can lie beyond a 64-bit integer: it then stays a double
// (already whole at that size) instead of wrapping to a wrong value.
json whole(const json& v) {
    if (v.is_number_integer()) return v;
    if (!v.is_number()) return 0;
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d)) return 0;
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    if (d >= -LIMIT && d < LIMIT) return static_cast<long long>(d);
    return d;
}

std::string target_of(const std::string& order_number, long long branch_number) {
    return order_number + "-" + std::to_string(branch_number);
}

bool contains_unique(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text.find("UNIQUE") != std::string::npos;
}

// A decimal number as the database reads text compared with a number:
// optional sign, digits with an optional fraction (or a fraction alone), an
// optional exponent. Hex, "inf" and "nan" are text, not numbers.
bool is_decimal_number(std::string_view t) {
    auto digits = [&](std::size_t& i) {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t mantissa = digits(i);
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits(i);
    }
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits(i) == 0) return false;
    }
    return i == t.size();
}

// Customer codes are integers and the text is compared with them as a
// number: "0123" and "123.0" both name customer 123.
std::optional<long long> as_customer_code(const std::string& text) {
    std::string t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(t.begin());
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    if (!is_decimal_number(t)) return std::nullopt;
    if (auto n = http::parse_int(t)) return n;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return static_cast<long long>(d);
}

// ---- GET /api/orders ----

void list_orders(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    OrderFilters f;
    bool filtered = false;
    auto text = [&](const char* name) {
        auto value = v.query_str(req, name);
        if (value && !value->empty()) {
            filtered = true;
            return value;
        }
        return std::optional<std::string>();
    };
    f.order_number = text("order_number");
    f.instruction_number = text("instruction_number");
    f.status = text("status");
    f.date_from = text("date_from");
    f.date_to = text("date_to");
    f.delivery_from = text("delivery_from");
    f.delivery_to = text("delivery_to");
    f.overdue_date = text("overdue_date");
    f.customer_id = v.query_optional_int(req, "customer_id");
    f.amount_from = v.query_optional_number(req, "amount_from");
    f.amount_to = v.query_optional_number(req, "amount_to");
    const auto sort_by = v.query_str(req, "sort_by").value_or("");
    const auto sort_dir = v.query_str(req, "sort_dir").value_or("");
    const auto page = v.query_int(req, "page", 1, {.min = 1, .max = std::nullopt});
    const auto per_page = v.query_int(req, "per_page", 50, {.min = 1, .max = 200});
    v.check();
    if (f.customer_id || f.amount_from || f.amount_to) filtered = true;

    SortOption sort;
    if (!sort_by.empty()) sort = std::make_pair(sort_by, sort_dir.empty() ? std::string("desc") : sort_dir);

    try {
        // A page beyond any possible offset is simply empty.
        const bool beyond = page - 1 > std::numeric_limits<long long>::max() / per_page;
        const long long offset = beyond ? std::numeric_limits<long long>::max() : (page - 1) * per_page;
        auto result = app.repos().order.list_orders_page(filtered ? std::optional<OrderFilters>(f) : std::nullopt,
                                                         sort, per_page, offset);
        json items = json::array();
        for (auto& r : result.rows) {
            items.push_back({{"order_number", r["order_number"]},
                             {"branch_number", r["branch_number"]},
                             {"instruction_number", r["instruction_number"]},
                             {"customer_name", r["customer_name"]},
                             {"order_date", r["order_date"]},
                             {"order_delivery_date", r["order_delivery_date"]},
                             {"purchase_delivery_date", r["purchase_delivery_date"]},
                             {"total_sales", whole(r["total_sales"])},
                             {"total_purchase", whole(r["total_purchase"])},
                             {"status", r["status"]},
                             {"id", r["id"]}});
        }
        const long long pages = result.total == 0 ? 1 : (result.total + per_page - 1) / per_page;
        http::send_json(res, {{"items", items},
                              {"total", result.total},
                              {"page", page},
                              {"per_page", per_page},
                              {"total_pages", pages}});
    } catch (const std::exception& e) {
        log::error("受注一覧取得エラー: {}", e.what());
        http::send_json(res, {{"items", json::array()}, {"total", 0}, {"page", 1}, {"per_page", per_page},
                              {"total_pages", 1}});
    }
}

// ---- GET /api/orders/{order_number}/details ----

void order_details(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto number = v.path_str(req, "order_number");
    v.check();
    try {
        http::send_json(res, app.repos().order.get_order_details(number));
    } catch (const std::exception& e) {
        log::error("受注明細取得エラー: {}", e.what());
        http::send_json(res, json::array());
    }
}

// ---- GET /api/orders/{order_number}/{branch_number}/edit ----

void order_for_edit(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto number = v.path_str(req, "order_number");
    const auto branch = v.path_int(req, "branch_number");
    v.check();
    std::optional<Record> header;
    std::vector<Record> details;
    try {
        auto& repo = app.repos().order;
        header = repo.get_order_for_edit(number, branch);
        if (header) details = repo.get_order_details_for_edit((*header)["id"].get<long long>());
    } catch (const std::exception& e) {
        log::error("受注編集データ取得エラー: {}", e.what());
        throw OperationFailed("受注データの取得に失敗しました");
    }
    if (!header) throw NotFound("受注が見つかりません");
    http::send_json(res, {{"header", *header}, {"details", details}});
}

// ---- POST /api/orders ----

struct LineInput {
    std::string product_code, product_name, manufacturer_name;
    std::optional<std::string> supplier_name;
    long long quantity = 0, order_quantity = 0;
    double unit_price = 0, purchase_price = 0, sales_amount = 0, purchase_amount = 0;
};

// Resolves each line's product (unknown: 400, which rolls the save back)
// and supplier (by exact name; none for null, the empty text and 未設定).
// REQUIRES: the save's unit of work, so the codes are read under its lock.
std::vector<OrderLineValues> resolve_lines(Repositories& repos, const std::vector<LineInput>& lines) {
    std::vector<OrderLineValues> values;
    for (const auto& l : lines) {
        auto product_id = repos.product.get_id_by_code(l.product_code);
        if (!product_id) throw Refused("商品コード「" + l.product_code + "」が見つかりません");
        OrderLineValues out;
        out.product_id = *product_id;
        const std::string supplier = l.supplier_name.value_or("");
        if (!supplier.empty() && supplier != NO_SUPPLIER) out.supplier_id = repos.supplier.get_id_by_name(supplier);
        out.quantity = l.quantity;
        out.order_quantity = l.order_quantity;
        out.unit_price = l.unit_price;
        out.purchase_price = l.purchase_price;
        out.amount = l.sales_amount;
        out.purchase_amount = l.purchase_amount;
        out.product_code_snapshot = l.product_code;
        out.product_name_snapshot = l.product_name;
        out.manufacturer_name_snapshot = l.manufacturer_name;
        out.supplier_name_snapshot = supplier;
        values.push_back(std::move(out));
    }
    return values;
}

void save_order(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    auto body = v.body(req);
    const auto order_number = body.require_str("order_number");
    const auto branch_number = body.int_or("branch_number", 0);
    const auto instruction_number = body.str_or("instruction_number", "");
    const auto customer_code = body.require_str("customer_code");
    const auto order_date = body.require_str("order_date");
    const auto order_delivery_date = body.str_or("order_delivery_date", "");
    const auto purchase_delivery_date = body.str_or("purchase_delivery_date", "");
    const auto sales_destination = body.str_or("sales_destination", "");
    const auto delivery_destination = body.str_or("delivery_destination", "");
    std::vector<LineInput> lines;
    for (auto& d : body.require_list("details")) {
        LineInput l;
        l.product_code = d.require_str("product_code");
        l.product_name = d.str_or("product_name", "");
        l.manufacturer_name = d.str_or("manufacturer_name", "");
        l.supplier_name = d.optional_str("supplier_name");
        l.quantity = d.require_int("quantity");
        l.order_quantity = d.require_int("order_quantity");
        l.unit_price = d.require_number("unit_price");
        l.purchase_price = d.require_number("purchase_price");
        l.sales_amount = d.require_number("sales_amount");
        l.purchase_amount = d.require_number("purchase_amount");
        lines.push_back(std::move(l));
    }
    v.check();

    auto& repos = app.repos();
    std::string mode;
    long long order_id = 0;
    // Every failure past validation, the customer lookup included, ends in
    // the save's own answers below.
    try {
        const auto code = as_customer_code(customer_code);
        const auto customer_id = code ? repos.customer.get_id_by_code(*code) : std::nullopt;
        if (!customer_id) throw Refused("得意先コード「" + customer_code + "」が見つかりません");
        // Every save copies the customer's current name and code afresh.
        const auto snapshot = repos.order.get_customer_snapshot(*customer_id).value_or(std::make_pair("", ""));
        if (lines.empty()) throw Refused("受注明細を入力してください");
        double total = 0;
        for (const auto& l : lines) total += l.sales_amount;

        const json order_data = {{"order_number", order_number},
                                 {"branch_number", branch_number},
                                 {"instruction_number", instruction_number},
                                 {"customer_id", *customer_id},
                                 {"order_date", order_date},
                                 {"order_delivery_date", order_delivery_date},
                                 {"purchase_delivery_date", purchase_delivery_date},
                                 {"sales_destination", sales_destination},
                                 {"delivery_destination", delivery_destination},
                                 {"total_amount", total},
                                 {"customer_name_snapshot", snapshot.first},
                                 {"customer_code_snapshot", snapshot.second}};
        // One unit from the key lookup to the commit, so two saves of the same
        // new key run one after the other and the second updates the first.
        app.db().transaction([&](Tx& tx) {
            const auto values = resolve_lines(repos, lines);
            auto& orders = repos.order;
            auto existing = orders.get_order_by_number(tx, order_number, branch_number);
            if (!existing) {
                try {
                    order_id = orders.create_order(tx, order_data);
                    mode = "created";
                } catch (const DatabaseError& e) {
                    if (!e.is_unique_violation()) throw;
                    existing = orders.get_order_by_number(tx, order_number, branch_number);
                    if (!existing) throw;
                }
            }
            if (existing) {
                order_id = *existing;
                orders.update_order(tx, order_id, order_data);
                mode = "updated";
            }
            orders.replace_order_lines(tx, order_id, values);
        });
    } catch (const DomainError&) {
        throw;
    } catch (const LineRetentionError& e) {
        throw Conflict(e.what());
    } catch (const std::exception& e) {
        log::error("受注保存エラー: {}", e.what());
        if (contains_unique(e.what()))
            throw Conflict("このオーダーNo（" + target_of(order_number, branch_number) +
                                           "）は既に登録されています");
        throw OperationFailed("受注の保存に失敗しました");
    }

    const std::string target = target_of(order_number, branch_number);
    if (mode == "created")
        service::operation_log::record(app, "create", "order", "オーダー" + target + "を登録", target);
    else
        service::operation_log::record(app, "update", "order", "オーダー" + target + "を更新", target);
    http::send_json(res, {{"success", true},
                          {"mode", mode},
                          {"order_id", order_id},
                          {"order_number", order_number},
                          {"branch_number", branch_number}});
}

// ---- DELETE /api/orders/{order_id} ----

void delete_order(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto order_id = v.path_int(req, "order_id");
    v.check();
    auto& repos = app.repos();
    std::string target;
    try {
        auto order = repos.order.get_order_by_id(order_id);
        if (!order) throw NotFound("受注が見つかりません");
        const auto branch = (*order)["branch_number"];
        target = target_of((*order)["order_number"].is_string() ? (*order)["order_number"].get<std::string>() : "",
                           branch.is_number() ? branch.get<long long>() : 0);
        repos.order.delete_order(order_id);
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        log::error("受注削除エラー: {}", e.what());
        throw OperationFailed("受注の削除に失敗しました");
    }
    service::operation_log::record(app, "delete", "order", "オーダー" + target + "を削除", target);
    http::send_json(res, {{"success", true}});
}

// ---- GET /api/products/search ----

double number_or_zero(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

void search_products(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto keyword = v.query_required_str(req, "keyword", {.min_length = 2, .max_length = std::nullopt});
    const auto customer_id = v.query_optional_int(req, "customer_id");
    v.check();
    try {
        auto& repos = app.repos();
        json out = json::array();
        for (auto& p : repos.product.search_products(keyword)) {
            const long long product_id = p["id"].get<long long>();
            const double own_unit = number_or_zero(p["unit_price"]);
            const double own_purchase = number_or_zero(p["purchase_price"]);
            const auto& ps_unit = p["supplier_unit_price"];
            const auto& ps_purchase = p["supplier_purchase_price"];
            const double standard_unit =
                ps_unit.is_number() && ps_unit.get<double>() > 0 ? ps_unit.get<double>() : own_unit;
            const double standard_purchase =
                ps_purchase.is_number() && ps_purchase.get<double>() > 0 ? ps_purchase.get<double>() : own_purchase;
            std::optional<double> customer_price;
            if (customer_id && *customer_id != 0)
                customer_price = repos.customer_price.get_customer_price(*customer_id, product_id);
            const json lot = p["order_lot"].is_number() && p["order_lot"].get<double>() > 1 ? p["order_lot"] : json();
            const json supplier_id = p["default_supplier_id"];
            out.push_back({{"product_id", product_id},
                           {"product_code", p["product_code"]},
                           {"product_name", p["product_name"]},
                           {"manufacturer_name", p["manufacturer_name"]},
                           {"unit_price", customer_price.value_or(standard_unit)},
                           {"standard_unit_price", standard_unit},
                           {"is_customer_price", customer_price.has_value()},
                           {"purchase_price", standard_purchase},
                           {"supplier_name", p["supplier_name"]},
                           {"supplier_id", supplier_id},
                           {"is_default", true},
                           {"lead_time", p["lead_time"]},
                           {"order_lot", lot}});
            std::optional<long long> exclude;
            if (supplier_id.is_number()) exclude = supplier_id.get<long long>();
            for (auto& s : repos.product.get_additional_suppliers(product_id, exclude)) {
                const auto& su = s["unit_price"];
                const double unit = su.is_number() && su.get<double>() > 0 ? su.get<double>() : standard_unit;
                out.push_back({{"product_id", product_id},
                               {"product_code", p["product_code"]},
                               {"product_name", p["product_name"]},
                               {"manufacturer_name", p["manufacturer_name"]},
                               {"unit_price", customer_price.value_or(unit)},
                               {"standard_unit_price", unit},
                               {"is_customer_price", customer_price.has_value()},
                               {"purchase_price", s["purchase_price"]},
                               {"supplier_name", s["supplier_name"]},
                               {"supplier_id", s["supplier_id"]},
                               {"is_default", false},
                               {"lead_time", s["lead_time"]},
                               {"order_lot", lot}});
            }
        }
        http::send_json(res, out);
    } catch (const std::exception& e) {
        log::error("商品検索エラー: {}", e.what());
        http::send_json(res, json::array());
    }
}

// ---- drop-down lists, next number, branches, statuses ----

template <typename F>
void list_or_empty(Response& res, const char* context, F&& read) {
    try {
        http::send_json(res, read());
    } catch (const std::exception& e) {
        log::error("{}エラー: {}", context, e.what());
        http::send_json(res, json::array());
    }
}

json as_code_name(const std::vector<Record>& rows, const char* code, const char* name) {
    json out = json::array();
    for (const auto& r : rows)
        out.push_back({{"id", r.value("id", json())}, {"code", r.value(code, json())}, {"name", r.value(name, json())}});
    return out;
}

// The suggestion after the greatest number: its digits from the first digit
// on, plus one, behind the same prefix ("A0099" gives "A100").
std::string suggest_next(const std::string& greatest) {
    const auto first_digit =
        std::find_if(greatest.begin(), greatest.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    const std::string prefix(greatest.begin(), first_digit);
    const std::string numeric = first_digit == greatest.end() ? greatest : std::string(first_digit, greatest.end());
    if (numeric.empty() || !std::all_of(numeric.begin(), numeric.end(), [](unsigned char c) {
            return c >= '0' && c <= '9';
        }))
        return {};
    // Add one in decimal text, so numbers of any length work.
    std::string digits = numeric;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    int carry = 1;
    for (auto it = digits.rbegin(); it != digits.rend() && carry; ++it) {
        int d = (*it - '0') + carry;
        *it = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    if (carry) digits.insert(digits.begin(), '1');
    return prefix + digits;
}

void next_number(AppContext& app, Request&, Response& res) {
    try {
        auto greatest = app.repos().order.get_max_order_number();
        http::send_json(res, {{"next_number", greatest ? suggest_next(*greatest) : std::string()}});
    } catch (const std::exception& e) {
        log::error("次番取得エラー: {}", e.what());
        http::send_json(res, {{"next_number", ""}});
    }
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    auto bind = [&app](void (*handler)(AppContext&, Request&, Response&)) {
        return [&app, handler](Request& req, Response& res) { handler(app, req, res); };
    };
    router.get("/api/orders", bind(list_orders));
    router.get("/api/orders/next-number", bind(next_number));
    router.get("/api/orders/{order_number}/details", bind(order_details));
    router.get("/api/orders/{order_number}/branches", [&app](Request& req, Response& res) {
        http::Validator v;
        const auto number = v.path_str(req, "order_number");
        v.check();
        list_or_empty(res, "枝番取得", [&] { return json(app.repos().order.get_existing_branches(number)); });
    });
    router.get("/api/orders/{order_number}/{branch_number}/edit", bind(order_for_edit));
    router.post("/api/orders", bind(save_order));
    router.del("/api/orders/{order_id}", bind(delete_order));
    router.get("/api/products/search", bind(search_products));
    router.get("/api/customers", [&app](Request&, Response& res) {
        list_or_empty(res, "得意先一覧取得", [&] { return json(app.repos().customer.get_all()); });
    });
    router.get("/api/sales-destinations", [&app](Request&, Response& res) {
        list_or_empty(res, "売上先一覧取得", [&] {
            return as_code_name(app.repos().master.get_all_sales_destinations(), "sales_code", "sales_name");
        });
    });
    router.get("/api/delivery-destinations", [&app](Request&, Response& res) {
        list_or_empty(res, "納品先一覧取得", [&] {
            return as_code_name(app.repos().master.get_all_delivery_destinations(), "delivery_code",
                                "delivery_name");
        });
    });
    router.get("/api/suppliers", [&app](Request&, Response& res) {
        list_or_empty(res, "仕入先一覧取得", [&] { return json(app.repos().supplier.get_all()); });
    });
    router.get("/api/statuses", [](Request&, Response& res) {
        json out = json::array();
        for (const auto& [name, color] : ORDER_STATUSES) out.push_back({{"name", name}, {"color", color}});
        http::send_json(res, out);
    });
}

}  // namespace quorvel::api::orders
