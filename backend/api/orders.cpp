// Handlers of the order entry endpoints.
#include "api/orders.h"

namespace quorvel::api::orders {

void register_routes(http::Router&, AppContext&) {}

}  // namespace quorvel::api::orders
