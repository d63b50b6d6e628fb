// Handlers of the vocabulary: every closed set of words in one answer, so
// that the screens offer and show exactly what the server stores and checks.
//
// Routes (all need a session):
//   GET /api/vocabulary    order, invoice and quotation statuses; log actions and target types;
//                          archive kinds and revision events; payment methods and states; invoice forms
//   GET /api/statuses      the order statuses alone, as the order screens first read them
#include "api/vocabulary.h"

#include "domain/vocabulary.h"
#include "http/responses.h"

namespace quorvel::api::vocabulary {
namespace {

using json = nlohmann::ordered_json;

// `completes`: the status of a finished order, whose month the ledger lists
// only on asking.
json order_statuses() {
    json out = json::array();
    for (const auto& t : ORDER_STATUSES)
        out.push_back({{"name", t.text}, {"color", t.shown}, {"completes", t.value == OrderStatus::completed}});
    return out;
}

// `cancels`: the status whose invoices bill nothing.
json invoice_statuses() {
    json out = json::array();
    for (const auto& t : INVOICE_STATUSES)
        out.push_back({{"name", t.text}, {"cancels", t.value == InvoiceStatus::cancelled}});
    return out;
}

json quotation_statuses() {
    json out = json::array();
    for (const auto& t : QUOTATION_STATUSES) out.push_back({{"name", t.text}});
    return out;
}

template <class Terms>
json labelled(const Terms& terms) {
    json out = json::array();
    for (const auto& t : terms) out.push_back({{"value", t.text}, {"label", t.shown}});
    return out;
}

}  // namespace

void register_routes(http::Router& router, AppContext&) {
    router.get("/api/vocabulary", [](http::Request&, http::Response& res) {
        http::send_json(res, {{"order_statuses", order_statuses()},
                              {"invoice_statuses", invoice_statuses()},
                              {"quotation_statuses", quotation_statuses()},
                              {"log_actions", labelled(LOG_ACTIONS)},
                              {"log_target_types", labelled(LOG_TARGETS)},
                              {"archive_kinds", labelled(ARCHIVE_KINDS)},
                              {"revision_events", labelled(REVISION_EVENTS)},
                              {"payment_methods", labelled(PAYMENT_METHODS)},
                              {"payment_states", labelled(PAYMENT_STATES)},
                              {"invoice_forms", labelled(INVOICE_FORMS)}});
    });
    router.get("/api/statuses", [](http::Request&, http::Response& res) { http::send_json(res, order_statuses()); });
}

}  // namespace quorvel::api::vocabulary
