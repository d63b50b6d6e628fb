// Answers list their members in the documented order: one answer of each
// endpoint through HTTP, its member names compared in order.
#include "api/master_fixture.h"
#include "support/db_write.h"
#include "utils/dates.h"

#include <fmt/format.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// Returns the member names in the order the answer sent them. That works because json here is
// ordered_json, whose objects keep the order of insertion; plain nlohmann::json sorts its names,
// and a comparison made through it could not see a moved member.
Keys keys_of(const json& object) {
    Keys out;
    // Anything but an object gives an empty list. Without this check an array would be listed by
    // its indices, as "0", "1" and so on, since items() walks arrays too; an empty list makes the
    // caller's comparison fail plainly instead.
    if (object.is_object())
        for (const auto& [key, unused] : object.items()) out.push_back(key);
    return out;
}

// Seeds a data set in which the lists the cases look into have at least one row, because a pointer
// such as /items/0 needs an element to look at. The first test reads this data; the second adds to
// it under a number of its own, order S-2.
class AnswerOrder : public MasterApiTest {
protected:
    // The order of these calls matters. The product takes the ids of the maker and the supplier,
    // the price takes the ids of the customer and the product, and the order names customer code 1
    // and product code P-1, so each row has to exist before the one that refers to it.
    void SetUp() override {
        const long long maker = manufacturer(1, "メーカーA");
        customer_id = customer(1, "得意先A");
        supplier_id = supplier(1, "仕入先A");
        product_id = product("P-1", {{"manufacturer_id", maker}, {"default_supplier_id", supplier_id}});
        post_ok("/api/masters/products/P-1/suppliers", {{"supplier_id", supplier_id}, {"is_default", true}});
        // One row serves two cases, the price list read by product and the price list read by
        // customer.
        post_ok("/api/masters/customer-prices", {{"customer_id", customer_id}, {"product_id", product_id}, {"unit_price", 90}});
        post_ok("/api/masters/sales-destinations", {{"code", 1}, {"name", "売上先"}});
        post_ok("/api/masters/delivery-destinations", {{"code", 1}, {"name", "納品先"}});
        // One order has to fill many lists at once. Its order_delivery_date lies far in the past,
        // which makes it overdue, and the same order has to appear among the unshipped ones, as no
        // other is seeded here. The amounts agree with the line: 2 x 100 = 200 in sales and 2 x 60
        // = 120 in purchases.
        post_ok("/api/orders", {{"order_number", "S-1"},
                                {"instruction_number", "I-1"},
                                {"customer_code", "1"},
                                {"order_date", today},
                                {"order_delivery_date", "2000-01-01"},
                                {"purchase_delivery_date", today},
                                {"details",
                                 {{{"product_code", "P-1"}, {"supplier_name", "仕入先A"}, {"quantity", 2},
                                   {"order_quantity", 2}, {"unit_price", 100}, {"purchase_price", 60},
                                   {"sales_amount", 200}, {"purchase_amount", 120}}}}});
        order_id = id_of("orders", "order_number", "S-1");
        // The order body above carries no delivery_date for its line, so the date is written
        // straight to the table. It needs no WHERE, as the order just made has the one line.
        // Today's date puts the delivery in the same month as the ym queries of the cases.
        exec(db(), "UPDATE order_details SET delivery_date = ?", {today});
        auto r = c.post("/api/quotations", {{"customer_id", customer_id}, {"quotation_date", today},
                                            {"details", {{{"product_name", "品"}, {"amount", 100}}}}});
        // A fatal failure in SetUp makes the test framework skip the test body. Without it an
        // error answer would go on to the id below, where get<long long>() throws on a missing
        // value.
        ASSERT_EQ(r.status, 200) << r.body;
        quotation_id = r.json["id"].get<long long>();
        // The invoice line stands on its own and names no order. Order S-1 therefore stays
        // unbilled, which the case reading /items/0 of /api/invoices/unbilled depends on; billing
        // the order here would empty that list.
        r = c.post("/api/invoices", {{"customer_id", customer_id}, {"invoice_date", today},
                                     {"details", {{{"product_name", "品"}, {"amount", 100}}}}});
        ASSERT_EQ(r.status, 200) << r.body;
        invoice_id = r.json["id"].get<long long>();
        // Takes out 3 of a product that had none put in, so its quantity falls below zero and it
        // appears under negative_items of the inventory alerts. The same movement gives the
        // product's history a row.
        post_ok("/api/inventory/" + std::to_string(product_id) + "/adjust", {{"quantity_change", -3}, {"change_type", "出庫"}});
        // A second product with stock on hand, 5 pieces at a purchase price of 40, so that the
        // valuation has a row to show; P-1 stands below zero and cannot be counted on for one.
        const long long stocked = product("P-2", {{"purchase_price", 40}});
        post_ok("/api/inventory/" + std::to_string(stocked) + "/adjust", {{"quantity_change", 5}, {"change_type", "入庫"}});
    }

    // Set once when the fixture is constructed, before SetUp runs, so the seeded rows and the date
    // parameters built from it hold the same day. Its first four characters are the year, which
    // the global search for quotations uses as its word.
    const std::string today = dates::to_text(dates::today_local());
    long long customer_id = 0, supplier_id = 0, product_id = 0, order_id = 0, quotation_id = 0, invoice_id = 0;
};

// Every case is one GET and one object inside its answer. The whole list of names is compared, so
// a missing member, an extra one and a moved one all fail. A member added to a listed object must
// be added here too, at the place where the answer sends it. An answer with a wrapper and rows can
// have several cases, as /api/orders has one for the root and one for /items/0.
TEST_F(AnswerOrder, EveryEndpointSendsItsMembersInTheDocumentedOrder) {
    const dates::Date d = dates::today_local();
    const std::string ym = fmt::format("year={}&month={}", d.year, d.month);
    const std::string product = std::to_string(product_id), order = std::to_string(order_id);
    const std::string quotation = std::to_string(quotation_id), invoice = std::to_string(invoice_id);
    // pointer is a JSON Pointer. One with no tokens means the whole answer, /0 the first element
    // of an answer that is a list, and /items/0 the first element of the member items. Cases with
    // the same path and different pointers send the request again.
    struct Case {
        std::string path;
        std::string pointer;  // the object whose members are compared
        Keys expected;
    } cases[] = {
        {"/api/auth/users", "/users/0", {"id", "username", "display_name", "role"}},
        {"/api/operation-logs", "", {"logs", "total"}},
        {"/api/operation-logs", "/logs/0",
         // ip_address is ours, after the documented members.
         {"id", "operated_at", "user_name", "action", "target_type", "target_id", "summary", "detail",
          "ip_address"}},
        {"/api/masters/manufacturers", "/0", {"code", "name"}},
        {"/api/masters/customers", "/0",
         {"code", "name", "address", "phone", "postal_code", "closing_day", "payment_month_offset", "payment_day",
          "invoice_form"}},
        {"/api/masters/suppliers", "/0", {"code", "name", "address", "phone", "postal_code"}},
        {"/api/masters/manufacturers-list", "/0", {"id", "code", "name"}},
        {"/api/masters/suppliers-list", "/0", {"id", "code", "name"}},
        {"/api/masters/products", "", {"total", "items"}},
        {"/api/masters/products", "/items/0",
         {"product_code", "product_name", "manufacturer_name", "unit_price", "purchase_price", "supplier_name"}},
        {"/api/masters/products/P-1/detail", "",
         {"id", "product_code", "product_name", "manufacturer_id", "manufacturer_name", "unit_price",
          "purchase_price", "default_supplier_id", "order_lot", "lead_time", "suppliers"}},
        {"/api/masters/products/P-1/suppliers", "/0",
         {"id", "supplier_id", "supplier_name", "supplier_code", "purchase_price", "unit_price", "lead_time",
          "order_lot", "is_default"}},
        {"/api/masters/customer-prices/product/" + product, "/0",
         {"id", "customer_id", "customer_name", "customer_code", "unit_price", "updated_at"}},
        {"/api/masters/customer-prices/customer/" + std::to_string(customer_id), "/0",
         {"id", "product_id", "product_code", "product_name", "standard_price", "customer_price", "updated_at"}},
        {"/api/settings/company", "",
         {"company_name", "postal_code", "address", "phone", "fax", "invoice_registration_number", "bank_info"}},
        {"/api/orders", "", {"items", "total", "page", "per_page", "total_pages"}},
        {"/api/orders", "/items/0",
         {"order_number", "branch_number", "instruction_number", "customer_name", "order_date",
          "order_delivery_date", "purchase_delivery_date", "total_sales", "total_purchase", "status", "id"}},
        {"/api/orders/S-1/details", "/0",
         {"id", "order_id", "product_id", "supplier_id", "quantity", "unit_price", "purchase_price", "amount",
          "purchase_amount", "product_code", "product_name", "manufacturer_name", "supplier_name"}},
        // version is ours, after the documented members.
        {"/api/orders/S-1/0/edit", "", {"header", "details", "version"}},
        {"/api/orders/S-1/0/edit", "/header",
         {"id", "order_number", "branch_number", "instruction_number", "customer_id", "order_date",
          "order_delivery_date", "purchase_delivery_date", "sales_destination", "delivery_destination", "status",
          "customer_code", "customer_name", "remarks", "quotation_id", "quotation_number"}},
        {"/api/orders/S-1/0/edit", "/details/0",
         {"quantity", "order_quantity", "unit_price", "purchase_price", "amount", "purchase_amount", "unit",
          "product_code", "product_name", "manufacturer_name", "supplier_name"}},
        {"/api/orders/S-1/branches", "/0", {"branch_number", "status"}},
        {"/api/products/search?keyword=P-1&customer_id=" + std::to_string(customer_id), "/0",
         {"product_id", "product_code", "product_name", "manufacturer_name", "unit_price", "standard_unit_price",
          "is_customer_price", "purchase_price", "supplier_name", "supplier_id", "is_default", "lead_time",
          "order_lot"}},
        {"/api/customers", "/0", {"id", "customer_code", "customer_name"}},
        {"/api/suppliers", "/0", {"id", "supplier_code", "supplier_name"}},
        {"/api/sales-destinations", "/0", {"id", "code", "name"}},
        {"/api/delivery-destinations", "/0", {"id", "code", "name"}},
        {"/api/statuses", "/0", {"name", "color", "completes"}},
        {"/api/vocabulary", "",
         {"order_statuses", "invoice_statuses", "quotation_statuses", "log_actions", "log_target_types", "archive_kinds",
          "revision_events", "payment_methods", "payment_states", "invoice_forms"}},
        {"/api/vocabulary", "/invoice_statuses/0", {"name", "cancels"}},
        {"/api/vocabulary", "/log_actions/0", {"value", "label"}},
        {"/api/quotations", "", {"items", "total", "page", "per_page", "total_pages"}},
        {"/api/quotations", "/items/0",
         {"id", "quotation_number", "quotation_date", "valid_until", "subject", "customer_name", "customer_id",
          "subtotal", "tax_amount", "total_amount", "status", "created_at", "updated_at"}},
        {"/api/quotations/" + quotation, "/header",
         {"id", "quotation_number", "customer_id", "quotation_date", "valid_until", "subject", "subtotal",
          "tax_rate", "tax_amount", "total_amount", "status", "remarks", "contact_person", "created_at",
          "updated_at", "customer_name"}},
        {"/api/quotations/" + quotation, "", {"header", "details", "version", "orders"}},
        {"/api/quotations/" + quotation, "/details/0",
         {"id", "quotation_id", "display_order", "product_id", "manufacturer_id", "product_code", "product_name",
          "quantity", "unit", "unit_price", "amount", "remarks", "manufacturer_name"}},
        {"/api/quotations/" + quotation + "/transfer", "", {"customer_code", "subject", "quotation_number", "details"}},
        {"/api/quotations/" + quotation + "/transfer", "/details/0",
         {"product_code", "product_name", "manufacturer_name", "supplier_name", "quantity", "order_quantity",
          "unit_price", "purchase_price", "unit", "sales_amount", "purchase_amount"}},
        {"/api/invoices", "/items/0",
         {"id", "invoice_number", "invoice_date", "billing_period_start", "billing_period_end", "payment_due_date",
          "customer_name", "customer_id", "subtotal", "tax_amount", "total_amount", "status", "created_at",
          "updated_at", "paid_amount", "payment_state"}},
        {"/api/invoices/unbilled", "", {"items", "count"}},
        {"/api/invoices/unbilled", "/items/0",
         {"order_id", "order_number", "branch_number", "customer_name", "delivery_date", "instruction_number",
          "total_amount"}},
        {"/api/invoices/" + invoice, "/header",
         {"id", "invoice_number", "customer_id", "invoice_date", "contact_person", "billing_period_start",
          "billing_period_end", "payment_due_date", "subtotal", "tax_rate", "tax_amount", "total_amount", "status",
          "remarks", "created_at", "updated_at", "invoice_form", "previous_billed_amount", "period_received_amount",
          "carried_over_amount", "current_billed_amount", "customer_name", "paid_amount", "payment_state"}},
        {"/api/invoices/" + invoice, "/details/0",
         {"id", "invoice_id", "display_order", "order_id", "order_detail_id", "order_number", "order_date",
          "delivery_date", "instruction_number", "product_code", "product_name", "quantity", "unit", "unit_price",
          "amount", "remarks"}},
        {"/api/inventory", "", {"items", "total", "negative_count"}},
        {"/api/inventory", "/items/0",
         {"product_code", "product_name", "manufacturer_name", "quantity", "updated_at", "product_id"}},
        {"/api/inventory/" + product + "/quantity", "", {"product_id", "quantity"}},
        {"/api/inventory/valuation", "", {"items", "total_value", "item_count", "target_date"}},
        {"/api/inventory/valuation", "/items/0",
         {"product_code", "product_name", "manufacturer_name", "quantity", "purchase_price", "stock_value"}},
        {"/api/inventory/" + product + "/history", "/0", {"created_at", "change_type", "quantity_change", "note"}},
        {"/api/dashboard/inventory-alerts", "", {"negative_count", "negative_items"}},
        {"/api/dashboard/inventory-alerts", "/negative_items/0",
         {"product_id", "product_code", "product_name", "manufacturer_name", "quantity"}},
        {"/api/dashboard/order-alerts", "", {"overdue_count", "overdue_items", "unshipped_count", "unshipped_items"}},
        {"/api/dashboard/order-alerts", "/overdue_items/0",
         {"order_number", "branch_number", "instruction_number", "customer_name", "order_delivery_date", "status",
          "days_overdue"}},
        {"/api/dashboard/order-alerts", "/unshipped_items/0",
         {"order_number", "branch_number", "instruction_number", "customer_name", "order_delivery_date", "status"}},
        {"/api/dashboard/monthly-trend", "/0",
         {"month", "label", "sales", "purchase", "profit", "confirmed_sales", "confirmed_profit", "count"}},
        {"/api/dashboard/status-summary", "/0", {"status", "count"}},
        {"/api/dashboard/recent-orders", "/0",
         {"order_number", "branch_number", "display_number", "instruction_number", "customer_name", "order_date",
          "total_amount", "status"}},
        {"/api/dashboard/stats", "",
         {"monthly_orders", "monthly_sales", "monthly_profit", "profit_rate", "confirmed_orders", "confirmed_sales",
          "confirmed_profit", "confirmed_profit_rate", "delivered_from_monthly_sales", "unshipped", "overdue",
          "monthly_orders_prev", "monthly_sales_prev", "monthly_profit_prev", "orders_change_pct",
          "sales_change_pct", "profit_change_pct", "confirmed_sales_prev", "confirmed_profit_prev",
          "confirmed_sales_change_pct", "confirmed_profit_change_pct"}},
        {"/api/summary/monthly?" + ym, "", {"items", "summary"}},
        {"/api/summary/monthly?" + ym, "/items/0",
         {"order_number", "branch_number", "display_number", "instruction_number", "customer_name", "delivery_date",
          "total_sales", "total_purchase", "profit"}},
        {"/api/summary/monthly?" + ym, "/summary", {"count", "total_sales", "total_purchase", "total_profit"}},
        {"/api/summary/customer-monthly?" + ym, "/items/0",
         {"customer_name", "order_count", "total_sales", "total_purchase", "profit", "profit_rate"}},
        {"/api/summary/customer-monthly?" + ym, "/summary",
         {"customer_count", "total_count", "total_sales", "total_purchase", "total_profit"}},
        {"/api/summary/supplier-monthly?" + ym, "/items/0",
         {"supplier_name", "order_count", "total_purchase", "total_sales", "profit"}},
        {"/api/summary/supplier-monthly?" + ym, "/summary",
         {"supplier_count", "total_count", "total_purchase", "total_sales", "total_profit"}},
        {"/api/summary/yearly?year=" + std::to_string(d.year), "/items/0",
         {"month", "label", "order_count", "total_sales", "total_purchase", "profit"}},
        {"/api/summary/yearly?year=" + std::to_string(d.year), "/summary",
         {"total_count", "total_sales", "total_purchase", "total_profit"}},
        {"/api/summary/product-search?keyword=P", "/0",
         {"product_id", "product_code", "product_name", "manufacturer_name", "unit_price", "purchase_price"}},
        {"/api/summary/product-history/" + product, "/0",
         {"order_date", "order_number", "customer_name", "quantity", "unit_price", "purchase_price", "sales_amount",
          "purchase_amount", "profit", "supplier_name"}},
        {"/api/summary/instruction-search?instruction_number=I", "/0",
         {"order_id", "order_number", "branch_number", "instruction_number", "order_date", "status", "customer_name",
          "total_sales", "total_purchase", "profit"}},
        {"/api/summary/instruction-detail/" + order, "/0",
         {"product_code", "product_name", "manufacturer_name", "supplier_name", "quantity", "unit_price",
          "purchase_price", "sales_amount", "purchase_amount", "profit"}},
        {"/api/adjustment/S-1/0", "",
         {"order_id", "order_number", "branch_number", "total_sales", "total_purchase", "product_profit", "expenses",
          "expense_total", "net_profit"}},
        {"/api/adjustment/S-1/0", "/expenses", {"delivery_fee", "packing_fee", "commission", "other_fee", "remarks"}},
        {"/api/search/global?q=1", "", {"orders", "customers", "products", "quotations", "invoices"}},
        {"/api/search/global?q=1", "/orders/0",
         {"id", "order_number", "branch_number", "instruction_number", "order_date", "status", "customer_name"}},
        {"/api/search/global?q=1", "/customers/0", {"id", "customer_code", "customer_name"}},
        {"/api/search/global?q=P", "/products/0", {"id", "product_code", "product_name", "manufacturer_name"}},
        {"/api/search/global?q=" + today.substr(0, 4), "/quotations/0",
         {"id", "quotation_number", "quotation_date", "subject", "status", "customer_name"}},
        {"/api/search/global?q=INV", "/invoices/0",
         {"id", "invoice_number", "invoice_date", "status", "total_amount", "customer_name"}},
        {"/api/calendar/arrival-counts?" + ym, "", {"counts"}},
        {"/api/calendar/holidays?" + ym, "", {"holidays"}},
        {"/api/calendar/arrivals?date=" + today, "/0",
         {"order_number", "branch_number", "instruction_number", "customer_name", "order_delivery_date",
          "product_code", "product_name", "manufacturer_name", "quantity", "order_quantity", "supplier_name",
          "order_id"}},
        {"/api/reports/shipping-notice/preview?order_number=S-1", "",
         {"order_number", "branch_number", "customer_name", "details"}},
        {"/api/reports/shipping-notice/preview?order_number=S-1", "/details/0",
         {"id", "product_name", "product_code", "quantity", "unit_price", "amount"}},
        {"/api/reports/delivery-note/preview?order_number=S-1", "/details/0",
         {"id", "product_name", "product_code", "quantity", "unit_price", "amount", "delivery_date"}},
        {"/api/reports/purchase-ledger/edit?order_number=S-1", "",
         {"order_number", "branch_number", "instruction_number", "customer_name", "order_date",
          "order_delivery_date", "purchase_delivery_date", "delivery_date", "details"}},
        {"/api/reports/purchase-ledger/edit?order_number=S-1", "/details/0",
         {"detail_id", "product_code", "product_name", "manufacturer_name", "supplier_name", "quantity",
          "unit_price", "purchase_price", "amount", "purchase_amount", "supplier_reply_date", "arrival_date",
          "remarks", "delivery_date"}},
        {"/api/reports/purchase-ledger/list", "", {"month", "orders"}},
        {"/api/reports/purchase-ledger/list", "/orders/0",
         {"order_number", "branch_number", "order_delivery_date", "instruction_number", "customer_name", "status"}},
        {"/api/backup/list", "/backups/0", {"name", "size_bytes", "created_at", "kind"}},
    };
    for (const auto& k : cases) {
        const auto r = c.get(k.path);
        // A wrong status ends the whole test at this case, since there is no answer of the
        // expected shape to compare; later cases are then not run. The body is cut to 200 bytes to
        // keep the message readable.
        ASSERT_EQ(r.status, 200) << "case: " << k.path << " " << r.body.substr(0, 200);
        const json::json_pointer at(k.pointer);
        // Has to come before the lookup below. r is const, and reading a const json at a place
        // that does not exist is not allowed: it neither inserts a null nor reports the gap. An
        // empty list where a row was expected therefore stops here, with the path, the pointer and
        // the start of the body.
        ASSERT_TRUE(r.json.contains(at)) << "case: " << k.path << k.pointer << " " << r.body.substr(0, 300);
        // Not fatal, unlike the two checks above: the loop goes on, and one run can show several
        // endpoints whose order differs.
        EXPECT_EQ(keys_of(r.json[at]), k.expected) << "case: " << k.path << k.pointer;
    }
}

// The same comparison for answers to POST requests. The status is not compared here; an answer
// with any other set of names, an error included, shows itself by failing the comparison.
TEST_F(AnswerOrder, WriteAnswersSendTheirMembersInTheDocumentedOrder) {
    const dates::Date d = dates::today_local();
    auto r = c.post("/api/orders", {{"order_number", "S-2"},
                                    {"customer_code", "1"},
                                    {"order_date", today},
                                    {"details",
                                     {{{"product_code", "P-1"}, {"quantity", 1}, {"order_quantity", 1},
                                       {"unit_price", 1}, {"purchase_price", 1}, {"sales_amount", 1},
                                       {"purchase_amount", 1}}}}});
    // The parentheses around the list are needed: the preprocessor splits macro arguments at
    // commas inside braces, and would hand EXPECT_EQ too many of them.
    EXPECT_EQ(keys_of(r.json), (Keys{"success", "mode", "order_id", "order_number", "branch_number"})) << r.body;

    // Asks for the current month, the one in which the fixture's order line was delivered. The
    // format pads year and month, so June 2026 is sent as 2026-06, unlike the unpadded month=6 of
    // the other test's queries.
    r = c.post("/api/invoices/draft",
               {{"customer_id", customer_id}, {"period_month", fmt::format("{:04}-{:02}", d.year, d.month)}});
    EXPECT_EQ(keys_of(r.json), (Keys{"customer_id", "invoice_date", "billing_period_start", "billing_period_end",
                                     "payment_due_date", "details", "shipped_pending", "already_billed"}))
        << r.body.substr(0, 300);

    // json::object() sends an object without members; a json built with no value would be sent as
    // null.
    r = c.post("/api/backup/create", json::object());
    EXPECT_EQ(keys_of(r.json), (Keys{"success", "backup_name", "size_bytes", "created_at"})) << r.body;

    r = server.client().post("/api/auth/login", {{"user_id", 1}, {"pin", TEST_ADMIN_PIN}});
    EXPECT_EQ(keys_of(r.json), (Keys{"success", "token", "user"})) << r.body;
    // keys_of lists one level, so the nested user is compared by itself. r is not const here: a
    // missing user would be created as null by the lookup, give an empty list and fail the check
    // without a crash. The members are those of the user list plus must_change_pin.
    EXPECT_EQ(keys_of(r.json["user"]), (Keys{"id", "username", "display_name", "role", "must_change_pin"}));

    // The boundary text must not occur inside the file. In the body each use is preceded by two
    // more dashes, and the last one is also followed by two, which ends the form.
    const std::string boundary = "----order-test";
    // A form with one file, written out by hand. The part's headers end with an empty line, and
    // the line ends around them have to be CRLF. The CRLF before the closing boundary belongs to
    // the boundary, so the file itself is a heading row and 5,M with no line end after it. Code 5
    // is not used by the fixture, whose manufacturer has code 1.
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m.csv\"\r\n"
                             "Content-Type: text/csv\r\n\r\nメーカーコード,メーカー名\n5,M\r\n--" +
                             boundary + "--\r\n";
    // post_raw is used because the body is not JSON. The Content-Type has to name the same
    // boundary as the body, or the server cannot find the part.
    r = c.post_raw("/api/import/manufacturers?dry_run=true", body, "multipart/form-data; boundary=" + boundary);
    // The file's encoding, which the import reports besides, comes after the rest.
    EXPECT_EQ(keys_of(r.json),
              (Keys{"success", "dry_run", "imported", "created", "updated", "skipped", "errors", "preview",
                    "encoding"}))
        << r.body;
    // One preview row for the one data row of the file. If preview were empty, the lookup on a
    // json that is not const would add a null element, and the empty list of names would fail the
    // check.
    EXPECT_EQ(keys_of(r.json["preview"][0]), (Keys{"row", "code", "name", "action"})) << r.body;
}

}  // namespace
}  // namespace quorvel::testing
