// The mapping of every failure to its answer.
#include "http/failure_policy.h"

#include "http/errors.h"

namespace quorvel::http {
namespace {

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

}  // namespace

void answer_current_failure(const Request& req, Response& res) noexcept {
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
        } catch (const std::exception& e) {
            log::error("未処理のエラー: {} {}: {}", req.raw.method, req.path(), e.what());
            send_plain_500(res);
        } catch (...) {
            log::error("未処理のエラー: {} {}", req.raw.method, req.path());
            send_plain_500(res);
        }
    } catch (...) {
        // Writing the answer itself failed (memory): the plain 500 needs none.
        send_plain_500(res);
    }
}

}  // namespace quorvel::http
