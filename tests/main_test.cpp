// The assembled application: health, the front end's files and the
// single-page fallback, which never serves anything outside the static
// folder, and the cross-origin policy of the two development origins.
#include "main.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

const std::string INDEX = "<!doctype html><title>entry</title>";
const std::string SECRET = "TOP-SECRET-OUTSIDE";

// A static folder with an entry page, an icon, assets, and links that lead
// inside and outside; a secret file lies beside it, outside.
class FrontEnd : public ::testing::Test {
protected:
    static AppOptions options_for(const fs::path& root) {
        AppOptions o;
        o.static_dir = root / "static";
        return o;
    }
    static fs::path prepare(const fs::path& root) {
        write_file(root / "static" / "index.html", INDEX);
        write_file(root / "static" / "favicon.ico", "ICON");
        write_file(root / "static" / "assets" / "app.js", "console.log(1)");
        fs::create_directories(root / "static" / "sub");
        write_file(root / "outside" / "secret.txt", SECRET);
        fs::create_symlink(root / "outside" / "secret.txt", root / "static" / "link-out.txt");
        fs::create_symlink(root / "outside" / "secret.txt", root / "static" / "assets" / "link-out.js");
        fs::create_symlink(root / "outside", root / "static" / "assets" / "dir-out");
        fs::create_symlink(root / "static" / "assets" / "app.js", root / "static" / "link-in.js");
        return root;
    }

    FrontEnd() : server_(options_for(prepare(root_.path()))) {}

    RawReply get(const std::string& target) {
        if (!token_) token_ = server_.admin_client().token();
        const std::string header = token_->empty() ? "" : "X-Session-Token: " + *token_ + "\r\n";
        return raw_get(server_.port(), target, header);
    }

    TempDir root_;
    TestServer server_;
    std::optional<std::string> token_;
};

TEST_F(FrontEnd, FilesAndTheEntryPageFallback) {
    const std::string outside = (root_.path() / "outside" / "secret.txt").string();
    enum Want { ENTRY, NOT_FOUND_DETAIL, NOT_FOUND };
    struct Case {
        const char* name;
        std::string target;
        Want want;
        std::string body = {};  // for files: the expected content
    } cases[] = {
        {"root", "/", ENTRY},
        {"client-side route", "/orders/123", ENTRY},
        {"entry page by name", "/index.html", ENTRY},
        {"top-level file", "/favicon.ico", ENTRY, "ICON"},
        {"link that stays inside", "/link-in.js", ENTRY, "console.log(1)"},
        {"asset", "/assets/app.js", ENTRY, "console.log(1)"},
        {"folder", "/sub", ENTRY},
        {"apiary is no API path", "/apiary", ENTRY},
        {"missing asset", "/assets/missing.js", NOT_FOUND},
        {"api", "/api", NOT_FOUND_DETAIL},
        {"api slash", "/api/", NOT_FOUND_DETAIL},
        {"unrouted API path", "/api/nonexistent", NOT_FOUND_DETAIL},
        {"dot segments", "/../outside/secret.txt", ENTRY},
        {"encoded dot segments", "/%2e%2e/outside/secret.txt", ENTRY},
        {"encoded slashes and dots", "/%2e%2e%2foutside%2fsecret.txt", ENTRY},
        {"absolute path", "/" + outside, ENTRY},
        {"encoded absolute path", "/%2F" + outside.substr(1), ENTRY},
        {"link out of the folder", "/link-out.txt", ENTRY},
        {"asset dot segments", "/assets/../../outside/secret.txt", NOT_FOUND},
        {"asset encoded dot segments", "/assets/%2e%2e/%2e%2e/outside/secret.txt", NOT_FOUND},
        {"asset absolute path", "/assets/" + outside, NOT_FOUND},
        {"asset link out", "/assets/link-out.js", NOT_FOUND},
        {"asset through a linked folder", "/assets/dir-out/secret.txt", NOT_FOUND},
        {"asset dots to the entry page", "/assets/../index.html", NOT_FOUND},
    };
    for (const auto& c : cases) {
        const auto r = get(c.target);
        EXPECT_EQ(r.body.find(SECRET), std::string::npos) << "case: " << c.name;
        switch (c.want) {
            case ENTRY:
                EXPECT_EQ(r.status, 200) << "case: " << c.name;
                EXPECT_EQ(r.body, c.body.empty() ? INDEX : c.body) << "case: " << c.name;
                break;
            case NOT_FOUND_DETAIL:
                EXPECT_EQ(r.status, 404) << "case: " << c.name;
                EXPECT_EQ(r.body, R"({"detail":"Not Found"})") << "case: " << c.name;
                break;
            case NOT_FOUND:
                EXPECT_EQ(r.status, 404) << "case: " << c.name;
                EXPECT_NE(r.body, INDEX) << "case: " << c.name;
                break;
        }
    }
}

TEST_F(FrontEnd, ContentTypesFollowTheExtension) {
    auto r = get("/assets/app.js");
    EXPECT_NE(r.head.find("Content-Type: text/javascript"), std::string::npos) << r.head;
    r = get("/orders/1");
    EXPECT_NE(r.head.find("Content-Type: text/html"), std::string::npos) << r.head;
    r = get("/favicon.ico");
    EXPECT_NE(r.head.find("Content-Type: image/x-icon"), std::string::npos) << r.head;
}

TEST(Application, HealthAnswersWithoutToken) {
    TestServer server;
    auto r = server.client().get("/api/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json, nlohmann::json({{"status", "ok"}}));
}

TEST(Application, WithoutStaticFolderOnlyTheApiAnswers) {
    TestServer server;  // its static folder does not exist
    for (const char* target : {"/", "/orders/123", "/index.html", "/assets/app.js"}) {
        auto r = raw_get(server.port(), target);
        EXPECT_EQ(r.status, 404) << target;
    }
    EXPECT_EQ(raw_get(server.port(), "/api/health").status, 200);
}

TEST(Application, StaticFolderWithoutAssetsCannotBeAssembled) {
    TempDir dir;
    write_file(dir.path() / "static" / "index.html", INDEX);
    AppContext app((dir.path() / "quorvel.db").string());
    AppOptions o;
    o.static_dir = dir.path() / "static";
    EXPECT_THROW(Application(app, o), std::runtime_error);
}

TEST(Application, CrossOriginHeadersOnlyForTheTwoDevelopmentOrigins) {
    TestServer server;
    auto c = server.client();
    struct Case {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"http://localhost:5173", true},     {"http://localhost:3000", true},
        {"http://127.0.0.1:5173", false},    {"https://localhost:5173", false},
        {"http://localhost:5174", false},    {"http://localhost:8000", false},
        {"http://localhost", false},         {"http://localhost:5173.example.com", false},
        {"http://evil.example", false},      {"null", false},
    };
    for (const auto& k : cases) {
        auto r = c.get("/api/health", {{"Origin", k.origin}});
        EXPECT_EQ(r.status, 200) << "case: " << k.origin;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), k.allowed ? k.origin : "") << "case: " << k.origin;
        EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), k.allowed ? "true" : "") << "case: " << k.origin;
    }
}

}  // namespace
}  // namespace quorvel::testing
