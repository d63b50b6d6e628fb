// The filtered, counted and paged list query that the quotation and invoice
// lists share: conditions joined with AND, values always bound.
#pragma once

#include "domain/priced_documents.h"
#include "repository/database.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class DocumentListQuery {
public:
    // `column` is always a fixed identifier of the caller, never input.
    // An absent or empty value adds nothing.
    void contains(const char* column, const std::optional<std::string>& text) {
        // LIKE on purpose: '%' and '_' typed by the user act as wildcards.
        if (has_text(text)) add(std::string(column) + " LIKE '%' || ? || '%'", {*text});
    }
    void equals(const char* column, const std::optional<std::string>& text) {
        if (has_text(text)) add(std::string(column) + " = ?", {*text});
    }
    void equals(const char* column, const std::optional<long long>& id) {
        if (id && *id != 0) add(std::string(column) + " = ?", {*id});
    }
    void not_before(const char* column, const std::optional<std::string>& text) {
        if (has_text(text)) add(std::string(column) + " >= ?", {*text});
    }
    void not_after(const char* column, const std::optional<std::string>& text) {
        if (has_text(text)) add(std::string(column) + " <= ?", {*text});
    }
    // A prefix compare, not LIKE: the text is data, never a pattern.
    void begins_with(const char* column, const std::optional<std::string>& text) {
        if (has_text(text)) add("substr(" + std::string(column) + ", 1, length(?)) = ?", {*text, *text});
    }

    // The matching rows of `select_list FROM from` by `order_by`, skipping
    // `offset` and taking at most `limit`, with the count of all matches.
    RecordPage page(DatabaseManager& db, const std::string& select_list, const std::string& from,
                    const std::string& order_by, long long limit, long long offset) const {
        const std::string where = conditions_.empty() ? "" : " WHERE " + join();
        RecordPage out;
        const auto count = db.fetchone("SELECT COUNT(*) FROM " + from + where, params_);
        out.total = count ? (*count)[0].get<long long>() : 0;
        if (out.total == 0 || offset >= out.total) return out;
        Params p = params_;
        p.push_back(limit);
        p.push_back(offset);
        out.rows = db.fetchall_dict(
            "SELECT " + select_list + " FROM " + from + where + " ORDER BY " + order_by + " LIMIT ? OFFSET ?", p);
        return out;
    }

private:
    static bool has_text(const std::optional<std::string>& t) { return t && !t->empty(); }
    // One bound value per "?" of the condition, in order.
    void add(std::string condition, Params values) {
        conditions_.push_back(std::move(condition));
        for (auto& v : values) params_.push_back(std::move(v));
    }
    std::string join() const {
        std::string s;
        for (const auto& c : conditions_) s += (s.empty() ? "" : " AND ") + c;
        return s;
    }
    std::vector<std::string> conditions_;
    Params params_;
};

}  // namespace quorvel
