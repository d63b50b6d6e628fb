// The rules of order entry over the order, product, customer and supplier
// repositories.
#include "service/orders.h"

#include "domain/errors.h"
#include "repository/repositories.h"
#include "service/failures.h"
#include "service/operation_log.h"
#include "service/versions.h"
#include "utils/log.h"
#include "utils/text_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace quorvel::service::orders {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* NO_SUPPLIER = "未設定";
constexpr const char* FREE_LINE_WITHOUT_NAME = "商品コードのない明細には品名を入力してください";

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
    const std::string t = text_utils::trim(text, text_utils::Spaces::ascii);
    if (!is_decimal_number(t)) return std::nullopt;
    // Plain integers exactly (a double would round those beyond 2^53).
    const char* first = t.data() + (t.front() == '+' ? 1 : 0);
    const char* last = t.data() + t.size();
    long long n = 0;
    if (auto [ptr, ec] = std::from_chars(first, last, n); ec == std::errc() && ptr == last) return n;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return static_cast<long long>(d);
}

// Resolves each line's product (unknown: Refused, which rolls the save back)
// and supplier (by exact name; none for the empty text and 未設定). A line
// without a product code is a free line: it needs a name of its own, and a
// supplier it names must exist, because only a supplier found puts it on a
// purchase order; a name that found none would leave it silently unordered.
// REQUIRES: the save's unit of work, so the codes are read under its lock.
std::vector<OrderLineValues> resolve_lines(Repositories& repos, std::vector<OrderLineValues> lines) {
    for (auto& l : lines) {
        const std::string& supplier = l.supplier_name_snapshot;
        const bool names_supplier = !supplier.empty() && supplier != NO_SUPPLIER;
        l.supplier_id = std::nullopt;
        if (names_supplier) l.supplier_id = repos.supplier.get_id_by_name(supplier);
        if (text_utils::trim(l.product_code_snapshot, text_utils::Spaces::ascii_and_ideographic).empty()) {
            if (text_utils::trim(l.product_name_snapshot, text_utils::Spaces::ascii_and_ideographic).empty()) throw Refused(FREE_LINE_WITHOUT_NAME);
            if (names_supplier && !l.supplier_id) throw Refused("仕入先「" + supplier + "」が見つかりません");
            l.product_code_snapshot.clear();
            l.product_id = std::nullopt;
            continue;
        }
        auto product_id = repos.product.get_id_by_code(l.product_code_snapshot);
        if (!product_id) throw Refused("商品コード「" + l.product_code_snapshot + "」が見つかりません");
        l.product_id = *product_id;
    }
    return lines;
}

// The order row a save writes, with the customer's name and code as of now.
// REQUIRES: the save's unit of work.
Record order_row(Repositories& repos, const OrderInput& in) {
    const auto code = as_customer_code(in.customer_code);
    const auto customer_id = code ? repos.customer.get_id_by_code(*code) : std::nullopt;
    if (!customer_id) throw Refused("得意先コード「" + in.customer_code + "」が見つかりません");
    const auto snapshot = repos.order.get_customer_snapshot(*customer_id).value_or(std::make_pair("", ""));
    if (in.lines.empty()) throw Refused("受注明細を入力してください");
    double total = 0;
    for (const auto& l : in.lines) total += l.amount;
    return {{"order_number", in.order_number},
            {"branch_number", in.branch_number},
            {"instruction_number", in.instruction_number},
            {"customer_id", *customer_id},
            {"order_date", in.order_date},
            {"order_delivery_date", in.order_delivery_date},
            {"purchase_delivery_date", in.purchase_delivery_date},
            {"sales_destination", in.sales_destination},
            {"delivery_destination", in.delivery_destination},
            {"remarks", in.remarks},
            {"quotation_id", in.quotation_id ? json(*in.quotation_id) : json(nullptr)},
            {"total_amount", total},
            {"customer_name_snapshot", snapshot.first},
            {"customer_code_snapshot", snapshot.second}};
}

bool all_digits(const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits plus one, without leading zeros, so numbers of any length work.
std::string plus_one(std::string digits) {
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    int carry = 1;
    for (auto it = digits.rbegin(); it != digits.rend() && carry; ++it) {
        int d = (*it - '0') + carry;
        *it = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    if (carry) digits.insert(digits.begin(), '1');
    return digits;
}

double number_or_zero(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// A supplier row's price when it is set above 0, else `fallback`.
double set_price_or(const json& v, double fallback) {
    return v.is_number() && v.get<double>() > 0 ? v.get<double>() : fallback;
}

}  // namespace

Record list_orders(AppContext& app, const std::optional<OrderFilters>& filters, const SortOption& sort,
                   long long page, long long per_page) {
    // A page beyond any possible offset is simply empty.
    const bool beyond = page - 1 > std::numeric_limits<long long>::max() / per_page;
    const long long offset = beyond ? std::numeric_limits<long long>::max() : (page - 1) * per_page;
    auto result = app.repos().order.list_orders_page(filters, sort, per_page, offset);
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
    return {{"items", items}, {"total", result.total}, {"page", page}, {"per_page", per_page},
            {"total_pages", pages}};
}

std::vector<Record> order_details(AppContext& app, const std::string& order_number) {
    return app.repos().order.get_order_details(order_number);
}

std::vector<Record> existing_branches(AppContext& app, const std::string& order_number) {
    return app.repos().order.get_existing_branches(order_number);
}

Record order_for_edit(AppContext& app, const std::string& order_number, long long branch_number) {
    return as_operation("受注編集データ取得", "受注データの取得に失敗しました", [&]() -> Record {
        auto& repo = app.repos().order;
        // One hold for the three reads, so the version is that of what is shown.
        const auto lock = app.db().hold();
        auto header = repo.get_order_for_edit(order_number, branch_number);
        if (!header) throw NotFound("受注が見つかりません");
        const long long id = (*header)["id"].get<long long>();
        auto details = repo.get_order_details_for_edit(id);
        return {{"header", *header},
                {"details", details},
                {"version", versions::current(app, EditedRecord::order, id).value_or("")}};
    });
}

std::string next_order_number(AppContext& app) {
    auto& repo = app.repos().order;
    // Both reads see the same store, so the sequence is that of the prefix read.
    const auto lock = app.db().hold();
    const auto greatest = repo.get_max_order_number();
    if (!greatest) return {};
    // The greatest number by text names the prefix in use; its digits from the
    // first one on must be a plain number for a suggestion to exist.
    const auto first_digit =
        std::find_if(greatest->begin(), greatest->end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    const std::string prefix(greatest->begin(), first_digit);
    if (!all_digits(std::string(first_digit, greatest->end()))) return {};
    // Text order puts 999 after 1000; the sequence behind the prefix is
    // compared by value, so the suggestion follows every number of that
    // prefix and is none of them.
    const auto sequence = repo.get_max_order_sequence(prefix);
    return sequence ? prefix + plus_one(*sequence) : std::string();
}

SaveOutcome save_order(AppContext& app, const OrderInput& in) {
    auto& repos = app.repos();
    const std::string target = target_of(in.order_number, in.branch_number);
    const SaveOutcome outcome = as_operation("受注保存", "受注の保存に失敗しました", [&] {
        try {
            // One unit from the customer lookup to the commit: the order copies
            // the customer as it is when the save commits, and two saves of the
            // same new key run one after the other, the second updating the first.
            return app.db().transaction([&](Tx& tx) {
                const Record row = order_row(repos, in);
                const auto lines = resolve_lines(repos, in.lines);
                // The quotation becomes ordered in the unit that saves its order.
                if (in.quotation_id && !repos.quotation.mark_ordered(tx, *in.quotation_id))
                    throw Refused("見積書が見つかりません");
                auto& order_repo = repos.order;
                SaveOutcome out;
                auto existing = order_repo.get_order_by_number(in.order_number, in.branch_number);
                if (existing && in.if_absent) throw Conflict(ORDER_NUMBER_TAKEN);
                // A save of what was opened finds the record as it was opened,
                // or it would undo another screen's save; one opened and then
                // deleted elsewhere is not silently created again either.
                versions::require_unchanged(app, EditedRecord::order, existing.value_or(0), in.version);
                if (!existing) {
                    try {
                        out.order_id = order_repo.create_order(tx, row);
                        out.created = true;
                    } catch (const DatabaseError& e) {
                        if (!e.is_unique_violation()) throw;
                        if (in.if_absent) throw Conflict(ORDER_NUMBER_TAKEN);
                        existing = order_repo.get_order_by_number(in.order_number, in.branch_number);
                        if (!existing) throw;
                    }
                }
                if (existing) {
                    out.order_id = *existing;
                    order_repo.update_order(tx, out.order_id, row);
                }
                order_repo.replace_order_lines(tx, out.order_id, lines);
                return out;
            });
        } catch (const LineRetentionError& e) {
            throw Conflict(e.what());
        } catch (const DatabaseError& e) {
            if (!e.is_unique_violation()) throw;
            log::error("受注保存エラー: {}", e.what());
            throw Conflict("このオーダーNo（" + target + "）は既に登録されています");
        }
    });
    if (outcome.created)
        operation_log::record(app, LogAction::create, LogTarget::order, "オーダー" + target + "を登録", target);
    else
        operation_log::record(app, LogAction::update, LogTarget::order, "オーダー" + target + "を更新", target);
    return outcome;
}

void delete_order(AppContext& app, long long order_id) {
    auto& repos = app.repos();
    const std::string target = as_operation("受注削除", "受注の削除に失敗しました", [&] {
        // The lookup belongs to the unit, so the key logged is that of the
        // order actually deleted.
        return app.db().transaction([&](Tx& tx) {
            auto order = repos.order.get_order_by_id(order_id);
            if (!order) throw NotFound("受注が見つかりません");
            const auto& number = (*order)["order_number"];
            const auto& branch = (*order)["branch_number"];
            std::string key = target_of(number.is_string() ? number.get<std::string>() : "",
                                        branch.is_number() ? branch.get<long long>() : 0);
            // The invoice and the adjustment keep their own copy of what the
            // order was; the user must be told which one to undo first.
            const auto invoices = repos.order.invoice_numbers_of_order(order_id);
            if (!invoices.empty()) {
                std::string listed;
                for (const auto& n : invoices) listed += (listed.empty() ? "" : "、") + n;
                throw Conflict("請求書 " + listed + " で請求済みのため、オーダー" + key +
                               "は削除できません。先に請求書を削除してください");
            }
            if (repos.order.has_expenses(order_id))
                throw Conflict("仕入調整の経費が登録されているため、オーダー" + key +
                               "は削除できません");
            repos.order.delete_order(tx, order_id);
            return key;
        });
    });
    operation_log::record(app, LogAction::delete_, LogTarget::order, "オーダー" + target + "を削除", target);
}

std::vector<Record> search_products(AppContext& app, const std::string& keyword,
                                    std::optional<long long> customer_id) {
    auto& repos = app.repos();
    auto products = repos.product.search_products(keyword);

    // The prices and the other suppliers of every candidate, one query each.
    std::vector<long long> ids;
    std::vector<ProductRepository::SupplierExclusion> exclusions;
    for (auto& p : products) {
        const long long id = p["id"].get<long long>();
        const auto& default_supplier = p["default_supplier_id"];
        ids.push_back(id);
        exclusions.emplace_back(id, default_supplier.is_number()
                                        ? std::optional<long long>(default_supplier.get<long long>())
                                        : std::nullopt);
    }
    std::unordered_map<long long, double> customer_prices;
    if (customer_id && *customer_id != 0)
        customer_prices = repos.customer_price.get_customer_prices(*customer_id, ids);
    auto others = repos.product.get_additional_suppliers(exclusions);

    std::vector<Record> out;
    for (auto& p : products) {
        const long long product_id = p["id"].get<long long>();
        const double standard_unit = set_price_or(p["supplier_unit_price"], number_or_zero(p["unit_price"]));
        const double standard_purchase =
            set_price_or(p["supplier_purchase_price"], number_or_zero(p["purchase_price"]));
        std::optional<double> customer_price;
        if (auto it = customer_prices.find(product_id); it != customer_prices.end()) customer_price = it->second;
        const json lot = p["order_lot"].is_number() && p["order_lot"].get<double>() > 1 ? p["order_lot"] : json();
        auto candidate = [&](double standard, const json& purchase, const json& supplier_name,
                             const json& supplier_id, bool is_default, const json& lead_time) {
            out.push_back({{"product_id", product_id},
                           {"product_code", p["product_code"]},
                           {"product_name", p["product_name"]},
                           {"manufacturer_name", p["manufacturer_name"]},
                           {"unit_price", customer_price.value_or(standard)},
                           {"standard_unit_price", standard},
                           {"is_customer_price", customer_price.has_value()},
                           {"purchase_price", purchase},
                           {"supplier_name", supplier_name},
                           {"supplier_id", supplier_id},
                           {"is_default", is_default},
                           {"lead_time", lead_time},
                           {"order_lot", lot}});
        };
        candidate(standard_unit, standard_purchase, p["supplier_name"], p["default_supplier_id"], true,
                  p["lead_time"]);
        if (auto it = others.find(product_id); it != others.end())
            for (auto& s : it->second)
                candidate(set_price_or(s["unit_price"], standard_unit), s["purchase_price"], s["supplier_name"],
                          s["supplier_id"], false, s["lead_time"]);
    }
    return out;
}

}  // namespace quorvel::service::orders
