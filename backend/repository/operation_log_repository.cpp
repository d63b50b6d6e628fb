// Writing and querying the operation log.
#include "repository/operation_log_repository.h"

#include "repository/hash_chain.h"
#include "repository/search_patterns.h"
#include "utils/byte_search.h"
#include "utils/text_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <shared_mutex>
#include <vector>

namespace quorvel {

// The log only grows (its triggers refuse changes and deletions) and its
// ids only rise, so the rows the folded index gains are always above the
// ones already read: the copy reads only those, and is read anew only for
// another file. Rows noted for folding and not yet folded are left to the
// table, as the index itself leaves them.
struct OperationLogRepository::FoldedCopy {
    std::shared_mutex mutex;
    std::uint64_t epoch = 0;
    std::vector<long long> ids;         // ascending
    std::vector<std::size_t> starts;    // of each row's texts in `texts`
    // Per row its folded summary, a NUL, its folded target id, a NUL; a
    // keyword with a NUL is not counted here, so no match spans two texts.
    std::string texts;
    // How often each byte occurs in `texts`: the scan looks for the
    // keyword's rarest byte.
    std::array<std::size_t, 256> bytes{};

    void clear() {
        ids.clear();
        starts.clear();
        texts.clear();
        bytes.fill(0);
    }
    void add(long long id, const Value& summary, const Value& target_id) {
        ids.push_back(id);
        starts.push_back(texts.size());
        const std::size_t from = texts.size();
        for (const Value* v : {&summary, &target_id}) {
            // The table's column keeps text; a number would be read as LIKE reads it.
            if (v->is_string()) texts += v->get_ref<const std::string&>();
            else if (!v->is_null()) texts += v->dump();
            texts += '\0';
        }
        for (std::size_t i = from; i < texts.size(); ++i) ++bytes[static_cast<unsigned char>(texts[i])];
    }
    std::string_view row(std::size_t i) const {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : texts.size();
        return std::string_view(texts).substr(starts[i], end - starts[i]);
    }
    // Rows among the first `rows` whose texts hold `key`; the ids of the
    // first `most` of them go to `hits`.
    long long count(std::string_view key, std::size_t rows, std::vector<long long>& hits, std::size_t most) const {
        if (rows == 0) return 0;
        const std::size_t size = rows < starts.size() ? starts[rows] : texts.size();
        const byte_search::RarestByteFinder find(key, bytes);
        const std::string_view text(texts.data(), size);
        long long n = 0;
        std::size_t pos = 0, at_row = 0;
        for (std::size_t at; (at = find.next(text, pos)) != byte_search::RarestByteFinder::npos;) {
            while (at_row + 1 < rows && starts[at_row + 1] <= at) ++at_row;
            ++n;
            if (hits.size() < most) hits.push_back(ids[at_row]);
            if (at_row + 1 >= rows) break;
            pos = starts[++at_row];
        }
        return n;
    }
};

namespace {
// Up to this many entries holding a keyword are read by their ids.
constexpr std::size_t FEW = 2000;
}  // namespace

OperationLogRepository::OperationLogRepository(DatabaseManager& db)
    : db_(db), folded_(std::make_shared<FoldedCopy>()) {}

namespace {
// An absent value is stored as SQL NULL, while a present but empty string stays an empty string.
Value or_null(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

// An empty string counts as no filter, so a blank field does not narrow the result to rows holding
// ''.
bool present(const std::optional<std::string>& v) { return v && !v->empty(); }
}  // namespace

void OperationLogRepository::add_log(Tx& tx, const std::string& action, const std::string& target_type,
                                     const std::string& summary, const std::optional<std::string>& target_id,
                                     const std::optional<std::string>& detail, const std::string& user_name,
                                     const std::string& ip_address) {
    tx.execute(
        "INSERT INTO operation_logs (action, target_type, target_id, summary, detail, user_name, ip_address) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {action, target_type, or_null(target_id), summary, or_null(detail), user_name, ip_address});
}

void OperationLogRepository::seal(Tx& tx) {
    const auto last = tx.fetchone("SELECT log_id, link_hash FROM operation_log_links ORDER BY log_id DESC LIMIT 1");
    long long after = last ? (*last)[0].get<long long>() : 0;
    std::string previous = last ? (*last)[1].get<std::string>() : hash_chain::GENESIS;
    const auto rows = tx.fetchall(std::string("SELECT ") + LINKED_COLUMNS +
                                      " FROM operation_logs WHERE id > ? ORDER BY id",
                                  {after});
    for (const auto& row : rows) {
        previous = hash_chain::link(previous, row);
        tx.execute("INSERT INTO operation_log_links (log_id, link_hash) VALUES (?, ?)", {row[0], previous});
    }
}

LogPage OperationLogRepository::get_logs(long long limit, long long offset, const LogFilter& filter) {
    std::string where = " WHERE 1 = 1";
    Params params;
    if (present(filter.action)) {
        where += " AND action = ?";
        params.push_back(*filter.action);
    }
    if (present(filter.target_type)) {
        where += " AND target_type = ?";
        params.push_back(*filter.target_type);
    }
    const bool other_filters = present(filter.action) || present(filter.target_type) || present(filter.date_from) ||
                               present(filter.date_to);

    auto lock = db_.hold();  // the count and the page see the same rows
    LogPage page;
    std::optional<long long> total;
    if (present(filter.keyword)) {
        const auto& keyword = *filter.keyword;
        const auto match = keyword_condition({"summary", "target_id"}, keyword);
        // A keyword in few entries is read through the folded index.
        // Otherwise, alone, it is counted in the folded copy without testing
        // every entry: when few entries hold it after all, the page reads
        // just those (and the rows noted since the last fold); when many
        // do, the page is read newest first and stops once full.
        const std::vector<std::string_view> texts{"summary", "target_id"};
        const auto few = folded_index::few_candidates(db_, folded_index::Table::operation_logs, "id", texts, keyword,
                                                      static_cast<long long>(FEW));
        std::optional<Holding> held;
        if (!few && !other_filters) held = count_holding(keyword, match.sql, match.params);
        KeywordCondition used = match;
        if (few) {
            used.sql = "(" + few->sql + " AND " + match.sql + ")";
            used.params.assign(few->params.begin(), few->params.end());
            used.params.insert(used.params.end(), match.params.begin(), match.params.end());
        } else if (!held) {
            used = indexed_keyword_condition(db_, folded_index::Table::operation_logs, "id",
                                             {{"summary", "summary"}, {"target_id", "target_id"}}, keyword);
        } else {
            total = held->total;
            if (held->ids) {
                used.sql = "((id IN (SELECT value FROM json_each(?)) OR id IN (SELECT row_id FROM fold_queue"
                           " WHERE table_name = ?)) AND " + match.sql + ")";
                used.params = {*held->ids, Value("operation_logs")};
                used.params.insert(used.params.end(), match.params.begin(), match.params.end());
            }
        }
        where += " AND " + used.sql;
        params.insert(params.end(), used.params.begin(), used.params.end());
    }
    if (present(filter.date_from)) {
        where += " AND operated_at >= ?";
        params.push_back(*filter.date_from);
    }
    if (present(filter.date_to)) {
        where += " AND operated_at <= ?";
        params.push_back(*filter.date_to + " 23:59:59");
    }

    if (total) {
        page.total = *total;
    } else {
        auto count = db_.fetchone("SELECT COUNT(*) FROM operation_logs" + where, params);
        page.total = count ? (*count)[0].get<long long>() : 0;
    }
    Params page_params = params;
    page_params.push_back(limit);
    page_params.push_back(offset);
    page.logs = db_.fetchall_dict(
        "SELECT id, operated_at, user_name, action, target_type, target_id, summary, detail, ip_address "
        "FROM operation_logs" +
            where + " ORDER BY operated_at DESC, id DESC LIMIT ? OFFSET ?",
        page_params);
    return page;
}

std::optional<OperationLogRepository::Holding> OperationLogRepository::count_holding(const std::string& keyword,
                                                                                    const std::string& condition,
                                                                                    const Params& params) {
    // Inside a unit the index may lag the unit's own rows; a wildcard needs
    // the whole test.
    if (db_.in_unit() || !folded_test_suffices(keyword)) return std::nullopt;
    const std::string key = text_utils::search_fold(keyword);
    if (key.empty() || key.find_first_of(std::string_view("%_\0", 3)) != std::string::npos) return std::nullopt;
    FoldedCopy& copy = *folded_;
    // The rows the copy lacks are read without holding it, and added under
    // the writer's side of its lock; the scans of many requests then share
    // the copy at once instead of taking turns.
    const std::uint64_t epoch = db_.connection_epoch();
    long long known = 0;
    {
        std::shared_lock reading(copy.mutex);
        if (copy.epoch == epoch && !copy.ids.empty()) known = copy.ids.back();
    }
    const auto gained = db_.fetchall("SELECT rowid, summary, target_id FROM fold_operation_logs WHERE rowid > ?"
                                     " ORDER BY rowid",
                                     {known});
    if (!gained.empty() || known == 0) {
        std::unique_lock adding(copy.mutex);
        if (copy.epoch != epoch) {
            copy.clear();
            copy.epoch = epoch;
        }
        // Another request may have added some of them meanwhile.
        for (const auto& r : gained)
            if (copy.ids.empty() || r[0].get<long long>() > copy.ids.back()) copy.add(r[0].get<long long>(), r[1], r[2]);
    }
    std::shared_lock guard(copy.mutex);
    // Another request may have emptied the copy for a newer file since.
    if (copy.epoch != epoch) return std::nullopt;
    // Another reader may have read rows this one's snapshot does not hold.
    const long long last = last_id();
    const auto visible = static_cast<std::size_t>(std::upper_bound(copy.ids.begin(), copy.ids.end(), last) -
                                                  copy.ids.begin());
    Holding out;
    std::vector<long long> hits;
    long long n = copy.count(key, visible, hits, FEW + 1);
    // The noted rows are tested as they are now, not as last folded.
    const std::string queued = "SELECT row_id FROM fold_queue WHERE table_name = ?";
    const Value table = "operation_logs";
    for (const auto& r : db_.fetchall(queued, {table})) {
        const auto it = std::lower_bound(copy.ids.begin(), copy.ids.begin() + static_cast<std::ptrdiff_t>(visible),
                                         r[0].get<long long>());
        if (it != copy.ids.begin() + static_cast<std::ptrdiff_t>(visible) && *it == r[0].get<long long>() &&
            copy.row(static_cast<std::size_t>(it - copy.ids.begin())).find(key) != std::string_view::npos)
            --n;
    }
    Params noted_params{table};
    noted_params.insert(noted_params.end(), params.begin(), params.end());
    const auto noted = db_.fetchone("SELECT COUNT(*) FROM operation_logs WHERE id IN (" + queued + ") AND (" +
                                        condition + ")",
                                    noted_params);
    out.total = n + (*noted)[0].get<long long>();
    if (hits.size() <= FEW) {
        nlohmann::json list = hits;
        out.ids = list.dump();
    }
    return out;
}

long long OperationLogRepository::last_id() {
    const auto row = db_.fetchone("SELECT COALESCE(MAX(id), 0) FROM operation_logs");
    return (*row)[0].get<long long>();
}

}  // namespace quorvel
