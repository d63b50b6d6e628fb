// A seeded generator of a realistic large database: masters, prices, ten
// years of orders, an operation log and stock with its booking history, written through the server's own
// start-up sequence so the file has exactly the schema the server creates.
//
//   quorvel_generate_data --out DIR [--seed N] [--orders N] [--logs N] [--pin PIN] [--force]
//
// The same seed and counts give the same file, byte for byte: every value,
// timestamp and salt comes from the seeded generator, never from the clock.
#include "service/app_context.h"
#include "config.h"
#include "application.h"
#include "repository/repositories.h"
#include "repository/database.h"
#include "repository/folded_index.h"
#include "repository/unbilled_summary.h"
#include "utils/log.h"
#include "utils/pin_hash.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// splitmix64: tiny, fast and identical on every platform and standard
// library, unlike the std distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves by a fixed step and only the copy z is mixed, so each result depends on
        // nothing but the seed and the number of draws before it.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        // REQUIRES lo <= hi: with hi one below lo the modulus would be 0. range(3, 99), for
        // example, takes the draw modulo 97 and adds 3.
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Uniform in [0, 1): the top 53 bits, as many as a double holds exactly, scaled by 2^-53. The
    // result stays below 1, so unit() * N truncates to an index below N for the sizes used here.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Takes one draw whatever the outcome, so changing p alone does not shift the draws that
    // follow unless the caller draws more in one branch.
    bool chance(double p) { return unit() < p; }
    // REQUIRES a non-empty vector, since range(0, -1) has no valid modulus.
    template <typename T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(v.size()) - 1))]; }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& v) { return v[static_cast<std::size_t>(range(0, N - 1))]; }

private:
    std::uint64_t state_;
};

struct Options {
    fs::path out;
    std::uint64_t seed = 20240401;
    long orders = 200000;
    long logs = -1;  // -1: half the orders, at most 100000
    std::string pin = "1234";
    bool force = false;
    // Ten years of history ending on this day; fixed so the file does not
    // depend on the day it is generated.
    std::string end_date = "2026-11-30";
};

// Ends the process with status 2, for --help too. Being noreturn, it lets callers go on as if the
// bad case could not reach the next line.
[[noreturn]] void usage(const std::string& error = {}) {
    if (!error.empty()) std::cerr << "error: " << error << "\n";
    std::cerr << "usage: quorvel_generate_data --out DIR [--seed N] [--orders N] [--logs N] [--pin PIN]\n"
                 "                             [--end-date YYYY-MM-DD] [--force]\n";
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the current one and moves i onto it, so the loop's own ++i then
        // steps to the next option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value for " + a);
            return argv[++i];
        };
        // stoull and stol report text without a number as invalid_argument and a number out of
        // range as out_of_range. Both derive from logic_error, so one handler covers them.
        try {
            if (a == "--out") o.out = value();
            else if (a == "--seed") o.seed = std::stoull(value());
            else if (a == "--orders") o.orders = std::stol(value());
            else if (a == "--logs") o.logs = std::stol(value());
            else if (a == "--pin") o.pin = value();
            else if (a == "--end-date") o.end_date = value();
            else if (a == "--force") o.force = true;
            else if (a == "--help" || a == "-h") usage();
            else usage("unknown option " + a);
        } catch (const std::logic_error&) {
            usage("bad value for " + a);
        }
    }
    if (o.out.empty()) usage("--out is required");
    if (o.orders < 0) usage("--orders must be 0 or more");
    // A negative count stands for the default and is resolved only after the order count is
    // checked: 50000 orders give 25000 log rows, 200000 or more give 100000.
    if (o.logs < 0) o.logs = std::min<long>(100000, o.orders / 2);
    return o;
}

// Days since 1970-01-01 and back (proleptic Gregorian), for date arithmetic
// without the time zone of the machine.
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of the year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years as well.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0: March 1 gives 0 and April 1 gives (153 * 1 + 2) / 5 =
    // 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date has era 4 and doe
    // 135080, so 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// The inverse of days_from_civil. The zero-padded result sorts as text in date order for
// four-digit years, which the month comparison in bill_past_months relies on.
std::string civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365, so that the last day of a leap year
    // does not count as the first of the next.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the civil year that the March-based count took them from.
    return fmt::format("{:04}-{:02}-{:02}", y + (m <= 2), m, d);
}
// Text that does not start with three numbers joined by hyphens ends the program through usage()
// instead of throwing.
std::int64_t parse_date(const std::string& text) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) usage("bad date " + text);
    return days_from_civil(y, m, d);
}

// One reusable prepared statement with positional binding helpers. Bulk
// inserts go straight to SQLite on the manager's connection, inside the
// manager's unit of work, so a million rows need no JSON parameter lists.
class Insert {
public:
    // If the prepare fails, SQLite leaves stmt_ null, so the throw leaks nothing although the
    // destructor does not run for a half-built object.
    Insert(sqlite3* conn, const char* sql) : conn_(conn) {
        if (sqlite3_prepare_v3(conn, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(conn) + ": " + sql);
    }
    // The statement has to be finalised while its connection is still open. The generator's
    // statements are locals of its methods, so they end inside the unit of work.
    ~Insert() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same statement a second time.
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    // Each binder fills the next parameter and returns the object, so a row is one chain whose
    // order must match the column list of the SQL. SQLite numbers parameters from 1, hence the
    // increment before use.
    Insert& i(std::int64_t v) { sqlite3_bind_int64(stmt_, ++n_, v); return *this; }
    Insert& r(double v) { sqlite3_bind_double(stmt_, ++n_, v); return *this; }
    Insert& t(std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may point into
        // a temporary string. The length is passed because a string_view need not end in a zero
        // byte.
        sqlite3_bind_text(stmt_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Insert& null() { sqlite3_bind_null(stmt_, ++n_); return *this; }
    Insert& opt(const std::optional<std::string>& v) { return v ? t(*v) : null(); }
    Insert& opt_i(std::optional<std::int64_t> v) { return v ? i(*v) : null(); }
    // Writes the bound row and makes the statement ready for the next one. A failed step throws,
    // which leaves the caller's unit of work by exception.
    void run() {
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            throw std::runtime_error(std::string("insert failed: ") + sqlite3_errmsg(conn_));
        sqlite3_reset(stmt_);
        // Without this a parameter left unbound in the next row would keep the value of this row;
        // now it is NULL.
        sqlite3_clear_bindings(stmt_);
        n_ = 0;
    }

private:
    sqlite3* conn_;
    sqlite3_stmt* stmt_ = nullptr;
    int n_ = 0;
};

// Vocabulary. Names mix full-width and half-width forms (letters, digits
// and katakana) on purpose: the search has to find both.
const std::array<std::string_view, 24> FAMILY = {
    "山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤", "吉田", "山本",
    "松本", "井上", "木村", "林", "清水", "山崎", "森", "池田", "橋本", "阿部", "石川", "前田"};
const std::array<std::string_view, 16> PLACE = {
    "東京", "大阪", "名古屋", "横浜", "神戸", "京都", "札幌", "仙台",
    "広島", "福岡", "千葉", "埼玉", "静岡", "新潟", "岡山", "熊本"};
const std::array<std::string_view, 10> CUSTOMER_SUFFIX = {
    "商事", "商店", "工業", "建設", "電設", "設備", "産業", "工務店", "ｼｮｳｼﾞ", "ﾃﾞﾝｷ"};
const std::array<std::string_view, 8> SUPPLIER_SUFFIX = {
    "電材", "物産", "販売", "ﾊﾝﾊﾞｲ", "トレーディング", "ＴＲＡＤＩＮＧ", "機材", "部品"};
const std::array<std::string_view, 8> MAKER_SUFFIX = {
    "電機", "製作所", "ｴﾚｸﾄﾘｯｸ", "工業", "ＥＬＥＣＴＲＩＣ", "化成", "精機", "ﾃｸﾉ"};
// Many stems stand here twice, once in each width (ケーブル and ｹｰﾌﾞﾙ), so one keyword has matches in
// both spellings.
const std::array<std::string_view, 24> PRODUCT_STEM = {
    "ケーブル", "ｹｰﾌﾞﾙ", "ＬＥＤ電球", "LED照明", "ブレーカー", "ﾌﾞﾚｰｶｰ", "コンセント", "ｺﾝｾﾝﾄ",
    "スイッチ", "ｽｲｯﾁ", "配線ダクト", "端子台", "ヒューズ", "ﾋｭｰｽﾞ", "リレー", "ﾘﾚｰ",
    "センサー", "ｾﾝｻｰ", "モーター", "ﾓｰﾀｰ", "変圧器", "分電盤", "ボックス", "ﾎﾞｯｸｽ"};
const std::array<std::string_view, 10> PRODUCT_SPEC = {
    "２ｍ", "5m", "１０Ａ", "20A", "１００Ｖ", "200V", "黒", "白", "ﾀｲﾌﾟA", "タイプＢ"};
const std::array<std::string_view, 6> CATEGORY = {"電線", "照明", "配電", "制御", "センサ", "部材"};
// The order matters: orders() picks by index range, 0 to 3 for recent orders and 2 to 5 for those
// of middle age.
const std::array<std::string_view, 6> STATUS = {"受注", "発注済", "入荷済", "出荷済", "完了", "キャンセル"};

// Full-width form of ASCII digits, for codes typed the Japanese way.
std::string wide_digits(const std::string& s) {
    // Works byte by byte on UTF-8: bytes of a multi-byte character are 0x80 or above, so they
    // cannot be taken for a digit and are copied as they are. "17" becomes "１７".
    static const char* const DIGIT[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    std::string out;
    for (char c : s) out += (c >= '0' && c <= '9') ? DIGIT[c - '0'] : std::string(1, c);
    return out;
}

std::string phone(Rng& rng) {
    return fmt::format("0{}-{:04}-{:04}", rng.range(3, 99), rng.range(0, 9999), rng.range(0, 9999));
}
std::string postal(Rng& rng) { return fmt::format("{:03}-{:04}", rng.range(100, 999), rng.range(0, 9999)); }
std::string address(Rng& rng) {
    return fmt::format("{}市{}町{}-{}-{}", rng.pick(PLACE), rng.pick(FAMILY), rng.range(1, 9), rng.range(1, 30),
                       rng.range(1, 20));
}
// The day is given and only the time is drawn. The generator is a parameter because inventory()
// passes its own.
std::string timestamp(Rng& rng, std::int64_t day) {
    return fmt::format("{} {:02}:{:02}:{:02}", civil_from_days(day), rng.range(0, 23), rng.range(0, 59),
                       rng.range(0, 59));
}

struct Product {
    std::int64_t id;
    std::string code;
    std::string name;
    std::string maker;
    double unit_price;
    double purchase_price;
    std::int64_t lot = 1;
    // Distinct supplier ids, one to three of them.
    std::vector<std::int64_t> suppliers;  // the first is the default
};

class Generator {
public:
    // Keeps a reference to the options and the transaction's raw connection, so the object must
    // not outlive either.
    Generator(const Options& o, Tx& tx) : o_(o), rng_(o.seed), conn_(tx.native_handle()) {
        end_day_ = parse_date(o.end_date);
        // 3652 days are ten years with two leap days: the default end of 2026-11-30 gives a start
        // of 2016-11-30.
        start_day_ = end_day_ - 3652;
    }

    // Must run first: it fills the name lists that products() and orders() read. Ids are given
    // explicitly from 1 without gaps, so the name of id k is at index k - 1.
    void masters() {
        {
            Insert ins(conn_, "INSERT INTO manufacturers (id, manufacturer_code, manufacturer_name, created_at) VALUES (?,?,?,?)");
            for (int k = 1; k <= MANUFACTURERS; ++k) {
                std::string name = fmt::format("{}{}", rng_.pick(FAMILY), rng_.pick(MAKER_SUFFIX));
                // Every seventh maker gets a numbered prefix in full width: k = 14 puts 第４ in
                // front.
                if (k % 7 == 0) name = wide_digits(fmt::format("第{}", k % 10)) + name;
                // The id at the end keeps the names distinct even when the same family name and
                // suffix are drawn twice.
                makers_.push_back(fmt::format("{}{}", name, k));
                // created(k) spreads the rows over the first year by arithmetic and draws only the
                // time of day: k = 1 gives 7919 % 365 = 254 days after the start.
                ins.i(k).i(k).t(makers_.back()).t(created(k)).run();
            }
        }
        {
            Insert ins(conn_, "INSERT INTO suppliers (id, supplier_code, supplier_name, postal_code, address, phone, created_at) VALUES (?,?,?,?,?,?,?)");
            for (int k = 1; k <= SUPPLIERS; ++k) {
                // Supplier names are unique: an order line finds its supplier by exact name.
                supplier_names_.push_back(fmt::format("{}{}{}", rng_.pick(PLACE), rng_.pick(SUPPLIER_SUFFIX),
                                                      wide_digits(std::to_string(k))));
                // The calls of a chain are evaluated from left to right, so postal code, address,
                // phone and time are drawn in that order. Moving a column changes the values drawn
                // after it.
                ins.i(k).i(1000 + k).t(supplier_names_.back()).t(postal(rng_)).t(address(rng_)).t(phone(rng_)).t(created(k)).run();
            }
        }
        {
            Insert ins(conn_, "INSERT INTO customers (id, customer_code, customer_name, postal_code, address, phone, created_at) VALUES (?,?,?,?,?,?,?)");
            for (int k = 1; k <= CUSTOMERS; ++k) {
                // The second draw happens only when the first fails: 30% get 株式会社, 20% of the
                // other 70%, that is 14%, get (有), and 56% have no prefix.
                std::string prefix = rng_.chance(0.3) ? "株式会社" : (rng_.chance(0.2) ? "(有)" : "");
                customer_names_.push_back(fmt::format("{}{}{}{}", prefix, rng_.pick(FAMILY), rng_.pick(CUSTOMER_SUFFIX),
                                                      rng_.chance(0.5) ? std::to_string(k) : wide_digits(std::to_string(k))));
                // Codes are 10000 plus the id. orders() works out the code snapshot with the same
                // sum, so both places must change together.
                ins.i(k).i(10000 + k).t(customer_names_.back()).t(postal(rng_)).t(address(rng_)).t(phone(rng_)).t(created(k)).run();
            }
        }
        {
            Insert d(conn_, "INSERT INTO delivery_destinations (id, delivery_code, delivery_name, created_at) VALUES (?,?,?,?)");
            Insert s(conn_, "INSERT INTO sales_destinations (id, sales_code, sales_name, created_at) VALUES (?,?,?,?)");
            for (int k = 1; k <= DESTINATIONS; ++k) {
                // These names may repeat. Orders store the name as text and not the id, so that
                // causes no ambiguity in the rows.
                destinations_.push_back(fmt::format("{}{}現場", rng_.pick(PLACE), rng_.pick(FAMILY)));
                d.i(k).i(k).t(destinations_.back()).t(created(k)).run();
                s.i(k).i(k).t(fmt::format("{}営業所", rng_.pick(PLACE))).t(created(k)).run();
            }
        }
    }

    void products() {
        Insert p(conn_, "INSERT INTO products (id, product_code, manufacturer_id, product_category, product_name, unit_price, "
                        "purchase_price, default_supplier_id, order_lot, lead_time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        Insert ps(conn_, "INSERT INTO product_suppliers (product_id, supplier_id, purchase_price, unit_price, lead_time, "
                         "order_lot, is_default, created_at) VALUES (?,?,?,?,?,?,?,?)");
        std::int64_t ps_count = 0;
        for (int k = 1; k <= PRODUCTS; ++k) {
            Product prod;
            prod.id = k;
            const auto maker = rng_.range(1, MANUFACTURERS);
            prod.maker = makers_[static_cast<std::size_t>(maker - 1)];
            prod.code = fmt::format("{}{}-{:05}", static_cast<char>('A' + rng_.range(0, 25)),
                                    static_cast<char>('A' + rng_.range(0, 25)), k);
            prod.name = fmt::format("{} {}", rng_.pick(PRODUCT_STEM), rng_.pick(PRODUCT_SPEC));
            prod.unit_price = static_cast<double>(rng_.range(1, 2000) * 10);
            prod.purchase_price = std::round(prod.unit_price * (0.55 + 0.3 * rng_.unit()));
            // About two suppliers each: one to three, all distinct.
            const int n = 1 + static_cast<int>(rng_.range(0, 2));
            while (static_cast<int>(prod.suppliers.size()) < n) {
                const auto s = rng_.range(1, SUPPLIERS);
                if (std::find(prod.suppliers.begin(), prod.suppliers.end(), s) == prod.suppliers.end())
                    prod.suppliers.push_back(s);
            }
            const auto lot = rng_.chance(0.3) ? rng_.range(2, 50) : 1;
            prod.lot = lot;
            const auto lead = rng_.range(0, 30);
            p.i(k).t(prod.code).i(maker).t(CATEGORY[static_cast<std::size_t>(k) % CATEGORY.size()]).t(prod.name)
                .r(prod.unit_price).r(prod.purchase_price).i(prod.suppliers.front()).i(lot).i(lead).t(created(k)).run();
            for (std::size_t j = 0; j < prod.suppliers.size(); ++j) {
                const double buy = std::round(prod.purchase_price * (0.9 + 0.2 * rng_.unit()));
                // Some default rows record no unit price, so the product's own price applies.
                const double sell = rng_.chance(0.2) ? 0.0 : prod.unit_price;
                ps.i(k).i(prod.suppliers[j]).r(buy).r(sell).i(rng_.range(0, 30)).i(lot).i(j == 0 ? 1 : 0).t(created(k)).run();
                ++ps_count;
            }
            products_.push_back(std::move(prod));
        }
        std::cerr << "  product_suppliers: " << ps_count << "\n";

        Insert cp(conn_, "INSERT INTO customer_prices (customer_id, product_id, unit_price, created_at, updated_at) VALUES (?,?,?,?,?)");
        std::set<std::pair<std::int64_t, std::int64_t>> seen;
        while (static_cast<int>(seen.size()) < CUSTOMER_PRICES) {
            // Prices cluster on the larger customers, as they do in practice.
            const auto c = 1 + static_cast<std::int64_t>(std::pow(rng_.unit(), 2.0) * CUSTOMERS);
            const auto pr = rng_.range(1, PRODUCTS);
            if (c > CUSTOMERS || !seen.emplace(c, pr).second) continue;
            const auto& prod = products_[static_cast<std::size_t>(pr - 1)];
            const auto ts = created(static_cast<int>(seen.size()));
            cp.i(c).i(pr).r(std::round(prod.unit_price * (0.8 + 0.15 * rng_.unit()))).t(ts).t(ts).run();
        }
    }

    void orders() {
        Insert o(conn_, "INSERT INTO orders (id, order_number, branch_number, instruction_number, customer_id, order_date, "
                        "order_delivery_date, purchase_delivery_date, sales_destination, delivery_destination, status, "
                        "total_amount, shipping_date, delivery_date, customer_name_snapshot, customer_code_snapshot, created_at) "
                        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        Insert d(conn_, "INSERT INTO order_details (order_id, product_id, supplier_id, quantity, order_quantity, unit_price, "
                        "purchase_price, amount, purchase_amount, product_code_snapshot, product_name_snapshot, "
                        "manufacturer_name_snapshot, supplier_name_snapshot, supplier_reply_date, arrival_date, remarks, "
                        "delivery_date) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        const double span = static_cast<double>(end_day_ - start_day_);
        std::int64_t lines = 0;
        std::int64_t number = 100000;
        int branch = 0;
        for (long k = 1; k <= o_.orders; ++k) {
            // Evenly through ten years, oldest first, so ids follow dates as they would.
            const auto day = start_day_ + static_cast<std::int64_t>(span * static_cast<double>(k - 1) / std::max<double>(1, static_cast<double>(o_.orders)));
            // One order number in ten gets a second branch.
            if (branch == 0 && k > 1 && rng_.chance(0.1)) {
                branch = 1;
            } else {
                branch = 0;
                ++number;
            }
            const auto age = end_day_ - day;
            const auto customer = 1 + static_cast<std::int64_t>(std::pow(rng_.unit(), 1.5) * CUSTOMERS) % CUSTOMERS;
            std::string status;
            if (age > 90) status = rng_.chance(0.03) ? "キャンセル" : "完了";
            else if (age > 30) status = STATUS[static_cast<std::size_t>(rng_.range(2, 5))];
            else status = STATUS[static_cast<std::size_t>(rng_.range(0, 3))];
            const auto promised = day + rng_.range(7, 45);
            const bool done = age > 60;
            std::optional<std::string> shipped, delivered;
            if (done) {
                const auto ship = day + rng_.range(3, 40);
                shipped = civil_from_days(ship);
                delivered = civil_from_days(ship + rng_.range(0, 3));
            }
            // Lines: 1 to 20, most orders short (mean about five).
            const int n = 1 + static_cast<int>(19.999 * std::pow(rng_.unit(), 3.5));
            struct Line { const Product* p; std::int64_t qty; double price; double buy; std::size_t s; };
            std::vector<Line> ls;
            double total = 0;
            for (int j = 0; j < n; ++j) {
                const auto& prod = products_[static_cast<std::size_t>(rng_.range(0, PRODUCTS - 1))];
                const auto qty = rng_.range(1, 100);
                const double price = rng_.chance(0.2) ? std::round(prod.unit_price * 0.9) : prod.unit_price;
                const auto s = static_cast<std::size_t>(rng_.range(0, static_cast<std::int64_t>(prod.suppliers.size()) - 1));
                ls.push_back({&prod, qty, price, prod.purchase_price, s});
                total += price * static_cast<double>(qty);
            }
            const auto& cname = customer_names_[static_cast<std::size_t>(customer - 1)];
            o.i(k).t(std::to_string(number)).i(branch).t(rng_.chance(0.5) ? fmt::format("S{:06}", rng_.range(1, 999999)) : "")
                .i(customer).t(civil_from_days(day)).t(civil_from_days(promised)).t(civil_from_days(promised - rng_.range(1, 5)))
                .t(rng_.chance(0.3) ? std::string(destinations_[static_cast<std::size_t>(rng_.range(0, DESTINATIONS - 1))]) : "")
                .t(rng_.chance(0.5) ? std::string(destinations_[static_cast<std::size_t>(rng_.range(0, DESTINATIONS - 1))]) : "")
                .t(status).r(total).opt(shipped).opt(delivered).t(cname).t(std::to_string(10000 + customer))
                .t(timestamp(rng_, day)).run();
            for (const auto& l : ls) {
                const auto supplier = l.p->suppliers[l.s];
                std::optional<std::string> reply, arrival, line_delivery;
                if (done) {
                    reply = civil_from_days(day + rng_.range(1, 5));
                    arrival = civil_from_days(day + rng_.range(3, 30));
                    line_delivery = delivered;
                }
                // Bought from the supplier in whole lots, as order entry rounds it,
                // so the stored purchase amount is not quantity × purchase price.
                const auto ordered = (l.qty + l.p->lot - 1) / l.p->lot * l.p->lot;
                d.i(k).i(l.p->id).i(supplier).i(l.qty).i(ordered).r(l.price).r(l.buy).r(l.price * static_cast<double>(l.qty))
                    .r(l.buy * static_cast<double>(ordered)).t(l.p->code).t(l.p->name).t(l.p->maker)
                    .t(supplier_names_[static_cast<std::size_t>(supplier - 1)]).opt(reply).opt(arrival)
                    .opt(rng_.chance(0.05) ? std::optional<std::string>("至急") : std::nullopt).opt(line_delivery).run();
                ++lines;
            }
        }
        std::cerr << "  order lines: " << lines << "\n";
    }

    // Spreads the rows over the ten years in the same way as orders(), and needs products_ for the
    // product entries.
    void operation_logs() {
        Insert ins(conn_, "INSERT INTO operation_logs (operated_at, user_name, action, target_type, target_id, summary, detail, ip_address) "
                          "VALUES (?,?,?,?,?,?,NULL,'')");
        const double span = static_cast<double>(end_day_ - start_day_);
        for (long k = 1; k <= o_.logs; ++k) {
            const auto day = start_day_ + static_cast<std::int64_t>(span * static_cast<double>(k - 1) / std::max<double>(1, static_cast<double>(o_.logs)));
            const auto ts = timestamp(rng_, day);
            const auto roll = rng_.range(0, 9);
            // Drawn for each row, also where the entry does not use it, so the kind of entry does
            // not change this draw. The max keeps the range valid when there are no orders; the
            // ending -0 is branch 0.
            const auto order = fmt::format("{}-0", 100001 + rng_.range(0, std::max<long>(0, o_.orders - 1)));
            // Out of ten rolls, two are logins, four create an order, two update an order, one
            // updates a product and one prints.
            if (roll < 2) {
                ins.t(ts).t("管理者").t("login").t("system").t("1").t("管理者がログイン").run();
            } else if (roll < 6) {
                ins.t(ts).t("").t("create").t("order").t(order).t(fmt::format("オーダー{}を登録", order)).run();
            } else if (roll < 8) {
                ins.t(ts).t("").t("update").t("order").t(order).t(fmt::format("オーダー{}を更新", order)).run();
            } else if (roll < 9) {
                const auto& p = products_[static_cast<std::size_t>(rng_.range(0, PRODUCTS - 1))];
                ins.t(ts).t("").t("update").t("product").t(p.code).t(fmt::format("商品「{}」を更新", p.name)).run();
            } else {
                ins.t(ts).t("").t("print").t("report").t(order).t(fmt::format("納品書を印刷: {}", order)).run();
            }
        }
    }

    // Stock rows for most products and their booking history through the ten
    // years. A generator of its own, so that every row written before these
    // stays as it was for the same seed.
    void inventory() {
        Rng rng(o_.seed ^ 0x1A7E5ULL);
        Insert inv(conn_, "INSERT INTO inventory (product_id, quantity, updated_at) VALUES (?,?,?)");
        Insert h(conn_, "INSERT INTO inventory_history (product_id, change_type, quantity_change, note, created_at) "
                        "VALUES (?,?,?,?,?)");
        // Up to 20 bookings a product at the full size, fewer for a smaller
        // business (and a quick file for the reliability runs).
        const auto most = std::clamp<std::int64_t>(20 * o_.orders / 200000, 1, 20);
        std::int64_t stocked = 0, bookings = 0;
        for (const auto& prod : products_) {
            // About six products in ten get a stock row; the others have neither stock nor
            // history.
            if (!rng.chance(0.6)) continue;
            // The upper limit is 20 at 200000 orders and 5 at 50000. At 1000 orders the division
            // gives 0, and the clamp to 1 keeps this range valid.
            std::vector<std::int64_t> days(static_cast<std::size_t>(rng.range(1, most)));
            for (auto& d : days) d = rng.range(start_day_, end_day_);
            // Bookings must be written from the oldest day on, because a count is recorded against
            // the quantity that the bookings before it left.
            std::sort(days.begin(), days.end());
            std::int64_t quantity = 0;
            std::string last;
            for (const auto day : days) {
                last = timestamp(rng, day);
                // One roll in twenty is a count, ten are receipts and nine are issues, so stock
                // tends to grow.
                const auto roll = rng.range(0, 19);
                if (roll == 0) {
                    // A count: the history keeps the difference it made.
                    const auto counted = rng.range(0, 200);
                    // Written before the quantity is replaced, as both the difference and the note
                    // need the old value: 30 counted as 50 is stored as +20 with 30→50.
                    h.i(prod.id).t("在庫設定").i(counted - quantity)
                        .t(fmt::format("棚卸（{}→{}）", quantity, counted)).t(last).run();
                    quantity = counted;
                } else if (roll < 11) {
                    const auto in = rng.range(1, 100);
                    h.i(prod.id).t("入庫").i(in).t("入荷").t(last).run();
                    quantity += in;
                } else {
                    const auto out = rng.range(1, 80);
                    // Issues are stored as negative changes, so the changes of a product add up to
                    // its quantity.
                    h.i(prod.id).t("出庫").i(-out).t("出荷").t(last).run();
                    quantity -= out;
                }
                ++bookings;
            }
            // The stock row repeats the time stamp of the last booking. There is at least one
            // booking, so the stamp is not empty.
            inv.i(prod.id).i(quantity).t(last).run();
            ++stocked;
        }
        std::cerr << "  inventory rows: " << stocked << ", bookings: " << bookings << "\n";
    }

private:
    // Master rows were created during the first year of history.
    std::string created(int k) { return timestamp(rng_, start_day_ + (k * 7919L) % 365); }

    // The master data has a fixed size and does not shrink with --orders. Ids run from 1 to these
    // counts, and the draws above use them as upper bounds.
    static constexpr int MANUFACTURERS = 300;
    static constexpr int SUPPLIERS = 500;
    static constexpr int CUSTOMERS = 2000;
    static constexpr int DESTINATIONS = 50;
    static constexpr int PRODUCTS = 50000;
    static constexpr int CUSTOMER_PRICES = 20000;

    const Options& o_;
    // One stream for masters, products, orders and log, in that order: an extra draw in one step
    // changes what comes after it in that step and in the later ones.
    Rng rng_;
    sqlite3* conn_;
    std::int64_t start_day_ = 0, end_day_ = 0;
    // Indexed by id - 1, except for destinations_, which is only picked from at random.
    std::vector<std::string> makers_, supplier_names_, customer_names_, destinations_;
    std::vector<Product> products_;
};

// The start-up sequence stamps its rows with the clock and the admin's PIN
// with a random salt; replace both so the file depends on the seed alone.
void make_startup_rows_deterministic(DatabaseManager& db, const Options& o) {
    // The salt comes from a stream of its own, so it takes no draws from the generator that fills
    // the tables.
    std::vector<std::uint8_t> salt(16);
    Rng rng(o.seed ^ 0x5A17ULL);
    for (auto& b : salt) b = static_cast<std::uint8_t>(rng.next());
    // The first day of the history at nine in the morning, by the same 3652 days that the
    // generator subtracts.
    const std::string stamp = civil_from_days(parse_date(o.end_date) - 3652) + " 09:00:00";
    db.unit_of_work([&](Tx& tx) {
        tx.execute("UPDATE users SET pin_hash = ?, must_change_pin = 0, created_at = ? WHERE username = 'admin'",
                   {pin_hash::_hash_pin(o.pin, salt), stamp});
        for (const auto& row : tx.fetchall("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
            const std::string table = row[0].get<std::string>();
            // Overwrites these columns in every row of each table that has them, so this must run
            // before the bulk load, whose spread of dates it would flatten.
            for (const char* column : {"created_at", "updated_at", "operated_at"}) {
                if (!db.column_exists(table, column)) continue;
                // Identifiers come from the file's own catalogue, never from input.
                tx.execute(fmt::format("UPDATE \"{}\" SET \"{}\" = ?", table, column), {stamp});
            }
        }
    });
}

// Monthly invoices of the past: nine customers in ten are billed for most
// calendar months of their deliveries, line by line as a draft would bill
// them, up to two months before the end of the history; the rest stays
// unbilled. Derived from the orders alone, so the earlier rows and the seed's
// file stay as they were.
void bill_past_months(DatabaseManager& db, const Options& o) {
    // Invoices are stamped with the last day of the history, while the start-up rows carry its
    // first.
    const std::string stamp = civil_from_days(parse_date(o.end_date)) + " 09:00:00";
    db.unit_of_work([&](Tx& tx) {
        // One invoice per customer and delivery month. For customer 42 and 2025-03 it is
        // INV202503-0042, covers 2025-03-01 to 2025-03-31 and is due on 2025-04-30. Customers
        // whose id ends in 0 are left out, and a sum modulo 10 skips further months: customer 3 in
        // 202503 gives 23757 + 6277593 = 6301350, remainder 0, so no invoice. With an end in
        // 2026-11 the last billed month is 2026-09.
        tx.execute(
            "INSERT INTO invoices (invoice_number, customer_id, invoice_date, billing_period_start, billing_period_end,"
            " payment_due_date, subtotal, tax_rate, tax_amount, total_amount, status, created_at, updated_at)"
            " SELECT 'INV' || replace(m, '-', '') || '-' || printf('%04d', customer_id), customer_id,"
            " date(m || '-01', '+1 month', '-1 day'), m || '-01', date(m || '-01', '+1 month', '-1 day'),"
            " date(m || '-01', '+2 month', '-1 day'), s, 10, round(s * 0.1), s + round(s * 0.1), '入金済み', ?2, ?2"
            " FROM (SELECT o.customer_id AS customer_id, substr(d.delivery_date, 1, 7) AS m, SUM(d.amount) AS s"
            "   FROM order_details d JOIN orders o ON o.id = d.order_id"
            "   WHERE d.delivery_date IS NOT NULL AND o.status <> 'キャンセル' AND o.customer_id % 10 <> 0"
            "   AND substr(d.delivery_date, 1, 7) < substr(date(?1, 'start of month', '-1 month'), 1, 7)"
            "   GROUP BY o.customer_id, m)"
            " WHERE (customer_id * 7919 + CAST(replace(m, '-', '') AS INTEGER) * 31) % 10 <> 0"
            " ORDER BY m, customer_id",
            {o.end_date, stamp});
        // Finds the invoice of a customer and month by key for the next insert. The primary key
        // also stops the load if two invoices shared the same customer and month.
        tx.execute("CREATE TEMP TABLE billed_month (customer_id INTEGER, m TEXT, id INTEGER,"
                   " PRIMARY KEY (customer_id, m)) WITHOUT ROWID");
        tx.execute("INSERT INTO billed_month SELECT customer_id, substr(billing_period_start, 1, 7), id FROM invoices");
        // The join drops deliveries whose month has no invoice, so the skipping rules need not be
        // repeated. The tests on date and status must stay equal to those of the invoice query, or
        // the lines would no longer add up to the subtotal. Display order starts at 0 within each
        // invoice.
        tx.execute(
            "INSERT INTO invoice_details (invoice_id, display_order, order_id, order_detail_id, order_number, order_date,"
            " delivery_date, instruction_number, product_code, product_name, quantity, unit, unit_price, amount, remarks)"
            " SELECT b.id, row_number() OVER (PARTITION BY b.id ORDER BY d.delivery_date, o.id, d.id) - 1, o.id, d.id,"
            " o.order_number, o.order_date, d.delivery_date, COALESCE(o.instruction_number, ''),"
            " d.product_code_snapshot, d.product_name_snapshot, d.quantity, '個', d.unit_price, d.amount, ''"
            " FROM order_details d JOIN orders o ON o.id = d.order_id"
            " JOIN billed_month b ON b.customer_id = o.customer_id AND b.m = substr(d.delivery_date, 1, 7)"
            " WHERE d.delivery_date IS NOT NULL AND o.status <> 'キャンセル' ORDER BY b.id, d.delivery_date, o.id, d.id");
        tx.execute("DROP TABLE billed_month");
    });
    // A select of two counts gives one row even for empty tables, so the result can be
    // dereferenced.
    const auto n = db.fetchone("SELECT (SELECT COUNT(*) FROM invoices), (SELECT COUNT(*) FROM invoice_details)");
    std::cerr << "  invoices: " << (*n)[0] << ", invoice lines: " << (*n)[1] << "\n";
}

// Payments of the invoices: most are paid in full by transfer a few days
// before they fall due, some in part and with the bank fee deducted, and
// the latest months' ones not yet; every payment goes to its own invoice.
// One customer in five closes on the 20th and is billed on the
// carried-forward form, one in twenty on the 10th. Derived from the
// invoices alone, so the earlier rows stay as they were.
void pay_past_invoices(DatabaseManager& db, const Options& o) {
    const std::string stamp = civil_from_days(parse_date(o.end_date)) + " 09:00:00";
    db.unit_of_work([&](Tx& tx) {
        tx.execute("UPDATE customers SET closing_day = CASE WHEN id % 5 = 0 THEN 20 WHEN id % 20 = 3 THEN 10 ELSE 31 END,"
                   " payment_month_offset = CASE WHEN id % 5 = 0 THEN 2 ELSE 1 END,"
                   " payment_day = CASE WHEN id % 5 = 0 THEN 10 ELSE 31 END,"
                   " invoice_form = CASE WHEN id % 5 = 0 THEN '繰越' ELSE '通常' END");
        // (k % 100) < 3: unpaid; < 10: paid in part; the rest in full, a
        // transfer's 660 yen fee deducted on one in four.
        tx.execute(
            "INSERT INTO payments (customer_id, payment_date, amount, bank_fee, method, memo, created_at, updated_at)"
            " SELECT customer_id, date(payment_due_date, '-' || (id % 7) || ' days'),"
            " CASE WHEN id % 100 < 10 THEN round(total_amount / 2) WHEN id % 4 = 0 THEN total_amount - 660"
            " ELSE total_amount END, CASE WHEN id % 100 >= 10 AND id % 4 = 0 THEN 660 ELSE 0 END,"
            " CASE WHEN id % 13 = 0 THEN '現金' ELSE '振込' END, '', ?1, ?1"
            " FROM invoices WHERE id % 100 >= 3 AND payment_due_date < date(?2, '-1 month') ORDER BY id",
            {stamp, o.end_date});
        // The n-th payment belongs to the n-th invoice paid, both in id order.
        tx.execute(
            "INSERT INTO payment_allocations (payment_id, invoice_id, amount)"
            " SELECT p.id, i.id, p.amount + p.bank_fee FROM"
            " (SELECT id, amount, bank_fee, row_number() OVER (ORDER BY id) AS n FROM payments) p JOIN"
            " (SELECT id, row_number() OVER (ORDER BY id) AS n FROM invoices"
            "  WHERE id % 100 >= 3 AND payment_due_date < date(?1, '-1 month')) i ON i.n = p.n",
            {o.end_date});
    });
    const auto n = db.fetchone("SELECT (SELECT COUNT(*) FROM payments), (SELECT COUNT(*) FROM payment_allocations)");
    std::cerr << "  payments: " << (*n)[0] << ", allocations: " << (*n)[1] << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    const auto started = std::chrono::steady_clock::now();
    fs::create_directories(o.out);
    const fs::path file = o.out / std::string(config::DATABASE_FILE);
    if (fs::exists(file)) {
        if (!o.force) {
            std::cerr << "error: " << file.string() << " exists (use --force to replace it)\n";
            return 1;
        }
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    }

    log::set_threshold(log::Level::WARNING);
    AppContext app(file.string());
    _init_database(app, o.pin);
    auto& db = app.db();
    if (!db.table_exists("order_details") || !db.table_exists("operation_logs")) {
        std::cerr << "error: the schema lacks the order or operation-log tables\n";
        return 1;
    }
    make_startup_rows_deterministic(db, o);

    // Generation only: the whole load is one transaction, so a crash leaves
    // nothing behind and the journal never needs to sync midway.
    db.unit_of_work([&](Tx& tx) {
        // The bulk inserts below run inside this unit's transaction on the
        // same connection.
        tx.execute("PRAGMA cache_size = -262144");
        // The unbilled summary is filled once after the load: its triggers
        // would otherwise recompute an order for every line and invoice line.
        unbilled_summary::remove(tx);
        Generator gen(o, tx);
        tx.execute("DELETE FROM operation_logs");
        std::cerr << "masters...\n";
        gen.masters();
        std::cerr << "products and prices...\n";
        gen.products();
        std::cerr << "orders (" << o.orders << ")...\n";
        gen.orders();
        std::cerr << "operation log (" << o.logs << ")...\n";
        gen.operation_logs();
        std::cerr << "inventory...\n";
        gen.inventory();
    });
    std::cerr << "invoices of past months...\n";
    bill_past_months(db, o);
    std::cerr << "payments...\n";
    pay_past_invoices(db, o);
    db.unit_of_work([](Tx& tx) { unbilled_summary::install(tx); });
    // Folded once more in one go, as an upgrade would, so that each index is
    // one segment instead of the many the load's commits left.
    db.unit_of_work([](Tx& tx) { folded_index::install(tx); });
    db.close();

    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cerr << fmt::format("wrote {} in {:.1f} s\n", file.string(), seconds);
    return 0;
}
