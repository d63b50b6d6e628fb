// The mapping of every failure to its answer.
#include "http/failure_policy.h"

#include "http/errors.h"
#include "utils/exceptions.h"

namespace quorvel::http {
namespace {

constexpr const char* DUPLICATE = "同じ内容のデータが既に登録されています";
constexpr const char* STILL_REFERENCED = "他のデータから参照されているため削除できません";
constexpr const char* MISSING_REFERENCE = "指定されたデータが見つかりません";

// Never throws: it is the answer of last resort, also when memory ran out,
// and a throw from here would end the process.
void send_plain_500(Response& res) noexcept {
    res.status = 500;
    try {
        res.set_content("Internal Server Error", "text/plain; charset=utf-8");
    } catch (...) {
        res.body.clear();
    }
}

void log_unexpected(const std::string& method, const std::string& path, const char* what) {
    if (what)
        log::error("未処理のエラー: {} {}: {}", method, path, what);
    else
        log::error("未処理のエラー: {} {}", method, path);
}

// A mistake the store caught is the client's; its cause (the statement,
// the constraint) is the operator's, so it goes to the log only.
void answer_store_error(const std::string& method, const std::string& path, const StoreError& e, Response& res) {
    switch (e.kind()) {
        case StoreError::Kind::duplicate:
            log::warning("登録の重複: {} {}: {}", method, path, e.what());
            send_detail(res, 409, DUPLICATE);
            return;
        case StoreError::Kind::still_referenced:
            log::warning("参照中のデータ: {} {}: {}", method, path, e.what());
            send_detail(res, 409, STILL_REFERENCED);
            return;
        case StoreError::Kind::missing_reference:
            log::warning("参照先なし: {} {}: {}", method, path, e.what());
            send_detail(res, 404, MISSING_REFERENCE);
            return;
        case StoreError::Kind::fault:
            break;
    }
    log_unexpected(method, path, e.what());
    send_plain_500(res);
}

void answer(const std::string& method, const std::string& path, Response& res) noexcept {
    try {
        try {
            throw;
        } catch (const ValidationFailed& e) {
            send_json(res, nlohmann::ordered_json{{"detail", e.errors()}}, 422);
        } catch (const InvalidField& e) {
            send_json(res, nlohmann::ordered_json{{"detail", {{{"loc", e.loc()}, {"msg", e.what()}, {"type", e.type()}}}}},
                      422);
        } catch (const NotFound& e) {
            send_detail(res, 404, e.what());
        } catch (const Conflict& e) {
            send_detail(res, 409, e.what());
        } catch (const Refused& e) {
            send_detail(res, 400, e.what());
        } catch (const NotAuthenticated& e) {
            send_detail(res, 401, e.what());
        } catch (const NotPermitted& e) {
            send_detail(res, 403, e.what());
        } catch (const TooManyAttempts& e) {
            send_detail(res, 429, e.what());
        } catch (const TooLarge& e) {
            send_detail(res, 413, e.what());
        } catch (const OperationFailed& e) {
            send_detail(res, 500, e.what());
        } catch (const StoreError& e) {
            answer_store_error(method, path, e, res);
        } catch (const AppError& e) {
            // The application's own failures carry no status of their own:
            // a missing data path, an identifier outside an allow-list.
            log_unexpected(method, path, e.what());
            send_plain_500(res);
        } catch (const std::exception& e) {
            log_unexpected(method, path, e.what());
            send_plain_500(res);
        } catch (...) {
            log_unexpected(method, path, nullptr);
            send_plain_500(res);
        }
    } catch (...) {
        // Writing the answer itself failed (memory): the plain 500 needs none.
        send_plain_500(res);
    }
}

}  // namespace

void answer_current_failure(const Request& req, Response& res) noexcept { answer(req.raw.method, req.path(), res); }

void answer_current_failure(const httplib::Request& req, Response& res) noexcept { answer(req.method, req.path, res); }

}  // namespace quorvel::http
