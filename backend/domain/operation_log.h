// The values of the operation log: the filters of a query and a page of entries.
#pragma once

#include "domain/record.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Filters of a log query; an absent or empty one adds no condition.
struct LogFilter {
    std::optional<std::string> action;       // equals
    std::optional<std::string> target_type;  // equals
    std::optional<std::string> keyword;      // summary or target_id contains either width form
    std::optional<std::string> date_from;    // operated_at >= it, as text
    std::optional<std::string> date_to;      // operated_at <= it + " 23:59:59", as text
};

struct LogPage {
    // id, operated_at, user_name, action, target_type, target_id, summary,
    // detail, ip_address; newest first.
    std::vector<Record> logs;
    long long total = 0;  // every matching entry
};

}  // namespace quorvel
