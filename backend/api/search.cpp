// Handler of the quick search over orders, customers, products, quotations
// and invoices.
//
// Routes (all need a session):
//   GET  /api/search/global?q=&limit_per_type=   five lists of at most limit_per_type (1 to 20, default 5)
#include "api/search.h"

#include "http/responses.h"
#include "http/validation.h"
#include "service/search.h"

namespace quorvel::api::search {
namespace {

void global_search(AppContext& app, http::Request& req, http::Response& res);

}  // namespace

void register_routes(http::Router& router, AppContext& app) {
    router.get("/api/search/global",
               http::bound(app, global_search));
}

namespace {

void global_search(AppContext& app, http::Request& req, http::Response& res) {
    http::Validator v;
    const auto q = v.query_required_str(req, "q", {.min_length = 1, .max_length = std::nullopt});
    const auto limit = v.query_int(req, "limit_per_type", 5, {.min = 1, .max = 20});
    v.check();
    http::send_json(res, service::search::global_search(app, q, limit));
}

}  // namespace
}  // namespace quorvel::api::search
