// The API's written contract and its reference page: the document (built
// from api/openapi.yaml into the program, so every build carries it) as
// JSON, and a page that renders it for whoever scripts against the server.
#pragma once

#include "service/app_context.h"
#include "http/router.h"

#include <string>

namespace quorvel::api::openapi {

// Where the reference page's renderer lies among the front end's files
// (copied there by the front end's build; not part of the app's bundle).
// Outside "/api", whose every path but a few public ones needs a session,
// and a script tag sends none.
inline constexpr const char* RENDERER_PATH = "/reference/";

// The document as compact JSON text (generated at build time).
const std::string& document_json();

// GET /api/openapi.json and GET /api/docs; neither needs a session.
void register_routes(http::Router& router, AppContext& app);

}  // namespace quorvel::api::openapi
