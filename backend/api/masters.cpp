// Handlers of the master data endpoints: the five code-and-name masters, the
// product master with its suppliers, and customer-specific prices.
#include "api/masters.h"

#include "api/middleware.h"
#include "domain/errors.h"
#include "repository/repositories.h"
#include "http/errors.h"
#include "http/responses.h"
#include "http/validation.h"
#include "service/operation_log.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <string>

namespace quorvel::api::masters {
namespace {

using json = nlohmann::json;
using http::Request;
using http::Response;
using http::Validator;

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

const std::map<std::string, std::string> _MASTER_LABELS = {
    {"manufacturers", "メーカー"},       {"customers", "得意先"},   {"suppliers", "仕入先"},
    {"delivery_destinations", "納品先"}, {"sales_destinations", "売上先"}, {"products", "商品"},
};
const std::map<std::string, std::string> _MASTER_TARGET_TYPES = {
    {"manufacturers", "manufacturer"},
    {"customers", "customer"},
    {"suppliers", "supplier"},
    {"delivery_destinations", "delivery_destination"},
    {"sales_destinations", "sales_destination"},
    {"products", "product"},
};

// A key missing from a table is used unchanged.
const std::string& lookup(const std::map<std::string, std::string>& table, const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? key : it->second;
}

// Writes the operation-log entry of a master change. Runs after the change
// has been committed; a failure here never undoes or fails the change.
void _log_master(AppContext& app, const std::string& action, const std::string& master_key,
                 const std::string& identifier, const std::string& name = "") {
    try {
        static const std::map<std::string, std::string> action_labels = {
            {"create", "登録"}, {"update", "更新"}, {"delete", "削除"}};
        const std::string summary = fmt::format("{}「{}」を{}", lookup(_MASTER_LABELS, master_key),
                                                name.empty() ? identifier : name, lookup(action_labels, action));
        service::operation_log::record(app, action, lookup(_MASTER_TARGET_TYPES, master_key), summary, identifier);
    } catch (const std::exception& e) {
        log::error("マスターログ記録エラー: {}", e.what());
    }
}

std::string _delete_conflict_message(const std::string& label) {
    return fmt::format("この{}は商品や受注で使用されているため削除できません。"
                       "先に関連する商品・受注を削除または変更してから再度お試しください。",
                       label);
}

// Runs `work`; an HttpError passes through, any other failure is logged as
// "{context}エラー: {error}" and answered with `status` and `detail`.
template <typename F>
decltype(auto) answer_failure_as(int status, const std::string& detail, const std::string& context, F&& work) {
    try {
        return work();
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        log::error("{}エラー: {}", context, e.what());
        throw OperationFailed(detail);
    }
}

const json SUCCESS = {{"success", true}};

// ---- The five code-and-name masters ----

struct MasterInput {
    long long code = 0;
    std::string name, postal_code, address, phone;
};

// One master kind: its key, path, and the repository calls behind it.
struct MasterKind {
    std::string key;
    std::string path;
    bool partner;  // customers and suppliers carry postal code, address, phone
    std::function<std::vector<Record>(AppContext&, const std::optional<std::string>& keyword)> list;
    std::function<bool(AppContext&, Tx&, long long code)> exists;
    std::function<void(AppContext&, Tx&, const MasterInput&)> create;
    std::function<void(AppContext&, long long original_code, const MasterInput&)> update;
    std::function<void(AppContext&, long long code)> remove;
};

MasterKind simple_kind(std::string key, std::string path, std::string table, std::string code_column,
                       std::string name_column) {
    MasterKind k{key, path, false, {}, {}, {}, {}, {}};
    k.list = [=](AppContext& app, const std::optional<std::string>& keyword) {
        auto& repo = app.repos().master;
        auto rows = keyword && !keyword->empty() ? repo.search(table, code_column, name_column, *keyword)
                                                 : repo.get_all(table, code_column, name_column);
        std::vector<Record> out;
        out.reserve(rows.size());
        for (auto& r : rows) out.push_back({{"code", r[code_column]}, {"name", r[name_column]}});
        return out;
    };
    k.exists = [=](AppContext& app, Tx& tx, long long code) {
        return app.repos().master.exists(tx, table, code_column, code);
    };
    k.create = [=](AppContext& app, Tx& tx, const MasterInput& in) {
        app.repos().master.create(tx, table, code_column, name_column, in.code, in.name);
    };
    k.update = [=](AppContext& app, long long original, const MasterInput& in) {
        app.repos().master.update(table, code_column, name_column, original, in.code, in.name);
    };
    k.remove = [=](AppContext& app, long long code) { app.repos().master.remove(table, code_column, code); };
    return k;
}

// Customers and suppliers answer (code, name, address, phone, postal_code),
// with the empty text for a null extra field.
std::vector<Record> partner_list(const std::vector<Record>& rows, const std::string& code_column,
                                 const std::string& name_column) {
    auto text = [](const json& v) { return v.is_null() ? json("") : v; };
    std::vector<Record> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({{"code", r[code_column]},
                       {"name", r[name_column]},
                       {"address", text(r["address"])},
                       {"phone", text(r["phone"])},
                       {"postal_code", text(r["postal_code"])}});
    return out;
}

MasterKind customer_kind() {
    MasterKind k{"customers", "customers", true, {}, {}, {}, {}, {}};
    k.list = [](AppContext& app, const std::optional<std::string>& keyword) {
        auto& repo = app.repos().customer;
        return partner_list(keyword && !keyword->empty() ? repo.search(*keyword) : repo.get_all_with_details(),
                            "customer_code", "customer_name");
    };
    k.exists = [](AppContext& app, Tx& tx, long long code) { return app.repos().customer.exists(tx, code); };
    k.create = [](AppContext& app, Tx& tx, const MasterInput& in) {
        app.repos().customer.create(tx, in.code, in.name, in.address, in.phone, in.postal_code);
    };
    k.update = [](AppContext& app, long long original, const MasterInput& in) {
        app.repos().customer.update(original, in.code, in.name, in.address, in.phone, in.postal_code);
    };
    k.remove = [](AppContext& app, long long code) { app.repos().customer.remove(code); };
    return k;
}

MasterKind supplier_kind() {
    MasterKind k{"suppliers", "suppliers", true, {}, {}, {}, {}, {}};
    k.list = [](AppContext& app, const std::optional<std::string>& keyword) {
        auto& repo = app.repos().supplier;
        return partner_list(keyword && !keyword->empty() ? repo.search(*keyword) : repo.get_all_with_details(),
                            "supplier_code", "supplier_name");
    };
    k.exists = [](AppContext& app, Tx& tx, long long code) {
        return app.repos().supplier.get_by_code(tx, code).has_value();
    };
    k.create = [](AppContext& app, Tx& tx, const MasterInput& in) {
        app.repos().supplier.create(tx, in.code, in.name, in.address, in.phone, in.postal_code);
    };
    k.update = [](AppContext& app, long long original, const MasterInput& in) {
        app.repos().supplier.update(original, in.code, in.name, in.address, in.phone, in.postal_code);
    };
    k.remove = [](AppContext& app, long long code) { app.repos().supplier.remove(code); };
    return k;
}

MasterInput read_master_input(http::Fields& body, bool partner) {
    MasterInput in;
    in.code = body.require_int("code");
    in.name = body.require_str("name");
    if (partner) {
        in.postal_code = body.str_or("postal_code", "");
        in.address = body.str_or("address", "");
        in.phone = body.str_or("phone", "");
    }
    return in;
}

void register_master_kind(http::Router& router, AppContext& app, const MasterKind& kind) {
    const std::string base = "/api/masters/" + kind.path;
    const std::string label = lookup(_MASTER_LABELS, kind.key);

    router.get(base, [&app, kind, label](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        auto keyword = v.query_str(req, "keyword");
        v.check();
        try {
            http::send_json(res, kind.list(app, keyword));
        } catch (const std::exception& e) {
            log::error("{}取得エラー: {}", label, e.what());
            http::send_json(res, json::array());
        }
    });

    router.post(base, [&app, kind, label](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        auto body = v.body(req);
        const MasterInput in = read_master_input(body, kind.partner);
        v.check();
        // The check and the insert hold the lock together, so of two creates
        // of one code the second always sees the first.
        const bool created = answer_failure_as(500, "登録に失敗しました", label + "登録", [&] {
            return app.db().unit_of_work([&](Tx& tx) {
                if (kind.exists(app, tx, in.code)) return false;
                kind.create(app, tx, in);
                return true;
            });
        });
        if (!created) throw Conflict(fmt::format("{}コード「{}」は既に登録されています", label, in.code));
        _log_master(app, "create", kind.key, std::to_string(in.code), in.name);
        http::send_json(res, SUCCESS);
    });

    router.put(base + "/{code}", [&app, kind, label](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const long long original = v.path_int(req, "code");
        auto body = v.body(req);
        const MasterInput in = read_master_input(body, kind.partner);
        v.check();
        answer_failure_as(500, "更新に失敗しました", label + "更新", [&] { kind.update(app, original, in); });
        _log_master(app, "update", kind.key, std::to_string(in.code), in.name);
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{code}", [&app, kind, label](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const long long code = v.path_int(req, "code");
        v.check();
        try {
            kind.remove(app, code);
        } catch (const DatabaseError& e) {
            if (!e.is_foreign_key_violation()) {
                log::error("{}削除エラー: {}", label, e.what());
                throw OperationFailed("削除に失敗しました");
            }
            log::warning("{}削除FK制約: code={}, {}", label, code, e.what());
            throw Conflict(_delete_conflict_message(label));
        } catch (const std::exception& e) {
            log::error("{}削除エラー: {}", label, e.what());
            throw OperationFailed("削除に失敗しました");
        }
        _log_master(app, "delete", kind.key, std::to_string(code));
        http::send_json(res, SUCCESS);
    });
}

// The drop-down lists of the product form: {id, code, name} by code.
void register_dropdowns(http::Router& router, AppContext& app) {
    router.get("/api/masters/manufacturers-list", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        json out = json::array();
        try {
            for (auto& r : app.repos().master.get_all_manufacturers())
                out.push_back({{"id", r["id"]}, {"code", r["manufacturer_code"]}, {"name", r["manufacturer_name"]}});
        } catch (const std::exception& e) {
            log::error("メーカー一覧取得エラー: {}", e.what());
            out = json::array();
        }
        http::send_json(res, out);
    });
    router.get("/api/masters/suppliers-list", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        json out = json::array();
        try {
            for (auto& r : app.repos().supplier.get_all())
                out.push_back({{"id", r["id"]}, {"code", r["supplier_code"]}, {"name", r["supplier_name"]}});
        } catch (const std::exception& e) {
            log::error("仕入先一覧取得エラー: {}", e.what());
            out = json::array();
        }
        http::send_json(res, out);
    });
}

// ---- Products and their suppliers ----

// An explicit null is kept (stored as null); an absent member takes `fallback`.
std::optional<long long> nullable_int_or(http::Fields& body, const std::string& name, long long fallback) {
    if (!body.has(name)) return fallback;
    return body.optional_int(name);
}

ProductData read_product_input(http::Fields& body) {
    ProductData d;
    d.product_code = body.require_str("product_code");
    d.product_name = body.require_str("product_name");
    d.manufacturer_id = body.optional_int("manufacturer_id");
    d.product_category = body.str_or("product_category", "");
    d.unit_price = body.require_number("unit_price");
    d.purchase_price = body.number_or("purchase_price", 0);
    d.default_supplier_id = body.optional_int("default_supplier_id");
    d.order_lot = nullable_int_or(body, "order_lot", 1);
    d.lead_time = nullable_int_or(body, "lead_time", 0);
    return d;
}

ProductSupplierData read_supplier_input(http::Fields& body) {
    ProductSupplierData d;
    d.supplier_id = body.require_int("supplier_id");
    d.purchase_price = body.number_or("purchase_price", 0);
    d.unit_price = body.number_or("unit_price", 0);
    d.lead_time = body.int_or("lead_time", 0);
    d.order_lot = body.int_or("order_lot", 1);
    d.is_default = body.bool_or("is_default", false);
    return d;
}

constexpr const char* PRODUCT_NOT_FOUND = "商品が見つかりません";

long long product_id_or_404(AppContext& app, const std::string& product_code) {
    auto product = app.repos().product.get_by_code(product_code);
    if (!product) throw NotFound(PRODUCT_NOT_FOUND);
    return (*product)["id"].get<long long>();
}

void register_products(http::Router& router, AppContext& app) {
    const std::string base = "/api/masters/products";

    router.get(base, [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string keyword = v.query_str(req, "keyword").value_or("");
        const auto manufacturer_id = v.query_optional_int(req, "manufacturer_id");
        const auto limit = v.query_int(req, "limit", 100, {.min = 1, .max = 1000});
        const auto offset = v.query_int(req, "offset", 0, {.min = 0, .max = std::nullopt});
        v.check();
        try {
            auto page = app.repos().product.list_products(keyword, manufacturer_id, limit, offset);
            http::send_json(res, {{"total", page.total}, {"items", page.items}});
        } catch (const std::exception& e) {
            log::error("商品取得エラー: {}", e.what());
            http::send_json(res, {{"total", 0}, {"items", json::array()}});
        }
    });

    router.post(base, [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        auto body = v.body(req);
        const ProductData d = read_product_input(body);
        v.check();
        auto& products = app.repos().product;
        const bool created = answer_failure_as(500, "登録に失敗しました", "商品登録", [&] {
            return app.db().unit_of_work([&](Tx& tx) {
                if (products.get_by_code(tx, d.product_code)) return false;
                products.create(tx, d);
                return true;
            });
        });
        if (!created) throw Conflict(fmt::format("商品コード「{}」は既に登録されています", d.product_code));
        _log_master(app, "create", "products", d.product_code, d.product_name);
        http::send_json(res, SUCCESS);
    });

    router.put(base + "/{product_code}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string code = v.path_str(req, "product_code");
        auto body = v.body(req);
        const ProductData d = read_product_input(body);
        v.check();
        answer_failure_as(500, "更新に失敗しました", "商品更新", [&] {
            app.repos().product.update_by_id(product_id_or_404(app, code), d);
        });
        _log_master(app, "update", "products", d.product_code, d.product_name);
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{product_code}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        const std::string code = req.path_params["product_code"];
        try {
            app.repos().product.remove(code);
        } catch (const DatabaseError& e) {
            if (!e.is_foreign_key_violation()) {
                log::error("商品削除エラー: {}", e.what());
                throw OperationFailed("削除に失敗しました");
            }
            log::warning("商品削除FK制約: code={}, {}", code, e.what());
            throw Conflict(_delete_conflict_message("商品"));
        } catch (const std::exception& e) {
            log::error("商品削除エラー: {}", e.what());
            throw OperationFailed("削除に失敗しました");
        }
        _log_master(app, "delete", "products", code);
        http::send_json(res, SUCCESS);
    });

    router.get(base + "/{product_code}/detail", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        const std::string code = req.path_params["product_code"];
        auto detail = answer_failure_as(500, "取得に失敗しました", "商品詳細取得", [&] {
            auto& products = app.repos().product;
            auto record = products.get_product_detail(code);
            if (!record) throw NotFound(PRODUCT_NOT_FOUND);
            (*record)["suppliers"] = products.get_suppliers_for_product((*record)["id"].get<long long>());
            return *record;
        });
        http::send_json(res, detail);
    });

    router.get(base + "/{product_code}/suppliers", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        const std::string code = req.path_params["product_code"];
        auto rows = answer_failure_as(500, "取得に失敗しました", "商品仕入先取得", [&] {
            return app.repos().product.get_suppliers_for_product(product_id_or_404(app, code));
        });
        http::send_json(res, rows);
    });

    router.post(base + "/{product_code}/suppliers", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string code = v.path_str(req, "product_code");
        auto body = v.body(req);
        const ProductSupplierData d = read_supplier_input(body);
        v.check();
        answer_failure_as(500, "追加に失敗しました", "商品仕入先追加", [&] {
            const long long product_id = product_id_or_404(app, code);
            auto& products = app.repos().product;
            // The new row and the default it may become are one commit.
            app.db().transaction([&](Tx& tx) {
                products.add_product_supplier(tx, product_id, d);
                if (d.is_default) products.set_default_supplier(tx, product_id, d.supplier_id);
            });
        });
        _log_master(app, "create", "product_suppliers", code);
        http::send_json(res, SUCCESS);
    });

    router.put(base + "/{product_code}/suppliers/{ps_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string code = v.path_str(req, "product_code");
        const long long ps_id = v.path_int(req, "ps_id");
        auto body = v.body(req);
        const ProductSupplierData d = read_supplier_input(body);
        v.check();
        answer_failure_as(500, "更新に失敗しました", "商品仕入先更新", [&] {
            const long long product_id = product_id_or_404(app, code);
            auto& products = app.repos().product;
            app.db().transaction([&](Tx& tx) {
                products.update_product_supplier(tx, ps_id, d);
                if (d.is_default) products.set_default_supplier(tx, product_id, d.supplier_id);
            });
        });
        _log_master(app, "update", "product_suppliers", code);
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{product_code}/suppliers/{ps_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const std::string code = v.path_str(req, "product_code");
        const long long ps_id = v.path_int(req, "ps_id");
        v.check();
        answer_failure_as(500, "削除に失敗しました", "商品仕入先削除",
                          [&] { app.repos().product.delete_product_supplier(ps_id); });
        _log_master(app, "delete", "product_suppliers", code);
        http::send_json(res, SUCCESS);
    });
}

// ---- Customer-specific prices ----

void register_customer_prices(http::Router& router, AppContext& app) {
    const std::string base = "/api/masters/customer-prices";

    router.get(base + "/product/{product_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const long long product_id = v.path_int(req, "product_id");
        v.check();
        try {
            http::send_json(res, app.repos().customer_price.get_prices_by_product(product_id));
        } catch (const std::exception& e) {
            log::error("得意先別単価取得エラー: {}", e.what());
            http::send_json(res, json::array());
        }
    });

    router.get(base + "/customer/{customer_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const long long customer_id = v.path_int(req, "customer_id");
        v.check();
        try {
            http::send_json(res, app.repos().customer_price.get_prices_by_customer(customer_id));
        } catch (const std::exception& e) {
            log::error("得意先別単価取得エラー: {}", e.what());
            http::send_json(res, json::array());
        }
    });

    router.post(base, [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        auto body = v.body(req);
        const long long customer_id = body.require_int("customer_id");
        const long long product_id = body.require_int("product_id");
        const double unit_price = body.require_number("unit_price");
        v.check();
        answer_failure_as(500, "登録に失敗しました", "得意先別単価登録",
                          [&] { app.repos().customer_price.upsert(customer_id, product_id, unit_price); });
        _log_master(app, "create", "products", std::to_string(product_id),
                    fmt::format("得意先別単価設定(得意先ID:{})", customer_id));
        http::send_json(res, SUCCESS);
    });

    router.del(base + "/{customer_price_id}", [&app](Request& req, Response& res) {
        middleware::require_login(req);
        Validator v;
        const long long id = v.path_int(req, "customer_price_id");
        v.check();
        answer_failure_as(500, "削除に失敗しました", "得意先別単価削除",
                          [&] { app.repos().customer_price.remove(id); });
        http::send_json(res, SUCCESS);
    });
}

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    // Literal paths first, so that no pattern of a kind can take them.
    register_dropdowns(router, app);
    register_customer_prices(router, app);
    register_products(router, app);
    register_master_kind(router, app, simple_kind("manufacturers", "manufacturers", "manufacturers",
                                                  "manufacturer_code", "manufacturer_name"));
    register_master_kind(router, app, customer_kind());
    register_master_kind(router, app, supplier_kind());
    register_master_kind(router, app, simple_kind("delivery_destinations", "delivery-destinations",
                                                  "delivery_destinations", "delivery_code", "delivery_name"));
    register_master_kind(router, app, simple_kind("sales_destinations", "sales-destinations", "sales_destinations",
                                                  "sales_code", "sales_name"));
}

}  // namespace quorvel::api::masters
