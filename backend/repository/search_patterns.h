// The LIKE conditions of the keyword searches.
#pragma once

#include "domain/record.h"
#include "repository/folded_index.h"
#include "utils/text_utils.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The condition "one of `columns` contains the keyword", with its bound
// values, for a WHERE clause. A column matches when it contains the
// keyword's half-width or full-width form, or when its folded search form
// contains the keyword's (so case and hiragana against katakana no longer
// matter). `%` and `_` typed by the user stay wildcards; the patterns are
// always bound values.
struct KeywordCondition {
    std::string sql;
    Params params;
};

// Whether the folded test alone finds everything that a LIKE of the keyword
// itself or of either width form finds.
// Folding maps each character on its own, so a column containing either form
// folds to a text containing the keyword's fold; only `_` breaks that, since
// it stands for one character and a voiced kana folds to two.
inline bool folded_test_suffices(std::string_view keyword) {
    return keyword.find('_') == std::string_view::npos && keyword.find("\xEF\xBC\xBF") == std::string_view::npos;
}

template <typename Columns>
KeywordCondition keyword_condition_of(const Columns& columns, const std::string& keyword) {
    std::string folded = "%";
    text_utils::append_search_fold(folded, keyword);
    folded += '%';
    const bool fold_only = folded_test_suffices(keyword);
    std::string half, full;
    if (!fold_only) {
        auto forms = text_utils::search_variants(keyword);
        half.append("%").append(forms.first).append("%");
        full.append("%").append(forms.second).append("%");
    }
    KeywordCondition c;
    for (std::string_view column : columns) {
        c.sql += c.sql.empty() ? "(" : " OR ";
        if (!fold_only) {
            c.sql.append(column).append(" LIKE ? OR ").append(column).append(" LIKE ? OR ");
            c.params.push_back(half);
            c.params.push_back(full);
        }
        c.sql.append("search_match(").append(column).append(", ?)");
        c.params.push_back(folded);
    }
    c.sql += ")";
    return c;
}

inline KeywordCondition keyword_condition(std::initializer_list<std::string_view> columns,
                                          const std::string& keyword) {
    return keyword_condition_of(columns, keyword);
}

// A searched text as the query reads it, and the folded index's column of it.
struct IndexedText {
    std::string_view expression;
    std::string_view indexed;
};

// The same condition, tried only on the candidates the folded index of
// `table` gives for the keyword (the rows are found by `id_column`), when it
// can narrow the search; the condition itself still decides each row.
inline KeywordCondition indexed_keyword_condition(DatabaseManager& db, folded_index::Table table,
                                                  std::string_view id_column,
                                                  std::initializer_list<IndexedText> texts,
                                                  const std::string& keyword) {
    std::vector<std::string_view> expressions, indexed;
    for (const auto& t : texts) {
        expressions.push_back(t.expression);
        indexed.push_back(t.indexed);
    }
    KeywordCondition match = keyword_condition_of(expressions, keyword);
    auto narrowed = folded_index::candidates(db, table, id_column, indexed, keyword);
    if (!narrowed) return match;
    KeywordCondition c{"(" + narrowed->sql + " AND " + match.sql + ")", {}};
    for (auto& p : narrowed->params) c.params.push_back(std::move(p));
    c.params.insert(c.params.end(), match.params.begin(), match.params.end());
    return c;
}

}  // namespace quorvel
