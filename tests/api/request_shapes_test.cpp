// Request shapes through HTTP: an explicit null is refused wherever a field
// does not take null, and every write refuses texts, numbers and dates beyond
// the input bounds and texts with control characters, naming the field.
#include "api/master_fixture.h"
#include "support/db_write.h"

#include <algorithm>
#include <set>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// One request model: where it is sent, a body the server takes, and the
// fields that take null. Fields of the first element of a list are sent as
// "details.0.unit".
struct Model {
    // Used solely in the failure messages; the request itself is made of method, path and body.
    std::string name;
    std::string method;
    std::string path;
    json body;
    // Spelled as members() spells them, without the "body." that the server's answers put in
    // front. A nullable field left out of this set is expected to be refused with 422, so a new
    // optional field has to be entered here as well.
    std::set<std::string> nullable;
};

// Puts one customer, one supplier, one product, one order, one quotation and one invoice in place
// before each test, and keeps their ids. The body builders and models() refer to these records, so
// a request that is refused is refused for the value under test and not for a missing record.
class RequestShapes : public MasterApiTest {
protected:
    // The order of the steps matters. order_body() names customer code 1, supplier 仕入先A and
    // product P-1, and the quotation and invoice bodies carry the customer's id, so the master
    // records come first. The ASSERTs stop a test whose records could not be saved, since the ids
    // read afterwards would mean nothing.
    void SetUp() override {
        customer_id = customer(1, "得意先A");
        supplier_id = supplier(1, "仕入先A");
        product_id = product("P-1");
        auto r = c.post("/api/orders", order_body("S-1"));
        ASSERT_EQ(r.status, 200) << r.body;
        // The order's answer is not used for this id; it is read from the table. LIMIT 1 needs no
        // ordering because the order just saved has a single detail line.
        detail_id = scalar("SELECT id FROM order_details LIMIT 1").get<long long>();
        r = c.post("/api/quotations", quotation_body());
        ASSERT_EQ(r.status, 200) << r.body;
        quotation_id = r.json["id"].get<long long>();
        r = c.post("/api/invoices", invoice_body());
        ASSERT_EQ(r.status, 200) << r.body;
        invoice_id = r.json["id"].get<long long>();
    }

    // Static because it refers to the master records by code and name and needs none of the ids.
    // The number is a parameter so that a test can save a further order beside S-1. The amounts
    // agree with the line: 2 x 100 = 200 for sales and 2 x 60 = 120 for purchase.
    static json order_body(const std::string& number) {
        return {{"order_number", number},
                {"branch_number", 0},
                {"instruction_number", "I-1"},
                {"customer_code", "1"},
                {"order_date", "2026-04-01"},
                {"order_delivery_date", "2026-04-20"},
                {"purchase_delivery_date", "2026-04-10"},
                {"sales_destination", "売上先"},
                {"delivery_destination", "納品先"},
                {"details",
                 {{{"product_code", "P-1"},
                   {"product_name", "品"},
                   {"manufacturer_name", "メーカー"},
                   {"supplier_name", "仕入先A"},
                   {"quantity", 2},
                   {"order_quantity", 2},
                   {"unit_price", 100},
                   {"purchase_price", 60},
                   {"sales_amount", 200},
                   {"purchase_amount", 120}}}}};
    }
    // Reads customer_id and product_id, so it gives a usable body only once SetUp has stored them.
    // The quantity is fractional on purpose: 1.5 x 100 gives the amount of 150. manufacturer_id is
    // already null here, which makes it one of the fields that take null.
    json quotation_body() const {
        return {{"quotation_number", ""},
                {"customer_id", customer_id},
                {"quotation_date", "2026-04-01"},
                {"valid_until", "2026-04-30"},
                {"subject", "件名"},
                {"contact_person", "担当"},
                {"tax_rate", 10},
                {"status", "作成済み"},
                {"remarks", "備考"},
                {"details",
                 {{{"product_id", product_id},
                   {"manufacturer_id", nullptr},
                   {"product_code", "P-1"},
                   {"product_name", "品"},
                   {"quantity", 1.5},
                   {"unit", "個"},
                   {"unit_price", 100},
                   {"amount", 150},
                   {"remarks", ""}}}}};
    }
    // Needs customer_id from SetUp. The line carries the order's number as text while order_id and
    // order_detail_id are null, so it is a line without a link to a stored order. The amount is 2
    // x 100 = 200.
    json invoice_body() const {
        return {{"invoice_number", ""},
                {"customer_id", customer_id},
                {"invoice_date", "2026-04-30"},
                {"contact_person", ""},
                {"billing_period_start", "2026-04-01"},
                {"billing_period_end", "2026-04-30"},
                {"payment_due_date", "2026-05-31"},
                {"tax_rate", 10},
                {"status", "未発行"},
                {"remarks", ""},
                {"details",
                 {{{"order_id", nullptr},
                   {"order_detail_id", nullptr},
                   {"order_number", "S-1"},
                   {"order_date", "2026-04-01"},
                   {"delivery_date", "2026-04-20"},
                   {"instruction_number", ""},
                   {"product_code", "P-1"},
                   {"product_name", "品"},
                   {"quantity", 2},
                   {"unit", "個"},
                   {"unit_price", 100},
                   {"amount", 200},
                   {"remarks", ""}}}}};
    }

    // Builds the table anew at each call, with the ids of the current test in paths and bodies, so
    // it must not be called before SetUp has run. To cover a new route, add an entry whose body is
    // complete: a field left out of the body is not tried by the tests that walk it.
    std::vector<Model> models() const {
        // Two ways to name the same order. The reports that take a choice of detail lines get the
        // second one, whose selected_detail_ids may be null; the others get the plain reference.
        const json order_ref = {{"order_number", "S-1"}, {"branch_number", 0}};
        const json selectable = {{"order_number", "S-1"}, {"branch_number", 0}, {"selected_detail_ids", {detail_id}}};
        const std::string p = std::to_string(product_id);
        // A test sends these to one server in this order, so accepted requests change what later
        // ones meet. Entries should therefore not count on the exact state left by the ones before
        // them.
        return {
            {"order save", "POST", "/api/orders", order_body("S-2"), {"details.0.supplier_name"}},
            {"manufacturer", "POST", "/api/masters/manufacturers", {{"code", 7}, {"name", "M"}}, {}},
            {"delivery destination", "PUT", "/api/masters/delivery-destinations/7", {{"code", 7}, {"name", "D"}}, {}},
            {"sales destination", "POST", "/api/masters/sales-destinations", {{"code", 7}, {"name", "S"}}, {}},
            {"customer", "POST", "/api/masters/customers",
             {{"code", 7}, {"name", "C"}, {"postal_code", ""}, {"address", ""}, {"phone", ""}}, {}},
            {"supplier", "PUT", "/api/masters/suppliers/7",
             {{"code", 7}, {"name", "S"}, {"postal_code", ""}, {"address", ""}, {"phone", ""}}, {}},
            {"product", "POST", "/api/masters/products",
             {{"product_code", "P-9"}, {"product_name", "品"}, {"manufacturer_id", nullptr},
              {"product_category", ""}, {"unit_price", 10}, {"purchase_price", 5},
              {"default_supplier_id", nullptr}, {"order_lot", 1}, {"lead_time", 0}},
             {"manufacturer_id", "default_supplier_id", "order_lot", "lead_time"}},
            {"product supplier", "PUT", "/api/masters/products/P-1/suppliers/999",
             {{"supplier_id", supplier_id}, {"purchase_price", 5}, {"unit_price", 10}, {"lead_time", 1},
              {"order_lot", 1}, {"is_default", false}}, {}},
            {"customer price", "POST", "/api/masters/customer-prices",
             {{"customer_id", customer_id}, {"product_id", product_id}, {"unit_price", 90}}, {}},
            {"company settings", "PUT", "/api/settings/company",
             {{"company_name", "会社"}, {"postal_code", ""}, {"address", ""}, {"phone", ""}, {"fax", ""},
              {"invoice_registration_number", ""}, {"bank_info", ""}}, {}},
            {"quotation", "PUT", "/api/quotations/" + std::to_string(quotation_id), quotation_body(),
             {"quotation_number", "valid_until", "subject", "contact_person", "remarks", "details.0.product_id",
              "details.0.manufacturer_id", "details.0.product_code", "details.0.unit", "details.0.remarks"}},
            {"invoice", "PUT", "/api/invoices/" + std::to_string(invoice_id), invoice_body(),
             {"invoice_number", "contact_person", "billing_period_start", "billing_period_end", "payment_due_date",
              "remarks", "details.0.order_id", "details.0.order_detail_id", "details.0.order_number",
              "details.0.order_date", "details.0.delivery_date", "details.0.instruction_number",
              "details.0.product_code", "details.0.unit", "details.0.remarks"}},
            {"invoice draft", "POST", "/api/invoices/draft",
             {{"customer_id", customer_id}, {"period_month", "2026-04"}, {"closing_day", 0},
              {"editing_invoice_id", invoice_id}},
             {"closing_day", "editing_invoice_id"}},
            {"invoice status", "PATCH", "/api/invoices/" + std::to_string(invoice_id) + "/status",
             {{"status", "発行済み"}}, {}},
            {"inventory adjust", "POST", "/api/inventory/" + p + "/adjust",
             {{"quantity_change", 3}, {"change_type", "入庫"}, {"note", ""}}, {}},
            {"inventory set", "POST", "/api/inventory/" + p + "/set", {{"new_quantity", 3}, {"note", ""}}, {}},
            {"purchase order", "POST", "/api/reports/purchase-order", {{"orders", {order_ref}}}, {}},
            {"shipping notice", "POST", "/api/reports/shipping-notice",
             {{"orders", {selectable}}, {"date", "2026-04-15"}}, {"orders.0.selected_detail_ids"}},
            {"delivery note", "POST", "/api/reports/delivery-note",
             {{"orders", {selectable}}, {"date", "2026-04-20"}, {"overwrite_delivery_date", false}},
             {"orders.0.selected_detail_ids"}},
            {"purchase ledger", "POST", "/api/reports/purchase-ledger", {{"orders", {order_ref}}}, {}},
            {"quotation document", "POST", "/api/reports/quotation", {{"quotation_id", quotation_id}}, {}},
            {"invoice document", "POST", "/api/reports/invoice", {{"invoice_id", invoice_id}}, {}},
            {"ledger save", "POST", "/api/reports/purchase-ledger/save",
             {{"order_number", "S-1"}, {"branch_number", 0}, {"delivery_date", ""},
              {"details",
               {{{"detail_id", detail_id}, {"supplier_reply_date", "2026-04-05"}, {"arrival_date", "2026-04-09"},
                 {"remarks", "r"}, {"delivery_date", ""}}}}},
             {"delivery_date", "details.0.supplier_reply_date", "details.0.arrival_date", "details.0.remarks",
              "details.0.delivery_date"}},
            {"expenses", "PUT", "/api/adjustment/S-1/0",
             {{"delivery_fee", 1}, {"packing_fee", 2}, {"commission", 3}, {"other_fee", 4}, {"remarks", ""}}, {}},
            {"login", "POST", "/api/auth/login", {{"user_id", 999}, {"pin", "0000"}}, {}},
            {"pin change", "POST", "/api/auth/change-pin", {{"current_pin", "0000"}, {"new_pin", "12345"}}, {}},
        };
    }

    // Whatever is neither POST nor PUT goes out as PATCH, so a model with another method would be
    // sent wrongly without a message.
    Reply send(const Model& m, const json& body) {
        if (m.method == "POST") return c.post(m.path, body);
        if (m.method == "PUT") return c.put(m.path, body);
        return c.patch(m.path, body);
    }

    // Zero until SetUp fills them in; bodies built earlier would carry 0 as the id.
    long long customer_id = 0, supplier_id = 0, product_id = 0, detail_id = 0, quotation_id = 0, invoice_id = 0;
};

// Every member of the body and of its lists' first element, as "a" or "details.0.b".
std::vector<std::pair<std::string, json::json_pointer>> members(const json& body) {
    // Each member comes out in two spellings: the dotted one to compare with the field names in an
    // answer, and the JSON pointer to change that member in a copy of the body. For example
    // "details.0.unit" is paired with "/details/0/unit".
    std::vector<std::pair<std::string, json::json_pointer>> out;
    for (const auto& [key, value] : body.items()) {
        // A list is entered under its own name too, so "details" as a whole is also replaced by
        // null, besides the members of its first line.
        out.push_back({key, json::json_pointer("/" + key)});
        // The test for an empty list has to come before value[0], which must not be read on a
        // constant list without elements. A list of plain values, such as selected_detail_ids, has
        // no inner names and contributes just itself. The walk goes one level down and no further.
        if (value.is_array() && !value.empty() && value[0].is_object())
            for (const auto& [inner, unused] : value[0].items())
                out.push_back({key + ".0." + inner, json::json_pointer("/" + key + "/0/" + inner)});
    }
    return out;
}

// Takes each model, sets one member at a time to null and compares the answer with the model's
// nullable set. It checks both directions: a field that starts to refuse null fails the test just
// as one that starts to accept it.
TEST_F(RequestShapes, NullIsRefusedExactlyWhereTheModelDoesNotTakeIt) {
    for (const auto& m : models()) {
        for (const auto& [field, pointer] : members(m.body)) {
            // A fresh copy for each field, so that a request holds one changed member and a 422
            // can be put down to it.
            json body = m.body;
            body[pointer] = nullptr;
            const auto r = send(m, body);
            const auto failing = r.failing_fields();
            // A search and not a comparison of the whole list, so other names reported beside the
            // expected one do not fail this test. The control character test is stricter and wants
            // the field alone.
            const bool named = std::find(failing.begin(), failing.end(), "body." + field) != failing.end();
            // For these fields the null must get past the check of the body's shape. What happens
            // after that is left open: a 200 passes and so does a 404 or another refusal that is
            // not 422.
            if (m.nullable.count(field)) {
                EXPECT_NE(r.status, 422) << "case: " << m.name << " " << field << " " << r.body;
            } else {
                // Two expectations, because a 422 alone could come from another member of the
                // body. With the null in "details.0.quantity" the answer has to name
                // "body.details.0.quantity".
                EXPECT_EQ(r.status, 422) << "case: " << m.name << " " << field << " " << r.body;
                EXPECT_TRUE(named) << "case: " << m.name << " " << field << " " << r.body;
            }
        }
    }
}

// No text of any write holds a NUL or another control character; inside a
// text, tab and line breaks are text only in the fields of several lines.
TEST_F(RequestShapes, ControlCharactersAreRefusedInEveryTextNamingTheField) {
    // These are last parts of field names, so "remarks" covers the remarks of a quotation and
    // those of its lines alike. A new field of several lines has to be added here, or the test
    // will expect its tab to be refused.
    const std::set<std::string> multiline = {"remarks", "note", "address", "bank_info"};
    for (const auto& m : models()) {
        for (const auto& [field, pointer] : members(m.body)) {
            // Decided by the value in the model's body. A text field that the model sends as null
            // is skipped, so give it a text in the body if it should be covered.
            if (!m.body[pointer].is_string()) continue;
            // Without a dot rfind gives npos, and npos + 1 wraps round to 0, so "remarks" stays
            // whole while "details.0.unit" becomes "unit".
            const std::string last = field.substr(field.rfind('.') + 1);
            const std::string original = m.body[pointer].get<std::string>();
            // The NUL needs its length given, since a plain literal would end before it and make
            // an empty string. The last entry is the tab for fields of one line; for the others it
            // is empty, which the loop takes as nothing to try.
            for (const std::string& bad : {std::string("\0", 1), std::string("\x1b"), std::string("\x7f"),
                                           std::string(multiline.count(last) ? "" : "\t")}) {
                if (bad.empty()) continue;
                json body = m.body;
                // The character stands between two letters, so trimming at the ends of a text
                // cannot remove it before the check. "I-1" with a tab becomes "I-1x", the tab,
                // then "y". Dates and status texts are changed the same way and must be refused as
                // well.
                body[pointer] = original + "x" + bad + "y";
                const auto r = send(m, body);
                EXPECT_EQ(r.status, 422) << "case: " << m.name << " " << field << " " << r.body;
                // Equality, so exactly one field is named. A date that now holds a control
                // character must not be reported twice or bring a second field into the answer.
                EXPECT_EQ(r.failing_fields(), std::vector<std::string>{"body." + field})
                    << "case: " << m.name << " " << field;
            }
            // The counterpart: tab, carriage return and line feed inside such a text must pass.
            if (multiline.count(last)) {
                json body = m.body;
                body[pointer] = original + "一行目\t列\r\n二行目";
                const auto failing = send(m, body).failing_fields();
                // Looks just at whether this field is named and not at the status, so a request
                // turned down for some other reason does not count against the text.
                EXPECT_EQ(std::find(failing.begin(), failing.end(), "body." + field), failing.end())
                    << "case: " << m.name << " " << field << " takes several lines";
            }
        }
    }
}

// An id or a code that names nothing is the client's mistake: a 404 with the
// thing's message, whatever kind of route it reaches, and nothing changes.
TEST_F(RequestShapes, UnknownIdsAreNotFoundOnEveryKindOfRoute) {
    // Taken after SetUp, so entries written by the fixture's own saves are in both counts and the
    // comparison at the end sees just the requests of this test. The count is kept as JSON text,
    // and the later one is turned into text in the same way.
    const std::string logs_before = scalar("SELECT COUNT(*) FROM operation_logs").dump();
    struct Case {
        std::string method, path;
        json body;
        std::string detail;
    };
    // The bodies are well formed on purpose: a PUT to an unknown quotation carries a complete
    // quotation, so the unknown id is what the answer has to be about and not a 422 for the body.
    // A null body marks the requests that are sent without one.
    const Case cases[] = {
        {"GET", "/api/orders/NONE/0/edit", nullptr, "受注が見つかりません"},
        {"DELETE", "/api/orders/999999", nullptr, "受注が見つかりません"},
        {"GET", "/api/adjustment/NONE/0", nullptr, "受注が見つかりません"},
        {"PUT", "/api/adjustment/NONE/0", {{"delivery_fee", 1}}, "受注が見つかりません"},
        {"GET", "/api/quotations/999999", nullptr, "見積書が見つかりません"},
        {"GET", "/api/quotations/999999/transfer", nullptr, "見積書が見つかりません"},
        {"PUT", "/api/quotations/999999", quotation_body(), "見積書が見つかりません"},
        {"DELETE", "/api/quotations/999999", nullptr, "見積書が見つかりません"},
        {"GET", "/api/invoices/999999", nullptr, "請求書が見つかりません"},
        {"PUT", "/api/invoices/999999", invoice_body(), "請求書が見つかりません"},
        {"PATCH", "/api/invoices/999999/status", {{"status", "発行済み"}}, "請求書が見つかりません"},
        {"DELETE", "/api/invoices/999999", nullptr, "請求書が見つかりません"},
        {"POST", "/api/reports/quotation", {{"quotation_id", 999999}}, "見積書が見つかりません"},
        {"POST", "/api/reports/invoice", {{"invoice_id", 999999}}, "請求書が見つかりません"},
        {"POST", "/api/reports/purchase-order", {{"orders", {{{"order_number", "NONE"}, {"branch_number", 0}}}}},
         "有効な注文が見つかりません"},
        {"POST", "/api/reports/purchase-ledger/save", {{"order_number", "NONE"}, {"branch_number", 0}},
         "注文が見つかりません: NONE"},
        {"GET", "/api/masters/products/NONE/detail", nullptr, "商品が見つかりません"},
        {"GET", "/api/masters/products/NONE/suppliers", nullptr, "商品が見つかりません"},
        {"POST", "/api/masters/products/NONE/suppliers",
         {{"supplier_id", supplier_id}, {"purchase_price", 5}, {"unit_price", 10}}, "商品が見つかりません"},
        {"PUT", "/api/masters/products/NONE", {{"product_code", "NONE"}, {"product_name", "品"}, {"unit_price", 1}},
         "商品が見つかりません"},
        {"PATCH", "/api/users/999999", {{"display_name", "誰か"}}, "ユーザーが見つかりません"},
        {"POST", "/api/users/999999/reset-pin", {{"pin", "1357"}}, "ユーザーが見つかりません"},
    };
    for (const auto& k : cases) {
        // GET and DELETE leave k.body unread. The last branch takes whatever is left, which in
        // this table is PATCH.
        Reply r = k.method == "GET"      ? c.get(k.path)
                  : k.method == "DELETE" ? c.del(k.path)
                  : k.method == "POST"   ? c.post(k.path, k.body)
                  : k.method == "PUT"    ? c.put(k.path, k.body)
                                         : c.patch(k.path, k.body);
        EXPECT_EQ(r.status, 404) << "case: " << k.method << " " << k.path << " " << r.body.substr(0, 200);
        // The whole answer is compared, so a further member beside detail would fail the case as
        // well as a changed message.
        EXPECT_EQ(r.json, json({{"detail", k.detail}})) << "case: " << k.method << " " << k.path;
    }
    // Compared once after the loop. If it fails, one of the requests above wrote a log entry
    // although it found nothing, and the cases have to be tried singly to learn which.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM operation_logs").dump(), logs_before) << "nothing was logged as done";
}

// Guards a save that finds its order by number and branch. A null read as the default 0 would
// point to the S-1 that SetUp stored, and the save would overwrite that order instead of the one
// meant.
TEST_F(RequestShapes, ANullDefaultNeverReplacesStoredValues) {
    // The branch number of a stray null would otherwise silently be 0.
    json body = order_body("S-1");
    // First shows that the same body is accepted with a real branch number, so the 422 below is
    // due to the null.
    body["branch_number"] = 3;
    ASSERT_EQ(c.post("/api/orders", body).status, 200);
    body["branch_number"] = nullptr;
    // Differs from the stored "I-1" so that an overwritten order would show in the query below.
    body["instruction_number"] = "changed";
    EXPECT_EQ(c.post("/api/orders", body).status, 422);
    EXPECT_EQ(scalar("SELECT instruction_number FROM orders WHERE order_number = 'S-1' AND branch_number = 0"),
              "I-1");
}

// ---- Input bounds ----

std::string repeated(const std::string& unit, std::size_t n) {
    // The unit is a string because one character may take several bytes. repeated("名", 200) is 200
    // characters but 600 bytes in UTF-8, so a bound counted in bytes would refuse it and the edge
    // case would fail.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// Sends each case up to twice: with a value just past a bound or otherwise impossible, which must
// be refused under the field's name, and then with one that must be accepted. The pair pins the
// bound from both sides, so moving a limit in the server means changing both values here.
TEST_F(RequestShapes, ValuesBeyondTheBoundsAreRefusedNamingTheField) {
    const json order = order_body("B-1");
    const json product = {{"product_code", "B-1"}, {"product_name", "品"}, {"unit_price", 10}};
    struct Case {
        const char* name;
        std::string method, path;
        // Null together with an empty path means that the loop below fills in both.
        json base;
        // Serves twice: to set the value in the body and to work out the field name expected in
        // the answer.
        json::json_pointer field;
        json value;  // refused
        // Not a maximum in each case. The negative quantity and the stock change use the lowest
        // number taken, and the date cases use a real day, one written without zeros, or the empty
        // text.
        json edge;   // the largest value taken, or null when none applies
    } cases[] = {
        {"order number length", "POST", "/api/orders", order, json::json_pointer("/order_number"),
         std::string(65, '1'), std::string(64, '1')},
        {"customer name length in characters", "POST", "/api/masters/customers", {{"code", 50}, {"name", "x"}},
         json::json_pointer("/name"), repeated("名", 201), repeated("名", 200)},
        {"address length", "POST", "/api/masters/suppliers", {{"code", 51}, {"name", "x"}},
         json::json_pointer("/address"), repeated("住", 501), repeated("住", 500)},
        {"remarks length", "PUT", "/api/adjustment/S-1/0", json::object(), json::json_pointer("/remarks"),
         repeated("備", 2001), repeated("備", 2000)},
        {"bank details length", "PUT", "/api/settings/company", {{"company_name", "会社"}},
         json::json_pointer("/bank_info"), std::string(501, 'b'), std::string(500, 'b')},
        {"quantity", "POST", "/api/orders", order, json::json_pointer("/details/0/quantity"), 1'000'000'000,
         999'999'999},
        {"negative quantity beyond the bound", "POST", "/api/orders", order,
         json::json_pointer("/details/0/order_quantity"), -1'000'000'000, -999'999'999},
        {"line amount", "POST", "/api/orders", order, json::json_pointer("/details/0/sales_amount"), 1.7e308,
         99'999'999'999.0},
        {"price", "POST", "/api/masters/products", product, json::json_pointer("/unit_price"), 100'000'000'000.0,
         99'999'999'999.0},
        {"fractional quantity of a quotation line", "PUT", "", json(), json::json_pointer("/details/0/quantity"),
         1e9, 999'999'998.5},
        {"stock change", "POST", "", json(), json::json_pointer("/quantity_change"), 1'000'000'000, -999'999'999},
        {"master code", "POST", "/api/masters/manufacturers", {{"name", "m"}}, json::json_pointer("/code"),
         1'000'000'000, 999'999'999},
        {"impossible day", "POST", "/api/orders", order, json::json_pointer("/order_date"), "2026-02-30",
         "2026-02-28"},
        {"impossible month", "POST", "/api/orders", order, json::json_pointer("/order_delivery_date"), "2026-13-01",
         ""},
        {"not a date", "PUT", "", json(), json::json_pointer("/valid_until"), "来月末", nullptr},
        {"invoice line date", "PUT", "", json(), json::json_pointer("/details/0/delivery_date"), "2026-4-31",
         "2026-4-30"},
        {"ledger arrival date", "POST", "/api/reports/purchase-ledger/save",
         {{"order_number", "S-1"}, {"details", {{{"detail_id", detail_id}}}}},
         json::json_pointer("/details/0/arrival_date"), "2026-00-10", "2026-4-9"},
    };
    // By reference and not constant, since path and base are completed in place for the cases that
    // left them empty.
    for (auto& k : cases) {
        const std::string name = k.name;
        // The case's name decides where it is sent. Renaming a case so that it gains or loses
        // "quotation" or "invoice" changes its path and body, so keep these words in step with the
        // intended route.
        if (name.find("quotation") != std::string::npos || name == "not a date") {
            k.path = "/api/quotations/" + std::to_string(quotation_id);
            k.base = quotation_body();
        } else if (name.find("invoice") != std::string::npos) {
            k.path = "/api/invoices/" + std::to_string(invoice_id);
            k.base = invoice_body();
        } else if (name == "stock change") {
            k.path = "/api/inventory/" + std::to_string(product_id) + "/adjust";
            // quantity_change is left out here; setting the value through the pointer adds it.
            k.base = {{"change_type", "入庫"}};
        }
        // Wrapped as a Model just to go through send(), which does not read the nullable set.
        Model m{k.name, k.method, k.path, k.base, {}};
        json body = k.base;
        // Replaces the member or creates it when the base lacks it: "/remarks" is added to the
        // empty object of the expenses case, while "/details/0/quantity" overwrites the quantity
        // of the first line.
        body[k.field] = k.value;
        auto r = send(m, body);
        EXPECT_EQ(r.status, 422) << "case: " << k.name << " " << r.body.substr(0, 300);
        const auto failing = r.failing_fields();
        // The pointer "/details/0/quantity" gives "body/details/0/quantity", and with the slashes
        // replaced "body.details.0.quantity", the form used in the answers.
        std::string expected = "body" + k.field.to_string();
        std::replace(expected.begin(), expected.end(), '/', '.');
        EXPECT_EQ(failing, std::vector<std::string>{expected}) << "case: " << k.name;
        if (!k.edge.is_null()) {
            // The same body with the refused value overwritten, so the two requests differ in this
            // one member. Several cases save order B-1 again, so saving a number that already
            // exists has to answer 200 too.
            body[k.field] = k.edge;
            r = send(m, body);
            EXPECT_EQ(r.status, 200) << "case: " << k.name << " at the edge " << r.body.substr(0, 300);
        }
    }
}

// Dates may arrive without leading zeros but must be stored as YYYY-MM-DD, the form in which
// comparing texts gives the order of the days.
TEST_F(RequestShapes, DatesAreStoredZeroPadded) {
    json body = order_body("Z-1");
    body["order_date"] = "2026-4-1";
    body["order_delivery_date"] = "2026-04-2";
    // An empty date is taken and has to stay an empty text, not become null or a padded date.
    body["purchase_delivery_date"] = "";
    ASSERT_EQ(c.post("/api/orders", body).status, 200);
    auto row = db().fetchone(
        "SELECT order_date, order_delivery_date, purchase_delivery_date FROM orders WHERE order_number = 'Z-1'");
    ASSERT_TRUE(row);
    // The row is compared as an array in the order of the selected columns, so a change to the
    // SELECT has to be made here too.
    EXPECT_EQ(json(*row), json({"2026-04-01", "2026-04-02", ""}));

    json q = quotation_body();
    q["quotation_date"] = "2026-5-9";
    // Null must stay null in the table, unlike the empty text above, so the two ways to leave out
    // a date remain apart.
    q["valid_until"] = nullptr;
    auto r = c.post("/api/quotations", q);
    ASSERT_EQ(r.status, 200) << r.body;
    // Looked up by the id from the answer, as the body sends an empty quotation number.
    row = db().fetchone("SELECT quotation_date, valid_until FROM quotations WHERE id = ?", {r.json["id"]});
    EXPECT_EQ(json(*row), json({"2026-05-09", nullptr}));
}

// Bounds apply to what comes in. Adding them to the models used for answers would make the lists
// fail on old records, which the first half would show; the second half checks that a refused
// order leaves no row.
TEST_F(RequestShapes, ARefusedSaveLeavesNothingAndStoredOutliersStillRead) {
    // Data written before the bounds existed: an impossible date and an amount
    // beyond the bound are listed as they are, not refused on the way out.
    exec(db(), "UPDATE orders SET order_date = '2026-02-30', total_amount = 1e13 WHERE order_number = 'S-1'");
    // Written straight to the table, past the checks of the API: 300 characters, where a
    // customer's name is taken up to 200.
    exec(db(), "UPDATE customers SET customer_name = ? WHERE customer_code = 1", {repeated("長", 300)});
    auto list = c.get("/api/orders");
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_EQ(list.json["items"].size(), 1u);
    EXPECT_EQ(list.json["items"][0]["order_date"], "2026-02-30");
    auto customers = c.get("/api/masters/customers");
    ASSERT_EQ(customers.status, 200);
    EXPECT_EQ(customers.json[0]["name"], repeated("長", 300));

    // Counted just before the refused save, so the records of SetUp are included on both sides.
    const long long orders = count("orders");
    json body = order_body("R-1");
    // The first line stays valid and the second goes beyond the bound, so a save that stored the
    // order before it looked at all lines would be caught by the count.
    body["details"].push_back(body["details"][0]);
    body["details"][1]["sales_amount"] = 1.7e308;
    EXPECT_EQ(c.post("/api/orders", body).status, 422);
    EXPECT_EQ(count("orders"), orders);
}

}  // namespace
}  // namespace quorvel::testing
