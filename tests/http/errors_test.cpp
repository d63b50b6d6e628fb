// The error convention and the cross-origin layer on a router of test routes.
#include "domain/errors.h"
#include "http/errors.h"
#include "http/responses.h"
#include "http/router_server.h"
#include "repository/database.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "utils/log.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::ordered_json;

// One route for each way a handler can end: a domain refusal, a standard exception, a thrown value
// of another type, a body of its own, and success. Tests below rely on these exact paths and on
// which methods are registered.
void failing_routes(http::Router& r) {
    r.get("/api/t/conflict", [](http::Request&, http::Response&) { throw Conflict("コードが重複しています"); });
    r.get("/api/t/crash", [](http::Request&, http::Response&) { throw std::runtime_error("secret internals"); });
    // An int does not derive from std::exception, so a handler catching only that type would let
    // it through.
    r.get("/api/t/throws-int", [](http::Request&, http::Response&) { throw 42; });
    r.get("/api/t/own-body", [](http::Request&, http::Response& res) { http::send_detail(res, 400, "自前の本文"); });
    r.get("/api/t/ok", [](http::Request&, http::Response& res) { http::send_json(res, {{"ok", true}}); });
    // Echoes the number of bytes received, which lets the size-cap test see that an accepted body
    // arrived whole.
    r.post("/api/t/upload", [](http::Request& req, http::Response& res) {
        http::send_json(res, {{"size", req.body().size()}});
    });
    r.get("/api/t/items/{item_id}/lines/{line_no}", [](http::Request& req, http::Response& res) {
        http::send_json(res, {{"item_id", req.path_params["item_id"]}, {"line_no", req.path_params["line_no"]}});
    });
}

TEST(ErrorConvention, HandlerRefusalsAnswerDetail) {
    RouterServer server(failing_routes);
    auto c = server.client();
    auto r = c.get("/api/t/conflict");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json, json({{"detail", "コードが重複しています"}}));
    EXPECT_EQ(r.header("Content-Type"), "application/json");

    r = c.get("/api/t/own-body");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json, json({{"detail", "自前の本文"}})) << "the server's error hook replaced a handler's body";
}

TEST(ErrorConvention, UnexpectedFailuresAnswerShortPlainText) {
    RouterServer server(failing_routes);
    auto c = server.client();
    // Capture starts before the first request and ends after the last, so the search below covers
    // the log lines of both routes.
    log::begin_capture();
    for (const char* path : {"/api/t/crash", "/api/t/throws-int"}) {
        auto r = c.get(path);
        EXPECT_EQ(r.status, 500) << path;
        EXPECT_EQ(r.body, "Internal Server Error") << path;
        // rfind with position 0 tests for a prefix, which leaves room for a charset parameter
        // after the type.
        EXPECT_EQ(r.header("Content-Type").rfind("text/plain", 0), 0u) << path;
    }
    const std::string logged = log::end_capture();
    // The cause is logged for the operator, never sent to the caller.
    EXPECT_NE(logged.find("secret internals"), std::string::npos);
}

// What a real SQLite file refuses is answered as the client's mistake it is,
// and its cause (the table, the constraint) stays in the log.
TEST(ErrorConvention, MistakesTheDatabaseCatchesAreClientErrors) {
    // Declaration order matters: locals are destroyed in reverse, so the server goes first, then
    // the database its handlers use, then the directory holding the file.
    TempDir dir;
    DatabaseManager db((dir.path() / "t.db").string());
    // One parent and one child that refers to it give every statement below something to collide
    // with, and fix the row counts checked at the end.
    db.unit_of_work([](Tx& tx) {
        tx.execute("CREATE TABLE parents (id INTEGER PRIMARY KEY, code TEXT UNIQUE)");
        tx.execute("CREATE TABLE children (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parents(id))");
        tx.execute("INSERT INTO parents (id, code) VALUES (1, 'A')");
        tx.execute("INSERT INTO children (parent_id) VALUES (1)");
    });
    struct Case {
        const char* name;
        const char* sql;
        int status;
    };
    // SQLite reports a broken reference with the same foreign key message for an insert, an update
    // and a delete, yet the first two must answer 404 and the deletion 409, so the message alone
    // cannot decide the status. The NOT NULL row shows that a constraint outside these kinds
    // remains a 500. The reference rows also need foreign key enforcement switched on for the
    // connection.
    const Case cases[] = {
        {"a second row with a unique code", "INSERT INTO parents (code) VALUES ('A')", 409},
        {"a second row with a primary key", "INSERT INTO parents (id, code) VALUES (1, 'B')", 409},
        {"a reference to nothing", "INSERT INTO children (parent_id) VALUES (99)", 404},
        {"a change to a reference to nothing", "UPDATE children SET parent_id = 99", 404},
        {"the deletion of a row still referred to", "DELETE FROM parents WHERE id = 1", 409},
        {"another constraint", "INSERT INTO children (parent_id) VALUES (NULL)", 500},
    };
    RouterServer server([&](http::Router& r) {
        r.post("/api/t/sql/{n}", [&](http::Request& req, http::Response& res) {
            // The path parameter is an index into cases, kept in range by the loop below. A
            // refused statement throws out of unit_of_work, so the success answer after it is not
            // reached.
            db.unit_of_work([&](Tx& tx) { tx.execute(cases[std::stoi(req.path_params["n"])].sql); });
            http::send_json(res, {{"ok", true}});
        });
    });
    auto c = server.client();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A fresh capture for each case keeps the log entry of one from satisfying the check of
        // another.
        log::begin_capture();
        auto r = c.post("/api/t/sql/" + std::to_string(i), json::object());
        const std::string logged = log::end_capture();
        EXPECT_EQ(r.status, cases[i].status) << "case: " << cases[i].name << " " << r.body;
        // The 500 row is left out because unexpected failures answer plain text without a detail
        // member.
        if (cases[i].status != 500) {
            ASSERT_TRUE(r.json.is_object() && r.json["detail"].is_string()) << "case: " << cases[i].name;
            // SQLite's own messages contain this word, so finding it in the body would mean the
            // cause had leaked to the caller.
            EXPECT_EQ(r.body.find("constraint"), std::string::npos) << "case: " << cases[i].name << " " << r.body;
        }
        EXPECT_NE(logged.find("constraint failed"), std::string::npos) << "case: " << cases[i].name << " " << logged;
    }
    // Either count would move if a refused statement took effect: a stored insert makes it 2, a
    // completed deletion 0.
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM parents"))[0], 1) << "every refused statement was rolled back";
    EXPECT_EQ((*db.fetchone("SELECT COUNT(*) FROM children"))[0], 1);
}

TEST(ErrorConvention, ServerAnswersOnApiPathsCarryDetail) {
    // The empty second argument installs no guard, and the third caps the body at 1024 bytes: 2048
    // bytes are refused below and 512 pass.
    RouterServer server(failing_routes, {}, 1024);
    auto c = server.client();
    auto r = c.get("/api/nonexistent");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json, json({{"detail", "Not Found"}}));
    // The path exists for GET only, and another method on it answers 404, not 405.
    r = c.del("/api/t/ok");
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.json.is_object() && r.json["detail"].is_string()) << r.body;

    r = c.post_raw("/api/t/upload", std::string(2048, 'x'), "text/csv");
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(r.json.is_object() && r.json["detail"].is_string()) << r.body;
    EXPECT_EQ(c.post_raw("/api/t/upload", std::string(512, 'x'), "text/csv").json["size"], 512);

    // Outside /api the answers stay plain.
    r = c.get("/nowhere");
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.json.is_null());
}

TEST(ErrorConvention, PathParametersMatchOneSegmentEach) {
    RouterServer server(failing_routes);
    auto c = server.client();
    auto r = c.get("/api/t/items/A-1/lines/2");
    // Parameters arrive as text, so the line number is "2" and not a number.
    EXPECT_EQ(r.json, json({{"item_id", "A-1"}, {"line_no", "2"}}));
    // The extra slash makes two segments where {item_id} takes one, so no route matches. The next
    // check shows that a surplus segment at the end is not ignored either.
    EXPECT_EQ(c.get("/api/t/items/A/1/lines/2").status, 404);
    EXPECT_EQ(c.get("/api/t/items/A/lines/2/extra").status, 404);
}

// Guard for the last test. A default decision lets the request go on; a refusal needs both the
// flag and an answer already written to the response.
http::GuardDecision refuse_private(const httplib::Request& req, http::Response& res) {
    if (req.path != "/api/t/ok") return {};
    http::send_detail(res, 401, "認証が必要です");
    return {.refused = true, .user = std::nullopt};
}

TEST(CrossOrigin, AllowedOriginsGetHeadersWithCredentials) {
    RouterServer server(failing_routes);
    auto c = server.client();
    // The conflict route is used on purpose: without these headers on error answers too, a browser
    // would hide the message from the page. The origin is echoed exactly because browsers reject a
    // wildcard when credentials are allowed.
    for (const char* origin : {"http://localhost:5173", "http://localhost:3000"}) {
        auto r = c.get("/api/t/conflict", {{"Origin", origin}});
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
    }
    auto r = c.get("/api/t/ok");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "") << "no Origin, no header";
}

TEST(CrossOrigin, PreflightOfAnAllowedOrigin) {
    RouterServer server(failing_routes);
    auto r = raw_get(server.port(), "/api/t/ok", "");  // warm-up: server is up
    ASSERT_EQ(r.status, 200);

    httplib::Client client("127.0.0.1", server.port());
    // The requested header list is expected back word for word, so a custom header such as
    // x-session-token needs no separate entry in this check.
    auto pre = client.Options("/api/t/ok", {{"Origin", "http://localhost:5173"},
                                            {"Access-Control-Request-Method", "DELETE"},
                                            {"Access-Control-Request-Headers", "x-session-token, content-type"}});
    // The result is empty when the connection fails, so this has to stop the test before it is
    // dereferenced.
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 200);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "http://localhost:5173");
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Credentials"), "true");
    EXPECT_NE(pre->get_header_value("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Headers"), "x-session-token, content-type");

    // Only the port differs from an allowed origin, which is enough to make it a foreign one.
    auto bad = client.Options("/api/t/ok", {{"Origin", "http://localhost:8080"},
                                            {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_FALSE(bad->has_header("Access-Control-Allow-Origin"));

    // Without an Origin header this is not a preflight, so the cross-origin layer does not answer
    // it and the method is refused.
    auto plain = client.Options("/api/t/ok");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 405);
}

// The guard is outside the cross-origin layer: its refusals carry no headers,
// and the next request on the same connection is not affected by them.
TEST(CrossOrigin, GuardRefusalsCarryNoHeaders) {
    RouterServer server(failing_routes, refuse_private);
    auto c = server.client();
    auto r = c.get("/api/t/ok", {{"Origin", "http://localhost:5173"}});
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "");
    // The guard lets this path through, so the request reaches the cross-origin layer and gets its
    // header although the handler then fails.
    r = c.get("/api/t/conflict", {{"Origin", "http://localhost:5173"}});
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "http://localhost:5173");
}

}  // namespace
}  // namespace quorvel::testing
