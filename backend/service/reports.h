// The printed documents as the business uses them: rendering each from the
// stored orders, the dates a print records, the status moves it causes, and
// the purchase ledger's edit view, save and navigation list.
//
// Every print answers the page as HTML text and writes its "print" entry
// after the page is built and the statuses have moved. Status moves never
// fail a print: a failure is logged ("ステータス自動更新エラー: ...") and the
// page is returned all the same.
// Thread-safety: every function may be called from any worker thread; each
// write holds the database lock from the read it depends on to its commit.
#pragma once

#include "domain/record.h"
#include "service/app_context.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::service::reports {

// An order named by a print request. `selected_detail_ids`: the lines to
// print (ids of other orders are ignored); none prints every line.
//
// A print request names each order once: an order named again is merged
// into its first mention (every line when any mention selects none, else the
// union of the selections), so that naming one order many times costs what
// naming it once does.
struct OrderRef {
    std::string order_number;
    long long branch_number = 0;
    std::optional<std::vector<long long>> selected_detail_ids;
};

// The most detail lines one print may hold: a document, and a request's
// orders together. Far above the largest order the business has, it keeps
// what one request can make the server render and hold near a known size.
// Beyond it every print throws
// TooLarge("印刷する明細が多すぎます（上限2000行）。分けて印刷してください")
// before it renders or writes anything (an order print, before it reads the lines).
inline constexpr long long PRINT_MAX_LINES = 2000;

// Throws that TooLarge when `lines` passes PRINT_MAX_LINES.
void refuse_over_print_limit(std::size_t lines);

// The purchase order of the named orders' lines, grouped by supplier. Moves
// each named order in 受注 to 発注済. Throws NotFound("有効な注文が見つかりません")
// when no named order has a line (nothing moved); OperationFailed("注文書の生成に失敗しました").
std::string purchase_order(AppContext& app, const std::vector<OrderRef>& orders);

// The shipping notice dated `date`. Records `date` (stored "YYYY-MM-DD") as
// the shipping date of each printed order that has none, then moves every
// named order to 出荷済 unless it is 出荷済, 完了 or キャンセル.
// Throws (nothing written): Refused("日付の形式が正しくありません（YYYY-MM-DD）")
// for a date that is not a calendar date; NotFound("有効な注文が見つかりません")
// when no named order has a selected line. OperationFailed("出荷案内書の生成に失敗しました").
std::string shipping_notice(AppContext& app, const std::vector<OrderRef>& orders, const std::string& date);

// The delivery note dated `date`. Records `date` on each printed line
// (only where none, unless `overwrite`), re-derives the orders' delivery
// dates, then moves each printed order whose lines are all dated to 完了
// unless cancelled. Throws as shipping_notice, with
// OperationFailed("納品書の生成に失敗しました").
std::string delivery_note(AppContext& app, const std::vector<OrderRef>& orders, const std::string& date,
                          bool overwrite);

// The printed ledger of the named orders (those without lines too).
// Throws NotFound("有効な注文が見つかりません"); OperationFailed("仕入帳の生成に失敗しました").
std::string purchase_ledger(AppContext& app, const std::vector<OrderRef>& orders);

// The quotation with id `quotation_id` and its lines. Reads only.
// Throws NotFound("見積書が見つかりません"); OperationFailed("見積書の生成に失敗しました").
std::string quotation(AppContext& app, long long quotation_id);

// The invoice with id `invoice_id`: cover page and detail pages. Reads only.
// Throws NotFound("請求書が見つかりません"); OperationFailed("請求書の生成に失敗しました").
std::string invoice(AppContext& app, long long invoice_id);

// The lines of one order to choose from: {order_number, branch_number,
// customer_name, details: [{id, product_name, product_code, quantity,
// unit_price, amount}]}, the delivery note's with each line's delivery_date.
// Throws NotFound("注文が見つかりません: {order_number}"); OperationFailed("商品一覧の取得に失敗しました").
Record shipping_notice_preview(AppContext& app, const std::string& order_number, long long branch_number);
Record delivery_note_preview(AppContext& app, const std::string& order_number, long long branch_number);

// The ledger screen's view of one order. Throws NotFound("注文が見つかりません:
// {order_number}"); OperationFailed("仕入帳データの取得に失敗しました").
Record ledger_for_edit(AppContext& app, const std::string& order_number, long long branch_number);

// One line's input on the ledger screen: a value replaces the stored one
// ("" clears it), none keeps it.
struct LedgerLineInput {
    long long detail_id = 0;
    std::optional<std::string> supplier_reply_date;
    std::optional<std::string> arrival_date;
    std::optional<std::string> remarks;
    std::optional<std::string> delivery_date;
};

struct LedgerSave {
    std::string order_number;
    long long branch_number = 0;
    std::optional<std::string> delivery_date;  // filled into every line without one
    std::vector<LedgerLineInput> details;
};

// Stores the ledger input of one order as one unit: the lines' fields, the
// order-level date on undated lines,
// and, when delivery dates were touched, the order's derived delivery date;
// then moves a fully dated order to 完了 unless cancelled, and writes the
// "update" entry. Delivery dates are stored "YYYY-MM-DD".
// Throws (nothing written): Refused("納品日の形式が正しくありません（YYYY-MM-DD）")
// for a delivery date (the order's or a line's) that is not a calendar date;
// NotFound("注文が見つかりません: {order_number}"); NotFound("注文明細が見つかりません: {detail_id}")
// for a line id that is not a line of that order; OperationFailed("仕入帳の保存に失敗しました").
void save_ledger(AppContext& app, const LedgerSave& input);

// The open orders of the ledger's navigation for `month` ("YYYY-MM"; the
// current month when none): {month, orders}. Throws
// Refused("month の形式が正しくありません（YYYY-MM）"); OperationFailed("仕入帳リストの取得に失敗しました").
Record ledger_navigation(AppContext& app, const std::optional<std::string>& month, bool with_completed = false);

}  // namespace quorvel::service::reports
