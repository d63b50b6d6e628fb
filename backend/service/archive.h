// The archive of issued documents as the business and its auditors use it:
// keeping every page as it was issued, the revisions of printed quotations
// and invoices, the check of the archive's and the operation log's hash
// chains, the search, and the export of a span of dates for an audit.
//
// Thread-safety: every function may be called from any worker thread; each
// write holds the database lock for its unit.
#pragma once

#include "domain/archive.h"
#include "domain/record.h"
#include "service/app_context.h"
#include "service/operation_log.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
class Tx;
}

namespace quorvel::service::archive {

// Records `html` as issued by the acting user, and `entries` (the print's
// log entries), in one unit: a document is handed out only when its record
// and its log entry are both kept. Throws OperationFailed(`failure`) when the
// store fails (nothing of either is kept; the failure is logged under
// `context`).
void issue(AppContext& app, ArchiveEntry entry, const std::string& html,
           const std::vector<operation_log::Entry>& entries, const std::string& context, const std::string& failure);

// Keeps the stored state (header and lines as JSON) of a quotation or
// invoice that has been printed, with the acting user, before `event`
// changes or removes it; does nothing for one never printed.
// REQUIRES: inside the unit that makes the change, before it.
void keep_revision(AppContext& app, Tx& tx, ArchiveKind kind, long long document_id, RevisionEvent event);

// The outcome of a check of both chains. `checked`: the records and log
// rows whose links were verified; `unlinked`: log rows at the end of the log
// that a program not keeping the chain appended and that the next entry of
// this one links; `broken_chain`/`broken_id`: the first record found bad
// (the archive's, before the log's).
struct Check {
    bool ok = true;
    long long checked = 0;
    long long unlinked = 0;
    std::optional<std::string> broken_chain;   // "archive" or "operation_log"
    std::optional<long long> broken_id;
    std::string checked_at;                    // UTC, "YYYY-MM-DD HH:MM:SS"
};

// Walks both chains, recomputing every link and every stored page's SHA-256,
// and records the outcome. A break is logged at error level. Throws
// OperationFailed("帳票保存記録の検証に失敗しました") when the store cannot be read.
Check verify(AppContext& app);
// The outcome of the last check; none before the first.
std::optional<Check> last_check(AppContext& app);
// The start-up step: verify() unless a check ran today (local date). Logs,
// never throws. REQUIRES: requests are not served yet.
void daily_check(AppContext& app);

// A page of matching records, newest first: {items, total, page, per_page,
// total_pages}. Throws OperationFailed("帳票保存記録の検索に失敗しました").
Record search(AppContext& app, const ArchiveFilter& filter, long long page, long long per_page);

// The page of record `record_id` exactly as it was issued. Throws
// NotFound("帳票の記録が見つかりません"); OperationFailed("帳票の読み出しに失敗しました").
std::string page(AppContext& app, long long record_id);

// The history of one quotation or invoice: {prints: [records, oldest
// first], revisions: [{id, event, event_label, document_number, content,
// user_name, recorded_at}], deleted: {user_name, recorded_at} or null}.
// Throws OperationFailed("履歴の取得に失敗しました").
Record history(AppContext& app, ArchiveKind kind, long long document_id);

// Writes the zip of the records dated in [date_from, date_to] to a new file
// in the data folder and returns its path (the caller sends and removes it):
// one HTML file per record, the index CSV, and the explanation of the chain.
// Throws Refused("日付の形式が正しくありません（YYYY-MM-DD）") /
// Refused("開始日が終了日より後です"); OperationFailed("監査用エクスポートに失敗しました").
std::filesystem::path export_zip(AppContext& app, const std::string& date_from, const std::string& date_to);

// The name the export's file is sent under.
std::string export_file_name(const std::string& date_from, const std::string& date_to);

}  // namespace quorvel::service::archive
