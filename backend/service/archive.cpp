// The rules of the archive of issued documents over the archive, quotation,
// invoice and operation-log stores.
#include "service/archive.h"

#include "domain/errors.h"
#include "domain/priced_documents.h"
#include "repository/hash_chain.h"
#include "repository/repositories.h"
#include "service/failures.h"
#include "utils/crypto.h"
#include "utils/csv.h"
#include "utils/dates.h"
#include "utils/exceptions.h"
#include "utils/file_names.h"
#include "utils/log.h"
#include "utils/zip_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace quorvel::service::archive {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Both names are stored with a check as its broken_chain and read back by from_record, so a
// renamed chain would leave earlier checks naming the old word.
constexpr const char* CHAIN_ARCHIVE = "archive";
constexpr const char* CHAIN_LOG = "operation_log";
// Records and links read per query by the check and the export: enough to
// keep the queries few, few enough to keep memory flat at any archive size.
constexpr long long BATCH = 1000;

// Null becomes empty, a string gives its characters without quotes, and anything else its JSON
// text: the number 1200 gives "1200". Null and the empty string look alike afterwards, so code
// that must tell them apart has to test the value itself.
std::string text_of(const Value& v) {
    if (v.is_null()) return {};
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The count of unlinked log rows is not part of a stored check, so `unlinked` keeps its default
// here; only a fresh verify fills it.
Check from_record(const Record& r) {
    Check c;
    c.ok = r["ok"].get<long long>() != 0;
    c.checked = r["checked"].get<long long>();
    if (!r["broken_chain"].is_null()) c.broken_chain = r["broken_chain"].get<std::string>();
    if (!r["broken_id"].is_null()) c.broken_id = r["broken_id"].get<long long>();
    c.checked_at = text_of(r["checked_at"]);
    return c;
}

// The first bad record of the archive's chain, or none; counts the good ones.
std::optional<long long> first_bad_record(ArchiveRepository& repo, long long& checked) {
    // The first record has no predecessor, so its stored previous hash must equal this fixed start
    // value.
    std::string previous = hash_chain::GENESIS;
    // Hashes whose page has already been read and found to match. Records that share a page have
    // it fetched and hashed once, and only the hashes stay in memory from one batch to the next.
    std::unordered_set<std::string> good_pages;
    // `after` is the id of the last good record, so each batch resumes behind it. The walk ends
    // with an empty batch or at the first bad record.
    for (long long after = 0;;) {
        const auto rows = repo.records_after(after, BATCH);
        if (rows.empty()) return std::nullopt;
        // One hash can be listed twice within a batch, as good_pages grows only in the second
        // loop.
        std::vector<std::string> unseen;
        for (const auto& row : rows) {
            const std::string sha = text_of(row[10]);
            if (!good_pages.count(sha)) unseen.push_back(sha);
        }
        const auto pages = repo.pages(unseen);
        for (const auto& row : rows) {
            const long long id = row[0].get<long long>();
            // Columns 0 to 10 are the hashed fields, in the order the README text gives; 11 is the
            // stored previous hash and 12 the record's own. A column added among the first eleven
            // would make every existing link fail.
            const Row fields(row.begin(), row.begin() + 11);
            const std::string sha = text_of(row[10]);
            // Two tests: the record must name the hash of the one before it, and its own hash must
            // follow from its fields. If record 5 is removed, record 6 still names 5's hash while
            // `previous` holds 4's, so 6 is reported.
            if (text_of(row[11]) != previous || hash_chain::link(previous, fields) != text_of(row[12])) return id;
            if (!good_pages.count(sha)) {
                const auto page = pages.find(sha);
                // The link covers only the page's hash, not the page, so an altered or absent page
                // leaves the chain intact and has to be caught by hashing the content again.
                if (page == pages.end() || !page->second || crypto::sha256_hex(*page->second) != sha) return id;
                good_pages.insert(sha);
            }
            previous = text_of(row[12]);
            // Only records that passed are counted, not the bad one. verify hands the same counter
            // on to the log's walk.
            ++checked;
            after = id;
        }
    }
}

// The first bad row of the operation log's chain, or none.
std::optional<long long> first_bad_log_row(ArchiveRepository& repo, long long& checked) {
    std::string previous = hash_chain::GENESIS;
    std::optional<long long> bad;
    for (long long after = 0; !bad;) {
        const auto rows = repo.log_links_after(after, BATCH);
        if (rows.empty()) break;
        for (const auto& row : rows) {
            const long long id = row[0].get<long long>();
            // Column 0 is the id, 1 the row's link and the rest the hashed fields. Unlike the
            // archive, no previous hash is stored: a removed row shows when the link of the next
            // one no longer follows from `previous`.
            const Row fields(row.begin() + 2, row.end());
            // A null first field makes the row bad whatever its link says.
            if (row[2].is_null() || hash_chain::link(previous, fields) != text_of(row[1])) {
                bad = id;
                break;
            }
            previous = text_of(row[1]);
            ++checked;
            after = id;
        }
    }
    // A row among the linked ones without a link of its own was slipped in,
    // or its link was removed.
    const auto unlinked = repo.first_unlinked_log();
    // The earlier of the two is reported: with a bad link at 40 and an unlinked row at 25 the
    // answer is 25, with the unlinked row at 60 it is 40. `checked` still counts the rows the walk
    // passed, even those behind the reported one.
    if (unlinked && (!bad || *unlinked < *bad)) return unlinked;
    return bad;
}

// verify stores this day with its result and daily_check compares against it, so both must take it
// from here.
std::string today_text() { return dates::to_text(dates::today_local()); }

// A name part safe in any file system: what a name may not hold becomes "_".
std::string file_part(const std::string& text, std::size_t max_bytes) {
    std::string out;
    for (unsigned char c : text) {
        // Bytes from 0x80 up pass through, which keeps Japanese names readable. Comma and space
        // are replaced as well: "A/1, B" becomes "A_1__B".
        if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|, ").find(static_cast<char>(c)) != std::string_view::npos)
            out += '_';
        else
            out += static_cast<char>(c);
    }
    if (out.size() > max_bytes) {
        // out[cut] is the first byte to be dropped. If it continues a character, the cut moves
        // back to that character's first byte: with a limit of 80 and a three-byte character at 78
        // to 80, the name ends after 78 bytes.
        std::size_t cut = max_bytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
        out.resize(cut);
    }
    // An empty part would leave two separators side by side in the file name.
    return out.empty() ? "-" : out;
}

std::string kind_shown(const Value& kind) {
    // A kind this program does not know is shown as stored, so one such record does not stop an
    // export.
    const auto word = word_of<ArchiveKind>(text_of(kind));
    return word ? std::string(shown(*word)) : text_of(kind);
}

// Written to the export as README.txt. It tells an auditor how to recompute the hashes by hand, so
// it must change together with the hashed fields, their order and the columns of index.csv.
const char* const EXPLANATION = R"(監査用エクスポート

このファイルには、指定期間に日付のある発行済み帳票が、発行された時の HTML そのままで入っています。
index.csv は一行に一帳票の記録で、各 HTML ファイルの SHA-256 を記録しています。

■ 改ざん検知の仕組み（ハッシュチェーン）
帳票の記録はすべて、発行順に一本の鎖としてつながっています。各記録の「記録ハッシュ」は、
直前の記録の記録ハッシュ（最初の記録では 0 が 64 個）、改行 1 文字、そして次の項目を
この順に並べた JSON 配列（空白なし、UTF-8 のまま）をつなげた文字列の SHA-256 です。

  [記録ID, 種類, 帳票ID, 番号, 日付, 取引先コード, 取引先, 金額, 発行者, 発行日時, SHA-256]

種類は index.csv の種類コード（purchase_order / shipping_notice / delivery_note / purchase_ledger /
quotation / invoice）、帳票ID は見積書・請求書の ID（それ以外は null）、金額は印字した合計の円
（ない帳票は null）です。記録ID・帳票ID・金額は数値、空欄は null、ほかは文字列として並べます。
index.csv で先頭に ' が付いた欄は、表計算ソフトが式として扱わないための印です。計算では除きます。
記録を一つでも書き換える、消す、差し込むと、その記録以降のハッシュが合わなくなります。
データベースの帳票記録の表は、書き換えと削除をトリガーで拒否します。
操作ログも同じ方法で一本の鎖になっています。

■ 検証のしかた
1. 各 HTML ファイルの SHA-256 を計算し、index.csv の SHA-256 と一致することを確かめます。
   （例: sha256sum ファイル名、または PowerShell の Get-FileHash）
2. index.csv の各行について上の式で記録ハッシュを計算し、記録ハッシュ欄と一致すること、
   また前の記録ハッシュ欄が直前の行の記録ハッシュと一致することを確かめます
   （期間の最初の行の前の記録は、この出力に含まれていません）。
3. システム全体の検証は、管理画面の「記録の検証」（GET /api/archive/verify）で、
   全期間の帳票記録と操作ログの鎖を先頭から確かめられます。
)";

// The cells must stay in the order of the heading row that export_zip writes; nothing else ties
// the two together.
std::vector<std::string> index_row(const Record& r, const std::string& file) {
    // Free text could begin like a formula, so it gets a mark that the README tells the auditor to
    // leave out when recomputing a hash.
    auto cell = [](const Value& v) { return csv::neutralise_formula(text_of(v)); };
    return {text_of(r["id"]),       cell(r["document_date"]),     kind_shown(r["kind"]),
            cell(r["document_numbers"]), cell(r["counterparty_code"]), cell(r["counterparty_name"]),
            text_of(r["amount"]),   cell(r["user_name"]),          text_of(r["issued_at"]),
            text_of(r["sha256"]),   file,                          text_of(r["kind"]),
            text_of(r["document_id"]), text_of(r["prev_hash"]),   text_of(r["record_hash"]),
            text_of(r["deleted_at"])};
}

}  // namespace

void issue(AppContext& app, ArchiveEntry entry, const std::string& html,
           const std::vector<operation_log::Entry>& entries, const std::string& context, const std::string& failure) {
    if (entry.user_name.empty()) entry.user_name = operation_log::acting_user_name();
    try {
        // The archive record and the log entries share one unit of work: if either fails neither
        // is kept, so the handler below can write the remaining entries without doubling them.
        app.db().unit_of_work([&](Tx& tx) {
            app.repos().archive.append(tx, entry, html);
            operation_log::add_in(app, tx, entries);
        });
    } catch (const std::exception& e) {
        log::error("{}エラー: 帳票保存記録の書き込みに失敗: {}", context, e.what());
        // The statuses have moved all the same: their entries are kept. The
        // document is not handed out, so nothing says it was printed.
        std::vector<operation_log::Entry> moves;
        for (const auto& x : entries)
            if (x.action != LogAction::print) moves.push_back(x);
        operation_log::record_all(app, moves);
        // The cause stays in the log; the caller gets only the message it passed in.
        throw OperationFailed(failure);
    }
}

void keep_revision(AppContext& app, Tx& tx, ArchiveKind kind, long long document_id, RevisionEvent event) {
    auto& repos = app.repos();
    // A document that was never printed keeps no revisions.
    if (!repos.archive.printed(kind, document_id)) return;
    const bool quotation = kind == ArchiveKind::quotation;
    // The state kept is what the store returns at this moment, so a deletion must be recorded
    // while the document can still be read. Once the header is not found, nothing is kept and no
    // error is raised.
    const auto header = quotation ? repos.quotation.get_quotation_by_id(document_id)
                                  : repos.invoice.get_invoice_by_id(document_id);
    if (!header) return;
    const auto lines = quotation ? repos.quotation.get_details_by_quotation_id(document_id)
                                 : repos.invoice.get_details_by_invoice_id(document_id);
    const json content = {{"header", *header}, {"details", lines}};
    const std::string number = text_of(header->value(quotation ? "quotation_number" : "invoice_number", Value()));
    // Written through the caller's `tx`, so the revision stands or falls with the change it
    // records. Invalid UTF-8 is replaced in the dump, which would otherwise throw.
    repos.archive.add_revision(tx, kind, document_id, number, event,
                               content.dump(-1, ' ', false, json::error_handler_t::replace),
                               operation_log::acting_user_name());
}

Check verify(AppContext& app) {
    Check c = as_operation("帳票保存記録検証", "帳票保存記録の検証に失敗しました", [&] {
        auto& repo = app.repos().archive;
        Check out;
        // The log is walked only when the archive's chain holds, so a check names at most one bad
        // record. With 1200 good records and 300 good log rows `checked` is 1500; a break after 40
        // records leaves it at 40.
        if (const auto bad = first_bad_record(repo, out.checked)) {
            out.broken_chain = CHAIN_ARCHIVE;
            out.broken_id = bad;
        } else if (const auto bad_row = first_bad_log_row(repo, out.checked)) {
            out.broken_chain = CHAIN_LOG;
            out.broken_id = bad_row;
        }
        out.ok = !out.broken_chain;
        // Reported beside the result only: unlinked rows at the log's end do not make the check
        // fail.
        out.unlinked = repo.unlinked_log_tail();
        // Stored whether the chains held or not, and only after both walks.
        app.db().unit_of_work([&](Tx& tx) {
            repo.add_check(tx, today_text(), out.ok, out.checked, out.broken_chain, out.broken_id);
        });
        if (const auto last = repo.last_check()) out.checked_at = text_of((*last)["checked_at"]);
        return out;
    });
    // `ok` is false only when broken_chain was set, and broken_id is set beside it, so both can be
    // dereferenced here.
    if (!c.ok)
        log::error("帳票保存記録の検証で不整合を検出しました: {} の記録 {}", *c.broken_chain, *c.broken_id);
    return c;
}

std::optional<Check> last_check(AppContext& app) {
    return as_operation("帳票保存記録検証結果取得", "検証結果の取得に失敗しました", [&]() -> std::optional<Check> {
        const auto r = app.repos().archive.last_check();
        if (!r) return std::nullopt;
        return from_record(*r);
    });
}

void daily_check(AppContext& app) {
    try {
        const auto last = app.repos().archive.last_check();
        // Any check stored today counts, one asked for by hand or one that found a break included.
        // If verify throws before storing its result, the next call tries again.
        if (last && text_of((*last)["checked_on"]) == today_text()) return;
        const Check c = verify(app);
        // Only success is logged here, as verify logs a break itself.
        if (c.ok) log::info("帳票保存記録の検証: 正常（{}件）", c.checked);
    } catch (const std::exception& e) {
        // A failed check ends in the log and does not reach the caller.
        log::error("帳票保存記録の検証エラー: {}", e.what());
    }
}

Record search(AppContext& app, const ArchiveFilter& filter, long long page_no, long long per_page) {
    return as_operation("帳票保存記録検索", "帳票保存記録の検索に失敗しました", [&] {
        auto [rows, total] = app.repos().archive.search(filter, per_page, offset_of(page_no, per_page));
        return page_answer({std::move(rows), total}, page_no, per_page);
    });
}

std::string page(AppContext& app, long long record_id) {
    auto found = as_operation("帳票読み出し", "帳票の読み出しに失敗しました",
                              [&] { return app.repos().archive.page_of(record_id); });
    // Raised outside as_operation, so a record that does not exist stays distinct from a read that
    // failed.
    if (!found) throw NotFound("帳票の記録が見つかりません");
    return std::move(*found);
}

Record history(AppContext& app, ArchiveKind kind, long long document_id) {
    return as_operation("帳票履歴取得", "履歴の取得に失敗しました", [&] {
        auto& repo = app.repos().archive;
        // Held across both queries, so that revisions and prints describe the same state.
        const auto lock = app.db().hold();
        json revisions = json::array();
        json deleted = nullptr;
        for (auto& r : repo.revisions_of_document(kind, document_id)) {
            const auto event = word_of<RevisionEvent>(text_of(r["event"]));
            r["event_label"] = event ? std::string(shown(*event)) : text_of(r["event"]);
            // A kept state that no longer reads as JSON is answered as none
            // rather than as text that is not JSON at all.
            auto content = json::parse(text_of(r["content"]), nullptr, false);
            // The stored text is replaced by its parsed form, so the answer nests an object
            // instead of a quoted string.
            r["content"] = content.is_discarded() ? json(nullptr) : std::move(content);
            // Stays null while no deletion is recorded; with several, the last one read wins.
            if (event == RevisionEvent::deleted) deleted = {{"user_name", r["user_name"]}, {"recorded_at", r["recorded_at"]}};
            revisions.push_back(std::move(r));
        }
        return Record{{"prints", repo.records_of_document(kind, document_id)},
                      {"revisions", std::move(revisions)},
                      {"deleted", std::move(deleted)}};
    });
}

std::string export_file_name(const std::string& date_from, const std::string& date_to) {
    return fmt::format("audit_{}_{}.zip", date_from, date_to);
}

fs::path export_zip(AppContext& app, const std::string& date_from, const std::string& date_to) {
    const auto from = dates::normalized(date_from);
    const auto to = dates::normalized(date_to);
    if (!from || !to) throw Refused("日付の形式が正しくありません（YYYY-MM-DD）");
    // The same day for both is accepted and covers that one day.
    if (*from > *to) throw Refused("開始日が終了日より後です");
    return as_operation("監査用エクスポート", "監査用エクスポートに失敗しました", [&] {
        auto& repo = app.repos().archive;
        const fs::path folder = file_names::to_path(app.db_path()).parent_path();
        // Placed beside the database under a random name, so exports running at once do not write
        // to the same file. Nothing here deletes it; that falls to whoever receives the path.
        const fs::path file = folder / ("audit_export_" + crypto::to_hex(crypto::random_bytes(8)) + ".zip");
        zip::Writer writer(file);
        // The index grows in memory while the pages go straight to the zip, and the byte order
        // mark lets spreadsheet programs recognise UTF-8.
        std::string index(csv::BOM);
        csv::append_row(index, {"記録ID", "日付", "種類", "番号", "取引先コード", "取引先", "金額", "発行者",
                                "発行日時（UTC）", "SHA-256", "ファイル名", "種類コード", "帳票ID",
                                "前の記録ハッシュ", "記録ハッシュ", "削除日時（UTC）"});
        for (long long after = 0;;) {
            const auto rows = repo.records_between(*from, *to, after, BATCH);
            if (rows.empty()) break;
            std::vector<std::string> shas;
            for (const auto& r : rows) shas.push_back(text_of(r["sha256"]));
            const auto pages = repo.pages(shas);
            for (const auto& r : rows) {
                // The record id keeps the names of two prints of one document apart.
                const std::string name =
                    fmt::format("documents/{}_{}_{}_{}.html", kind_shown(r["kind"]),
                                file_part(text_of(r["document_date"]), 10),
                                file_part(text_of(r["document_numbers"]), 80), text_of(r["id"]));
                const auto found = pages.find(text_of(r["sha256"]));
                // One unreadable page fails the whole export, rather than handing out an audit
                // file with a gap.
                if (found == pages.end() || !found->second)
                    throw AppError("保存内容を読み出せません: 記録 " + text_of(r["id"]));
                writer.add(name, *found->second);
                csv::append_row(index, index_row(r, name));
                after = r["id"].get<long long>();
            }
        }
        // Added last because each document appends its row above. A period without documents still
        // gives an archive with the heading row and the README.
        writer.add("index.csv", index);
        writer.add("README.txt", EXPLANATION);
        // A zip is read through the directory at its end, so the file must be finished before its
        // path is returned.
        writer.finish();
        return file;
    });
}

}  // namespace quorvel::service::archive
