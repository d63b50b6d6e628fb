// Handlers of the master data endpoints: the five code-and-name masters, the
// product master with its suppliers, customer-specific prices, and the
// drop-down lists of the product form and of order entry.
//
// Routes (all need a session):
//   GET|POST          /api/masters/{kind}              kind: manufacturers, customers, suppliers,
//   PUT|DELETE        /api/masters/{kind}/{code}             delivery-destinations, sales-destinations
//   GET               /api/masters/manufacturers-list
//   GET               /api/masters/suppliers-list
//   GET|POST          /api/masters/products
//   PUT|DELETE        /api/masters/products/{product_code}
//   GET               /api/masters/products/{product_code}/detail
//   GET|POST          /api/masters/products/{product_code}/suppliers
//   PUT|DELETE        /api/masters/products/{product_code}/suppliers/{ps_id}
//   GET               /api/masters/customer-prices/product/{product_id}
//   GET               /api/masters/customer-prices/customer/{customer_id}
//   POST              /api/masters/customer-prices
//   DELETE            /api/masters/customer-prices/{customer_price_id}
//   GET               /api/customers, /api/suppliers, /api/sales-destinations, /api/delivery-destinations
#include "api/masters.h"

#include "api/middleware.h"
#include "http/failure_policy.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/masters.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::api::masters {
namespace {

using json = nlohmann::ordered_json;
using http::Request;
using http::Response;
using http::Validator;
namespace svc = service::masters;

// Body of the answers to this file's writes. nlohmann reads a list of pairs that each start with a
// string as an object, so the doubled braces give {"success":true} and not an array.
const json SUCCESS = {{"success", true}};

// Declared ahead so that register_routes can stand at the top. The definitions follow in a second
// unnamed namespace block, which within one source file is the same namespace, so the two match.
void register_kinds(http::Router& router, AppContext& app);
void register_dropdowns(http::Router& router, AppContext& app);
void register_products(http::Router& router, AppContext& app);
void register_customer_prices(http::Router& router, AppContext& app);

}  // namespace

// The handlers registered through this function keep a reference to app, so app must outlive the
// router.
void register_routes(http::Router& router, AppContext& app) {
    // Literal paths first, so that no pattern of a kind can take them.
    register_dropdowns(router, app);
    register_customer_prices(router, app);
    register_products(router, app);
    register_kinds(router, app);
}

namespace {

// ---- The five code-and-name masters ----

// A day of the billing terms: 1 to 28, or 31 for the month's end; null
// leaves it unset.
std::optional<int> term_day(Validator& v, http::Fields& body, const std::string& name) {
    // The range takes 1 to 31, which still lets 29 and 30 through; the is_term_day test below
    // refuses those two. 0 and 32 already fall outside the range here.
    const auto day = body.nullable_int_or(name, std::nullopt, {.min = 1, .max = MONTH_END_DAY});
    if (!day) return std::nullopt;
    // A failure is recorded and the function goes on: the refused day is still returned, but it
    // reaches no service because each caller runs v.check() before using the input.
    if (!is_term_day(*day)) v.fail({"body", name}, "value_error", "日は1〜28日または末日(31)で指定してください");
    return static_cast<int>(*day);
}

// A customer's billing terms, when the form sends any of them.
std::optional<BillingTerms> read_terms(Validator& v, http::Fields& body) {
    static const std::array<std::string, 4> FIELDS{"closing_day", "payment_month_offset", "payment_day",
                                                   "invoice_form"};
    // No billing field in the body gives nullopt, which is not the same as terms with nothing set:
    // it tells the service that the form did not speak of terms. With closing_day 31 alone, terms
    // are returned with that day set and no payment day.
    if (std::none_of(FIELDS.begin(), FIELDS.end(), [&](const std::string& f) { return body.has(f); }))
        return std::nullopt;
    BillingTerms t;
    t.closing_day = term_day(v, body, "closing_day");
    // The condition tests whether an offset came, not its value, so 0 is stored like any other
    // month count. A missing or null offset leaves the member as BillingTerms starts it.
    if (const auto offset = body.nullable_int_or("payment_month_offset", std::nullopt, {.min = 0, .max = 12}))
        t.payment_month_offset = static_cast<int>(*offset);
    t.payment_day = term_day(v, body, "payment_day");
    if (const auto form = body.nullable_str_or("invoice_form", std::nullopt, http::SHORT_TEXT)) {
        // An unknown word gives an empty result. The field is then read a second time through
        // require_one_of, only for the failure it records; its return value is dropped.
        t.invoice_form = word_of<InvoiceForm>(*form);
        if (!t.invoice_form)
            body.require_one_of("invoice_form", texts_of<InvoiceForm>());  // reports the allowed words
    }
    return t;
}

// Reads the body for both create and update. Billing terms are read for customers only, and the
// contact fields only for kinds that have a contact; for other kinds those members keep their
// defaults. The result may be used only after the caller's v.check(), since a failed field does
// not stop the reading.
svc::MasterInput read_master_input(Validator& v, http::Fields& body, svc::Kind kind) {
    const bool contact = svc::has_contact(kind);
    svc::MasterInput in;
    if (kind == svc::Kind::customers) in.terms = read_terms(v, body);
    in.code = body.require_int("code", http::CODE_NUMBER);
    in.name = body.require_str("name", http::NAME_TEXT);
    if (contact) {
        // A contact field that is left out becomes an empty text. An update without a phone
        // therefore hands the service an empty phone, with no sign that the field was missing,
        // unlike the terms above.
        in.postal_code = body.str_or("postal_code", "", http::SHORT_TEXT);
        in.address = body.str_or("address", "", http::ADDRESS_TEXT);
        in.phone = body.str_or("phone", "", http::SHORT_TEXT);
    }
    return in;
}

// Adds the same four routes for one kind. The lambdas copy kind, because this parameter is gone by
// the time a request arrives, and hold app by reference.
void register_kind(http::Router& router, AppContext& app, svc::Kind kind, const std::string& path) {
    const std::string base = "/api/masters/" + path;

    router.get(base, [&app, kind](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        // Stays optional on its way to the service, so a missing keyword can be told from an empty
        // one; the product list further down folds the two together.
        auto keyword = v.query_str(req, "keyword");
        v.check();
        // Only the read runs inside the lambda. The login check and v.check() come before it, so
        // their refusals are answered as errors and are not turned into an empty list.
        http::send_json_or_empty(res, svc::label(kind) + "取得", json::array(),
                                 [&] { return svc::list(app, kind, keyword); });
    });

    router.post(base, [&app, kind](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        auto body = v.body(req);
        const auto in = read_master_input(v, body, kind);
        // Must stay ahead of the service call: this is where the failures gathered while reading
        // the body end the request.
        v.check();
        svc::create(app, kind, in);
        http::send_json(res, SUCCESS);
    });

    router.put(base + "/{code}", [&app, kind](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        // The code in the path names the record to change, while in.code is the code it shall
        // carry. PUT on customers/12 with code 15 in the body passes 12 as original and 15 inside
        // in.
        const long long original = v.path_int(req, "code");
        auto body = v.body(req);
        const auto in = read_master_input(v, body, kind);
        v.check();
        svc::update(app, kind, original, in);
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{code}", [&app, kind](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        // The code masters are addressed by number, so the path text has to parse as an integer
        // before remove sees it.
        const long long code = v.path_int(req, "code");
        v.check();
        svc::remove(app, kind, code);
        http::send_json(res, SUCCESS);
    });
}

// The path segment is given beside each kind because it can't be taken from the enumerator:
// delivery_destinations is served under delivery-destinations.
void register_kinds(http::Router& router, AppContext& app) {
    register_kind(router, app, svc::Kind::manufacturers, "manufacturers");
    register_kind(router, app, svc::Kind::customers, "customers");
    register_kind(router, app, svc::Kind::suppliers, "suppliers");
    register_kind(router, app, svc::Kind::delivery_destinations, "delivery-destinations");
    register_kind(router, app, svc::Kind::sales_destinations, "sales-destinations");
}

// ---- Drop-down lists ----

// A list the screen shows empty when it cannot be read.
void register_list(http::Router& router, AppContext& app, const std::string& path, std::string context,
                   std::function<std::vector<Record>(AppContext&)> read) {
    // context and read are moved into the handler, which runs long after this function has
    // returned; a reference to either parameter would dangle.
    router.get(path, [&app, context = std::move(context), read = std::move(read)](Request& req, Response& res) {
        middleware::require_login(req);
        http::send_json_or_empty(res, context, json::array(), [&] { return read(app); });
    });
}

void register_dropdowns(http::Router& router, AppContext& app) {
    // Turns a Choices value into the one-argument reader that register_list wants. The inner
    // lambda copies list, since the outer call has ended when a request comes in.
    auto choices = [](svc::Choices list) { return [list](AppContext& a) { return svc::choices(a, list); }; };
    // The product form's.
    register_list(router, app, "/api/masters/manufacturers-list", "メーカー一覧取得", choices(svc::Choices::manufacturers));
    register_list(router, app, "/api/masters/suppliers-list", "仕入先一覧取得", choices(svc::Choices::suppliers));
    // Order entry's.
    register_list(router, app, "/api/customers", "得意先一覧取得", svc::all_customers);
    // Shares its context text with suppliers-list above but not its reader: this one calls
    // all_suppliers, that one choices. A change to one of the two lists does not carry over to the
    // other.
    register_list(router, app, "/api/suppliers", "仕入先一覧取得", svc::all_suppliers);
    register_list(router, app, "/api/sales-destinations", "売上先一覧取得", choices(svc::Choices::sales_destinations));
    register_list(router, app, "/api/delivery-destinations", "納品先一覧取得",
                  choices(svc::Choices::delivery_destinations));
}

// ---- Products and their suppliers ----

ProductData read_product_input(http::Fields& body) {
    // Takes no Validator: body came from the caller's v.body(), and failures of its fields show up
    // in that same v. The caller must run v.check() before using the result.
    ProductData d;
    d.product_code = body.require_str("product_code", http::CODE_TEXT);
    d.product_name = body.require_str("product_name", http::NAME_TEXT);
    d.manufacturer_id = body.optional_int("manufacturer_id");
    d.product_category = body.str_or("product_category", "", http::NAME_TEXT);
    d.unit_price = body.require_number("unit_price", http::AMOUNT);
    // Only the selling price is required; a product sent without a purchase price gets 0.
    d.purchase_price = body.number_or("purchase_price", 0, http::AMOUNT);
    d.default_supplier_id = body.optional_int("default_supplier_id");
    // An explicit null for these two is stored as null.
    d.order_lot = body.nullable_int_or("order_lot", 1, http::QUANTITY);
    // A missing lead_time gives 0, while an explicit null stays null, so the two bodies store
    // different things. order_lot works the same way with 1 as its default.
    d.lead_time = body.nullable_int_or("lead_time", 0, http::QUANTITY);
    return d;
}

// Serves both adding and updating a supplier of a product. Here supplier_id is the one required
// field; both prices fall back to 0, whereas a product itself must come with a unit_price.
ProductSupplierData read_supplier_input(http::Fields& body) {
    ProductSupplierData d;
    d.supplier_id = body.require_int("supplier_id");
    d.purchase_price = body.number_or("purchase_price", 0, http::AMOUNT);
    d.unit_price = body.number_or("unit_price", 0, http::AMOUNT);
    d.lead_time = body.int_or("lead_time", 0, http::QUANTITY);
    d.order_lot = body.int_or("order_lot", 1, http::QUANTITY);
    // An update that leaves this out passes false, not the stored value. The same holds for the
    // other defaults here, so a PUT has to send the whole record.
    d.is_default = body.bool_or("is_default", false);
    return d;
}

void register_products(http::Router& router, AppContext& app) {
    const std::string base = "/api/masters/products";

    router.get(base, [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        // A missing keyword and an empty one both reach the service as an empty text.
        const std::string keyword = v.query_str(req, "keyword").value_or("");
        const auto manufacturer_id = v.query_optional_int(req, "manufacturer_id");
        // With limit=100 and offset=200 the caller asks for records 201 to 300. The offset has no
        // upper bound, so one beyond the last record is left to the service.
        const auto limit = v.query_int(req, "limit", 100, {.min = 1, .max = 1000});
        const auto offset = v.query_int(req, "offset", 0, {.min = 0, .max = std::nullopt});
        v.check();
        // The fallback has the same two keys as a real page, so the screen needs no second case.
        // json::array() is needed for items: empty braces would become null.
        http::send_json_or_empty(res, "商品取得", {{"total", 0}, {"items", json::array()}}, [&] {
            auto page = svc::list_products(app, keyword, manufacturer_id, limit, offset);
            return json{{"total", page.total}, {"items", page.items}};
        });
    });

    router.post(base, [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        auto body = v.body(req);
        const ProductData d = read_product_input(body);
        v.check();
        svc::create_product(app, d);
        http::send_json(res, SUCCESS);
    });

    router.put(base + "/{product_code}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        // The product as it is called now; d.product_code from the body may differ from it, so
        // both go to the service.
        const std::string code = v.path_str(req, "product_code");
        auto body = v.body(req);
        const ProductData d = read_product_input(body);
        v.check();
        svc::update_product(app, code, d);
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{product_code}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        // The code is plain text with nothing to parse, so no Validator is used. The key must be
        // spelled as in the route pattern.
        svc::remove_product(app, req.path_params["product_code"]);
        http::send_json(res, SUCCESS);
    });

    router.get(base + "/{product_code}/detail", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        // Sent with send_json and not send_json_or_empty: a failed read has to show as an error
        // here, as an empty detail view would be misleading.
        http::send_json(res, svc::product_detail(app, req.path_params["product_code"]));
    });

    router.get(base + "/{product_code}/suppliers", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        // Unlike the drop-down lists, a failure here is not answered with an empty list, which
        // would look like a product without suppliers.
        http::send_json(res, svc::product_suppliers(app, req.path_params["product_code"]));
    });

    router.post(base + "/{product_code}/suppliers", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string code = v.path_str(req, "product_code");
        auto body = v.body(req);
        const ProductSupplierData d = read_supplier_input(body);
        v.check();
        svc::add_product_supplier(app, code, d);
        http::send_json(res, SUCCESS);
    });

    router.put(base + "/{product_code}/suppliers/{ps_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string code = v.path_str(req, "product_code");
        // Both path values go to the service, the product code along with ps_id, so it can tell
        // which product the caller meant.
        const long long ps_id = v.path_int(req, "ps_id");
        auto body = v.body(req);
        const ProductSupplierData d = read_supplier_input(body);
        v.check();
        svc::update_product_supplier(app, code, ps_id, d);
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{product_code}/suppliers/{ps_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string code = v.path_str(req, "product_code");
        const long long ps_id = v.path_int(req, "ps_id");
        // Covers ps_id, which must be an integer; without this stop a malformed one would go on to
        // the removal.
        v.check();
        svc::remove_product_supplier(app, code, ps_id);
        http::send_json(res, SUCCESS);
    });
}

// ---- Customer-specific prices ----

void register_customer_prices(http::Router& router, AppContext& app) {
    const std::string base = "/api/masters/customer-prices";

    // The fixed word product or customer in the path tells the two lists apart, since both are
    // then followed by a bare number.
    router.get(base + "/product/{product_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const long long product_id = v.path_int(req, "product_id");
        v.check();
        http::send_json_or_empty(res, "得意先別単価取得", json::array(),
                                 [&] { return svc::prices_by_product(app, product_id); });
    });

    router.get(base + "/customer/{customer_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const long long customer_id = v.path_int(req, "customer_id");
        v.check();
        // Same context text as the list by product, so a message that carries it does not tell
        // which of the two reads failed.
        http::send_json_or_empty(res, "得意先別単価取得", json::array(),
                                 [&] { return svc::prices_by_customer(app, customer_id); });
    });

    router.post(base, [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        auto body = v.body(req);
        // The price is addressed by the pair of customer and product. There is no PUT route in
        // this group, so setting a price for a pair goes through here.
        const long long customer_id = body.require_int("customer_id");
        const long long product_id = body.require_int("product_id");
        const double unit_price = body.require_number("unit_price", http::AMOUNT);
        v.check();
        svc::set_customer_price(app, customer_id, product_id, unit_price);
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{customer_price_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        // Deletion goes by the id of the price record itself, not by the customer and product pair
        // used to set it.
        const long long id = v.path_int(req, "customer_price_id");
        v.check();
        svc::remove_customer_price(app, id);
        http::send_json(res, SUCCESS);
    });
}

}  // namespace
}  // namespace quorvel::api::masters
