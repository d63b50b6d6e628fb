// The export kinds, the import kinds, reading cells and numbers, and the
// import runs over the masters' repositories.
#include "service/csv_transfer.h"

#include "domain/input_bounds.h"

#include "repository/repositories.h"
#include "service/failures.h"
#include "service/masters.h"
#include "service/operation_log.h"
#include "service/shared_answers.h"
#include "utils/csv.h"
#include "utils/dates.h"
#include "utils/log.h"
#include "utils/text_utils.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <unordered_map>

namespace quorvel::service::csv_transfer {
namespace {

using json = nlohmann::ordered_json;
using masters::Kind;

// Messages past the tenth are dropped without a count, so a full list means at least ten refused
// records; the run itself carries on and still takes the good ones.
constexpr std::size_t MAX_ERRORS = 10;
// Only a dry run fills the preview, with the first five records it would take.
constexpr std::size_t MAX_PREVIEW = 5;
constexpr const char* IMPORT_FAILED = "インポートに失敗しました";

// ---- Cells ----

// A stored value as an export cell: texts guarded against formulas,
// integers in decimal, reals in their shortest form, null empty.
std::string cell_of(const Value& v) {
    // The null test comes first so that an unset value gives an empty cell and not the word null
    // that dump would write.
    if (v.is_null()) return {};
    // Only texts get the formula guard; a negative number such as -5 goes out bare through the
    // branches below. Sheet::cell takes the guard off again, so an exported text can be imported
    // as it was.
    if (v.is_string()) return csv::neutralise_formula(v.get_ref<const std::string&>());
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number_float()) return csv::format_real(v.get<double>());
    return v.dump();
}

// Every cell the imports test for emptiness passes through here first, so a cell of nothing but
// spaces counts as empty.
std::string trimmed(std::string_view cell) { return text_utils::trim(cell, text_utils::Spaces::unicode); }

// `text` with full-width digits as ASCII ones; other characters unchanged.
std::string ascii_digits(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = text_utils::decode_at(text, i);
        // The digit's distance from the full-width zero is added to the ASCII one: for １２ the
        // first character lies 1 above ０ and becomes '1', the second 2 above and becomes '2'. A
        // byte sequence that does not decode is copied as it stands, so the checks after this
        // still see and refuse it.
        if (ch.valid && ch.cp >= U'０' && ch.cp <= U'９')
            out += static_cast<char>('0' + (ch.cp - U'０'));
        else
            out.append(text.substr(i, ch.length));
        i += ch.length;
    }
    return out;
}

// An optional sign and decimal digits (full-width ones too); nothing else.
std::optional<long long> read_integer(std::string_view text) {
    // The whole text must match, so "12a", "1.0" and "" are refused here, and strtoll below always
    // consumes everything it is given. The pattern is static because it is needed for cell after
    // cell and is costly to build.
    static const std::regex form(R"([+-]?[0-9]+)");
    const std::string ascii = ascii_digits(text);
    if (!std::regex_match(ascii, form)) return std::nullopt;
    // strtoll sets errno only when it fails, so a value left by an earlier call would make a good
    // number look out of range. Twenty nines match the pattern but do not fit a long long; strtoll
    // then answers its limit with ERANGE, and the cell is refused instead of being read as that
    // limit.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(ascii.c_str(), &end, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

// An optional sign, digits with an optional point and fraction, an optional
// exponent; finite. No thousands separators, no "nan" or "inf".
std::optional<double> read_number(std::string_view text) {
    // The two alternatives require at least one digit beside the point: "5.", ".5" and "1e3" read,
    // while "." and "1,200" do not.
    static const std::regex form(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    const std::string ascii = ascii_digits(text);
    if (!std::regex_match(ascii, form)) return std::nullopt;
    const double value = std::strtod(ascii.c_str(), nullptr);
    // A text such as "1e999" has the right form but overflows to infinity, which is refused here.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Local time for file names, as in 20260605_090307 for 5 June 2026, 9:03:07. The tm structure
// counts years from 1900 and months from 0, hence the two additions.
std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm tm = dates::local_time(now);
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// ---- Exports ----

struct ExportKind {
    // The views point at string literals, which live as long as the program; a view of a temporary
    // string would dangle in the static list. The data type is the key callers pass, the label is
    // the word used in the operation log.
    std::string_view data_type, label;
    LogTarget target_type;
    std::vector<std::string_view> headers;
    std::function<std::vector<Row>(Repositories&)> rows;
};

// Shared by customers and suppliers, whose tables differ in the names of their code and name
// columns. The cells follow the header order code, name, postal code, address, phone;
// customer_rows relies on the code being first and adds its own cells at the end.
std::vector<Row> partner_rows(PartnerRepository& partners) {
    const auto& t = partners.table();
    std::vector<Row> out;
    for (const auto& r : partners.get_all_with_details())
        out.push_back({r[std::string(t.code_column)], r[std::string(t.name_column)], r["postal_code"], r["address"],
                       r["phone"]});
    return out;
}

// The billing terms as the sheet shows them: a day, or 末 for the month's
// end; the months after the closing month; the invoice form's word.
constexpr std::array<std::string_view, 4> TERM_HEADERS = {"締日", "支払月（締め月から）", "支払日", "請求書形式"};
constexpr std::string_view MONTH_END_TEXT = "末";

// The month's end is kept as the number MONTH_END_DAY but shown as 末, the same word read_term_day
// turns back into that number. An unset day gives an empty cell.
Value term_day_cell(const Value& v) {
    if (!v.is_number_integer()) return "";
    return v.get<int>() == MONTH_END_DAY ? Value(std::string(MONTH_END_TEXT)) : v;
}

// Reads all terms once and joins them to the partner rows by customer code in memory, so there is
// no query per customer. The four cells must be added in the order of TERM_HEADERS, since the
// export writes them under those headers by position alone.
std::vector<Row> customer_rows(Repositories& repos) {
    std::unordered_map<long long, Record> terms;
    for (auto& t : repos.receivable.all_terms()) terms.emplace(t["customer_code"].get<long long>(), t);
    std::vector<Row> out = partner_rows(repos.customer);
    for (auto& row : out) {
        const auto t = terms.find(row[0].get<long long>());
        if (t == terms.end()) continue;
        row.push_back(term_day_cell(t->second["closing_day"]));
        row.push_back(t->second["payment_month_offset"].is_null() ? Value("") : t->second["payment_month_offset"]);
        row.push_back(term_day_cell(t->second["payment_day"]));
        row.push_back(t->second["invoice_form"].is_null() ? Value("") : t->second["invoice_form"]);
    }
    return out;
}

// A cell of the terms: "" for unset; a refusal names the column.
std::optional<std::string> read_term_day(std::string_view label, const std::string& cell, std::optional<int>& out) {
    // The answer is the refusal, so nullopt means the cell was read. The old value is cleared
    // first: an empty cell then leaves the day unset, and a refused one leaves nothing stale.
    // Full-width digits are taken, so ２０ reads as 20 before the range is judged.
    out.reset();
    if (cell.empty()) return std::nullopt;
    if (cell == MONTH_END_TEXT) {
        out = MONTH_END_DAY;
        return std::nullopt;
    }
    const auto day = read_integer(cell);
    if (!day || !is_term_day(*day)) return fmt::format("{}「{}」は1〜28または末で指定してください", label, cell);
    out = static_cast<int>(*day);
    return std::nullopt;
}

// The cells come in the order of TERM_HEADERS, and the first refusal ends the reading. The terms
// may then be half filled, so a caller must not store them after a refusal.
std::optional<std::string> read_terms(const std::array<std::string, 4>& cells, BillingTerms& t) {
    if (auto refused = read_term_day(TERM_HEADERS[0], cells[0], t.closing_day)) return refused;
    t.payment_month_offset.reset();
    // An empty cell leaves the offset unset, which is not the same as 0, the closing month itself.
    // 12 is the largest offset taken; 13 is refused with the cell quoted.
    if (!cells[1].empty()) {
        const auto months = read_integer(cells[1]);
        if (!months || *months < 0 || *months > 12)
            return fmt::format("{}「{}」は0〜12で指定してください", TERM_HEADERS[1], cells[1]);
        t.payment_month_offset = static_cast<int>(*months);
    }
    if (auto refused = read_term_day(TERM_HEADERS[2], cells[2], t.payment_day)) return refused;
    t.invoice_form.reset();
    if (!cells[3].empty()) {
        // The cell must be exactly one of the words the enum knows; any other text gives no value
        // and is refused on the next line.
        t.invoice_form = word_of<InvoiceForm>(cells[3]);
        if (!t.invoice_form) return fmt::format("{}「{}」は通常または繰越で指定してください", TERM_HEADERS[3], cells[3]);
    }
    return std::nullopt;
}

// The returned function is kept in the static list of kinds long after this call ends, so it
// captures the three names by value; references to the parameters would dangle.
std::function<std::vector<Row>(Repositories&)> simple_rows(std::string table, std::string code, std::string name) {
    return [=](Repositories& repos) {
        std::vector<Row> out;
        for (const auto& r : repos.master.get_all(table, code, name)) out.push_back({r[code], r[name]});
        return out;
    };
}

// Each kind's rows must give their cells in the order of its headers, as nothing else ties the two
// together. The header texts of the masters are the ones the imports look up, so changing a word
// here without changing it there means an exported sheet is refused or loses that column on
// import. The list is built at the first call and not changed afterwards, so pointers and
// iterators into it stay valid.
const std::vector<ExportKind>& export_kinds() {
    static const std::vector<ExportKind> kinds = {
        {"customers", "得意先", LogTarget::customer,
         {"得意先コード", "得意先名", "郵便番号", "住所", "電話番号", TERM_HEADERS[0], TERM_HEADERS[1], TERM_HEADERS[2],
          TERM_HEADERS[3]},
         customer_rows},
        {"suppliers", "仕入先", LogTarget::supplier, {"仕入先コード", "仕入先名", "郵便番号", "住所", "電話番号"},
         [](Repositories& r) { return partner_rows(r.supplier); }},
        {"manufacturers", "メーカー", LogTarget::manufacturer, {"メーカーコード", "メーカー名"},
         simple_rows("manufacturers", "manufacturer_code", "manufacturer_name")},
        {"products", "商品", LogTarget::product,
         {"商品コード", "品名", "メーカー名", "仕入単価", "売上単価", "標準仕入先名", "発注ロット", "リードタイム（日）"},
         [](Repositories& r) { return r.exports.products(); }},
        {"delivery_destinations", "納品先", LogTarget::delivery_destination, {"納品先コード", "納品先名"},
         simple_rows("delivery_destinations", "delivery_code", "delivery_name")},
        {"sales_destinations", "売上先", LogTarget::sales_destination, {"売上先コード", "売上先名"},
         simple_rows("sales_destinations", "sales_code", "sales_name")},
        {"orders", "受注データ", LogTarget::order,
         {"オーダーNo", "枝番", "指令No", "得意先", "受注日", "受注納期", "発注納期", "売上金額", "仕入金額", "状態",
          "備考", "見積番号"},
         [](Repositories& r) { return r.exports.orders(); }},
    };
    return kinds;
}

// ---- Imports ----

struct MasterImportKind {
    std::string_view data_type;
    Kind kind;
    std::string_view code_header, name_header;
    std::string table, code_column, name_column;
    LogTarget target_type;
};

// The table and column names here go to the general master repository, which serves the kinds that
// are neither customers nor suppliers. Products are absent because their columns need
// import_products; import_masters refuses that data type as unknown.
const std::vector<MasterImportKind>& master_import_kinds() {
    static const std::vector<MasterImportKind> kinds = {
        {"customers", Kind::customers, "得意先コード", "得意先名", "customers", "customer_code", "customer_name",
         LogTarget::customer},
        {"suppliers", Kind::suppliers, "仕入先コード", "仕入先名", "suppliers", "supplier_code", "supplier_name",
         LogTarget::supplier},
        {"manufacturers", Kind::manufacturers, "メーカーコード", "メーカー名", "manufacturers", "manufacturer_code",
         "manufacturer_name", LogTarget::manufacturer},
        {"delivery_destinations", Kind::delivery_destinations, "納品先コード", "納品先名", "delivery_destinations",
         "delivery_code", "delivery_name", LogTarget::delivery_destination},
        {"sales_destinations", Kind::sales_destinations, "売上先コード", "売上先名", "sales_destinations",
         "sales_code", "sales_name", LogTarget::sales_destination},
    };
    return kinds;
}

// The order fixes the indexes of contact_cols, extra and EXTRA_LENGTHS in import_masters: 0 is the
// postal code, 1 the address, 2 the phone.
constexpr std::array<std::string_view, 3> CONTACT_HEADERS = {"郵便番号", "住所", "電話番号"};

// The file's data records with their columns found by exact header text
// (of two equal headers the later one counts).
class Sheet {
public:
    std::vector<std::vector<std::string>> records;
    std::string encoding;

    // Answers an index and not a cell, so an import looks each header up once before its loop. An
    // absent optional column stays nullopt and reads as empty cells.
    std::optional<std::size_t> column(std::string_view header) const {
        auto it = columns_.find(std::string(header));
        if (it == columns_.end()) return std::nullopt;
        return it->second;
    }
    // The cell of `header` in data record `i` as the file has it, formula
    // guard removed; "" when the column or the cell is missing.
    std::string cell(std::size_t i, std::optional<std::size_t> col) const {
        // Record 0 is the header, so data record 0 is records[1]. The caller keeps i below
        // data_count, as only the column is checked here; a record shorter than the header is
        // allowed and gives empty cells at its end.
        const auto& rec = records[i + 1];
        if (!col || *col >= rec.size()) return {};
        return csv::restore_formula_text(rec[*col]);
    }
    // Needs at least the header record, because the size is unsigned and 0 less 1 would wrap to a
    // huge count. Sheet::read refuses an empty file before it calls this.
    std::size_t data_count() const { return records.size() - 1; }

    // Reads and checks the upload up to its records. Throws TooLarge,
    // Refused and csv::ParseError.
    static Sheet read(std::string_view bytes, const std::vector<std::string_view>& required) {
        // The size is judged before decoding and parsing, so an oversized upload costs no further
        // work.
        if (bytes.size() > CSV_MAX_BYTES)
            throw TooLarge(fmt::format("ファイルサイズが上限（{}MB）を超えています", CSV_MAX_BYTES / 1048576));
        Sheet sheet;
        // The header and one record beyond the row limit are enough to know
        // that a file is too long.
        csv::ParseStop stopped = csv::ParseStop::none;
        // With a limit of 1000 rows, for example, the parser would stop at 1002 records: the
        // header, the 1000 allowed and one more. data_count is then 1001, and the last check below
        // refuses the file without the rest being parsed.
        sheet.records = csv::parse(csv::decode(bytes, sheet.encoding), {CSV_MAX_ROWS + 2, CSV_MAX_CELLS}, stopped);
        // A cut header cannot be checked: the cells' limit answers first.
        if (stopped == csv::ParseStop::cells)
            throw TooLarge(fmt::format("取り込みセル数が上限（{}個）を超えています", CSV_MAX_CELLS));
        // Guards the access to records[0] on the next line as well as giving the user a reason.
        if (sheet.records.empty()) throw Refused("CSVファイルのヘッダーが読み取れません");
        for (std::size_t i = 0; i < sheet.records[0].size(); ++i) sheet.columns_[sheet.records[0][i]] = i;
        // The message lists all required columns, not just the missing one, so that a file lacking
        // several can be put right in one go.
        std::string all;
        for (auto h : required) all += (all.empty() ? "" : ", ") + std::string(h);
        for (auto h : required)
            if (!sheet.column(h))
                throw Refused(fmt::format("必須列「{}」がCSVに含まれていません。必要な列: {}", h, all));
        // Known before the first write, so a refused file leaves nothing behind.
        if (sheet.data_count() > CSV_MAX_ROWS)
            throw TooLarge(fmt::format("取り込み行数が上限（{}行）を超えています", CSV_MAX_ROWS));
        return sheet;
    }

private:
    std::unordered_map<std::string, std::size_t> columns_;
};

// The bounds the API's forms take apply to imported records too: a record
// beyond them is reported and left out, so no path stores what another refuses.
std::optional<std::string> too_long(std::string_view label, const std::string& text, std::size_t max) {
    // The answer is the refusal message, and nullopt means the text fits. The helpers below follow
    // the same convention, which lets a caller keep the first refusal and pass over the remaining
    // checks.
    if (text_utils::utf8_length(text) <= max) return std::nullopt;
    return fmt::format("{}は{}文字以内で入力してください", label, max);
}

// The control characters the API's forms refuse, then the length; only the
// address of a partner may hold line breaks inside.
std::optional<std::string> refused_text(std::string_view label, const std::string& text, std::size_t max,
                                        bool multiline = false) {
    // Control characters are tested before the length, so a text that breaks both rules is
    // reported for its control characters.
    if (text_utils::has_refused_control(text, multiline)) return fmt::format("{}に制御文字は使用できません", label);
    return too_long(label, text, max);
}

template <typename N, typename M>
std::optional<std::string> out_of_range(std::string_view label, const std::string& cell, N value, M max) {
    // Both ends count as inside, and negative values are allowed down to the same magnitude. The
    // message quotes the cell as given and shows the bound without decimals.
    if (value >= -max && value <= max) return std::nullopt;
    return fmt::format("{}「{}」は範囲外です（絶対値{:.0f}以下）", label, cell, static_cast<double>(max));
}

// Counting and reporting shared by both imports.
struct Tally {
    ImportResult result;
    void error(std::string message) {
        // A refused record changes none of the counters. It is in neither skipped nor imported,
        // and shows up only through its message.
        if (result.errors.size() < MAX_ERRORS) result.errors.push_back(std::move(message));
    }
    void taken(bool update, const std::function<Record()>& preview) {
        // The preview comes as a function so that its record is built only when it will be kept; a
        // real import never builds one. The counters below rise in dry runs too, so the user sees
        // what the import would do, and imported stays the sum of created and updated.
        if (result.dry_run && result.preview.size() < MAX_PREVIEW) result.preview.push_back(preview());
        ++(update ? result.updated : result.created);
        ++result.imported;
    }
};

// Runs `each(tx, i)` over the data records: as one unit of work that holds
// the lock until its commit, or, in a dry run, with no unit (tx null) but the
// lock held, so every record is judged against one state.
template <typename F>
void run_records(AppContext& app, const Sheet& sheet, bool dry_run, F&& each) {
    ThreadSafeDatabaseManager& db = app.db();
    // The callback tells the two modes apart by its first argument: null means judge and count,
    // but write nothing. Returning from the callback ends only that record, while an exception
    // leaves the loop and reaches the caller.
    if (dry_run) {
        auto lock = db.hold();
        for (std::size_t i = 0; i < sheet.data_count(); ++i) each(nullptr, i);
        return;
    }
    db.unit_of_work([&](Tx& tx) {
        for (std::size_t i = 0; i < sheet.data_count(); ++i) each(&tx, i);
    });
}

// Map of exact name to id, the highest id winning among equal names.
std::unordered_map<std::string, long long> ids_by_name(const std::vector<Record>& rows, const std::string& column) {
    std::unordered_map<std::string, long long> out;
    for (const auto& r : rows) {
        if (!r[column].is_string()) continue;
        // A name seen for the first time starts at 0, so the first positive id replaces it. With
        // ids 3 and 7 under one name the map ends at 7, whichever row comes first.
        long long& id = out[r[column].get<std::string>()];
        id = std::max(id, r["id"].get<long long>());
    }
    return out;
}

// Reads a domain outcome through unchanged and logs any other failure as the
// import's, then answers the general failure.
template <typename F>
ImportResult as_import(const char* context, F&& work) {
    return as_operation(context, IMPORT_FAILED, std::forward<F>(work));
}

}  // namespace

// The data records of an export's text: the record ends outside quotes,
// less the header's. Exact for what the exports write.
std::size_t record_count(std::string_view content) {
    // A quote character inside a cell is written doubled and flips the state twice, so it leaves
    // the state as it was, and line breaks within quotes are not taken for record ends. A header
    // and two records give three ends and the answer 2.
    std::size_t ends = 0;
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < content.size(); ++i) {
        if (content[i] == '"') quoted = !quoted;
        else if (!quoted && content[i] == '\r' && content[i + 1] == '\n') ++ends;
    }
    // Without the test, a text with no record end would wrap the unsigned 0 to the largest number.
    return ends > 0 ? ends - 1 : 0;
}

CsvFile export_csv(AppContext& app, const std::string& data_type) {
    // The kind is looked up before any work, so an unknown type is refused without a log entry.
    // The two lambdas below hold the iterator and the local count by reference, and must run
    // before this function returns.
    const auto& kinds = export_kinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.data_type == data_type; });
    if (kind == kinds.end()) throw Refused("不明なデータ種別: " + data_type);
    CsvFile file;
    std::size_t count = 0;
    const auto build = [&] {
        const auto rows = kind->rows(app.repos());
        count = rows.size();
        std::string content;
        // Only a guess at the final size, to save reallocations; longer rows make the string grow
        // as usual.
        content.reserve(64 + rows.size() * 96);
        // The mark has to be the very first thing in the file, as it tells spreadsheet programs
        // that the text is UTF-8.
        content += csv::BOM;
        csv::append_row(content, std::vector<std::string>(kind->headers.begin(), kind->headers.end()));
        std::vector<std::string> cells;
        for (const auto& row : rows) {
            cells.clear();
            for (const auto& v : row) cells.push_back(cell_of(v));
            csv::append_row(content, cells);
        }
        return content;
    };
    // Every export is logged with its count; one served from another's text
    // counts that text's records. The log is no export of its own, so its
    // entry leaves the text as it is.
    const auto record = [&](const std::string& content) {
        // The count is still 0 when this request did not build the text itself, and is then taken
        // from the text. An export without rows also arrives here and counts 0 again, so the entry
        // is right either way.
        if (count == 0) count = record_count(content);
        operation_log::record(app, LogAction::export_, kind->target_type,
                              fmt::format("{}をCSVエクスポート（{}件）", kind->label, count));
    };
    // The key holds the data type, so only exports of the same kind can share a text. The file
    // name is made afterwards for each request, and may therefore carry a later time than the
    // text.
    file.content = as_operation("CSVエクスポート", "エクスポートに失敗しました",
                                [&] { return shared_answer(app, "export:" + data_type, build, record); });
    file.filename = data_type + "_" + local_stamp() + ".csv";
    return file;
}

ImportResult import_masters(AppContext& app, const std::string& data_type, std::string_view bytes, bool dry_run) {
    const auto& kinds = master_import_kinds();
    const auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.data_type == data_type; });
    if (it == kinds.end()) throw Refused("不明なデータ種別: " + data_type);
    const MasterImportKind& k = *it;
    const bool contact = masters::has_contact(k.kind);

    ImportResult result = as_import("CSVインポート", [&] {
        const Sheet sheet = Sheet::read(bytes, {k.code_header, k.name_header});
        Tally tally;
        tally.result.dry_run = dry_run;
        tally.result.encoding = sheet.encoding;
        auto& repos = app.repos();
        // Customers and suppliers have repositories of their own that take contact details. For
        // the other kinds the pointer stays null, and the branches below use that to choose the
        // general master repository.
        PartnerRepository* partners =
            k.kind == Kind::customers ? &repos.customer : k.kind == Kind::suppliers ? &repos.supplier : nullptr;
        const auto code_col = sheet.column(k.code_header);
        const auto name_col = sheet.column(k.name_header);
        std::array<std::optional<std::size_t>, 3> contact_cols;
        for (std::size_t c = 0; c < 3; ++c) contact_cols[c] = sheet.column(CONTACT_HEADERS[c]);
        // A sheet without the terms' columns leaves the stored terms alone.
        std::array<std::optional<std::size_t>, 4> term_cols;
        bool with_terms = false;
        // For any kind but customers the loop does not run and with_terms stays false. One terms
        // column is enough to set it; the columns not in the sheet then read as empty cells, which
        // stand for unset terms.
        for (std::size_t c = 0; c < 4 && k.kind == Kind::customers; ++c) {
            term_cols[c] = sheet.column(TERM_HEADERS[c]);
            with_terms = with_terms || term_cols[c].has_value();
        }

        run_records(app, sheet, dry_run, [&](Tx* tx, std::size_t i) {
            // The number shown to the user: the header is row 1, so data record 0 is row 2. It
            // counts records, so a line break inside a quoted cell does not move it.
            const long long row = static_cast<long long>(i) + 2;
            const std::string code_text = trimmed(sheet.cell(i, code_col));
            const std::string name = trimmed(sheet.cell(i, name_col));
            // A record without a code or a name is counted as skipped and gives no message, unlike
            // the refusals further down.
            if (code_text.empty() || name.empty()) {
                ++tally.result.skipped;
                return;
            }
            const auto code = read_integer(code_text);
            if (!code) {
                tally.error(fmt::format("{}行目: コード「{}」は数値ではありません", row, code_text));
                return;
            }
            std::array<std::string, 3> extra;  // postal code, address, phone
            if (contact)
                for (std::size_t c = 0; c < 3; ++c) extra[c] = trimmed(sheet.cell(i, contact_cols[c]));
            static constexpr std::array<std::size_t, 3> EXTRA_LENGTHS = {bounds::SHORT_LENGTH, bounds::ADDRESS_LENGTH,
                                                                         bounds::SHORT_LENGTH};
            // The checks run in the order code, name, contact cells, terms, and each starts only
            // while nothing has been refused. A record thus gives one message at most, about its
            // first problem.
            std::optional<std::string> beyond = out_of_range("コード", code_text, *code, bounds::CODE_NUMBER_MAX);
            if (!beyond) beyond = refused_text(k.name_header, name, bounds::NAME_LENGTH);
            for (std::size_t c = 0; contact && c < 3 && !beyond; ++c)
                beyond = refused_text(CONTACT_HEADERS[c], extra[c], EXTRA_LENGTHS[c], CONTACT_HEADERS[c] == "住所");
            BillingTerms terms;
            std::array<std::string, 4> term_cells;
            if (with_terms) {
                for (std::size_t c = 0; c < 4; ++c) term_cells[c] = trimmed(sheet.cell(i, term_cols[c]));
                if (!beyond) beyond = read_terms(term_cells, terms);
            }
            if (beyond) return tally.error(fmt::format("{}行目: {}", row, *beyond));
            // Decided before anything is written, and by the same test in a dry run, so that the
            // preview's action and the counters follow the same rule in both modes.
            const bool update = partners ? partners->exists(*code) : repos.master.exists(k.table, k.code_column, *code);
            // The contact cells are passed as address, phone, postal code, while extra is in the
            // order of the sheet's headers; hence the indexes 1, 2, 0. Changing CONTACT_HEADERS
            // means changing these calls too.
            if (tx) {
                if (partners && update)
                    partners->update(*tx, *code, *code, name, extra[1], extra[2], extra[0]);
                else if (partners)
                    partners->create(*tx, *code, name, extra[1], extra[2], extra[0]);
                else if (update)
                    repos.master.update(*tx, k.table, k.code_column, k.name_column, *code, *code, name);
                else
                    repos.master.create(*tx, k.table, k.code_column, k.name_column, *code, name);
                // Comes after the customer's own row is written, so a new customer is there before
                // its terms are stored. All four terms are replaced together.
                if (with_terms) repos.receivable.set_terms(*tx, *code, terms);
            }
            tally.taken(update, [&] {
                Record entry = {{"row", row}, {"code", *code}, {"name", name}, {"action", update ? "update" : "create"}};
                if (contact) {
                    entry["extra"] = json::object();
                    for (std::size_t c = 0; c < 3; ++c) entry["extra"][std::string(CONTACT_HEADERS[c])] = extra[c];
                }
                return entry;
            });
        });
        return tally.result;
    });
    // Reached only when the import has returned without throwing, so a failed one leaves no entry
    // of success. A dry run changes nothing and is not logged.
    if (!dry_run)
        operation_log::record(app, LogAction::import_, k.target_type,
                              fmt::format("{}をCSVインポート（{}件取込、{}件スキップ）", masters::label(k.kind),
                                          result.imported, result.skipped));
    return result;
}

ImportResult import_products(AppContext& app, std::string_view bytes, bool dry_run) {
    ImportResult result = as_import("商品CSVインポート", [&] {
        const Sheet sheet = Sheet::read(bytes, {"商品コード", "品名"});
        Tally tally;
        tally.result.dry_run = dry_run;
        tally.result.encoding = sheet.encoding;
        auto& repos = app.repos();
        // Both maps are read once before the loop, so a name in a record costs a lookup in memory
        // and not a query.
        const auto manufacturers = ids_by_name(repos.master.get_all_manufacturers(), "manufacturer_name");
        const auto suppliers = ids_by_name(repos.supplier.get_all(), "supplier_name");
        const auto find = [](const std::unordered_map<std::string, long long>& ids,
                             const std::string& name) -> std::optional<long long> {
            // A name that matches nothing gives no id and no message: the product is taken without
            // that maker or supplier. The match is on the exact text after trimming.
            if (name.empty()) return std::nullopt;
            auto hit = ids.find(name);
            return hit == ids.end() ? std::nullopt : std::optional<long long>(hit->second);
        };
        const auto col = [&](std::string_view header) { return sheet.column(header); };
        const auto code_col = col("商品コード"), name_col = col("品名"), maker_col = col("メーカー名"),
                   purchase_col = col("仕入単価"), unit_col = col("売上単価"), supplier_col = col("標準仕入先名"),
                   lot_col = col("発注ロット"), lead_col = col("リードタイム（日）");

        run_records(app, sheet, dry_run, [&](Tx* tx, std::size_t i) {
            const long long row = static_cast<long long>(i) + 2;
            ProductData data;
            data.product_code = trimmed(sheet.cell(i, code_col));
            data.product_name = trimmed(sheet.cell(i, name_col));
            if (data.product_code.empty() || data.product_name.empty()) {
                ++tally.result.skipped;
                return;
            }
            if (auto beyond = refused_text("商品コード", data.product_code, bounds::CODE_LENGTH))
                return tally.error(fmt::format("{}行目: {}", row, *beyond));
            if (auto beyond = refused_text("品名", data.product_name, bounds::NAME_LENGTH))
                return tally.error(fmt::format("{}行目: {}", row, *beyond));
            data.manufacturer_id = find(manufacturers, trimmed(sheet.cell(i, maker_col)));
            data.default_supplier_id = find(suppliers, trimmed(sheet.cell(i, supplier_col)));
            // Each number: empty means its default; the first that does not
            // read ends the record with its message, quoting the cell as typed.
            struct Field {
                std::optional<std::size_t> column;
                const char* label;
                bool integer;
                double fallback;
                double* real;
                std::optional<long long>* whole;
            };
            // The table below points at these two and at fields of data, all local to this record,
            // so one loop can check and fill the four numbers. Exactly one of real and whole is
            // set in each entry, as integer says.
            double purchase = 0, unit = 0;
            const Field fields[] = {
                {purchase_col, "仕入単価", false, 0, &purchase, nullptr},
                {unit_col, "売上単価", false, 0, &unit, nullptr},
                {lot_col, "発注ロット", true, 1, nullptr, &data.order_lot},
                {lead_col, "リードタイム", true, 0, nullptr, &data.lead_time},
            };
            // After this loop both whole numbers hold a value, either the cell's or the default
            // (lot 1, lead time 0). The supplier row below depends on that when it dereferences
            // them.
            for (const auto& f : fields) {
                const std::string raw = sheet.cell(i, f.column);
                const std::string text = trimmed(raw);
                if (f.integer) {
                    const auto v = text.empty() ? std::optional<long long>(static_cast<long long>(f.fallback))
                                                : read_integer(text);
                    if (!v) return tally.error(fmt::format("{}行目: {}「{}」は整数ではありません", row, f.label, raw));
                    if (auto beyond = out_of_range(f.label, raw, *v, bounds::QUANTITY_MAX))
                        return tally.error(fmt::format("{}行目: {}", row, *beyond));
                    *f.whole = v;
                } else {
                    const auto v = text.empty() ? std::optional<double>(f.fallback) : read_number(text);
                    if (!v) return tally.error(fmt::format("{}行目: {}「{}」は数値ではありません", row, f.label, raw));
                    if (auto beyond = out_of_range(f.label, raw, *v, bounds::AMOUNT_MAX))
                        return tally.error(fmt::format("{}行目: {}", row, *beyond));
                    *f.real = *v;
                }
            }
            data.purchase_price = purchase;
            data.unit_price = unit;

            const auto existing = repos.product.get_id_by_code(data.product_code);
            if (tx) {
                // The 0 is only a placeholder: a new product gets its id from create, and the
                // supplier row needs that id, so the product must be written first.
                long long id = existing.value_or(0);
                if (existing)
                    repos.product.update_by_id(*tx, id, data);
                else
                    id = repos.product.create(*tx, data);
                // Without a known standard supplier no supplier row is written here. Otherwise the
                // row gets the same prices, lead time and lot as the product itself.
                if (data.default_supplier_id)
                    repos.product.put_flagged_supplier_row(
                        *tx, id,
                        {*data.default_supplier_id, purchase, unit, *data.lead_time, *data.order_lot, true});
            }
            tally.taken(existing.has_value(), [&] {
                return Record{{"row", row},
                              {"code", data.product_code},
                              {"name", data.product_name},
                              {"action", existing ? "update" : "create"}};
            });
        });
        return tally.result;
    });
    if (!dry_run)
        operation_log::record(
            app, LogAction::import_, LogTarget::product,
            fmt::format("商品マスタをCSVインポート（{}件取込、{}件スキップ）", result.imported, result.skipped));
    return result;
}

}  // namespace quorvel::service::csv_transfer
