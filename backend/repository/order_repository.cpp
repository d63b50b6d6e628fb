// OrderRepository: the order list and search, order entry's writes, the
// line-keeping save, deletion, status changes and the dashboard's counts.
#include "repository/order_repository.h"

#include "repository/search_patterns.h"
#include "repository/shown_names.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <deque>
#include <limits>

namespace quorvel {
namespace {

using json = nlohmann::ordered_json;

using namespace shown_names;

constexpr const char* LINE_SUM_PURCHASE =
    "(SELECT COALESCE(SUM(purchase_amount), 0) FROM order_details WHERE order_id = o.id)";

// The list row. The unfiltered list totals the lines; the filtered list shows
// the stored order total (the two agree for every order saved normally).
// The unfiltered list reads the line sums from order_totals, which the
// file's triggers keep equal to the sums over the lines, so that a sort by
// them walks an index instead of summing a million lines.
std::string list_select(bool filtered) {
    if (filtered)
        return fmt::format(
            "SELECT o.order_number AS order_number, o.branch_number AS branch_number,"
            " o.instruction_number AS instruction_number, {} AS customer_name, o.order_date AS order_date,"
            " o.order_delivery_date AS order_delivery_date, o.purchase_delivery_date AS purchase_delivery_date,"
            " o.total_amount AS total_sales, {} AS total_purchase, o.status AS status, o.id AS id"
            " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id",
            SHOWN_CUSTOMER_NAME, LINE_SUM_PURCHASE);
    return fmt::format(
        "SELECT o.order_number AS order_number, o.branch_number AS branch_number,"
        " o.instruction_number AS instruction_number, {} AS customer_name, o.order_date AS order_date,"
        " o.order_delivery_date AS order_delivery_date, o.purchase_delivery_date AS purchase_delivery_date,"
        " t.total_sales AS total_sales, t.total_purchase AS total_purchase, o.status AS status, o.id AS id"
        " FROM orders o JOIN order_totals t ON t.order_id = o.id LEFT JOIN customers c ON c.id = o.customer_id",
        SHOWN_CUSTOMER_NAME);
}

// The sort keys that are the order's own columns, under their list names:
// a page's ids sorted by them need neither the customer nor the line sums,
// and the default order walks its own index without reading a row.
constexpr const char* OWN_KEYS_SELECT =
    "SELECT o.id AS id, o.order_number AS order_number, o.branch_number AS branch_number,"
    " o.instruction_number AS instruction_number, o.order_date AS order_date,"
    " o.order_delivery_date AS order_delivery_date, o.purchase_delivery_date AS purchase_delivery_date,"
    " o.status AS status FROM orders o";

bool sorts_by_own_column(const SortOption& sort_option) {
    if (!sort_option) return true;
    for (const char* key : {"order_number", "instruction_number", "order_date", "order_delivery_date",
                            "purchase_delivery_date", "status"})
        if (sort_option->first == key) return true;
    return false;
}

std::optional<std::string> trimmed(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string t = text_utils::trim(*v, text_utils::Spaces::ascii_and_ideographic);
    if (t.empty()) return std::nullopt;
    return t;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> split_all(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return out;
}

// The WHERE clause of the order search, conditions joined with AND in a fixed order.
std::string build_where(DatabaseManager& db, const OrderFilters& f, Params& params) {
    std::vector<std::string> cond;
    auto like_either = [&](const char* column, const char* indexed, const std::string& text) {
        auto match = indexed_keyword_condition(db, folded_index::Table::orders, "o.id", {{column, indexed}}, text);
        cond.push_back(std::move(match.sql));
        params.insert(params.end(), match.params.begin(), match.params.end());
    };
    if (auto number = trimmed(f.order_number)) {
        auto [half, full] = text_utils::search_variants(*number);
        bool exact = false;
        if (half.find('-') != std::string::npos) {
            auto pieces = split_all(half, '-');
            if (pieces.size() == 2 && all_digits(pieces[1])) {
                // "1234-2" names one order: number 1234, branch 2.
                cond.push_back("(o.order_number = ? AND o.branch_number = ?)");
                params.push_back(pieces[0]);
                long long branch = 0;
                auto [ptr, ec] = std::from_chars(pieces[1].data(), pieces[1].data() + pieces[1].size(), branch);
                if (ec == std::errc()) params.push_back(branch);
                else params.push_back(std::numeric_limits<double>::max());  // beyond any stored branch
                exact = true;
            }
        }
        if (!exact) like_either("o.order_number", "order_number", *number);
    }
    if (auto instruction = trimmed(f.instruction_number)) like_either("o.instruction_number", "instruction_number", *instruction);
    if (f.customer_id && *f.customer_id != 0) {
        cond.push_back("o.customer_id = ?");
        params.push_back(*f.customer_id);
    }
    if (auto status = trimmed(f.status)) {
        cond.push_back("o.status = ?");
        params.push_back(*status);
    }
    auto compare = [&](const std::optional<std::string>& v, const char* expr) {
        if (v && !v->empty()) {
            cond.push_back(expr);
            params.push_back(*v);
        }
    };
    compare(f.date_from, "o.order_date >= ?");
    compare(f.date_to, "o.order_date <= ?");
    if (f.amount_from) {
        cond.push_back("o.total_amount >= ?");
        params.push_back(*f.amount_from);
    }
    if (f.amount_to) {
        cond.push_back("o.total_amount <= ?");
        params.push_back(*f.amount_to);
    }
    compare(f.delivery_from, "o.order_delivery_date >= ?");
    compare(f.delivery_to, "o.order_delivery_date <= ?");
    if (f.overdue_date && !f.overdue_date->empty()) {
        cond.push_back("(o.order_delivery_date < ? AND o.status <> ?)");
        params.push_back(*f.overdue_date);
        params.push_back(text_value(OrderStatus::completed));
    }
    if (cond.empty()) return {};
    std::string out = " WHERE ";
    for (std::size_t i = 0; i < cond.size(); ++i) out += (i ? " AND " : "") + cond[i];
    return out;
}

bool has_text(const Value& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

std::string text_of(const Record& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

Value value_or_null(const Record& r, const char* key) {
    auto it = r.find(key);
    return it == r.end() ? Value(nullptr) : *it;
}

// A condition of a statement and the values of its placeholders, in order.
struct Condition {
    std::string sql;
    Params params;
};

// "`column` is none of `excluded`" written as the ranges between them, which
// the status index serves where NOT IN reads every order; a null status
// passes neither form. The ranges follow the database's byte order, as
// std::string compares.
Condition none_of(const char* column, const std::vector<OrderStatus>& excluded) {
    std::vector<std::string> texts;
    for (OrderStatus s : excluded) texts.push_back(text_value(s));
    std::sort(texts.begin(), texts.end());
    Condition c{fmt::format("({} < ?", column), {texts.front()}};
    for (std::size_t i = 1; i < texts.size(); ++i) {
        c.sql += fmt::format(" OR ({0} > ? AND {0} < ?)", column);
        c.params.push_back(texts[i - 1]);
        c.params.push_back(texts[i]);
    }
    c.sql += fmt::format(" OR {} > ?)", column);
    c.params.push_back(texts.back());
    return c;
}

// `front`, then the condition's values, then `back`.
Params with(Params front, const Condition& c, const Params& back = {}) {
    front.insert(front.end(), c.params.begin(), c.params.end());
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Unshipped: none of shipped, completed, cancelled; open: neither completed nor cancelled.
const std::vector<OrderStatus> NOT_UNSHIPPED = {OrderStatus::shipped, OrderStatus::completed, OrderStatus::cancelled};
const std::vector<OrderStatus> NOT_OPEN = {OrderStatus::completed, OrderStatus::cancelled};
const Condition UNSHIPPED = none_of("status", NOT_UNSHIPPED);
const Condition OPEN = none_of("status", NOT_OPEN);
}  // namespace

const std::vector<std::pair<std::string, std::string>> OrderRepository::SORT_COLUMNS = {
    {"order_number", "order_number"},
    {"instruction_number", "instruction_number"},
    {"customer_name", "customer_name"},
    {"order_date", "order_date"},
    {"order_delivery_date", "order_delivery_date"},
    {"purchase_delivery_date", "purchase_delivery_date"},
    {"total_sales", "total_sales"},
    {"total_purchase", "total_purchase"},
    {"status", "status"},
};

namespace {
// The sort as (column, ascending) terms. The last two make the order total
// (the order key is unique), which paging relies on.
std::vector<std::pair<std::string, bool>> order_terms(const SortOption& sort_option) {
    if (sort_option) {
        for (const auto& [key, column] : OrderRepository::SORT_COLUMNS) {
            if (key != sort_option->first) continue;
            std::string dir = sort_option->second;
            std::transform(dir.begin(), dir.end(), dir.begin(), [](unsigned char c) { return std::tolower(c); });
            return {{column, dir == "asc"}, {"order_number", false}, {"branch_number", true}};
        }
    }
    return {{"order_date", false}, {"order_number", false}, {"branch_number", true}};
}

std::string order_clause(const std::vector<std::pair<std::string, bool>>& terms, bool reversed = false) {
    std::string out;
    for (const auto& [column, ascending] : terms)
        out += (out.empty() ? "" : ", ") + column + (ascending != reversed ? " ASC" : " DESC");
    return out;
}
}  // namespace

std::string OrderRepository::_build_order_by(const SortOption& sort_option) {
    return order_clause(order_terms(sort_option));
}

std::optional<Record> OrderRepository::get_order_by_id(long long order_id) {
    return db_.fetchone_dict("SELECT * FROM orders WHERE id = ?", {order_id});
}

std::optional<long long> OrderRepository::get_order_by_number(const std::string& order_number,
                                                              long long branch_number) {
    auto row = db_.fetchone("SELECT id FROM orders WHERE order_number = ? AND branch_number = ?",
                            {order_number, branch_number});
    if (!row) return std::nullopt;
    return (*row)[0].get<long long>();
}

std::optional<std::pair<std::string, std::string>> OrderRepository::get_customer_snapshot(long long customer_id) {
    auto row = db_.fetchone("SELECT COALESCE(customer_name, ''), COALESCE(CAST(customer_code AS TEXT), '')"
                            " FROM customers WHERE id = ?",
                            {customer_id});
    if (!row) return std::nullopt;
    auto text = [](const Value& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    return std::make_pair(text((*row)[0]), text((*row)[1]));
}

std::optional<std::string> OrderRepository::get_max_order_number() {
    // MAX over the TEXT column compares bytewise, so "999" beats "1000".
    auto row = db_.fetchone("SELECT MAX(order_number) FROM orders");
    if (!row || !has_text((*row)[0])) return std::nullopt;
    return (*row)[0].get<std::string>();
}

std::optional<std::string> OrderRepository::get_max_order_sequence(const std::string& prefix) {
    // The numbers that go on from the prefix with a digit lie bytewise between
    // prefix "0" and prefix ":" (the byte after "9"), a range the order-number
    // index serves whatever characters the prefix holds; the tail is taken by
    // the prefix's length in characters, as substr counts them.
    auto row = db_.fetchone(
        "SELECT tail FROM (SELECT substr(order_number, length(?) + 1) AS tail FROM orders"
        " WHERE order_number >= ? AND order_number < ?) WHERE tail NOT GLOB '*[^0-9]*'"
        " ORDER BY length(ltrim(tail, '0')) DESC, ltrim(tail, '0') DESC LIMIT 1",
        {prefix, prefix + "0", prefix + ":"});
    if (!row || !has_text((*row)[0])) return std::nullopt;
    return (*row)[0].get<std::string>();
}

std::vector<Record> OrderRepository::load_order_list(const SortOption& sort_option) {
    return db_.fetchall_dict("SELECT * FROM (" + list_select(false) + ") ORDER BY " + _build_order_by(sort_option));
}

std::vector<Record> OrderRepository::search_orders(const OrderFilters& filters, const SortOption& sort_option) {
    Params params;
    const std::string where = build_where(db_, filters, params);
    return db_.fetchall_dict("SELECT * FROM (" + list_select(true) + where + ") ORDER BY " +
                                 _build_order_by(sort_option),
                             params);
}

OrderPage OrderRepository::list_orders_page(const std::optional<OrderFilters>& filters,
                                            const SortOption& sort_option, long long limit, long long offset) {
    Params params;
    const std::string where = filters ? build_where(db_, *filters, params) : std::string();
    const std::string select = list_select(filters.has_value());
    OrderPage page;
    // One lock across the three reads, so count and page describe the same state.
    auto lock = db_.hold();
    auto count = db_.fetchone("SELECT COUNT(*) FROM orders o" + where, params);
    page.total = count ? (*count)[0].get<long long>() : 0;
    if (page.total == 0 || offset >= page.total) return page;
    // Choose the page's ids first: the subquery is flattened, so only the
    // sort expression is evaluated per matching order; the line totals are
    // then summed for the page's orders alone (unless they are the sort key).
    // A page in the back half is read from the end in the reversed order:
    // SQLite NULLs are the smallest values and the order is total, so the
    // reversal is exact and the rows skipped are never more than half.
    const bool from_end = offset > page.total / 2;
    const long long skip = from_end ? std::max(0LL, page.total - offset - limit) : offset;
    const long long take = from_end ? std::min(limit, page.total - offset) : limit;
    Params id_params = params;
    id_params.push_back(take);
    id_params.push_back(skip);
    const std::string keys = sorts_by_own_column(sort_option) ? std::string(OWN_KEYS_SELECT) : select;
    auto ids = db_.fetchall("SELECT id FROM (" + keys + where + ") ORDER BY " +
                                order_clause(order_terms(sort_option), from_end) + " LIMIT ? OFFSET ?",
                            id_params);
    if (from_end) std::reverse(ids.begin(), ids.end());
    json id_list = json::array();
    for (const auto& r : ids) id_list.push_back(r[0]);
    page.rows = db_.fetchall_dict("SELECT l.* FROM json_each(?) j JOIN (" + select +
                                      ") l ON l.id = j.value ORDER BY j.key",
                                  {id_list.dump()});
    return page;
}

long long OrderRepository::create_order(Tx& tx, const Record& o) {
    auto r = tx.execute(
        "INSERT INTO orders (order_number, branch_number, instruction_number, customer_id, order_date,"
        " order_delivery_date, purchase_delivery_date, sales_destination, delivery_destination, total_amount,"
        " customer_name_snapshot, customer_code_snapshot, status, remarks, quotation_id)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {value_or_null(o, "order_number"), value_or_null(o, "branch_number"), value_or_null(o, "instruction_number"),
         value_or_null(o, "customer_id"), value_or_null(o, "order_date"), value_or_null(o, "order_delivery_date"),
         value_or_null(o, "purchase_delivery_date"), value_or_null(o, "sales_destination"),
         value_or_null(o, "delivery_destination"), value_or_null(o, "total_amount"),
         text_of(o, "customer_name_snapshot"), text_of(o, "customer_code_snapshot"),
         text_value(OrderStatus::received), value_or_null(o, "remarks"), value_or_null(o, "quotation_id")});
    return r.last_insert_id;
}

void OrderRepository::update_order(Tx& tx, long long order_id, const Record& o) {
    tx.execute(
        "UPDATE orders SET instruction_number = ?, customer_id = ?, order_date = ?, order_delivery_date = ?,"
        " purchase_delivery_date = ?, sales_destination = ?, delivery_destination = ?, total_amount = ?,"
        " customer_name_snapshot = ?, customer_code_snapshot = ?, remarks = ?,"
        " quotation_id = COALESCE(?, quotation_id) WHERE id = ?",
        {value_or_null(o, "instruction_number"), value_or_null(o, "customer_id"), value_or_null(o, "order_date"),
         value_or_null(o, "order_delivery_date"), value_or_null(o, "purchase_delivery_date"),
         value_or_null(o, "sales_destination"), value_or_null(o, "delivery_destination"),
         value_or_null(o, "total_amount"), text_of(o, "customer_name_snapshot"),
         text_of(o, "customer_code_snapshot"), value_or_null(o, "remarks"), value_or_null(o, "quotation_id"),
         order_id});
}

// Line keeping. A request carries no line ids, and later documents record
// values on the stored lines (supplier reply date, arrival date, remarks,
// delivery date) and invoice lines point at their ids. So a save matches each
// request line to a stored line instead of replacing them all:
//
//  1. Matching: the k-th request line of a product takes the k-th stored
//     line (by id) of the same product; others are unmatched.
//  2. The lines are read back in id order, so a stored row can stay in place
//     only while the order is kept: the longest leading run of request lines
//     that are all matched, with increasing ids, is updated in place (ids and
//     recorded values untouched). From the first line that is new or out of
//     place on, every line is inserted afresh in request order; a matched
//     line carries its recorded values over into its new row.
//  3. Stored lines left unmatched are deleted.
//
// Refused (LineRetentionError, checked before any write): deleting a line
// that carries a delivery date or is covered by an invoice line (one naming
// its id, or one naming the order without a line, which covers every line),
// and re-creating a line that an invoice line names by id, since a new id
// would make that billed line billable again. Lines of cancelled invoices
// count too: a cancellation can be undone, and the line must still be there
// to be covered again.
void OrderRepository::replace_order_lines(Tx& tx, long long order_id, const std::vector<OrderLineValues>& lines) {
    struct Stored {
        long long id;
        long long product_id;
        std::string shown;  // 商品コード「…」, or a free line's 品名「…」
        Value supplier_reply_date, arrival_date, remarks, delivery_date;
        bool billed_by_id = false;
    };
    std::vector<Stored> stored;
    for (auto& r : tx.fetchall(
             "SELECT d.id, d.product_id, CASE WHEN typeof(d.product_code_snapshot) = 'text' AND"
             " d.product_code_snapshot <> '' THEN d.product_code_snapshot ELSE COALESCE(p.product_code, '') END,"
             " d.supplier_reply_date, d.arrival_date, d.remarks, d.delivery_date, d.product_name_snapshot"
             " FROM order_details d LEFT JOIN products p ON p.id = d.product_id WHERE d.order_id = ? ORDER BY d.id",
             {order_id})) {
        // A free line has no code to be known by, only its name.
        const bool free = r[1].is_null();
        const Value& text = free ? r[7] : r[2];
        const std::string named = text.is_string() ? text.get<std::string>() : std::string();
        stored.push_back(Stored{r[0].get<long long>(), r[1].is_number() ? r[1].get<long long>() : 0,
                                (free ? "品名「" : "商品コード「") + named + "」", r[3], r[4], r[5], r[6]});
    }

    bool billed_whole_order = false;
    if (!stored.empty()) {
        // An invoice line covers a line through its id alone, whatever order
        // it names; one that names no order must still be seen here. Both
        // terms are served by the index on invoice_details(order_id).
        for (auto& r : tx.fetchall("SELECT order_detail_id FROM invoice_details WHERE order_id = ?1"
                                   " OR (order_id IS NULL AND order_detail_id IN"
                                   " (SELECT id FROM order_details WHERE order_id = ?1))",
                                   {order_id})) {
            if (r[0].is_null()) {
                billed_whole_order = true;
                continue;
            }
            for (auto& s : stored)
                if (r[0].is_number() && s.id == r[0].get<long long>()) s.billed_by_id = true;
        }
    }

    // 1. Matching by product and occurrence. Free lines have no product and
    // match each other under 0, which no product id is.
    std::map<long long, std::deque<std::size_t>> by_product;
    for (std::size_t i = 0; i < stored.size(); ++i) by_product[stored[i].product_id].push_back(i);
    std::vector<std::optional<std::size_t>> match(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto it = by_product.find(lines[i].product_id.value_or(0));
        if (it != by_product.end() && !it->second.empty()) {
            match[i] = it->second.front();
            it->second.pop_front();
        }
    }

    // 2. Which matched lines stay in place.
    std::vector<bool> in_place(lines.size(), false);
    long long last_id = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!match[i] || stored[*match[i]].id <= last_id) break;
        in_place[i] = true;
        last_id = stored[*match[i]].id;
    }

    std::vector<bool> used(stored.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!match[i]) continue;
        used[*match[i]] = true;
        const auto& s = stored[*match[i]];
        if (!in_place[i] && s.billed_by_id)
            throw LineRetentionError(
                fmt::format("請求済みの明細（{}）は並べ替えできません", s.shown));
    }
    std::vector<long long> removed;
    for (std::size_t k = 0; k < stored.size(); ++k) {
        if (used[k]) continue;
        const auto& s = stored[k];
        if (has_text(s.delivery_date))
            throw LineRetentionError(
                fmt::format("納品日が記録された明細（{}）は削除できません", s.shown));
        if (s.billed_by_id || billed_whole_order)
            throw LineRetentionError(fmt::format("請求済みの明細（{}）は削除できません", s.shown));
        removed.push_back(s.id);
    }

    // Writes: rows that leave (deleted or about to be re-created) first.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (match[i] && !in_place[i]) removed.push_back(stored[*match[i]].id);
    for (long long id : removed) tx.execute("DELETE FROM order_details WHERE id = ?", {id});

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const Value supplier = l.supplier_id ? Value(*l.supplier_id) : Value(nullptr);
        const Value product = l.product_id ? Value(*l.product_id) : Value(nullptr);
        const Value unit = l.unit.empty() ? Value(nullptr) : Value(l.unit);
        if (in_place[i]) {
            tx.execute(
                "UPDATE order_details SET product_id = ?, supplier_id = ?, quantity = ?, order_quantity = ?,"
                " unit_price = ?, purchase_price = ?, amount = ?, purchase_amount = ?, product_code_snapshot = ?,"
                " product_name_snapshot = ?, manufacturer_name_snapshot = ?, supplier_name_snapshot = ?, unit = ?"
                " WHERE id = ?",
                {product, supplier, l.quantity, l.order_quantity, l.unit_price, l.purchase_price, l.amount,
                 l.purchase_amount, l.product_code_snapshot, l.product_name_snapshot, l.manufacturer_name_snapshot,
                 l.supplier_name_snapshot, unit, stored[*match[i]].id});
            continue;
        }
        Value reply(nullptr), arrival(nullptr), remarks(nullptr), delivered(nullptr);
        if (match[i]) {
            const auto& s = stored[*match[i]];
            reply = s.supplier_reply_date;
            arrival = s.arrival_date;
            remarks = s.remarks;
            delivered = s.delivery_date;
        }
        tx.execute(
            "INSERT INTO order_details (order_id, product_id, supplier_id, quantity, order_quantity, unit_price,"
            " purchase_price, amount, purchase_amount, product_code_snapshot, product_name_snapshot,"
            " manufacturer_name_snapshot, supplier_name_snapshot, supplier_reply_date, arrival_date, remarks,"
            " delivery_date, unit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {order_id, product, supplier, l.quantity, l.order_quantity, l.unit_price, l.purchase_price,
             l.amount, l.purchase_amount, l.product_code_snapshot, l.product_name_snapshot,
             l.manufacturer_name_snapshot, l.supplier_name_snapshot, reply, arrival, remarks, delivered, unit});
    }
}

void OrderRepository::delete_order(Tx& tx, long long order_id) {
    tx.execute("DELETE FROM order_details WHERE order_id = ?", {order_id});
    tx.execute("DELETE FROM orders WHERE id = ?", {order_id});
}

std::vector<std::string> OrderRepository::invoice_numbers_of_order(long long order_id) {
    std::vector<std::string> numbers;
    for (const auto& row : db_.fetchall(
             "SELECT DISTINCT COALESCE(i.invoice_number, '') FROM invoice_details d"
             " JOIN invoices i ON i.id = d.invoice_id WHERE d.order_id = ? ORDER BY 1",
             {order_id}))
        numbers.push_back(row[0].get<std::string>());
    return numbers;
}

bool OrderRepository::has_expenses(long long order_id) {
    return db_.fetchone("SELECT 1 FROM general_expenses WHERE order_id = ? LIMIT 1", {order_id}).has_value();
}

std::vector<Record> OrderRepository::get_order_details(const std::string& order_number) {
    return db_.fetchall_dict(
        std::string("SELECT d.id AS id, d.order_id AS order_id, d.product_id AS product_id,"
                    " d.supplier_id AS supplier_id, d.quantity AS quantity, d.unit_price AS unit_price,"
                    " d.purchase_price AS purchase_price, d.amount AS amount, d.purchase_amount AS purchase_amount, ") +
            SHOWN_LINE_NAMES + " FROM order_details d JOIN orders o ON o.id = d.order_id" + LINE_JOINS +
            " WHERE o.order_number = ? ORDER BY product_code ASC",
        {order_number});
}

std::optional<Record> OrderRepository::get_order_for_edit(const std::string& order_number, long long branch_number) {
    return db_.fetchone_dict(
        fmt::format("SELECT o.id, o.order_number, o.branch_number, o.instruction_number, o.customer_id, o.order_date,"
                    " o.order_delivery_date, o.purchase_delivery_date, o.sales_destination, o.delivery_destination,"
                    " o.status, {} AS customer_code, {} AS customer_name, COALESCE(o.remarks, '') AS remarks,"
                    " o.quotation_id, q.quotation_number AS quotation_number"
                    " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id"
                    " LEFT JOIN quotations q ON q.id = o.quotation_id"
                    " WHERE o.order_number = ? AND o.branch_number = ?",
                    SHOWN_CUSTOMER_CODE, SHOWN_CUSTOMER_NAME),
        {order_number, branch_number});
}

std::vector<Record> OrderRepository::get_order_details_for_edit(long long order_id) {
    return db_.fetchall_dict(std::string("SELECT d.quantity, d.order_quantity, d.unit_price, d.purchase_price,"
                                         " d.amount, d.purchase_amount, COALESCE(d.unit, '') AS unit, ") +
                                 SHOWN_LINE_NAMES + " FROM order_details d" + LINE_JOINS +
                                 " WHERE d.order_id = ? ORDER BY d.id",
                             {order_id});
}

std::vector<Record> OrderRepository::get_existing_branches(const std::string& order_number) {
    return db_.fetchall_dict(
        "SELECT branch_number, status FROM orders WHERE order_number = ? ORDER BY branch_number ASC", {order_number});
}

long long OrderRepository::get_unshipped_count() {
    // From the count kept per status: the condition reads the same on that table.
    auto row = db_.fetchone("SELECT COALESCE(SUM(count), 0) FROM order_status_counts WHERE " + UNSHIPPED.sql,
                            UNSHIPPED.params);
    return row ? (*row)[0].get<long long>() : 0;
}

long long OrderRepository::get_overdue_count(const std::string& today) {
    auto row = db_.fetchone(
        "SELECT COUNT(*) FROM orders WHERE order_delivery_date < ? AND " + OPEN.sql, with({today}, OPEN));
    return row ? (*row)[0].get<long long>() : 0;
}

std::vector<Record> OrderRepository::get_overdue_orders(const std::string& today, int limit) {
    // The first few are picked from the status and delivery-day index
    // alone; only they are read from the orders.
    return db_.fetchall_dict(
        "SELECT o.order_number, o.branch_number, COALESCE(o.instruction_number, '') AS instruction_number,"
        " c.customer_name AS customer_name, o.order_delivery_date, o.status,"
        " CAST(julianday(?) - julianday(o.order_delivery_date) AS INTEGER) AS days_overdue"
        " FROM (SELECT id, order_delivery_date FROM orders WHERE order_delivery_date < ? AND " + OPEN.sql +
        " ORDER BY order_delivery_date ASC, id ASC LIMIT ?) p"
        " JOIN orders o ON o.id = p.id LEFT JOIN customers c ON c.id = o.customer_id"
        " ORDER BY p.order_delivery_date ASC, p.id ASC",
        with({today, today}, OPEN, {limit}));
}

std::vector<Record> OrderRepository::get_unshipped_orders(int limit) {
    return db_.fetchall_dict(
        "SELECT o.order_number, o.branch_number, COALESCE(o.instruction_number, '') AS instruction_number,"
        " c.customer_name AS customer_name, o.order_delivery_date, o.status"
        " FROM (SELECT id, order_delivery_date FROM orders WHERE " + UNSHIPPED.sql +
        " ORDER BY order_delivery_date ASC, id ASC LIMIT ?) p"
        " JOIN orders o ON o.id = p.id LEFT JOIN customers c ON c.id = o.customer_id"
        " ORDER BY p.order_delivery_date ASC, p.id ASC",
        with({}, UNSHIPPED, {limit}));
}

double OrderRepository::get_monthly_purchase_total(const std::string& year_month) {
    // The texts that begin with the month are exactly those from the month
    // itself up to, not including, the month with its last character raised:
    // a range the order-date index serves, where a prefix test (never LIKE:
    // the month is data, not a pattern) reads every order.
    const std::string sum =
        "SELECT COALESCE(SUM(d.purchase_amount), 0) FROM order_details d JOIN orders o ON o.id = d.order_id WHERE ";
    std::optional<Row> row;
    if (year_month.empty() || static_cast<unsigned char>(year_month.back()) == 0xFF) {
        row = db_.fetchone(sum + "substr(o.order_date, 1, length(?1)) = ?1", {year_month});
    } else {
        std::string upper = year_month;
        ++upper.back();
        row = db_.fetchone(sum + "o.order_date >= ? AND o.order_date < ?", {year_month, upper});
    }
    return row && (*row)[0].is_number() ? (*row)[0].get<double>() : 0.0;
}

}  // namespace quorvel
