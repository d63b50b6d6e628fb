// A logged-in client over a fresh server, with one-line helpers to seed
// master data and to read back what the database holds.
#pragma once

#include "support/test_server.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::testing {

// Seeds master data through the real HTTP endpoints and finds the new rows by their code in the
// database, so tests work with actual row ids. The server must stay declared before the client,
// whose initializer logs in to it. Table and column names are pasted into the SQL text, while
// values are bound.
class MasterApiTest : public ::testing::Test {
protected:
    TestServer server;
    ApiClient c = server.admin_client();

    DatabaseManager& db() { return server.context().db(); }

    // The single value of a query, e.g. count("SELECT COUNT(*) FROM customers").
    nlohmann::ordered_json scalar(const std::string& sql, const Params& params = {}) {
        // A query without a row gives a JSON null, so a caller can tell it from a found value; of
        // several rows only the first counts.
        auto row = db().fetchone(sql, params);
        return row ? (*row)[0] : nlohmann::ordered_json();
    }
    long long count(const std::string& table) {
        return scalar("SELECT COUNT(*) FROM " + table).get<long long>();
    }
    long long id_of(const std::string& table, const std::string& column, const nlohmann::ordered_json& value) {
        // If nothing matches, get throws on the null, which ends the test at the lookup.
        return scalar("SELECT id FROM " + table + " WHERE " + column + " = ?", {value}).get<long long>();
    }
    // The newest operation-log entry: action, target_type, target_id, summary.
    nlohmann::ordered_json last_log() {
        auto r = db().fetchone_dict(
            "SELECT action, target_type, target_id, summary FROM operation_logs ORDER BY id DESC LIMIT 1");
        return r ? *r : nlohmann::ordered_json();
    }

    void post_ok(const std::string& path, const nlohmann::ordered_json& body) {
        auto r = c.post(path, body);
        // ASSERT leaves only this function, so the helpers below still go on to id_of after a
        // failed post.
        ASSERT_EQ(r.status, 200) << path << " " << r.body;
    }
    long long manufacturer(long long code, const std::string& name = "メーカー") {
        post_ok("/api/masters/manufacturers", {{"code", code}, {"name", name}});
        return id_of("manufacturers", "manufacturer_code", code);
    }
    long long supplier(long long code, const std::string& name) {
        post_ok("/api/masters/suppliers", {{"code", code}, {"name", name}});
        return id_of("suppliers", "supplier_code", code);
    }
    long long customer(long long code, const std::string& name = "得意先") {
        post_ok("/api/masters/customers", {{"code", code}, {"name", name}});
        return id_of("customers", "customer_code", code);
    }
    // Takes fields by value, so the caller's object stays unchanged. The code argument always
    // wins; name and price are filled in only when missing.
    long long product(const std::string& code, nlohmann::ordered_json fields = nlohmann::ordered_json::object()) {
        fields["product_code"] = code;
        if (!fields.contains("product_name")) fields["product_name"] = code + "の名前";
        if (!fields.contains("unit_price")) fields["unit_price"] = 1000;
        post_ok("/api/masters/products", fields);
        return id_of("products", "product_code", code);
    }
};

}  // namespace quorvel::testing
