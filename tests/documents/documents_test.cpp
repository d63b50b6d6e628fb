// The printed documents rendered from small fixtures: structure, texts,
// totals, page counts and blank-row filling, and escaping of every text.
#include "documents/delivery_note.h"
#include "documents/invoice.h"
#include "documents/purchase_ledger.h"
#include "documents/purchase_order.h"
#include "documents/quotation.h"
#include "documents/shipping_notice.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <regex>

namespace quorvel::documents {
namespace {

using json = nlohmann::ordered_json;

// Counts matches that do not overlap: aa occurs twice in aaaa. The needle must not be empty,
// because the search position would then never advance.
std::size_t count(const std::string& html, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = html.find(needle); at != std::string::npos; at = html.find(needle, at + needle.size())) ++n;
    return n;
}

// The texts of the page blocks (or sheets) in order.
std::vector<std::string> blocks(const std::string& html, const std::string& cls) {
    std::vector<std::string> out;
    // The class name must be followed by a quote or a space, so page matches both page and page
    // page-break but not a name such as page-header. The name goes into the pattern unescaped, so
    // it has to be plain text.
    const std::regex open("<div class=\"" + cls + "[\" ]");
    std::vector<std::size_t> starts;
    for (auto m = std::sregex_iterator(html.begin(), html.end(), open); m != std::sregex_iterator(); ++m)
        starts.push_back(static_cast<std::size_t>(m->position()));
    // Each block reaches to the start of the next one and the last to the end of the document.
    // Text before the first block belongs to none.
    for (std::size_t i = 0; i < starts.size(); ++i)
        out.push_back(html.substr(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos));
    return out;
}

// Rows of the first table of a block (the upper half of a sheet): the
// cells of each row as text.
std::vector<std::vector<std::string>> body_rows(const std::string& block) {
    // Cuts from the first tbody to its first closing tag, so the lower half of a sheet is ignored.
    // A block without a table body makes substr throw, which fails the test.
    const auto body = block.substr(block.find("<tbody>"), block.find("</tbody>") - block.find("<tbody>"));
    std::vector<std::vector<std::string>> rows;
    // The question marks stop each match at the nearest closing tag. The dot does not match a line
    // break, so a row has to stand on one line to be found. Cells keep their inner markup.
    const std::regex row("<tr[^>]*>(.*?)</tr>"), cell("<td[^>]*>(.*?)</td>");
    for (auto r = std::sregex_iterator(body.begin(), body.end(), row); r != std::sregex_iterator(); ++r) {
        // A named copy, because the cell iterator refers to the string while it runs and a
        // temporary would be gone.
        const std::string inner = (*r)[1];
        std::vector<std::string> cells;
        for (auto c = std::sregex_iterator(inner.begin(), inner.end(), cell); c != std::sregex_iterator(); ++c)
            cells.push_back((*c)[1]);
        rows.push_back(cells);
    }
    return rows;
}

// The supplier id is passed as JSON so that a test can give null. The amounts are fixed values and
// not quantity times price: 2 at 100 still has the amount 100, so totals in the tests come from
// the stored amounts.
Record line(long long id, json supplier_id, const std::string& supplier, double amount = 100) {
    return {{"id", id}, {"supplier_id", supplier_id}, {"supplier_name", supplier}, {"manufacturer_name", "Maker"},
            {"product_name", fmt::format("Item{}", id)}, {"product_code", fmt::format("P{}", id)},
            {"quantity", 2}, {"order_quantity", nullptr}, {"purchase_price", 60}, {"unit_price", 100},
            {"amount", amount}, {"purchase_amount", 60}, {"arrival_date", nullptr}, {"delivery_date", nullptr}};
}

// The empty destination and the null purchase delivery date are there to bring out the documents'
// substitute texts. The id is the same for each order built here.
PrintedOrder order(const std::string& number, long long branch, std::vector<Record> lines) {
    return {{{"id", 1}, {"order_number", number}, {"branch_number", branch}, {"instruction_number", "I-9"},
             {"order_date", "2026-03-01"}, {"order_delivery_date", "2026-03-20"},
             {"purchase_delivery_date", nullptr}, {"delivery_destination", ""}, {"customer_name", "Alpha"}},
            std::move(lines)};
}

// Ids run from 1 to n, giving Item1 to Item n, and all lines share supplier 1, so a purchase order
// puts them into one document.
std::vector<Record> lines(std::size_t n, double amount = 100) {
    std::vector<Record> out;
    for (std::size_t i = 1; i <= n; ++i) out.push_back(line(static_cast<long long>(i), 1, "Supply", amount));
    return out;
}

// The empty entries cover the fax number, the registration number and the bank details, which lets
// the tests check how a document treats missing ones.
const CompanyBlock COMPANY{"Our Co", "100-0001", "Tokyo", "03-1111", "", "", ""};

TEST(PurchaseOrder, OneDocumentPerSupplierInOrderOfFirstAppearance) {
    // The suppliers appear in the order 2, none, 1, 2. That makes three documents, with the fourth
    // line joining the first.
    auto o = order("A1", 0, {line(1, 2, "Second"), line(2, nullptr, ""), line(3, 1, "First"), line(4, 2, "Second")});
    const auto html = _build_purchase_order_html({o}, COMPANY, "2026-03-08");
    const auto pages = blocks(html, "page");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0].find("Second 御中"), std::string::npos);
    EXPECT_NE(pages[1].find("未設定仕入先 御中"), std::string::npos);
    EXPECT_NE(pages[2].find("First 御中"), std::string::npos);
    // Two lines belong to this supplier; blank rows fill the page up to its fixed 18.
    EXPECT_EQ(body_rows(pages[0]).size(), 18u);
    EXPECT_EQ(body_rows(pages[0])[1][1], "Item4");
    // Pages are counted per supplier: three documents of one page each all say 1/1, not 1/3.
    for (const auto& p : pages) EXPECT_NE(p.find("<span>1/1</span>"), std::string::npos);
    EXPECT_NE(html.find("2026年3月8日"), std::string::npos);
    EXPECT_NE(html.find("納入希望日</span>: 別途ご相談"), std::string::npos);
    // Branch number 0 is left out of the printed number here; the next test shows branch 2 printed
    // as A1-2.
    EXPECT_NE(html.find("A1\u3000I-9"), std::string::npos);
    // Empty fax is left out of the sender block; the others show.
    EXPECT_EQ(html.find("FAX:"), std::string::npos);
    EXPECT_NE(html.find("〒100-0001"), std::string::npos);
    EXPECT_EQ(count(html, "<div class=\"page page-break\">"), 2u);  // no break after the last page
}

// A page holds 18 lines, so 19 lines leave one for the second page, followed by 17 blank rows.
TEST(PurchaseOrder, NineteenLinesTakeTwoPagesAndOrderQuantityWins) {
    auto ls = lines(19);
    // Zero is a real order quantity and must print as 0. The other lines hold null there and fall
    // back to their quantity of 2.
    ls[0]["order_quantity"] = 0;
    const auto pages = blocks(_build_purchase_order_html({order("A1", 2, ls)}, COMPANY, "2026-03-08"), "page");
    ASSERT_EQ(pages.size(), 2u);
    const auto second = body_rows(pages[1]);
    ASSERT_EQ(second.size(), 18u);
    EXPECT_EQ(second[0][1], "Item19");
    // A blank row keeps its seven cells, each with a non-breaking space.
    EXPECT_EQ(second[1], std::vector<std::string>(7, "&nbsp;"));
    EXPECT_EQ(body_rows(pages[0])[0][3], "0");
    EXPECT_EQ(body_rows(pages[0])[1][3], "2");
    EXPECT_NE(pages[1].find("<span>A1-2\u3000I-9</span><span>2/2</span>"), std::string::npos);
}

TEST(PurchaseOrder, TwoOrdersOfOneSupplierPrintInRequestOrder) {
    const auto html =
        _build_purchase_order_html({order("B", 0, lines(1)), order("A", 0, lines(1))}, COMPANY, "2026-03-08");
    // B was requested first and has to stay first, which rules out sorting by order number.
    EXPECT_LT(html.find("class=\"corner\">B"), html.find("class=\"corner\">A"));
}

TEST(ShippingNotice, ThirteenLinesGiveTwoSheetsWithPageNumbers) {
    // Thirteen lines are one more than a sheet's twelve. The date is given without leading zeros
    // on purpose and must still print with them.
    const auto html = _build_shipping_notice_html({order("S1", 0, lines(13))}, "2026-3-5", COMPANY);
    const auto sheets = blocks(html, "sheet");
    ASSERT_EQ(sheets.size(), 2u);
    // A sheet carries the receipt and the notice as two halves with the same lines. Each title
    // therefore occurs once, and what both halves share occurs twice.
    for (const auto& s : sheets) {
        EXPECT_EQ(count(s, "受　領　書"), 1u);
        EXPECT_EQ(count(s, "出　荷　案　内　書"), 1u);
        EXPECT_EQ(count(s, "rowspan=\"12\""), 2u);
        // Twelve body rows and one header row in each half make 26, even on the second sheet with
        // its single line.
        EXPECT_EQ(count(s, "<tr>"), 2u * 12u + 2u);  // body rows and header rows of both halves
    }
    EXPECT_EQ(count(sheets[0], "1 / 2"), 2u);
    EXPECT_EQ(count(sheets[1], "2 / 2"), 2u);
    EXPECT_NE(html.find("<b>出荷日:</b> 2026年03月05日&nbsp;&nbsp;<b>納期:</b> 2026年03月20日"), std::string::npos);
    EXPECT_NE(html.find("〒100-0001\u3000Tokyo"), std::string::npos);
    EXPECT_NE(html.find("TEL: 03-1111\u3000FAX: "), std::string::npos);

    const auto single = _build_shipping_notice_html({order("S1", 0, lines(12))}, "2026-03-05", COMPANY);
    EXPECT_EQ(blocks(single, "sheet").size(), 1u);
    // Page numbers appear only when there is more than one sheet, and no other text of the
    // document may contain this separator.
    EXPECT_EQ(single.find(" / "), std::string::npos);
}

TEST(ShippingNotice, NamelessCustomerIsAddressedAsUnset) {
    auto o = order("S1", 0, lines(1));
    // An empty name, not a null one; the substitute has to appear in both halves.
    o.header["customer_name"] = "";
    EXPECT_EQ(count(_build_shipping_notice_html({o}, "2026-03-05", COMPANY), "得意先未設定 御中"), 2u);
}

TEST(DeliveryNote, SubtotalOnEarlierPagesAndTotalOnTheLast) {
    // A sheet has room for 11 lines above its total row, so index 11, the twelfth line, is the
    // first one on the second sheet.
    auto ls = lines(12, 100);
    ls[11]["amount"] = 1234.5;
    const auto sheets = blocks(_build_delivery_note_html({order("D1", 0, ls)}, "2026-03-05", COMPANY), "sheet");
    ASSERT_EQ(sheets.size(), 2u);
    const auto first = body_rows(sheets[0]);
    ASSERT_EQ(first.size(), 12u);  // 11 line rows and the total row
    // Eleven lines of 100 make 1,100. The total row has two cells because its label spans several
    // columns.
    EXPECT_EQ(first[11], (std::vector<std::string>{"小計（次ページへ続く）", "1,100円"}));
    const auto second = body_rows(sheets[1]);
    EXPECT_EQ(second[0][5], "1,234.50");
    EXPECT_EQ(second[1], std::vector<std::string>(6, "&nbsp;"));
    // The last sheet totals the whole order: 1,100 from the first sheet plus 1,234.5 gives
    // 2,334.5. Rounding halves upwards would print 2,335.
    EXPECT_EQ(second[11], (std::vector<std::string>{"合計金額", "2,334円"}));  // 2334.5 to the even neighbour
    EXPECT_EQ(count(sheets[0], "納　品　書（控）"), 1u);
    EXPECT_EQ(count(sheets[1], "2 / 2"), 2u);
}

TEST(PurchaseLedger, RunningTotalsAndProfitOnTheLastPage) {
    auto ls = lines(20, 100);
    // Free text in a date field is printed as it stands, while an ISO date is shortened to month
    // and day.
    ls[0]["arrival_date"] = "3月5日";
    ls[0]["delivery_date"] = "2026-03-08";
    const auto pages = blocks(_build_purchase_ledger_html({order("L1", 0, ls)}), "page");
    ASSERT_EQ(pages.size(), 2u);
    const auto first = body_rows(pages[0]);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first[0][7], "3月5日");
    EXPECT_EQ(first[0][8], "3/8");
    // A page has 19 lines above its total row: 19 times 60 is 1,140 for purchases and 19 times 100
    // is 1,900 for sales. The profit cell stays empty until the last page.
    EXPECT_EQ(first[19], (std::vector<std::string>{"合計", "1,140", "", "1,900", ""}));
    const auto second = body_rows(pages[1]);
    EXPECT_EQ(second[1], std::vector<std::string>(9, "&nbsp;"));
    // The totals run on over the pages: 20 times 60 is 1,200, 20 times 100 is 2,000, and the
    // difference of 800 is the profit.
    EXPECT_EQ(second[19], (std::vector<std::string>{"合計", "1,200", "", "2,000", "粗利: 800"}));
    // Unlike the purchase order, the ledger prints the branch number even when it is 0.
    EXPECT_NE(pages[1].find("<span>L1 (0) I-9</span>"), std::string::npos);
    EXPECT_NE(pages[1].find("受注納期：3/20\u3000発注納期："), std::string::npos);
    EXPECT_NE(pages[1].find("<span>2/2</span>"), std::string::npos);
}

// An order without lines must still give a page, with 19 blank rows and a total row of zeros.
TEST(PurchaseLedger, OrderWithoutLinesPrintsOneBlankPage) {
    auto o = order("L2", 0, {});
    o.header["instruction_number"] = nullptr;
    const auto pages = blocks(_build_purchase_ledger_html({o}), "page");
    ASSERT_EQ(pages.size(), 1u);
    const auto rows = body_rows(pages[0]);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[19], (std::vector<std::string>{"合計", "0", "", "0", "粗利: 0"}));
    EXPECT_NE(pages[0].find("<b>仕入先:</b>未設定"), std::string::npos);
    EXPECT_NE(pages[0].find("<b>納品先:</b>未設定"), std::string::npos);
    // The closing tag directly after the bracket shows that a null instruction number leaves no
    // separating space behind.
    EXPECT_NE(pages[0].find("<span>L2 (0)</span>"), std::string::npos);
}

// Every text a user or a setting supplies is escaped exactly once in every document.
TEST(Documents, EveryTextIsEscapedExactlyOnce) {
    // Holds the angle brackets, the quote and the ampersand, so one string tests the escaping of
    // each of them.
    const std::string evil = "<script>x('&')</script>";
    const std::string once = "&lt;script&gt;x(&#x27;&amp;&#x27;)&lt;/script&gt;";
    Record l = line(1, 1, evil);
    for (const char* f : {"manufacturer_name", "product_name", "product_code"}) l[f] = evil;
    auto o = order(evil, 0, {l});
    for (const char* f : {"instruction_number", "customer_name", "delivery_destination"}) o.header[f] = evil;
    const CompanyBlock company{evil, evil, evil, evil, evil, "", ""};
    const std::vector<std::pair<const char*, std::string>> docs = {
        {"purchase order", _build_purchase_order_html({o}, company, "2026-03-08")},
        {"shipping notice", _build_shipping_notice_html({o}, "2026-03-08", company)},
        {"delivery note", _build_delivery_note_html({o}, "2026-03-08", company)},
        {"purchase ledger", _build_purchase_ledger_html({o})},
    };
    for (const auto& [name, html] : docs) {
        EXPECT_EQ(html.find("<script>x"), std::string::npos) << "case: " << name;
        // Escaping twice would turn the ampersand of an already escaped bracket into a new entity,
        // which is the text searched for here.
        EXPECT_EQ(html.find("&amp;lt;"), std::string::npos) << "case: " << name;
        // A lower bound, since the documents print different fields and some print a field more
        // than once.
        EXPECT_GE(count(html, once), 3u) << "case: " << name;
        EXPECT_EQ(count(html, "<script>"), 1u) << "case: " << name;  // the autofit script only
    }
}


// ---- quotation and invoice ----

Record quotation_header(json tax_rate, json valid_until, json contact) {
    // Tax and total are stored values. 8.5 % of 1,000 is 85, which fits the first test; with a
    // rate of 0 the tax stays 85, so a document that recalculated it would be caught.
    return {{"quotation_number", "Q-1"}, {"customer_name", "Alpha"}, {"quotation_date", "2026-03-08"},
            {"valid_until", valid_until}, {"subject", "件名A"}, {"contact_person", contact},
            {"subtotal", 1000}, {"tax_rate", tax_rate}, {"tax_amount", 85}, {"total_amount", 1085},
            {"remarks", "一行目\n<二行目>"}};
}

std::vector<Record> quotation_lines(int n) {
    std::vector<Record> out;
    for (int i = 1; i <= n; ++i)
        out.push_back({{"product_name", fmt::format("Item{}", i)}, {"product_code", fmt::format("P{}", i)},
                       {"quantity", i == 1 ? json(2.5) : json(3)}, {"unit", i == 2 ? json(nullptr) : json("個")},
                       {"unit_price", i == 2 ? json(1234.5) : json(400)}, {"amount", 1000}});
    return out;
}

// Fourteen lines fit on a page, so the fifteenth opens the second one, keeps its running number 15
// and is followed by 13 blank rows.
TEST(Quotation, FifteenLinesNumberOnAndSummaryOnlyOnTheLastPage) {
    const auto html = _build_quotation_html(quotation_header(8.5, "2026-04-07", "山田"), quotation_lines(15), COMPANY);
    EXPECT_NE(html.find("<title>見積書 Q-1</title>"), std::string::npos);
    // The quotation carries no script at all, unlike the order documents above with their one
    // autofit script.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    const auto pages = blocks(html, "page");
    ASSERT_EQ(pages.size(), 2u);
    const auto first = body_rows(pages[0]), second = body_rows(pages[1]);
    ASSERT_EQ(first.size(), 14u);
    ASSERT_EQ(second.size(), 14u);
    EXPECT_EQ(first[0], (std::vector<std::string>{"1", "<div class=\"clip\">Item1</div>", "P1", "2.5", "個", "400", "1,000"}));
    EXPECT_EQ(first[1][4], "式") << "a line without unit";
    EXPECT_EQ(first[1][5], "1,234.50") << "a price's decimals, as the delivery note prints them";
    EXPECT_EQ(second[0][0], "15");
    // A blank row here has one non-breaking space in its first cell and empty cells after it.
    EXPECT_EQ(second[1], (std::vector<std::string>{"&nbsp;", "", "", "", "", "", ""}));
    EXPECT_EQ(count(pages[0], "消費税"), 0u);
    EXPECT_NE(pages[1].find("消費税（8.5%）"), std::string::npos);
    // The text has to be escaped before line breaks become tags; the other way round the inserted
    // tags would be escaped too.
    EXPECT_NE(pages[1].find("一行目<br>&lt;二行目&gt;"), std::string::npos);
    EXPECT_NE(pages[0].find("<span>1 / 2</span>"), std::string::npos);
    EXPECT_NE(pages[1].find("<span>2 / 2</span>"), std::string::npos);
    EXPECT_NE(pages[0].find("山田 様"), std::string::npos);
    EXPECT_NE(pages[0].find("2026年4月7日"), std::string::npos);
    EXPECT_NE(pages[0].find("御見積金額： ¥1,085 （税込）"), std::string::npos);
}

TEST(Quotation, NoLinesGiveOneBlankPageAndAbsentFieldsTheirDefaults) {
    // Three kinds of absence are tried at once: a zero rate, a null validity date and an empty
    // contact name.
    const auto html = _build_quotation_html(quotation_header(0.0, nullptr, ""), {}, COMPANY);
    const auto pages = blocks(html, "page");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(body_rows(pages[0]).size(), 14u);
    EXPECT_NE(html.find("発行日より30日間"), std::string::npos);
    // The form of address must disappear together with the name.
    EXPECT_EQ(html.find(" 様"), std::string::npos);
    // A stored 0 % is printed as 0 %, next to the stored tax amount.
    EXPECT_NE(html.find("消費税（0%）</th><td>¥85"), std::string::npos);
    EXPECT_NE(html.find("合計金額"), std::string::npos);
}

Record invoice_header(json tax_rate, json period_end) {
    return {{"invoice_number", "INV-1"}, {"customer_name", "Alpha"}, {"invoice_date", "2026-04-30"},
            {"billing_period_start", "2026-04-01"}, {"billing_period_end", period_end},
            {"payment_due_date", "2026-05-31"}, {"contact_person", ""}, {"subtotal", 2000},
            {"tax_rate", tax_rate}, {"tax_amount", 200}, {"total_amount", 2200}, {"remarks", nullptr}};
}

std::vector<Record> invoice_lines(int n) {
    std::vector<Record> out;
    for (int i = 1; i <= n; ++i)
        out.push_back({{"delivery_date", "2026-04-01"}, {"order_number", fmt::format("A{}", i)},
                       {"instruction_number", nullptr}, {"product_name", i == 1 ? json(nullptr) : json("Name")},
                       {"product_code", "CODE"}, {"quantity", i == 1 ? json(1.5) : json(2)},
                       {"unit_price", 1000}, {"amount", 1500}});
    return out;
}

TEST(Invoice, CoverPlusDetailPagesOfTwentyTwo) {
    struct Case {
        int lines;
        std::size_t pages;
    };
    // The cover is always one page and is followed by at least one detail page, so 0 and 22 lines
    // both give 2 pages and the 23rd line opens a third.
    for (const Case c : {Case{0, 2}, Case{22, 2}, Case{23, 3}}) {
        const auto pages = blocks(_build_invoice_html(invoice_header(10.0, "2026-04-30"), invoice_lines(c.lines), COMPANY), "page");
        ASSERT_EQ(pages.size(), c.pages) << "lines: " << c.lines;
        EXPECT_NE(pages[0].find(fmt::format("<span>1 / {}</span>", c.pages)), std::string::npos) << "lines: " << c.lines;
        // Starts at index 1 because the cover is not a detail page; blank rows fill each detail
        // page up to 22.
        for (std::size_t p = 1; p < pages.size(); ++p) EXPECT_EQ(body_rows(pages[p]).size(), 22u) << "lines: " << c.lines;
    }
}

TEST(Invoice, DetailLinesAndCoverTexts) {
    const auto html = _build_invoice_html(invoice_header(10.0, "2026-04-30"), invoice_lines(2), COMPANY);
    EXPECT_NE(html.find("<title>請求書 INV-1</title>"), std::string::npos);
    const auto pages = blocks(html, "page");
    ASSERT_EQ(pages.size(), 2u);
    const auto rows = body_rows(pages[1]);
    // Without a name the product cell holds only the code. With one, as in the next row, the name
    // comes first and its class notes that a code follows. The null instruction number gives an
    // empty cell.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"4/1", "A1", "", "<div class=\"clip\"><div class=\"model\" title=\"CODE\">CODE</div></div>", "1.5", "1,000", "1,500"}));
    EXPECT_EQ(rows[1][3], "<div class=\"clip\"><div class=\"product with-model\" title=\"Name\">Name</div>"
                          "<div class=\"model\" title=\"CODE\">CODE</div></div>");
    EXPECT_NE(pages[0].find("2026年4月1日 〜 2026年4月30日"), std::string::npos);
    EXPECT_NE(pages[0].find("2026年5月31日"), std::string::npos);
    EXPECT_NE(pages[0].find("ご請求金額： ¥2,200 （税込）"), std::string::npos);
    EXPECT_NE(pages[1].find("請求番号: INV-1　／　Alpha 御中"), std::string::npos);
    // No registration number, no bank details: neither is printed.
    EXPECT_EQ(html.find("登録番号"), std::string::npos);
    // The statement about a qualified invoice depends on the registration number, so it must be
    // missing together with it.
    EXPECT_EQ(html.find("適格請求書"), std::string::npos);
    EXPECT_EQ(html.find("お振込先"), std::string::npos);
}

TEST(Invoice, QualifiedInvoiceStatesTheStoredRate) {
    // A copy, because the shared COMPANY is constant and other tests rely on its empty fields.
    CompanyBlock company = COMPANY;
    company.invoice_registration_number = "T1234567890123";
    company.bank_info = "みずほ銀行\n  普通 1234567";
    struct Case {
        json rate;
        std::string printed;
    };
    // A stored 0 must print as 0 and not be taken for a missing rate; only null falls back to 10.
    // The printed form drops needless decimals, so 0.0 becomes 0 while 8.5 stays.
    for (const auto& c : {Case{8.5, "8.5"}, Case{0.0, "0"}, Case{nullptr, "10"}}) {
        // The first block is copied out before the temporary list is destroyed. The null period
        // end is needed for the last check of the loop.
        const auto cover = blocks(_build_invoice_html(invoice_header(c.rate, nullptr), {}, company), "page")[0];
        EXPECT_NE(cover.find(c.printed + "%対象（税抜）"), std::string::npos) << c.printed;
        EXPECT_NE(cover.find("消費税（" + c.printed + "%）"), std::string::npos) << c.printed;
        EXPECT_NE(cover.find("標準税率（" + c.printed + "%）対象です。"), std::string::npos) << c.printed;
        EXPECT_NE(cover.find("登録番号: <b>T1234567890123</b>"), std::string::npos);
        // Line break and indentation of the bank details are kept as entered, whereas the
        // quotation's remarks turn line breaks into tags.
        EXPECT_NE(cover.find("みずほ銀行\n  普通 1234567"), std::string::npos);
        // A period without its end prints nothing after the label.
        EXPECT_NE(cover.find("請求対象期間</span>: </div>"), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvel::documents
