// Fuzz target for the request validation layer: an arbitrary body, query
// and path read through the readers an order save and a list use. The only
// failure the layer may raise is its own 422 list; anything else (another
// exception, a crash, a sanitizer report) is a fault.
#include "http/validation.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace quorvel::http;

namespace {

// The input is split at the first two 0x00 bytes: body, then a query
// string, then a path parameter.
void split(std::string_view in, std::string& body, std::string& query, std::string& path) {
    const auto a = in.find('\0');
    body = std::string(in.substr(0, a));
    if (a == std::string_view::npos) return;
    const auto rest = in.substr(a + 1);
    const auto b = rest.find('\0');
    query = std::string(rest.substr(0, b));
    if (b != std::string_view::npos) path = std::string(rest.substr(b + 1));
}

void read_order(Validator& v, Fields& body) {
    body.require_str("order_number", {.min_length = std::nullopt, .max_length = 100});
    body.int_or("branch_number", 0, {.min = 0, .max = std::nullopt});
    body.str_or("instruction_number", "");
    body.require_str("customer_code");
    body.require_str("order_date");
    body.optional_str("order_delivery_date", CODE_TEXT);
    body.bool_or("draft", false);
    for (auto& line : body.require_list("details")) {
        line.require_str("product_code");
        line.optional_str("supplier_name");
        line.require_int("quantity", {.min = 0, .max = 1000000});
        line.optional_int("order_quantity");
        line.require_number("unit_price", {.min = -1e12, .max = 1e12});
        line.number_or("purchase_price", 0);
        (void)line.has("remarks");
        (void)line.is_null("remarks");
    }
    for (auto& e : body.list_or_empty("expenses")) e.optional_number("amount", AMOUNT);
    body.require_date("ship_date");
    body.date_or("due_date", "");
    body.nullable_date_or("valid_until", std::nullopt);
    body.nullable_str_or("subject", "", NAME_TEXT);
    body.nullable_int_or("order_lot", 1, QUANTITY);
    (void)v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body, query, path;
    split(std::string_view(reinterpret_cast<const char*>(data), size), body, query, path);

    httplib::Request raw;
    raw.body = body;
    httplib::detail::parse_query_text(query, raw.params);
    Request req{raw, {{"order_id", path}, {"order_number", path}}, std::nullopt};

    Validator v;
    auto fields = v.body(req);
    read_order(v, fields);
    (void)fields.require_int_list("ids");
    v.path_int(req, "order_id", {.min = 1, .max = std::nullopt});
    v.path_str(req, "order_number");
    v.query_int(req, "page", 1, {.min = 1, .max = std::nullopt});
    v.query_optional_int(req, "customer_id");
    v.query_str(req, "keyword", {.min_length = 2, .max_length = 200});
    v.query_optional_number(req, "amount_from");
    v.query_optional_bool(req, "active");
    try {
        v.check();
    } catch (const ValidationFailed& failed) {
        // The list becomes the 422 answer's body: it must serialise as the
        // responses do, and hold one entry per failure with loc, msg and type.
        (void)failed.errors().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        for (const auto& e : failed.errors())
            if (!e.contains("loc") || !e.contains("msg") || !e.contains("type")) std::abort();
    }
    return 0;
}
