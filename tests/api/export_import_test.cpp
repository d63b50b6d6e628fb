// CSV exports and imports through real HTTP: files read back by Python's csv
// module (and LibreOffice where installed), round trips, CP932 uploads, the
// answers to bad files, and nothing of a refused import applied.
#include "api/master_fixture.h"
#include "support/db_write.h"
#include "utils/pin_hash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The UTF-8 byte order mark. Exports start with it, and uploads are tried both with and without
// it.
const std::string BOM = "\xEF\xBB\xBF";

// The checks with the host's own programs need a POSIX shell; the Windows
// build writes the same bytes, which the other platform's run reads this way.
bool have(const char* program) {
#ifdef _WIN32
    (void)program;
    // Makes the tests that ask for a host program skip themselves on Windows.
    return false;
#endif
    // The shell's "command -v" exits with 0 when the program is found, and its output is discarded
    // to keep the test log readable.
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Binary mode keeps CRLF line ends as they are on disk. A file that can't be opened reads as an
// empty string, which the JSON parser in python_reads then rejects.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Helpers for taking a sheet out and putting it back: exported() returns the bytes of a download,
// upload() posts bytes as a file, python_reads() shows the cells as an independent reader sees
// them, and customers() is the stored state to compare before and after. seed() fills the masters
// with awkward values.
class CsvApiTest : public MasterApiTest {
protected:
    // Posts the bytes unchanged as the form's "file" part, so NULs and broken encodings reach the
    // server as they are. Without a client in the last argument the fixture's own session is used,
    // which may import.
    Reply upload(const std::string& path, const std::string& bytes, ApiClient* as = nullptr) {
        const std::string boundary = "----quorvel-test-boundary";
        // The blank line ends the part's headers. The CRLF before the closing boundary belongs to
        // the boundary and not to the file, so a file without a final line break arrives without
        // one, and an empty string arrives as an empty file.
        const std::string body = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"data.csv\"\r\n"
                                 "Content-Type: text/csv\r\n\r\n" +
                                 bytes + "\r\n--" + boundary + "--\r\n";
        return (as ? *as : c).post_raw(path, body, "multipart/form-data; boundary=" + boundary);
    }
    std::string exported(const std::string& kind) {
        auto r = c.get("/api/export/" + kind);
        EXPECT_EQ(r.status, 200) << kind << " " << r.body;
        return r.body;
    }
    // What Python's csv module reads from `bytes` (as a spreadsheet script
    // would open the file), as JSON.
    json python_reads(const std::string& bytes) {
        const fs::path in = server.dir() / "in.csv", out = server.dir() / "out.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(in, std::ios::binary) << bytes;
        // The encoding utf-8-sig drops the byte order mark, which would otherwise stick to the
        // first header cell. An empty newline argument hands line breaks to the csv module
        // untouched, so those inside quoted cells survive.
        const std::string cmd = "python3 -c \"import csv, json, sys; "
                                "f = open(sys.argv[1], encoding='utf-8-sig', newline=''); "
                                "json.dump(list(csv.reader(f)), open(sys.argv[2], 'w'))\" " +
                                in.string() + " " + out.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return json::parse(read_file(out));
    }
    // Sorted by code, so a comparison doesn't depend on the order of inserts. A row is an array of
    // code, name, postal code, address and phone.
    json customers() {
        return json(db().fetchall("SELECT customer_code, customer_name, postal_code, address, phone FROM customers "
                                  "ORDER BY customer_code"));
    }
    // The values begin with =, +, - or @, which a spreadsheet takes for the start of a formula, or
    // hold commas, quotes and line breaks, which need CSV quoting. The tests rely on the counts:
    // three customers, two products and one record in each other master.
    void seed() {
        post_ok("/api/masters/customers", {{"code", 1}, {"name", "=HYPERLINK(\"x\")"}, {"postal_code", "100-0001"},
                                           {"address", "東京都,千代田区\n1-1"}, {"phone", "+81-3-1234"}});
        // This name already starts with the quote that the export puts before a formula character.
        // It must gain a second one, or the import would strip the user's own.
        post_ok("/api/masters/customers", {{"code", 2}, {"name", "'=既に引用"}, {"address", "\"引用\"の住所"}});
        post_ok("/api/masters/customers", {{"code", 3}, {"name", "@営業部"}, {"phone", "-"}});
        supplier(5, "仕入先A");
        const long long maker = manufacturer(7, "-メーカー");
        post_ok("/api/masters/delivery-destinations", {{"code", 8}, {"name", "納品先"}});
        post_ok("/api/masters/sales-destinations", {{"code", 9}, {"name", "+売上先"}});
        product("P-1", {{"manufacturer_id", maker}, {"unit_price", 1200.5}, {"purchase_price", 800}});
        // A product code can look like a formula too. As the key of the record it must come back
        // exactly, or the import would create a new product instead of updating this one.
        product("=P2");
    }
};

TEST_F(CsvApiTest, ExportsReadByPythonAndReimportedUnchanged) {
    if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
    seed();
    auto r = c.get("/api/export/customers");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
    const std::string disposition = r.header("Content-Disposition");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the file name is left open.
    EXPECT_EQ(disposition.rfind("attachment; filename=customers_", 0), 0U) << disposition;
    EXPECT_EQ(r.body.substr(0, 3), BOM);
    // Python shows the guard quote as part of the cell: =HYPERLINK gains one, the name that had a
    // quote now has two, and a phone of a single "-" is guarded as well. Billing terms that were
    // not set are empty cells.
    EXPECT_EQ(python_reads(r.body),
              json({{"得意先コード", "得意先名", "郵便番号", "住所", "電話番号", "締日", "支払月（締め月から）", "支払日",
                     "請求書形式"},
                    {"1", "'=HYPERLINK(\"x\")", "100-0001", "東京都,千代田区\n1-1", "'+81-3-1234", "", "", "", ""},
                    {"2", "''=既に引用", "", "\"引用\"の住所", "", "", "", "", ""},
                    {"3", "'@営業部", "", "", "'-", "", "", "", ""}}));
    EXPECT_EQ(last_log(), json({{"action", "export"}, {"target_type", "customer"}, {"target_id", nullptr},
                                {"summary", "得意先をCSVエクスポート（3件）"}}));

    const json products = python_reads(exported("products"));
    EXPECT_EQ(products[0], json({"商品コード", "品名", "メーカー名", "仕入単価", "売上単価", "標準仕入先名", "発注ロット",
                                 "リードタイム（日）"}));
    // Row 1 is the product whose code starts with "=", so P-1 is row 2. Prices come out with a
    // decimal point, 800 as 800.0, and the lot and lead time not given here appear as 1 and 0.
    EXPECT_EQ(products[2], json({"P-1", "P-1の名前", "'-メーカー", "800.0", "1200.5", "", "1", "0"}));

    // The record counts are those of seed() and have to change with it.
    const struct {
        const char* kind;
        const char* import_path;
        int records;
    } kinds[] = {{"customers", "customers", 3},          {"suppliers", "suppliers", 1},
                 {"manufacturers", "manufacturers", 1},  {"delivery_destinations", "delivery_destinations", 1},
                 {"sales_destinations", "sales_destinations", 1}, {"products", "products", 2}};
    // Exports, imports that same file and exports again. Updates equal to the seeded count with
    // nothing created show that the codes, guard quotes included, found their own records.
    for (const auto& k : kinds) {
        const std::string before = exported(k.kind);
        auto imported = upload(std::string("/api/import/") + k.import_path, before);
        ASSERT_EQ(imported.status, 200) << k.kind << " " << imported.body;
        EXPECT_EQ(imported.json["updated"], k.records) << k.kind;
        EXPECT_EQ(imported.json["created"], 0) << k.kind;
        EXPECT_EQ(imported.json["errors"], json::array()) << k.kind;
        const std::string after = exported(k.kind);
        // The comparison starts at the first line break, so it covers the records and leaves out
        // the header line.
        EXPECT_EQ(after.substr(after.find('\n')), before.substr(before.find('\n'))) << k.kind << ": no value changed";
    }
}

// A NUL stored in a name once made the master's own export a file its import
// refused. Control characters are refused where they come in, naming the
// field; tab and line breaks stay text where a field holds several lines.
TEST_F(CsvApiTest, ControlCharactersInANameAreRefusedAndTheExportReimports) {
    // These two records are the targets of the PUT requests below, whose refusal must leave them
    // as they are.
    customer(1, "得意先");
    product("P-1");
    struct Case {
        const char* name;
        std::string text;
    };
    // The NUL case gives its length, 6 + 1 + 3 = 10 bytes, because a string built from the bare
    // literal would end at the NUL and test nothing.
    const Case cases[] = {
        {"NUL", std::string("得意\0先", 10)},
        {"start of heading", "得意\x01先"},
        {"escape", "\x1b[2J得意先"},
        {"delete", "得意先\x7f"},
        {"tab inside a one-line name", "得意\t先"},
        {"line feed inside a one-line name", "得意\n先"},
    };
    for (const auto& k : cases) {
        struct Write {
            const char* method;
            const char* path;
            json body;
            const char* field;
        };
        // Creating and updating are both tried, and a product's code as well as its name, since
        // the code is also typed text. The last member is the one field the answer may blame.
        const Write writes[] = {
            {"POST", "/api/masters/customers", {{"code", 2}, {"name", k.text}}, "body.name"},
            {"PUT", "/api/masters/customers/1", {{"code", 1}, {"name", k.text}}, "body.name"},
            {"POST", "/api/masters/manufacturers", {{"code", 3}, {"name", k.text}}, "body.name"},
            {"PUT", "/api/masters/products/P-1", {{"product_code", "P-1"}, {"product_name", k.text}, {"unit_price", 1}},
             "body.product_name"},
            {"POST", "/api/masters/products", {{"product_code", k.text}, {"product_name", "品"}, {"unit_price", 1}},
             "body.product_code"},
        };
        for (const auto& w : writes) {
            auto r = std::string(w.method) == "POST" ? c.post(w.path, w.body) : c.put(w.path, w.body);
            EXPECT_EQ(r.status, 422) << "case: " << k.name << " " << w.method << " " << w.path << " " << r.body;
            EXPECT_EQ(r.failing_fields(), std::vector<std::string>{w.field}) << "case: " << k.name << " " << w.path;
        }
    }
    // Checked once after all 30 requests, six texts by five writes, so a single one that got
    // through would show here or in the counts below.
    EXPECT_EQ(customers(), json({{1, "得意先", "", "", ""}})) << "nothing stored";
    EXPECT_EQ(count("manufacturers"), 0) << "nothing stored";
    EXPECT_EQ(scalar("SELECT product_name FROM products"), "P-1の名前");
    EXPECT_EQ(count("products"), 1);
    // At the ends they are white space, as a cell copied from a spreadsheet ends.
    post_ok("/api/masters/manufacturers", {{"code", 3}, {"name", "メーカー\r\n"}});

    // An address or a remark of several lines keeps its tab and line breaks.
    post_ok("/api/masters/customers", {{"code", 2}, {"name", "二行"}, {"address", "東京都\t千代田区\r\n1-1"}});
    EXPECT_EQ(scalar("SELECT address FROM customers WHERE customer_code = 2"), "東京都\t千代田区\r\n1-1");

    // The customers now include an address with a tab and a CRLF, so this also shows that the
    // import accepts what the forms accept.
    for (const char* kind : {"customers", "manufacturers", "products"}) {
        auto imported = upload(std::string("/api/import/") + kind, exported(kind));
        ASSERT_EQ(imported.status, 200) << kind << " " << imported.body;
        EXPECT_EQ(imported.json["errors"], json::array()) << kind;
    }

    // A file is held to the same rule, record by record.
    auto r = upload("/api/import/customers", "得意先コード,得意先名,住所\n"
                                             "4,得意\x01先,\n"
                                             "5,住所に改行,\"東京都\t千代田区\n1-1\"\n"
                                             "6,名,\x1b[2J\n");
    ASSERT_EQ(r.status, 200) << r.body;
    // The numbers count records, not lines of text: the header is 1 and the record with code 5 is
    // 3 although it spans two lines, so the record with code 6 is reported as 4.
    EXPECT_EQ(r.json["errors"], json({"2行目: 得意先名に制御文字は使用できません", "4行目: 住所に制御文字は使用できません"}));
    EXPECT_EQ(scalar("SELECT address FROM customers WHERE customer_code = 5"), "東京都\t千代田区\n1-1");
    // The two bad records are left out while the good one between them is stored, so an error in
    // one record doesn't refuse the file.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customers WHERE customer_code IN (4, 6)"), 0);
    r = upload("/api/import/products", "商品コード,品名\nQ\x7f,品\n");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["errors"], json({"2行目: 商品コードに制御文字は使用できません"}));
}

// Clients exporting at once may be served one text: each still gets the
// whole file and a log entry with its count, quoted line breaks and all.
TEST_F(CsvApiTest, ConcurrentExportsAnswerTheSameFileAndEachIsLogged) {
    seed();
    const std::string alone = exported("customers");
    // Sized before the threads start and not resized afterwards, so the reference each thread
    // holds to its own element stays valid.
    std::vector<std::string> bodies(8);
    std::vector<std::thread> threads;
    for (auto& body : bodies)
        threads.emplace_back([&] {
            // Each thread has a client of its own and shares just the session token, so the
            // requests can overlap at the server.
            ApiClient mine = server.client();
            mine.set_token(c.token());
            body = mine.get("/api/export/customers").body;
        });
    // The bodies may be read only after the join, when no thread is still writing to them.
    for (auto& t : threads) t.join();
    for (const auto& body : bodies) EXPECT_EQ(body, alone);
    // Nine entries: the one export made alone and the eight concurrent ones, each naming three
    // customers. The helper takes the table together with its WHERE clause.
    EXPECT_EQ(count("operation_logs WHERE action = 'export' AND summary = '得意先をCSVエクスポート（3件）'"), 9);
}

TEST_F(CsvApiTest, LibreOfficeOpensTheExportAsASpreadsheetUserWould) {
    if (!have("soffice") || !have("python3")) GTEST_SKIP() << "LibreOffice is not installed";
    seed();
    const fs::path file = server.dir() / "customers.csv";
    std::ofstream(file, std::ios::binary) << exported("customers");
    const fs::path out = server.dir() / "converted";
    // UTF-8 (76), comma-separated, quoted text, so the cells come back as the sheet holds them.
    const std::string cmd = "HOME=" + server.dir().string() +
                            " soffice --headless --infilter=CSV:44,34,76,1 --convert-to csv:\"Text - txt - csv "
                            "(StarCalc)\":44,34,76,1,,0,true --outdir " +
                            out.string() + " " + file.string() + " >/dev/null 2>&1";
    // The command sets HOME to the server's directory, so the profile LibreOffice writes lands
    // there and not in the home of whoever runs the tests. Without a converted file the rest has
    // nothing to read, hence the ASSERT.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const json sheet = python_reads(read_file(out / "customers.csv"));
    // The header and three customers. A line break in the address that split its record would make
    // five rows.
    ASSERT_EQ(sheet.size(), 4U) << sheet.dump();
    EXPECT_EQ(sheet[1][1], "'=HYPERLINK(\"x\")") << "shown as text, never run";
    EXPECT_EQ(sheet[1][3], "東京都,千代田区\n1-1");
}

TEST_F(CsvApiTest, OrdersExportSumsLinesAndNamesTheCustomer) {
    // The first order has an empty name snapshot and falls back to the customer's current name;
    // the second keeps the name recorded with it, though both belong to the same customer.
    const long long cust = customer(4, "今の名前");
    exec(db(), "INSERT INTO orders (id, order_number, branch_number, customer_id, order_date, status, "
               "customer_name_snapshot) VALUES (1, 'A1', 0, ?, '2024-01-05', '受注', ''), "
               "(2, 'A2', 1, ?, '2024-02-05', '完了', '当時の名前')",
         {cust, cust});
    // Two lines of 12.5 and 5 must add up to 25.0 and 10.0 on A1. A2 gets no lines and still
    // appears, with sums of 0.
    exec(db(), "INSERT INTO order_details (order_id, quantity, unit_price, amount, purchase_amount) "
               "VALUES (1, 1, 10, 12.5, 5), (1, 1, 10, 12.5, 5)");
    // The whole file is compared, so this also fixes the column order, the CRLF line ends and the
    // later order coming first.
    const std::string body = exported("orders");
    EXPECT_EQ(body, BOM +
                        "オーダーNo,枝番,指令No,得意先,受注日,受注納期,発注納期,売上金額,仕入金額,状態,備考,見積番号\r\n"
                        "A2,1,,当時の名前,2024-02-05,,,0,0,完了,,\r\n"
                        "A1,0,,今の名前,2024-01-05,,,25.0,10.0,受注,,\r\n");
    EXPECT_EQ(c.get("/api/export/users").json, json({{"detail", "不明なデータ種別: users"}}));
    // A new client without a token has no session, so it is refused before it sees any order.
    EXPECT_EQ(server.client().get("/api/export/orders").status, 401);
}

TEST_F(CsvApiTest, MasterImportRules) {
    post_ok("/api/masters/customers", {{"code", 12}, {"name", "旧"}, {"address", "消える住所"}, {"phone", "03"}});
    // The name column stands before the code and an unknown column follows, because columns are
    // found by their header and not by position.
    std::string file = "得意先名,得意先コード,余分\n"
                       "新しい名前,012\n"            // 012 is 12: an update; missing contact columns empty
                       "名前,abc\n"                  // not a number
                       "\u3000,13\n"                 // a name of blanks: skipped
                       "短い\n"                      // no code: skipped
                       "全角,１４\n";                // full-width digits
    auto dry = upload("/api/import/customers?dry_run=true", file);
    ASSERT_EQ(dry.status, 200) << dry.body;
    // Six lines with the header: 2 updates code 12, 3 is an error, 4 and 5 are skipped, 6 creates
    // code 14. Imported is created plus updated, and the error counts neither as imported nor as
    // skipped.
    EXPECT_EQ(dry.json, json({{"success", true}, {"dry_run", true}, {"imported", 2}, {"created", 1}, {"updated", 1},
                              {"skipped", 2}, {"errors", {"3行目: コード「abc」は数値ではありません"}},
                              {"preview",
                               {{{"row", 2}, {"code", 12}, {"name", "新しい名前"}, {"action", "update"},
                                 {"extra", {{"郵便番号", ""}, {"住所", ""}, {"電話番号", ""}}}},
                                {{"row", 6}, {"code", 14}, {"name", "全角"}, {"action", "create"},
                                 {"extra", {{"郵便番号", ""}, {"住所", ""}, {"電話番号", ""}}}}}},
                              {"encoding", "utf-8"}}));
    EXPECT_EQ(customers(), json({{12, "旧", "", "消える住所", "03"}})) << "a dry run writes nothing";
    EXPECT_NE(last_log()["action"], "import");

    // The same file without the dry run, which must do what the preview announced. The preview
    // itself is then empty.
    auto real = upload("/api/import/customers", file);
    ASSERT_EQ(real.status, 200) << real.body;
    EXPECT_EQ(real.json["preview"], json::array());
    // The file has no address or phone column, and the update clears both. Billing terms behave
    // differently and are kept when their columns are missing.
    EXPECT_EQ(json(db().fetchall("SELECT customer_code, customer_name, address, phone FROM customers ORDER BY 1")),
              json({{12, "新しい名前", "", ""}, {14, "全角", "", ""}}));
    EXPECT_EQ(last_log()["summary"], "得意先をCSVインポート（2件取込、2件スキップ）");

    // Twelve bad records, but the answer lists just the first ten errors. The header is row 1 and
    // x0 row 2, so the tenth error, x9, is on row 11.
    std::string many = "メーカーコード,メーカー名\n";
    for (int i = 0; i < 12; ++i) many += "x" + std::to_string(i) + ",名\n";
    auto capped = upload("/api/import/manufacturers", many);
    ASSERT_EQ(capped.status, 200);
    EXPECT_EQ(capped.json["errors"].size(), 10U);
    EXPECT_EQ(capped.json["errors"][9], "11行目: コード「x9」は数値ではありません");
}

TEST_F(CsvApiTest, ProductImportNumbersNamesAndTheDefaultSupplier) {
    const long long maker = manufacturer(1, "メーカー");
    const long long s1 = supplier(1, "仕入先A");
    const long long s2 = supplier(2, "仕入先B");
    const long long existing = product("P-1");
    // Makes supplier 2 the default beforehand, so the import of P-1 has to move the flag to
    // supplier 1 and not merely set it.
    post_ok("/api/masters/products/P-1/suppliers",
            {{"supplier_id", s2}, {"purchase_price", 1}, {"unit_price", 1}, {"is_default", true}});
    // P-1 to P-9 are rows 2 to 10. Rows 4 to 9 each carry one number that must be refused: a
    // thousands separator, nan, a value too large for a double, inf, a fraction for a lot, and
    // letters after a digit.
    const std::string file =
        "商品コード,品名,メーカー名,仕入単価,売上単価,標準仕入先名,発注ロット,リードタイム（日）\n"
        "P-1,更新,メーカー,700,1e3,仕入先A,１０,3\n"
        "P-2,知らないメーカー,無名,,,,,\n"
        "P-3,x,,\"1,200\",,,,\n"
        "P-4,x,,nan,,,,\n"
        "P-5,x,,1e400,,,,\n"
        "P-6,x,,1,inf,,,\n"
        "P-7,x,,,,,1.5,\n"
        "P-8,x,,,,,, 2x \n"
        "P-9,x,,１２３,.5,,+2,-1\n";
    auto r = upload("/api/import/products", file);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["errors"], json({"4行目: 仕入単価「1,200」は数値ではありません",
                                      "5行目: 仕入単価「nan」は数値ではありません",
                                      "6行目: 仕入単価「1e400」は数値ではありません",
                                      "7行目: 売上単価「inf」は数値ではありません",
                                      "8行目: 発注ロット「1.5」は整数ではありません",
                                      "9行目: リードタイム「 2x 」は整数ではありません"}));
    // P-2 and P-9 are created and P-1 is updated; the six refused records count in neither.
    EXPECT_EQ(r.json["created"], 2);
    EXPECT_EQ(r.json["updated"], 1);

    // 1e3 is read as 1000 and the full-width digits of the lot as 10, so exponents and full-width
    // digits are valid input.
    const auto p1 = *db().fetchone_dict("SELECT id, product_name, manufacturer_id, purchase_price, unit_price, "
                                        "default_supplier_id, order_lot, lead_time FROM products WHERE product_code = 'P-1'");
    EXPECT_EQ(p1, json({{"id", existing}, {"product_name", "更新"}, {"manufacturer_id", maker},
                        {"purchase_price", 700.0}, {"unit_price", 1000.0}, {"default_supplier_id", s1},
                        {"order_lot", 10}, {"lead_time", 3}}));
    // Supplier 1 had no row for this product and gets one with the record's prices, lot and lead
    // time. Supplier 2 keeps its row and its prices and loses the flag.
    EXPECT_EQ(json(db().fetchall("SELECT supplier_id, purchase_price, unit_price, order_lot, lead_time, is_default "
                                 "FROM product_suppliers WHERE product_id = ? ORDER BY supplier_id",
                                 {existing})),
              json({{s1, 700.0, 1000.0, 10, 3, 1}, {s2, 1.0, 1.0, 1, 0, 0}}))
        << "exactly one flagged row, carrying the record's values";
    // An unknown manufacturer name is no error: the product is stored without one. Empty number
    // cells become 0, except the lot, which becomes 1.
    EXPECT_EQ(json(*db().fetchone("SELECT manufacturer_id, purchase_price, unit_price, order_lot, lead_time "
                                  "FROM products WHERE product_code = 'P-2'")),
              json({nullptr, 0.0, 0.0, 1, 0}));
    // Full-width digits, a missing leading zero, a plus sign and a negative lead time are all
    // accepted.
    EXPECT_EQ(json(*db().fetchone("SELECT purchase_price, unit_price, order_lot, lead_time FROM products "
                                  "WHERE product_code = 'P-9'")),
              json({123.0, 0.5, 2, -1}));
    EXPECT_EQ(last_log()["summary"], "商品マスタをCSVインポート（3件取込、0件スキップ）");
}

TEST_F(CsvApiTest, Cp932FileImportsLikeItsUtf8Twin) {
    // The circled digit exists in code page 932 but not in the standard Shift_JIS set, so a
    // decoder for the latter would fail here. In the byte string below, the literal is split after
    // \x83 because the letter e would otherwise be read as part of the hex escape.
    const std::string utf8 = "得意先コード,得意先名,住所\r\n1,株式会社テスト,東京都港区①\r\n2,ｶﾀｶﾅ,～\r\n";
    // The same text as a Windows spreadsheet saves it (code page 932).
    const std::string sjis = "\x93\xBE\x88\xD3\x90\xE6\x83R\x81[\x83h,\x93\xBE\x88\xD3\x90\xE6\x96\xBC,\x8FZ\x8F\x8A\r\n1,\x8A\x94\x8E\xAE\x89\xEF\x8E\xD0\x83" "e\x83X\x83g,\x93\x8C\x8B\x9E\x93s\x8D`\x8B\xE6\x87@\r\n2,\xB6\xC0\xB6\xC5,\x81`\r\n";

    auto dry = upload("/api/import/customers?dry_run=1", sjis);
    ASSERT_EQ(dry.status, 200) << dry.body;
    EXPECT_EQ(dry.json["encoding"], "cp932");
    ASSERT_EQ(upload("/api/import/customers", sjis).status, 200);
    const json from_sjis = customers();
    // Emptied so that the second import creates its rows anew; leftovers from the first would make
    // the comparison prove nothing.
    exec(db(), "DELETE FROM customers");
    // The byte order mark must neither change the reported encoding nor stick to the first header,
    // which would then count as missing.
    auto twin = upload("/api/import/customers", BOM + utf8);
    ASSERT_EQ(twin.status, 200);
    EXPECT_EQ(twin.json["encoding"], "utf-8");
    EXPECT_EQ(customers(), from_sjis);
    // Compared with a literal as well, since two files decoded wrongly in the same way would still
    // be equal.
    EXPECT_EQ(from_sjis[0][3], "東京都港区①");
}

TEST_F(CsvApiTest, RefusedFilesAnswerAndApplyNothing) {
    customer(1, "元のまま");
    // An array and not a pointer, so that sizeof covers the text beyond the embedded NUL. The
    // table below subtracts 1 for the terminator.
    static constexpr char WITH_NUL[] = "得意先コード,得意先名\n2,a\0b\n";
    std::string limit_plus_one = "得意先コード,得意先名\n";
    // 50,001 records, one above the limit. Codes start at 100 to stay clear of the customers 1 and
    // 2 used in this test.
    for (int i = 0; i < 50001; ++i) limit_plus_one += std::to_string(i + 100) + ",名\n";
    std::string oversized = "得意先コード,得意先名\n2,名\n";
    // Padded with blank lines to 10,485,761 bytes, one more than 10 × 1024 × 1024. It has a single
    // real record, so nothing but the size can refuse it.
    oversized += std::string(10485760 + 1 - oversized.size(), '\n');
    // Ten megabytes of empty cells, in one record or in five million.
    std::string empty_cells = "得意先コード,得意先名\n";
    // Exactly at the size limit, so this file passes that check and has to be stopped by the
    // number of cells.
    empty_cells += std::string(10485760 - empty_cells.size(), ',');
    std::string empty_records = "得意先コード,得意先名\n";
    while (empty_records.size() + 2 <= 10485760) empty_records += ",\n";
    // The status shows how far a file got: 413 for exceeding a limit, 400 for an unknown kind or
    // an unusable header, and 500 with a general message where the content can't be decoded or
    // parsed as CSV.
    const struct {
        const char* name;
        std::string path;
        std::string file;
        int status;
        std::string detail;
    } cases[] = {
        {"lone CR", "customers", "得意先コード,得意先名\r2,名\r", 500, "インポートに失敗しました"},
        {"empty file", "customers", "", 400, "CSVファイルのヘッダーが読み取れません"},
        {"only blank lines", "customers", BOM + "\n\n", 400, "CSVファイルのヘッダーが読み取れません"},
        {"missing header", "customers", "得意先コード,名前\n2,名\n", 400,
         "必須列「得意先名」がCSVに含まれていません。必要な列: 得意先コード, 得意先名"},
        {"missing product header", "products", "品名\nx\n", 400,
         "必須列「商品コード」がCSVに含まれていません。必要な列: 商品コード, 品名"},
        {"quote left open", "customers", "得意先コード,得意先名\n2,\"名\n", 500, "インポートに失敗しました"},
        {"NUL byte", "customers", std::string(WITH_NUL, sizeof WITH_NUL - 1), 500, "インポートに失敗しました"},
        {"neither UTF-8 nor CP932", "customers", "得意先コード,得意先名\n2,\xFF\xFF\n", 500, "インポートに失敗しました"},
        {"50,001 records", "customers", limit_plus_one, 413, "取り込み行数が上限（50000行）を超えています"},
        {"10 MB and a byte", "customers", oversized, 413, "ファイルサイズが上限（10MB）を超えています"},
        {"10 MB of empty cells", "customers", empty_cells, 413, "取り込みセル数が上限（1000000個）を超えています"},
        {"10 MB of empty records", "customers", empty_records, 413, "取り込み行数が上限（50000行）を超えています"},
        {"unknown kind", "users", "a\n", 400, "不明なデータ種別: users"},
    };
    for (const auto& k : cases) {
        auto r = upload("/api/import/" + k.path, k.file);
        EXPECT_EQ(r.status, k.status) << k.name << " " << r.body.substr(0, 200);
        EXPECT_EQ(r.json.value("detail", ""), k.detail) << k.name;
    }
    EXPECT_EQ(customers(), json({{1, "元のまま", "", "", ""}}));
    // Refused files leave no log entry either. This has to be checked before the successful import
    // below.
    EXPECT_EQ(count("operation_logs WHERE action = 'import'"), 0);

    // A duplicated header: the later column counts.
    auto dup = upload("/api/import/customers", "得意先コード,得意先名,得意先名\n2,前,後\n");
    ASSERT_EQ(dup.status, 200);
    EXPECT_EQ(scalar("SELECT customer_name FROM customers WHERE customer_code = 2"), "後");

    // The limit itself is allowed: 50,000 records pass, where one more was refused above. A dry
    // run is enough to show it and spares the inserts.
    std::string exactly = "得意先コード,得意先名\n";
    for (int i = 0; i < 50000; ++i) exactly += std::to_string(i + 100) + ",名\n";
    auto full = upload("/api/import/customers?dry_run=true", exactly);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.json["created"], 50000);
}

TEST_F(CsvApiTest, ImportsNeedAnAdministratorAndAFile) {
    exec(db(), "INSERT INTO users (username, display_name, pin_hash, role) VALUES ('sato', '佐藤', ?, 'user')",
         {pin_hash::_hash_pin("1111")});
    ApiClient user = server.client();
    // The new user has id 2, being the second after the administrator who is already there.
    auto login = user.post("/api/auth/login", {{"user_id", 2}, {"pin", "1111"}});
    ASSERT_EQ(login.status, 200);
    user.set_token(login.json["token"]);
    // The file has no valid header and "users" is no importable kind, yet the answer is 403 each
    // time: the role is checked before the kind and the content.
    for (const char* path : {"/api/import/products", "/api/import/customers", "/api/import/users"}) {
        auto r = upload(path, "x", &user);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.json.value("detail", ""), "この操作には管理者権限が必要です");
    }
    EXPECT_EQ(user.get("/api/export/customers").status, 200) << "exports need only a session";
    // A well-formed form whose one part is not named "file", which is a validation error and not
    // an empty file.
    auto no_file = c.post_raw("/api/import/customers",
                              "--x\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nv\r\n--x--\r\n",
                              "multipart/form-data; boundary=x");
    EXPECT_EQ(no_file.status, 422) << no_file.body;
}

// The bounds of the API forms apply to each imported record.
std::string repeated(const std::string& unit, std::size_t n) {
    // Appends the whole unit, because the string constructor that repeats a char would repeat one
    // byte, and a Japanese character takes three in UTF-8.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

TEST_F(CsvApiTest, ARecordBeyondABoundIsAnErrorOfItsOwnAndTheOthersAreTaken) {
    // The name and the address are one character over their bounds of 200 and 500, and the last
    // code is one above 999999999.
    const std::string csv = "得意先コード,得意先名,住所\n"
                            "1,正常,東京\n"
                            "2," + repeated("名", 201) + ",\n"
                            "3,住所長," + repeated("住", 501) + "\n"
                            "1000000000,コード大,\n";
    auto r = upload("/api/import/customers", csv);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["imported"], 1);
    EXPECT_EQ(r.json["errors"], json({"3行目: 得意先名は200文字以内で入力してください",
                                      "4行目: 住所は500文字以内で入力してください",
                                      "5行目: コード「1000000000」は範囲外です（絶対値999999999以下）"}));
    // Just the valid first record is stored; the three others are reported one by one and don't
    // hold it back.
    EXPECT_EQ(count("customers"), 1);

    const std::string products = "商品コード,品名,売上単価,発注ロット\n"
                                 "A,品A,100,1\n" +
                                 std::string(65, 'C') + ",品B,100,1\n"
                                 "D,品D,1e12,1\n"
                                 "E,品E,100,-1000000000\n";
    r = upload("/api/import/products", products);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["imported"], 1);
    // The refused number is quoted as typed, 1e12 and not its expanded form. The bound is on the
    // absolute value, so a negative lot falls under it too.
    EXPECT_EQ(r.json["errors"], json({"3行目: 商品コードは64文字以内で入力してください",
                                      "4行目: 売上単価「1e12」は範囲外です（絶対値99999999999以下）",
                                      "5行目: 発注ロット「-1000000000」は範囲外です（絶対値999999999以下）"}));
}

TEST_F(CsvApiTest, CustomerBillingTermsTravelThroughTheSheet) {
    // Codes 11 and 12 are valid, one with month-end words and one with day numbers. Code 13 has 29
    // as its closing day and code 14 an unknown invoice format, so both are refused.
    const std::string sheet = BOM +
                              "得意先コード,得意先名,締日,支払月（締め月から）,支払日,請求書形式\r\n"
                              "11,末締め,末,1,末,繰越\r\n"
                              "12,二十日締め,20,2,10,通常\r\n"
                              "13,誤り,29,1,10,通常\r\n"
                              "14,形式誤り,20,1,10,別紙\r\n";
    auto r = upload("/api/import/customers", sheet);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["errors"].size(), 2u) << r.body;
    const std::string back = exported("customers");
    // The line breaks on both sides make this a match of the whole record. The three empty cells
    // after the name are postal code, address and phone, which the sheet didn't have.
    EXPECT_NE(back.find("\r\n11,末締め,,,,末,1,末,繰越\r\n"), std::string::npos) << back;
    EXPECT_NE(back.find("\r\n12,二十日締め,,,,20,2,10,通常\r\n"), std::string::npos) << back;
    EXPECT_EQ(back.find("\r\n13,"), std::string::npos) << back;
    // A sheet without the columns keeps the terms.
    ASSERT_EQ(upload("/api/import/customers", BOM + "得意先コード,得意先名\r\n11,末締め二\r\n").status, 200);
    // The name has changed while the four terms are still those of the first sheet, so a short
    // list of codes and names can be imported without losing them.
    EXPECT_NE(exported("customers").find("\r\n11,末締め二,,,,末,1,末,繰越\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing
