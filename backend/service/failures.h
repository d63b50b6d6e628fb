// How a service reports a failure that is not one of its rules: the cause goes
// to the log under the operation's name, the user reads the operation's text.
#pragma once

#include "domain/errors.h"
#include "utils/log.h"

#include <string>
#include <string_view>
#include <utility>

namespace quorvel::service {

// Runs `work`. A domain outcome passes through unchanged; any other failure
// is logged as "{context}エラー: {cause}" and becomes OperationFailed(`detail`).
template <typename F>
decltype(auto) as_operation(std::string_view context, const std::string& detail, F&& work) {
    try {
        return std::forward<F>(work)();
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        log::error("{}エラー: {}", context, e.what());
        throw OperationFailed(detail);
    }
}

}  // namespace quorvel::service
