// The version runner and its numbered upgrade steps.
#include "repository/migration.h"

#include "domain/vocabulary.h"
#include "repository/sql_text.h"

#include "repository/folded_index.h"
#include "repository/schema.h"
#include "repository/receivable_summary.h"
#include "repository/status_counts.h"
#include "repository/unbilled_summary.h"
#include "utils/exceptions.h"
#include "utils/log.h"
#include "utils/text_utils.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace quorvel::migration {
namespace {

bool is_identifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 && (std::isalnum(u) || c == '_');
    });
}

std::string quote_identifier(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

struct ColumnAddition {
    std::string_view table;
    std::string_view column;
    std::string_view type;
};

template <std::size_t N>
void add_columns(Tx& db, const std::array<ColumnAddition, N>& columns) {
    for (const auto& c : columns) _add_column_if_not_exists(db, c.table, c.column, c.type);
}

// ---- step 1: integer code columns ----

struct CodeTable {
    std::string_view table;
    std::string_view code_column;
    std::string_view name_column;
    std::string_view label;  // the code's name in log lines
    bool contact;            // carries an address and a phone
};

constexpr std::array<CodeTable, 3> CODE_TABLES{{
    {"manufacturers", "manufacturer_code", "manufacturer_name", "メーカーコード", false},
    {"suppliers", "supplier_code", "supplier_name", "仕入先コード", true},
    {"customers", "customer_code", "customer_name", "得意先コード", true},
}};

struct ColumnInfo {
    std::string name, type, default_value;
    bool not_null = false;
};

std::vector<ColumnInfo> columns_of(Tx& db, std::string_view table) {
    std::vector<ColumnInfo> out;
    for (const auto& col : db.fetchall_dict("PRAGMA table_info(" + quote_identifier(table) + ")")) {
        ColumnInfo c;
        c.name = col["name"].get<std::string>();
        c.type = col["type"].is_string() ? col["type"].get<std::string>() : std::string();
        c.default_value = col["dflt_value"].is_string() ? col["dflt_value"].get<std::string>() : std::string();
        c.not_null = col["notnull"].is_number_integer() && col["notnull"].get<long long>() != 0;
        out.push_back(std::move(c));
    }
    return out;
}

bool declared_as_text(const std::vector<ColumnInfo>& columns, std::string_view code_column) {
    for (const auto& col : columns) {
        if (col.name != code_column) continue;
        std::string type = col.type;
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return type.find("TEXT") != std::string::npos;
    }
    return false;
}

// The value of a Unicode decimal digit (full-width and the other scripts'
// digits as well as ASCII), or -1. Each block of decimal digits is ten
// consecutive code points starting at the block's zero.
int digit_value(char32_t cp) {
    static constexpr std::array<char32_t, 41> ZEROS{{
        0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
        0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
        0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
        0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC,
    }};
    for (char32_t zero : ZEROS)
        if (cp >= zero && cp < zero + 10) return static_cast<int>(cp - zero);
    if (cp >= 0x1D7F6 && cp < 0x1D800) return static_cast<int>(cp - 0x1D7F6);
    return -1;
}

// The integer an old text code stands for: its decimal digits in order, or
// nothing when it has none (or more than an integer column holds).
std::optional<long long> integer_code(const Value& old_code) {
    std::string text;
    if (old_code.is_string()) text = old_code.get<std::string>();
    else if (old_code.is_number_integer()) return old_code.get<long long>();
    else if (!old_code.is_null()) text = old_code.dump();
    text = text_utils::trim(text, text_utils::Spaces::unicode);
    long long value = 0;
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = text_utils::decode_at(text, i);
        i += ch.length;
        const int digit = ch.valid ? digit_value(ch.cp) : -1;
        if (digit < 0) continue;
        if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        any = true;
    }
    if (!any) return std::nullopt;
    return value;
}

// The new table: integer codes, the other columns of the current shape, and
// every further column the old table has, so no stored value is lost.
std::string converted_definition(const CodeTable& t, const std::vector<ColumnInfo>& old_columns) {
    std::vector<std::string_view> known = {"id", t.code_column, t.name_column, "created_at"};
    std::string sql = "CREATE TABLE " + quote_identifier(t.table) +
                      " (id INTEGER PRIMARY KEY AUTOINCREMENT, " + quote_identifier(t.code_column) +
                      " INTEGER UNIQUE NOT NULL, " + quote_identifier(t.name_column) + " TEXT NOT NULL";
    if (t.contact) {
        sql += ", address TEXT, phone TEXT";
        known.push_back("address");
        known.push_back("phone");
    }
    sql += ", created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP";
    for (const auto& col : old_columns) {
        if (std::find(known.begin(), known.end(), col.name) != known.end()) continue;
        sql += ", " + quote_identifier(col.name) + (col.type.empty() ? "" : " " + col.type);
        if (col.not_null) sql += " NOT NULL";
        if (!col.default_value.empty()) sql += " DEFAULT " + col.default_value;
    }
    return sql + ")";
}

// Rebuilds one table whose code column is still declared as text with
// integer codes, keeping every row, its id and every other value. Runs with
// foreign-key enforcement off, since orders, products and prices refer to
// these rows by id and a table that is referred to cannot otherwise be
// dropped; the ids are kept, and the foreign-key check before the commit
// proves that no reference was broken. All or nothing: a failure rolls the
// table back to its text codes and ends the run, so the next start tries again.
void convert_code_column(Tx& db, const CodeTable& t) {
    const auto old_columns = columns_of(db, t.table);
    if (!declared_as_text(old_columns, t.code_column)) return;
    log::info("  {}の型変換: TEXT → INTEGER", t.label);
    try {
        db.with_foreign_keys_off([&](Tx& tx) {
            std::string column_list;
            std::size_t code_at = 0;
            for (std::size_t i = 0; i < old_columns.size(); ++i) {
                if (i) column_list += ", ";
                column_list += quote_identifier(old_columns[i].name);
                if (old_columns[i].name == t.code_column) code_at = i;
            }
            const auto rows = tx.fetchall("SELECT " + column_list + " FROM " + quote_identifier(t.table));
            tx.execute("DROP TABLE " + quote_identifier(t.table));
            tx.execute(converted_definition(t, old_columns));

            std::string placeholders;
            for (std::size_t i = 0; i < old_columns.size(); ++i) placeholders += i ? ", ?" : "?";
            const std::string insert = "INSERT INTO " + quote_identifier(t.table) + " (" + column_list +
                                       ") VALUES (" + placeholders + ")";
            // A code without any digit has no number of its own: such rows are
            // kept under free codes above every converted one, and named in the log.
            std::vector<const Row*> without_digits;
            long long highest = 0;
            for (const auto& row : rows) {
                const auto code = integer_code(row[code_at]);
                if (!code) {
                    without_digits.push_back(&row);
                    continue;
                }
                highest = std::max(highest, *code);
                Row values = row;
                values[code_at] = *code;
                tx.execute(insert, values);
            }
            for (const Row* row : without_digits) {
                if (highest == std::numeric_limits<long long>::max())
                    throw AppError("空きコードがありません");
                Row values = *row;
                values[code_at] = ++highest;
                tx.execute(insert, values);
                log::warning("  {}「{}」に数字がないため、コード {} を割り当てました", t.label,
                             (*row)[code_at].is_string() ? (*row)[code_at].get<std::string>()
                                                         : (*row)[code_at].dump(),
                             highest);
            }
            if (!tx.fetchall("PRAGMA foreign_key_check").empty())
                throw AppError("変換後に参照の整合性が崩れています");
            for (const auto index : {"_code", "_name"})
                schema::create_index(tx, "idx_" + std::string(t.table) + index);
        });
    } catch (const std::exception& e) {
        log::error("  {}の型変換に失敗。ロールバックしました: {}", t.label, e.what());
        throw;
    }
}

void ensure_default_company_settings(Tx& db) {
    try {
        const auto row = db.fetchone("SELECT COUNT(*) FROM company_settings");
        if (row && (*row)[0].get<long long>() > 0) return;
        db.execute(
            "INSERT INTO company_settings (id, company_name, postal_code, address, phone, fax) "
            "VALUES (1, '', '', '', '', '')");
    } catch (const std::exception& e) {
        log::error("  会社設定デフォルトレコード確保エラー: {}", e.what());
    }
}

// ---- step 14: references to a table that no longer exists ----

struct RepairTarget {
    std::string_view table;
    std::array<std::string_view, 1> indexes;  // re-created after the rebuild; empty names are skipped
};

constexpr std::array<RepairTarget, 2> REPAIR_TARGETS{{
    // invoice_details' own indexes come back with create_all_indexes at the next start.
    {"invoice_details", {""}},
    {"general_expenses", {"idx_general_expenses_order"}},
}};

constexpr std::string_view STALE_TABLE = "orders_old";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The creation statement with every stale reference pointed at orders and
// the created table renamed to `new_name`.
std::string repaired_definition(const std::string& sql, const std::string& new_name) {
    static const std::regex created_name(
        R"(^\s*CREATE\s+TABLE\s+(IF\s+NOT\s+EXISTS\s+)?("[^"]*"|\[[^\]]*\]|`[^`]*`|'[^']*'|[A-Za-z0-9_]+))",
        std::regex::icase);
    const std::string fixed = replace_all(sql, STALE_TABLE, "orders");
    std::smatch m;
    if (!std::regex_search(fixed, m, created_name))
        throw AppError("テーブル定義を解釈できません: " + new_name);
    return "CREATE TABLE " + quote_identifier(new_name) + m.suffix().str();
}

// Rebuilds one table whose definition still references the stale table.
// REQUIRES: foreign-key enforcement off and a transaction open.
void repair_references(Tx& db, const RepairTarget& target) {
    const auto row = db.fetchone("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?",
                                 {std::string(target.table)});
    if (!row || !(*row)[0].is_string()) return;
    const std::string sql = (*row)[0].get<std::string>();
    if (sql.find(STALE_TABLE) == std::string::npos) return;

    for (auto index : target.indexes)
        if (!index.empty() && !is_identifier(index))
            throw ValidationError("不正なインデックス名: " + std::string(index));

    const std::string table(target.table);
    const std::string rebuilt = table + "_fixfk";
    std::string columns;
    for (const auto& col : db.fetchall_dict("PRAGMA table_info(" + table + ")")) {
        if (!columns.empty()) columns += ", ";
        columns += quote_identifier(col["name"].get<std::string>());
    }
    db.execute("DROP TABLE IF EXISTS " + quote_identifier(rebuilt));
    db.execute(repaired_definition(sql, rebuilt));
    db.execute("INSERT INTO " + quote_identifier(rebuilt) + " (" + columns + ") SELECT " + columns + " FROM " +
               quote_identifier(table));
    db.execute("DROP TABLE " + quote_identifier(table));
    db.execute("ALTER TABLE " + quote_identifier(rebuilt) + " RENAME TO " + quote_identifier(table));
    for (auto index : target.indexes)
        if (!index.empty()) schema::create_index(db, index);
    log::info("  外部キー修復: {}（orders_old → orders）", table);
}

struct Step {
    int version;
    void (*run)(Tx&);
};

constexpr std::array<Step, 26> STEPS{{
    {1, migrate_v1},   {2, migrate_v2},   {3, migrate_v3},   {4, migrate_v4},   {6, migrate_v6},
    {7, migrate_v7},   {8, migrate_v8},   {9, migrate_v9},   {10, migrate_v10}, {11, migrate_v11},
    {12, migrate_v12}, {13, migrate_v13}, {14, migrate_v14}, {15, migrate_v15}, {16, migrate_v16},
    {17, migrate_v17}, {18, migrate_v18}, {19, migrate_v19}, {20, migrate_v20}, {21, migrate_v21},
    {22, migrate_v22},
    {23, migrate_v23},
    {24, migrate_v24},
    {25, migrate_v25},
    {26, migrate_v26},
    {27, migrate_v27},
}};

}  // namespace

int get_current_version(Tx& db) {
    // Only a file that has no version record is at version 0. A read that
    // fails for another reason (a locked or damaged file) must not count as
    // 0, or every step would run again over a file that has them all.
    if (!db.fetchone("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'")) return 0;
    auto row = db.fetchone("SELECT version FROM schema_version WHERE id = 1");
    return row && (*row)[0].is_number_integer() ? (*row)[0].get<int>() : 0;
}

void set_version(Tx& db, int version) {
    auto any = db.fetchone("SELECT 1 FROM schema_version");
    if (!any)
        db.execute("INSERT INTO schema_version (id, version) VALUES (1, ?)", {version});
    else
        db.execute("UPDATE schema_version SET version = ?, updated_at = CURRENT_TIMESTAMP WHERE id = 1", {version});
}

void _add_column_if_not_exists(Tx& db, std::string_view table_name, std::string_view column_name,
                               std::string_view column_type) {
    if (!is_identifier(table_name)) throw ValidationError("不正なテーブル名: " + std::string(table_name));
    if (!is_identifier(column_name)) throw ValidationError("不正なカラム名: " + std::string(column_name));
    // Asking the catalogue first tells a present column and a missing table
    // apart from every other failure; a full disk or an I/O error must end
    // the run, or the version would advance past a step that never ran.
    const auto columns = columns_of(db, table_name);
    if (columns.empty()) return;
    const auto same_name = [&](const ColumnInfo& c) {
        return std::equal(c.name.begin(), c.name.end(), column_name.begin(), column_name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    if (std::any_of(columns.begin(), columns.end(), same_name)) return;
    db.execute("ALTER TABLE " + std::string(table_name) + " ADD COLUMN " + std::string(column_name) + " " +
               std::string(column_type));
    log::info("  列追加: {}.{}", table_name, column_name);
}

void migrate_v1(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 9>{{
                        {"orders", "branch_number", "INTEGER DEFAULT 0"},
                        {"products", "purchase_price", "REAL DEFAULT 0"},
                        {"products", "default_supplier_id", "INTEGER"},
                        {"order_details", "purchase_price", "REAL NOT NULL DEFAULT 0"},
                        {"order_details", "purchase_amount", "REAL NOT NULL DEFAULT 0"},
                        {"order_details", "order_quantity", "INTEGER"},
                        {"product_suppliers", "unit_price", "REAL NOT NULL DEFAULT 0"},
                        {"product_suppliers", "lead_time", "INTEGER DEFAULT 0"},
                        {"products", "order_lot", "INTEGER DEFAULT 1"},
                    }});
    for (const auto& t : CODE_TABLES) convert_code_column(db, t);
    ensure_default_company_settings(db);
}

void migrate_v2(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 2>{{
                        {"product_suppliers", "order_lot", "INTEGER DEFAULT 1"},
                        {"products", "lead_time", "INTEGER DEFAULT 0"},
                    }});
}

void migrate_v3(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 7>{{
                        {"quotations", "subject", "TEXT"},
                        {"quotations", "tax_rate", "REAL DEFAULT 10"},
                        {"quotations", "valid_until", "TEXT"},
                        {"quotation_details", "display_order", "INTEGER DEFAULT 0"},
                        {"quotation_details", "manufacturer_id", "INTEGER"},
                        {"quotation_details", "product_code", "TEXT"},
                        {"quotation_details", "unit", "TEXT DEFAULT '個'"},
                    }});
}

void migrate_v4(Tx& db) {
    const std::string unissued = "TEXT DEFAULT " + literal(InvoiceStatus::unissued);
    add_columns(db, std::array<ColumnAddition, 15>{{
                        {"invoices", "billing_period_start", "TEXT"},
                        {"invoices", "billing_period_end", "TEXT"},
                        {"invoices", "payment_due_date", "TEXT"},
                        {"invoices", "subtotal", "REAL DEFAULT 0"},
                        {"invoices", "tax_rate", "REAL DEFAULT 10"},
                        {"invoices", "tax_amount", "REAL DEFAULT 0"},
                        {"invoices", "total_amount", "REAL DEFAULT 0"},
                        {"invoices", "status", unissued},
                        {"invoices", "remarks", "TEXT"},
                        {"invoice_details", "display_order", "INTEGER DEFAULT 0"},
                        {"invoice_details", "order_id", "INTEGER"},
                        {"invoice_details", "order_number", "TEXT"},
                        {"invoice_details", "order_date", "TEXT"},
                        {"invoice_details", "unit", "TEXT DEFAULT '個'"},
                        {"invoice_details", "remarks", "TEXT"},
                    }});
}

void migrate_v6(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 2>{{
                        {"quotations", "contact_person", "TEXT DEFAULT ''"},
                        {"company_settings", "person_in_charge", "TEXT DEFAULT ''"},
                    }});
}

void migrate_v7(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 2>{{
                        {"company_settings", "invoice_registration_number", "TEXT DEFAULT ''"},
                        {"company_settings", "bank_info", "TEXT DEFAULT ''"},
                    }});
}

void migrate_v8(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 5>{{
                        {"invoice_details", "delivery_date", "TEXT"},
                        {"invoice_details", "instruction_number", "TEXT"},
                        {"invoice_details", "product_code", "TEXT"},
                        {"orders", "shipping_date", "TEXT"},
                        {"orders", "delivery_date", "TEXT"},
                    }});
}

void migrate_v9(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 6>{{
                        {"orders", "customer_name_snapshot", "TEXT DEFAULT ''"},
                        {"orders", "customer_code_snapshot", "TEXT DEFAULT ''"},
                        {"order_details", "product_code_snapshot", "TEXT DEFAULT ''"},
                        {"order_details", "product_name_snapshot", "TEXT DEFAULT ''"},
                        {"order_details", "manufacturer_name_snapshot", "TEXT DEFAULT ''"},
                        {"order_details", "supplier_name_snapshot", "TEXT DEFAULT ''"},
                    }});
    // Older orders take the masters' current values as their snapshots.
    static constexpr std::array<std::string_view, 6> BACKFILL{{
        "UPDATE orders SET customer_name_snapshot = COALESCE((SELECT c.customer_name FROM customers c "
        "WHERE c.id = orders.customer_id), '') WHERE customer_name_snapshot = ''",
        "UPDATE orders SET customer_code_snapshot = COALESCE((SELECT CAST(c.customer_code AS TEXT) "
        "FROM customers c WHERE c.id = orders.customer_id), '') WHERE customer_code_snapshot = ''",
        "UPDATE order_details SET product_code_snapshot = COALESCE((SELECT p.product_code FROM products p "
        "WHERE p.id = order_details.product_id), '') WHERE product_code_snapshot = ''",
        "UPDATE order_details SET product_name_snapshot = COALESCE((SELECT p.product_name FROM products p "
        "WHERE p.id = order_details.product_id), '') WHERE product_name_snapshot = ''",
        "UPDATE order_details SET manufacturer_name_snapshot = COALESCE((SELECT m.manufacturer_name "
        "FROM products p JOIN manufacturers m ON m.id = p.manufacturer_id "
        "WHERE p.id = order_details.product_id), '') WHERE manufacturer_name_snapshot = ''",
        "UPDATE order_details SET supplier_name_snapshot = COALESCE((SELECT s.supplier_name FROM suppliers s "
        "WHERE s.id = order_details.supplier_id), '') WHERE supplier_name_snapshot = ''",
    }};
    try {
        for (auto sql : BACKFILL) db.execute(sql);
    } catch (const std::exception& e) {
        log::error("  スナップショット列バックフィルエラー: {}", e.what());
    }
}

void migrate_v10(Tx& db) {
    // Users that existed before this column was introduced keep their PINs.
    _add_column_if_not_exists(db, "users", "must_change_pin", "BOOLEAN NOT NULL DEFAULT 0");
}

void migrate_v11(Tx& db) {
    schema::create_table(db, "customer_prices");
    schema::create_index(db, "idx_customer_prices_customer");
    schema::create_index(db, "idx_customer_prices_product");
}

void migrate_v12(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 2>{{
                        {"customers", "postal_code", "TEXT DEFAULT ''"},
                        {"suppliers", "postal_code", "TEXT DEFAULT ''"},
                    }});
}

void migrate_v13(Tx& db) {
    _add_column_if_not_exists(db, "invoices", "contact_person", "TEXT DEFAULT ''");
}

void migrate_v14(Tx& db) {
    // Everything of the earlier steps becomes durable here; the rebuild runs
    // with enforcement off and is all or nothing.
    db.with_foreign_keys_off([](Tx& rebuild) {
        for (const auto& target : REPAIR_TARGETS) repair_references(rebuild, target);
    });
}

void migrate_v15(Tx& db) {
    // Statuses that predate the printing moves follow the recorded dates; the
    // operation log is not written for these corrections.
    try {
        const std::string shipped = text_value(OrderStatus::shipped);
        const std::string completed = text_value(OrderStatus::completed);
        const std::string cancelled = text_value(OrderStatus::cancelled);
        db.execute(
            "UPDATE orders SET status = ?1 WHERE delivery_date IS NOT NULL AND delivery_date != '' "
            "AND COALESCE(status, '') NOT IN (?1, ?2)",
            {completed, cancelled});
        db.execute(
            "UPDATE orders SET status = ?1 WHERE shipping_date IS NOT NULL AND shipping_date != '' "
            "AND (delivery_date IS NULL OR delivery_date = '') "
            "AND COALESCE(status, '') NOT IN (?1, ?2, ?3)",
            {shipped, completed, cancelled});
    } catch (const std::exception& e) {
        log::error("  ステータス補正エラー: {}", e.what());
    }
}

void migrate_v16(Tx& db) {
    add_columns(db, std::array<ColumnAddition, 3>{{
                        {"order_details", "supplier_reply_date", "TEXT"},
                        {"order_details", "arrival_date", "TEXT"},
                        {"order_details", "remarks", "TEXT"},
                    }});
}

void migrate_v17(Tx& db) {
    _add_column_if_not_exists(db, "order_details", "delivery_date", "TEXT");
    // Lines of orders delivered before line-level dates existed take the
    // order's date, so billing and sales months see them.
    db.execute(
        "UPDATE order_details SET delivery_date = (SELECT o.delivery_date FROM orders o "
        "WHERE o.id = order_details.order_id) "
        "WHERE (delivery_date IS NULL OR delivery_date = '') AND order_id IN "
        "(SELECT id FROM orders WHERE delivery_date IS NOT NULL AND delivery_date != '')");
}

void migrate_v18(Tx& db) {
    // Existing invoice lines keep null: they bill their whole order.
    _add_column_if_not_exists(db, "invoice_details", "order_detail_id", "INTEGER");
}

void migrate_v19(Tx& db) { unbilled_summary::install(db); }

namespace {

// Whoever writes the file (this program, an older one, a tool) fires these,
// so what they keep stays right; they use plain SQL only, which any program
// opening the file can run.
constexpr std::array<const char*, 13> V20_STATEMENTS{{
    // Changes to what the product search reads, counted so that a copy kept
    // in memory knows when to read the products again.
    "CREATE TABLE IF NOT EXISTS change_counts (table_name TEXT PRIMARY KEY, changes INTEGER NOT NULL DEFAULT 0)",
    "INSERT OR IGNORE INTO change_counts (table_name, changes) VALUES ('products', 0)",
    "CREATE TRIGGER IF NOT EXISTS products_counted_insert AFTER INSERT ON products BEGIN"
    " UPDATE change_counts SET changes = changes + 1 WHERE table_name = 'products'; END",
    "CREATE TRIGGER IF NOT EXISTS products_counted_update AFTER UPDATE OF id, product_code, product_name,"
    " manufacturer_id ON products BEGIN"
    " UPDATE change_counts SET changes = changes + 1 WHERE table_name = 'products'; END",
    "CREATE TRIGGER IF NOT EXISTS products_counted_delete AFTER DELETE ON products BEGIN"
    " UPDATE change_counts SET changes = changes + 1 WHERE table_name = 'products'; END",
    // Each order's line sums, summed again over the order's lines after
    // every change to them, exactly as the list would sum them, so the list
    // can sort by them through an index. Columns without a declared type
    // keep the sums' own types (an order without lines sums to integer 0).
    "CREATE TABLE IF NOT EXISTS order_totals (order_id INTEGER PRIMARY KEY, total_sales NOT NULL DEFAULT 0,"
    " total_purchase NOT NULL DEFAULT 0)",
    "CREATE TRIGGER IF NOT EXISTS order_totals_order_insert AFTER INSERT ON orders BEGIN"
    " INSERT OR REPLACE INTO order_totals (order_id, total_sales, total_purchase)"
    " SELECT NEW.id, COALESCE(SUM(amount), 0), COALESCE(SUM(purchase_amount), 0) FROM order_details"
    " WHERE order_id = NEW.id; END",
    "CREATE TRIGGER IF NOT EXISTS order_totals_order_delete AFTER DELETE ON orders BEGIN"
    " DELETE FROM order_totals WHERE order_id = OLD.id; END",
    "CREATE TRIGGER IF NOT EXISTS order_totals_order_renumber AFTER UPDATE OF id ON orders BEGIN"
    " DELETE FROM order_totals WHERE order_id = OLD.id;"
    " INSERT OR REPLACE INTO order_totals (order_id, total_sales, total_purchase)"
    " SELECT NEW.id, COALESCE(SUM(amount), 0), COALESCE(SUM(purchase_amount), 0) FROM order_details"
    " WHERE order_id = NEW.id; END",
    "CREATE TRIGGER IF NOT EXISTS order_totals_line_insert AFTER INSERT ON order_details BEGIN"
    " UPDATE order_totals SET"
    " total_sales = (SELECT COALESCE(SUM(amount), 0) FROM order_details WHERE order_id = NEW.order_id),"
    " total_purchase = (SELECT COALESCE(SUM(purchase_amount), 0) FROM order_details WHERE order_id = NEW.order_id)"
    " WHERE order_id = NEW.order_id; END",
    "CREATE TRIGGER IF NOT EXISTS order_totals_line_update AFTER UPDATE OF order_id, amount, purchase_amount"
    " ON order_details BEGIN"
    " UPDATE order_totals SET"
    " total_sales = (SELECT COALESCE(SUM(amount), 0) FROM order_details WHERE order_id = OLD.order_id),"
    " total_purchase = (SELECT COALESCE(SUM(purchase_amount), 0) FROM order_details WHERE order_id = OLD.order_id)"
    " WHERE order_id = OLD.order_id;"
    " UPDATE order_totals SET"
    " total_sales = (SELECT COALESCE(SUM(amount), 0) FROM order_details WHERE order_id = NEW.order_id),"
    " total_purchase = (SELECT COALESCE(SUM(purchase_amount), 0) FROM order_details WHERE order_id = NEW.order_id)"
    " WHERE order_id = NEW.order_id; END",
    "CREATE TRIGGER IF NOT EXISTS order_totals_line_delete AFTER DELETE ON order_details BEGIN"
    " UPDATE order_totals SET"
    " total_sales = (SELECT COALESCE(SUM(amount), 0) FROM order_details WHERE order_id = OLD.order_id),"
    " total_purchase = (SELECT COALESCE(SUM(purchase_amount), 0) FROM order_details WHERE order_id = OLD.order_id)"
    " WHERE order_id = OLD.order_id; END",
    // A customer's orders over a span of dates, in the list's order.
    "CREATE INDEX IF NOT EXISTS idx_orders_customer_date ON orders (customer_id, order_date, order_number,"
    " branch_number)",
}};

}  // namespace

void migrate_v20(Tx& db) {
    for (const char* statement : V20_STATEMENTS) db.execute(statement);
    // Sums of every order, also of one that an earlier run of this step
    // filled before its lines changed without the triggers.
    db.execute("INSERT OR REPLACE INTO order_totals (order_id, total_sales, total_purchase)"
               " SELECT o.id, (SELECT COALESCE(SUM(amount), 0) FROM order_details WHERE order_id = o.id),"
               " (SELECT COALESCE(SUM(purchase_amount), 0) FROM order_details WHERE order_id = o.id) FROM orders o");
    db.execute("DELETE FROM order_totals WHERE order_id NOT IN (SELECT id FROM orders)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_order_totals_sales ON order_totals (total_sales)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_order_totals_purchase ON order_totals (total_purchase)");
}

void migrate_v21(Tx& db) {
    // An order keeps its own remarks and the quotation it was taken from;
    // older orders have neither.
    add_columns(db, std::array<ColumnAddition, 2>{{
                        {"orders", "remarks", "TEXT"},
                        {"orders", "quotation_id", "INTEGER"},
                    }});
    db.execute("CREATE INDEX IF NOT EXISTS idx_orders_quotation ON orders (quotation_id)");
}

void migrate_v22(Tx& db) {
    // A line may now be a free line (no product, its own name in the name
    // snapshot), taken over from a quotation with the quotation's unit; a
    // line without a unit is counted in 個, as every older line was.
    _add_column_if_not_exists(db, "order_details", "unit", "TEXT");
}


namespace {

// A line counts in the month its delivery date starts with, when that is a
// valid month of its own: the same lines a range of whole months on the
// delivery date finds.
constexpr const char* LINE_MONTH = "substr({0}.delivery_date, 1, 7)";
constexpr const char* IN_ITS_MONTH = "strftime('%Y-%m', {0}.delivery_date) = substr({0}.delivery_date, 1, 7)";

// Each order's line sums per delivery month, summed again over that
// order's lines of that month after every change to one of them, so that
// the reports of whole months read an order per month instead of its lines.
std::string refresh_delivery_month(const char* row) {
    const std::string month = fmt::format(LINE_MONTH, row), valid = fmt::format(IN_ITS_MONTH, row);
    return fmt::format(
        " DELETE FROM delivery_month_orders WHERE month = {1} AND order_id = {0}.order_id;"
        " INSERT INTO delivery_month_orders (month, order_id, sales, purchase)"
        " SELECT {1}, {0}.order_id, SUM(d.amount), SUM(d.purchase_amount) FROM order_details d"
        " WHERE d.order_id = {0}.order_id AND substr(d.delivery_date, 1, 7) = {1} AND {2}"
        " HAVING COUNT(*) > 0;",
        row, month, valid);
}

}  // namespace

void migrate_v23(Tx& db) {
    folded_index::install(db);
    // Columns without a declared type keep the sums' own types.
    db.execute("CREATE TABLE IF NOT EXISTS delivery_month_orders (month TEXT NOT NULL, order_id INTEGER NOT NULL,"
               " sales, purchase, PRIMARY KEY (month, order_id)) WITHOUT ROWID");
    db.execute("CREATE TRIGGER IF NOT EXISTS delivery_month_line_insert AFTER INSERT ON order_details BEGIN" +
               refresh_delivery_month("NEW") + " END");
    db.execute("CREATE TRIGGER IF NOT EXISTS delivery_month_line_update AFTER UPDATE OF order_id, delivery_date,"
               " amount, purchase_amount ON order_details BEGIN" +
               refresh_delivery_month("OLD") + refresh_delivery_month("NEW") + " END");
    db.execute("CREATE TRIGGER IF NOT EXISTS delivery_month_line_delete AFTER DELETE ON order_details BEGIN" +
               refresh_delivery_month("OLD") + " END");
    db.execute("DELETE FROM delivery_month_orders");
    db.execute(fmt::format("INSERT INTO delivery_month_orders (month, order_id, sales, purchase)"
                           " SELECT {0}, d.order_id, SUM(d.amount), SUM(d.purchase_amount) FROM order_details d"
                           " WHERE {1} GROUP BY {0}, d.order_id",
                           fmt::format(LINE_MONTH, "d"), fmt::format(IN_ITS_MONTH, "d")));
    // The order list's default order, so that a late page skips index
    // entries instead of rows.
    db.execute("CREATE INDEX IF NOT EXISTS idx_orders_list ON orders (order_date DESC, order_number DESC,"
               " branch_number ASC)");
}

namespace {

// The archive of issued documents and the links of the operation log's
// chain. Every table here only ever grows: the triggers refuse a change or
// a removal from whichever program writes the file, so an edit leaves the
// trace of a dropped trigger or a broken link. The operation log itself is
// closed to edits the same way; an older program only appends to it, which
// the triggers allow, and the rows it appends are linked into the chain by
// the next entry this program writes.
constexpr const char* V24_STATEMENTS[] = {
    // One row per distinct page: prints of the same content share it. Pages
    // of one kind share their style sheet, script and frame, so a page is
    // kept as its difference from a base page of its kind (base_sha256), or
    // whole (base_kind names the kind it is a base of); compressed either way.
    "CREATE TABLE IF NOT EXISTS archive_contents (sha256 TEXT PRIMARY KEY, html_size INTEGER NOT NULL,"
    " compressed BLOB NOT NULL, base_sha256 TEXT REFERENCES archive_contents (sha256), base_kind TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_archive_contents_base_kind ON archive_contents (base_kind)",
    "CREATE TABLE IF NOT EXISTS archive_records (id INTEGER PRIMARY KEY, kind TEXT NOT NULL,"
    " document_id INTEGER, document_numbers TEXT NOT NULL, document_date TEXT NOT NULL DEFAULT '',"
    " counterparty_code TEXT NOT NULL DEFAULT '', counterparty_name TEXT NOT NULL DEFAULT '',"
    " amount INTEGER, user_name TEXT NOT NULL DEFAULT '', issued_at TEXT NOT NULL,"
    " content_sha256 TEXT NOT NULL REFERENCES archive_contents (sha256),"
    " prev_hash TEXT NOT NULL, record_hash TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_archive_records_date ON archive_records (document_date)",
    "CREATE INDEX IF NOT EXISTS idx_archive_records_amount ON archive_records (amount)",
    "CREATE INDEX IF NOT EXISTS idx_archive_records_kind_date ON archive_records (kind, document_date)",
    "CREATE INDEX IF NOT EXISTS idx_archive_records_counterparty ON archive_records (counterparty_code)",
    "CREATE INDEX IF NOT EXISTS idx_archive_records_document ON archive_records (kind, document_id)",
    // The state a printed quotation or invoice had before a change or its
    // deletion; it names its document by kind and id, so it outlives it.
    "CREATE TABLE IF NOT EXISTS document_revisions (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,"
    " document_id INTEGER NOT NULL, document_number TEXT NOT NULL, event TEXT NOT NULL, content TEXT NOT NULL,"
    " user_name TEXT NOT NULL DEFAULT '', recorded_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)",
    "CREATE INDEX IF NOT EXISTS idx_document_revisions_document ON document_revisions (kind, document_id, event)",
    // Each operation-log row's link: the hash over the row and the link
    // before it.
    "CREATE TABLE IF NOT EXISTS operation_log_links (log_id INTEGER PRIMARY KEY, link_hash TEXT NOT NULL)",
    // The outcome of each check of the chains.
    "CREATE TABLE IF NOT EXISTS archive_checks (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " checked_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, checked_on TEXT NOT NULL, ok INTEGER NOT NULL,"
    " checked INTEGER NOT NULL, broken_chain TEXT, broken_id INTEGER)",
    "CREATE TRIGGER IF NOT EXISTS archive_contents_kept_update BEFORE UPDATE ON archive_contents BEGIN"
    " SELECT RAISE(ABORT, '発行済み帳票の保存内容は変更できません'); END",
    "CREATE TRIGGER IF NOT EXISTS archive_contents_kept_delete BEFORE DELETE ON archive_contents BEGIN"
    " SELECT RAISE(ABORT, '発行済み帳票の保存内容は削除できません'); END",
    "CREATE TRIGGER IF NOT EXISTS archive_records_kept_update BEFORE UPDATE ON archive_records BEGIN"
    " SELECT RAISE(ABORT, '発行済み帳票の記録は変更できません'); END",
    "CREATE TRIGGER IF NOT EXISTS archive_records_kept_delete BEFORE DELETE ON archive_records BEGIN"
    " SELECT RAISE(ABORT, '発行済み帳票の記録は削除できません'); END",
    "CREATE TRIGGER IF NOT EXISTS document_revisions_kept_update BEFORE UPDATE ON document_revisions BEGIN"
    " SELECT RAISE(ABORT, '帳票の履歴は変更できません'); END",
    "CREATE TRIGGER IF NOT EXISTS document_revisions_kept_delete BEFORE DELETE ON document_revisions BEGIN"
    " SELECT RAISE(ABORT, '帳票の履歴は削除できません'); END",
    "CREATE TRIGGER IF NOT EXISTS operation_log_links_kept_update BEFORE UPDATE ON operation_log_links BEGIN"
    " SELECT RAISE(ABORT, '操作ログの連結は変更できません'); END",
    "CREATE TRIGGER IF NOT EXISTS operation_log_links_kept_delete BEFORE DELETE ON operation_log_links BEGIN"
    " SELECT RAISE(ABORT, '操作ログの連結は削除できません'); END",
    "CREATE TRIGGER IF NOT EXISTS operation_logs_kept_update BEFORE UPDATE ON operation_logs BEGIN"
    " SELECT RAISE(ABORT, '操作ログは変更できません'); END",
    "CREATE TRIGGER IF NOT EXISTS operation_logs_kept_delete BEFORE DELETE ON operation_logs BEGIN"
    " SELECT RAISE(ABORT, '操作ログは削除できません'); END",
};

}  // namespace

void migrate_v24(Tx& db) {
    for (const char* statement : V24_STATEMENTS) db.execute(statement);
}

void migrate_v25(Tx& db) {
    // Billing terms of a customer and the carried-forward figures an invoice
    // keeps from its save; every one may be null, which is what a program
    // that does not know them leaves.
    add_columns(db, std::array<ColumnAddition, 9>{{
                        {"customers", "closing_day", "INTEGER"},
                        {"customers", "payment_month_offset", "INTEGER"},
                        {"customers", "payment_day", "INTEGER"},
                        {"customers", "invoice_form", "TEXT"},
                        {"invoices", "invoice_form", "TEXT"},
                        {"invoices", "previous_billed_amount", "REAL"},
                        {"invoices", "period_received_amount", "REAL"},
                        {"invoices", "carried_over_amount", "REAL"},
                        {"invoices", "current_billed_amount", "REAL"},
                    }});
    schema::create_table(db, "payments");
    schema::create_table(db, "payment_allocations");
    for (auto index : {"idx_invoices_customer_date", "idx_payments_customer_date", "idx_payments_date",
                       "idx_payment_allocations_payment", "idx_payment_allocations_invoice"})
        schema::create_index(db, index);
    // Whoever cancels an invoice, deletes it or moves it to another customer,
    // what was set against it is free again for the payment's other invoices.
    db.execute("DROP TRIGGER IF EXISTS payment_allocations_invoice_delete");
    db.execute("CREATE TRIGGER payment_allocations_invoice_delete AFTER DELETE ON invoices BEGIN"
               " DELETE FROM payment_allocations WHERE invoice_id = OLD.id; END");
    db.execute("DROP TRIGGER IF EXISTS payment_allocations_invoice_cancel");
    db.execute("CREATE TRIGGER payment_allocations_invoice_cancel AFTER UPDATE OF status ON invoices"
               " WHEN NEW.status IS " + literal(InvoiceStatus::cancelled) +
               " BEGIN DELETE FROM payment_allocations WHERE invoice_id = NEW.id; END");
    db.execute("DROP TRIGGER IF EXISTS payment_allocations_invoice_customer");
    db.execute("CREATE TRIGGER payment_allocations_invoice_customer AFTER UPDATE OF customer_id, id ON invoices"
               " WHEN NEW.customer_id IS NOT OLD.customer_id OR NEW.id IS NOT OLD.id"
               " BEGIN DELETE FROM payment_allocations WHERE invoice_id = OLD.id; END");
    // Allocations whose invoice went while a program without these triggers
    // wrote the file.
    db.execute("DELETE FROM payment_allocations WHERE invoice_id NOT IN (SELECT id FROM invoices)"
               " OR invoice_id IN (SELECT id FROM invoices WHERE status IS ?)",
               {text_value(InvoiceStatus::cancelled)});
    receivable_summary::install(db);
}

void migrate_v26(Tx& db) {
    // The unbilled summary now carries what the list shows of each order;
    // made anew with its triggers and filled from the file as it is.
    unbilled_summary::install(db);
}

void migrate_v27(Tx& db) {
    // The opening screen's alerts read the open orders by status and
    // delivery day from this index alone, and its status counts from a row
    // per status.
    db.execute("CREATE INDEX IF NOT EXISTS idx_orders_status_delivery ON orders (status, order_delivery_date)");
    status_counts::install(db);
}

void run_migrations(DatabaseManager& db, int target_version) {
    db.unit_of_work([&](Tx& tx) {
        const int current = get_current_version(tx);
        if (current >= target_version) return;
        log::info("マイグレーション開始: v{} → v{}", current, target_version);
        for (const auto& step : STEPS) {
            if (step.version <= current || step.version > target_version) continue;
            log::info("マイグレーション v{} を実行中...", step.version);
            step.run(tx);
            log::info("マイグレーション v{} 完了", step.version);
        }
        set_version(tx, target_version);
        log::info("マイグレーション完了: v{}", target_version);
    });
}

}  // namespace quorvel::migration
