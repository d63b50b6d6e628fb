// Handlers of the order entry endpoints: the order list, the details and edit
// views, the save, the delete, the product candidates for a line, the
// next-number suggestion and branches.
//
// Routes (all need a session):
//   GET     /api/orders                                   the list, paged, filtered and sorted
//   GET     /api/orders/next-number                       the suggested number of a new order
//   GET     /api/orders/{order_number}/details            the lines of every branch
//   GET     /api/orders/{order_number}/branches           the branches and their statuses
//   GET     /api/orders/{order_number}/{branch_number}/edit
//   POST    /api/orders                                   create or update (by number and branch);
//                                                         with if_absent, create only
//   DELETE  /api/orders/{order_id}
//   GET     /api/products/search                          the product candidates of a line
#include "api/orders.h"

#include "api/document_input.h"
#include "domain/orders.h"
#include "http/failure_policy.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/orders.h"

namespace quorvel::api::orders {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;

// ---- GET /api/orders ----

void list_orders(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    OrderFilters f;
    // Turns true once any filter has a value. It decides at the end whether the service gets the
    // filters or nullopt, so a new filter must either go through text() or be added to the test
    // after v.check().
    bool filtered = false;
    // Reads one text filter and treats an empty value as absent, since a form may send its blank
    // fields too. For order_number=&status=x the number stays unset, the status is x, and filtered
    // becomes true.
    auto text = [&](const char* name) {
        auto value = v.query_str(req, name);
        if (value && !value->empty()) {
            filtered = true;
            return value;
        }
        // The full type is spelled out because both returns of the lambda must deduce the same
        // type; a bare std::nullopt would not compile.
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
    // Tests whether a value came, not whether it is zero: amount_from=0 counts as a filter.
    if (f.customer_id || f.amount_from || f.amount_to) filtered = true;

    SortOption sort;
    // A direction without a column is ignored, and a column without a direction sorts descending.
    if (!sort_by.empty()) sort = std::make_pair(sort_by, sort_dir.empty() ? std::string("desc") : sort_dir);
    // Answer for a failed read, in the shape of a real page. It goes back to page 1 of 1 whatever
    // page was asked for, but keeps per_page: page=7 with per_page=20 gives page 1, per_page 20
    // and total 0.
    const json empty = {{"items", json::array()}, {"total", 0}, {"page", 1}, {"per_page", per_page},
                        {"total_pages", 1}};
    http::send_json_or_empty(res, "受注一覧取得", empty, [&] {
        return service::orders::list_orders(app, filtered ? std::optional<OrderFilters>(f) : std::nullopt, sort,
                                            page, per_page);
    });
}

// ---- GET /api/orders/{order_number}/details, /branches, /{branch_number}/edit ----

// A list read by the order number of the path; a failed read answers [].
void list_of_number(AppContext& app, Request& req, Response& res, std::string_view context,
                    std::vector<Record> (*read)(AppContext&, const std::string&)) {
    http::Validator v;
    const auto number = v.path_str(req, "order_number");
    v.check();
    // Only the read is covered by the empty answer; a bad path value has already been refused by
    // v.check().
    http::send_json_or_empty(res, context, json::array(), [&] { return json(read(app, number)); });
}

void order_details(AppContext& app, Request& req, Response& res) {
    list_of_number(app, req, res, "受注明細取得", service::orders::order_details);
}

void branches(AppContext& app, Request& req, Response& res) {
    list_of_number(app, req, res, "枝番取得", service::orders::existing_branches);
}

void order_for_edit(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    const auto number = v.path_str(req, "order_number");
    const auto branch = v.path_int(req, "branch_number");
    v.check();
    // A failed read is answered as an error, not as an empty order, because the edit form would
    // otherwise open blank and could be saved that way.
    http::send_json(res, service::orders::order_for_edit(app, number, branch));
}

// ---- POST /api/orders ----

void save_order(AppContext& app, Request& req, Response& res) {
    // Reads the whole body first, gathering failures across the header and all lines, and calls
    // the service only after v.check(). New fields must be read before that call, or their
    // failures would go unnoticed.
    http::Validator v;
    auto body = v.body(req);
    service::orders::OrderInput in;
    in.order_number = body.require_str("order_number", http::CODE_TEXT);
    // Without a branch number the order is branch 0, and the answer echoes that 0.
    in.branch_number = body.int_or("branch_number", 0, http::CODE_NUMBER);
    in.instruction_number = body.str_or("instruction_number", "", http::CODE_TEXT);
    in.customer_code = body.require_str("customer_code", http::CODE_TEXT);
    in.order_date = body.require_date("order_date");
    // An empty text stands for no date in the two delivery dates; only order_date must be given.
    in.order_delivery_date = body.date_or("order_delivery_date", "");
    in.purchase_delivery_date = body.date_or("purchase_delivery_date", "");
    in.sales_destination = body.str_or("sales_destination", "", http::NAME_TEXT);
    in.delivery_destination = body.str_or("delivery_destination", "", http::NAME_TEXT);
    in.remarks = body.str_or("remarks", "", http::REMARKS_TEXT);
    in.quotation_id = body.optional_int("quotation_id");
    for (auto& d : body.require_list("details")) {
        OrderLineValues l;
        // An empty code makes a free line, which the service checks for its name.
        l.product_code_snapshot = d.str_or("product_code", "", http::CODE_TEXT);
        l.product_name_snapshot = d.str_or("product_name", "", http::NAME_TEXT);
        l.manufacturer_name_snapshot = d.str_or("manufacturer_name", "", http::NAME_TEXT);
        l.supplier_name_snapshot = d.optional_str("supplier_name", http::NAME_TEXT).value_or("");
        // Two separate required figures; neither is filled in from the other.
        l.quantity = d.require_int("quantity", http::QUANTITY);
        l.order_quantity = d.require_int("order_quantity", http::QUANTITY);
        l.unit_price = d.require_number("unit_price", http::AMOUNT);
        l.purchase_price = d.require_number("purchase_price", http::AMOUNT);
        // The amounts are taken as sent and not worked out here: 3 pieces at 100.5 with a
        // sales_amount of 300 go on as 300. The body calls this field sales_amount, the line calls
        // it amount.
        l.amount = d.require_number("sales_amount", http::AMOUNT);
        l.purchase_amount = d.require_number("purchase_amount", http::AMOUNT);
        l.unit = d.str_or("unit", "", http::CODE_TEXT);
        // A failed body is answered, never saved: its lines need no keeping.
        if (v.ok()) in.lines.push_back(std::move(l));
    }
    in.version = edit_version(body);
    in.if_absent = body.bool_or("if_absent", false);
    v.check();
    // The service decides between creating and updating; saved.created becomes the mode in the
    // answer. The order id comes from the service, while number and branch are echoed from the
    // input.
    const auto saved = service::orders::save_order(app, in);
    http::send_json(res, {{"success", true},
                          {"mode", saved.created ? "created" : "updated"},
                          {"order_id", saved.order_id},
                          {"order_number", in.order_number},
                          {"branch_number", in.branch_number}});
}

// ---- DELETE /api/orders/{order_id} ----

void delete_order(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    // This is the numeric id that a save returns as order_id, not the order number that the GET
    // paths carry.
    const auto order_id = v.path_int(req, "order_id");
    v.check();
    service::orders::delete_order(app, order_id);
    http::send_json(res, {{"success", true}});
}

// ---- GET /api/products/search ----

void search_products(AppContext& app, Request& req, Response& res) {
    http::Validator v;
    // At least two characters are required, so a search on a single letter is refused before the
    // products are read.
    const auto keyword = v.query_required_str(req, "keyword", {.min_length = 2, .max_length = std::nullopt});
    const auto customer_id = v.query_optional_int(req, "customer_id");
    v.check();
    http::send_json_or_empty(res, "商品検索", json::array(),
                             [&] { return json(service::orders::search_products(app, keyword, customer_id)); });
}

// ---- next number ----

void next_number(AppContext& app, Request&, Response& res) {
    // When no number can be worked out, the answer keeps its key with an empty text. The request
    // is unnamed because nothing is read from it.
    http::send_json_or_empty(res, "次番取得", {{"next_number", ""}},
                             [&] { return json{{"next_number", service::orders::next_order_number(app)}}; });
}

}  // namespace

// The handlers do not check the login themselves: the guard in api/middleware turns away requests
// to these paths that have no live session. Among the GET routes none has a lone pattern right
// after /api/orders/, so next-number cannot be read as an order number.
void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/orders", http::bound(app, list_orders));
    router.get("/api/orders/next-number", http::bound(app, next_number));
    router.get("/api/orders/{order_number}/details", http::bound(app, order_details));
    router.get("/api/orders/{order_number}/branches", http::bound(app, branches));
    router.get("/api/orders/{order_number}/{branch_number}/edit", http::bound(app, order_for_edit));
    router.post("/api/orders", http::bound(app, save_order));
    router.del("/api/orders/{order_id}", http::bound(app, delete_order));
    router.get("/api/products/search", http::bound(app, search_products));
}

}  // namespace quorvel::api::orders
