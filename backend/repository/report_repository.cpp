// ReportRepository: orders and lines for the documents, the dates and
// statuses printing records, the ledger's fields and navigation.
#include "repository/report_repository.h"

#include "repository/shown_names.h"

#include <fmt/format.h>

namespace quorvel {
namespace {

using json = nlohmann::ordered_json;
using namespace shown_names;

// Lists travel as one JSON array parameter read through json_each, so a
// request of any size is one statement with one bound value.
std::string id_list(const std::vector<long long>& ids) { return json(ids).dump(); }

// The select list only: the caller adds further columns and the FROM clause, which must name
// orders as o and supply the tables the customer name expression reads.
const std::string HEADER_SELECT = fmt::format(
    "SELECT o.id AS id, o.order_number AS order_number, o.branch_number AS branch_number,"
    " o.instruction_number AS instruction_number, o.order_date AS order_date,"
    " o.order_delivery_date AS order_delivery_date, o.purchase_delivery_date AS purchase_delivery_date,"
    " o.delivery_destination AS delivery_destination, o.delivery_date AS delivery_date,"
    " o.shipping_date AS shipping_date, o.status AS status,"
    " {} AS customer_name",
    SHOWN_CUSTOMER_NAME);

}  // namespace

// The keys travel as one array of pairs, such as [["A1",0],["A2",1]], and json_each numbers them
// from 0. That number orders the rows and comes back as request_index. A key without an order
// yields no row, so with the second of three keys unknown the indexes are 0 and 2: match rows to
// keys by request_index, not by position.
std::vector<Record> ReportRepository::get_order_headers(const std::vector<OrderKey>& keys) {
    if (keys.empty()) return {};
    json list = json::array();
    // Each entry becomes a two-element array, number first and branch second, which is what the
    // '$[0]' and '$[1]' paths of the join read.
    for (const auto& [number, branch] : keys) list.push_back({number, branch});
    return db_.fetchall_dict(HEADER_SELECT +
                                 ", k.key AS request_index FROM json_each(?) k"
                                 " JOIN orders o ON o.order_number = json_extract(k.value, '$[0]')"
                                 " AND o.branch_number = json_extract(k.value, '$[1]')"
                                 " LEFT JOIN customers c ON c.id = o.customer_id ORDER BY k.key",
                             {list.dump()});
}

// Asks for a list of one key. The table's unique constraint on number and branch allows one match
// at most, so the first row is the whole answer.
std::optional<Record> ReportRepository::get_order_header(const std::string& order_number, long long branch_number) {
    auto rows = get_order_headers({{order_number, branch_number}});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// One query reads the lines of all the orders and the loop then sorts them into a vector per
// order. An id listed twice does not double its lines, since the list is only tested for
// membership.
std::unordered_map<long long, std::vector<Record>> ReportRepository::get_order_lines(
    const std::vector<long long>& order_ids) {
    std::unordered_map<long long, std::vector<Record>> out;
    if (order_ids.empty()) return out;
    auto rows = db_.fetchall_dict(
        std::string("SELECT d.id AS id, d.order_id AS order_id, d.product_id AS product_id,"
                    " d.supplier_id AS supplier_id, d.quantity AS quantity, d.order_quantity AS order_quantity,"
                    " d.unit_price AS unit_price, d.purchase_price AS purchase_price, d.amount AS amount,"
                    " d.purchase_amount AS purchase_amount, d.supplier_reply_date AS supplier_reply_date,"
                    " d.arrival_date AS arrival_date, d.remarks AS remarks, d.delivery_date AS delivery_date, ") +
            SHOWN_LINE_NAMES + " FROM order_details d" + LINE_JOINS +
            " WHERE d.order_id IN (SELECT value FROM json_each(?)) ORDER BY d.order_id, d.id",
        {id_list(order_ids)});
    // The order id is read before push_back moves the row away. Rows arrive by line id within an
    // order, so appending keeps that order in each vector.
    for (auto& r : rows) out[r["order_id"].get<long long>()].push_back(std::move(r));
    return out;
}

// Grouping yields a row only for an order that has lines: for orders 5 and 6 with three lines and
// none, the map holds 5 with 3 and no entry for 6. A caller has to take a missing key as zero.
std::unordered_map<long long, long long> ReportRepository::count_order_lines(const std::vector<long long>& order_ids) {
    std::unordered_map<long long, long long> out;
    if (order_ids.empty()) return out;
    for (const auto& row : db_.fetchall("SELECT order_id, COUNT(*) FROM order_details"
                                        " WHERE order_id IN (SELECT value FROM json_each(?)) GROUP BY order_id",
                                        {id_list(order_ids)}))
        out[row[0].get<long long>()] = row[1].get<long long>();
    return out;
}

void ReportRepository::update_shipping_date(Tx& tx, const std::vector<long long>& order_ids,
                                            const std::string& date) {
    if (order_ids.empty()) return;
    // The test for an empty date is part of the UPDATE, so no earlier read is needed and a second
    // run leaves the first date in place. Null and '' both count as empty.
    tx.execute(
        "UPDATE orders SET shipping_date = ? WHERE id IN (SELECT value FROM json_each(?))"
        " AND (shipping_date IS NULL OR shipping_date = '')",
        {date, id_list(order_ids)});
}

// Writes the lines only; the delivery date of their orders stays as it was until
// sync_order_delivery_date derives it from them.
void ReportRepository::fill_detail_delivery_dates(Tx& tx, const std::vector<long long>& detail_ids,
                                                  const std::string& date, bool overwrite) {
    if (detail_ids.empty()) return;
    // The optional condition holds no placeholder, so the same two parameters fit both forms of
    // the statement.
    tx.execute(std::string("UPDATE order_details SET delivery_date = ? WHERE id IN (SELECT value FROM json_each(?))") +
                   (overwrite ? "" : " AND (delivery_date IS NULL OR delivery_date = '')"),
               {date, id_list(detail_ids)});
}

// The date is derived afresh on each call, so an order falls back to null when one of its lines
// loses its date.
std::vector<long long> ReportRepository::sync_order_delivery_date(Tx& tx, const std::vector<long long>& order_ids) {
    if (order_ids.empty()) return {};
    const std::string ids = id_list(order_ids);
    // Lines dated 2024-05-01 and 2024-05-03 give the order 2024-05-03; a third line without a date
    // makes it null. MAX compares text, which finds the latest day only while dates are stored
    // year first with padded months and days.
    tx.execute(
        "UPDATE orders SET delivery_date = CASE"
        " WHEN EXISTS (SELECT 1 FROM order_details d WHERE d.order_id = orders.id)"
        " AND NOT EXISTS (SELECT 1 FROM order_details d WHERE d.order_id = orders.id"
        " AND (d.delivery_date IS NULL OR d.delivery_date = ''))"
        " THEN (SELECT MAX(d.delivery_date) FROM order_details d WHERE d.order_id = orders.id) ELSE NULL END"
        " WHERE id IN (SELECT value FROM json_each(?))",
        {ids});
    std::vector<long long> complete;
    // Read after the update in the same unit, so it sees the dates just derived. An order comes
    // back once even if its id was listed twice, and not necessarily in the order of the list.
    for (const auto& row : tx.fetchall("SELECT id FROM orders WHERE id IN (SELECT value FROM json_each(?))"
                                       " AND delivery_date IS NOT NULL AND delivery_date <> ''",
                                       {ids}))
        complete.push_back(row[0].get<long long>());
    return complete;
}

void ReportRepository::set_order_statuses(Tx& tx, const std::vector<long long>& order_ids, OrderStatus status) {
    if (order_ids.empty()) return;
    // The present status is not looked at: a cancelled order in the list would be moved like the
    // others.
    tx.execute("UPDATE orders SET status = ? WHERE id IN (SELECT value FROM json_each(?))",
               {text_value(status), id_list(order_ids)});
}

bool ReportRepository::update_ledger_fields(Tx& tx, long long order_id, long long detail_id,
                                            const std::optional<std::string>& supplier_reply_date,
                                            const std::optional<std::string>& arrival_date,
                                            const std::optional<std::string>& remarks,
                                            const std::optional<std::string>& delivery_date) {
    // An absent value is bound as null, which COALESCE answers with the stored column. An empty
    // string is not null, so it replaces what is stored.
    auto value = [](const std::optional<std::string>& v) { return v ? Value(*v) : Value(); };
    // The parameters follow the placeholders, with the line's id before the order's. Testing both
    // ids keeps a line of another order from being written.
    const auto r = tx.execute(
        "UPDATE order_details SET supplier_reply_date = COALESCE(?, supplier_reply_date),"
        " arrival_date = COALESCE(?, arrival_date), remarks = COALESCE(?, remarks),"
        " delivery_date = COALESCE(?, delivery_date) WHERE id = ? AND order_id = ?",
        {value(supplier_reply_date), value(arrival_date), value(remarks), value(delivery_date), detail_id, order_id});
    // SQLite counts the rows an UPDATE matches, even when the new values equal the old, so true
    // means that the line exists in this order, not that a value differs.
    return r.changes > 0;
}

// The statement is assembled from a fixed part and an optional one, and `params` grows in step
// with it: the placeholders are positional, so each piece must add its values in the order its
// marks appear.
std::vector<Record> ReportRepository::get_ledger_navigation(const std::string& end_date,
                                                           const std::optional<std::string>& completed_from) {
    Params params{text_value(OrderStatus::completed), text_value(OrderStatus::cancelled), end_date};
    std::string completed;
    if (completed_from) {
        // The promised date decides and the delivery date stands in only when there is none;
        // NULLIF makes '' count as none. With the range 2024-05-01 to 2024-05-31, a completed
        // order promised for 2024-06-02 is left out even if it was delivered on 2024-05-10, while
        // one without a promised date delivered that day is listed.
        completed =
            " OR (o.status = ? AND COALESCE(NULLIF(o.order_delivery_date, ''), NULLIF(o.delivery_date, ''))"
            " BETWEEN ? AND ?)";
        params.insert(params.end(), {text_value(OrderStatus::completed), *completed_from, end_date});
    }
    // The optional part joins by OR at the top level of the WHERE clause, so any further condition
    // meant for all rows would need parentheses around both parts. The first sort term is 0 for a
    // dated order and 1 for an undated one, which puts the undated last.
    return db_.fetchall_dict(
        fmt::format("SELECT o.order_number AS order_number, o.branch_number AS branch_number,"
                    " COALESCE(o.order_delivery_date, '') AS order_delivery_date,"
                    " COALESCE(o.instruction_number, '') AS instruction_number, {} AS customer_name,"
                    " o.status AS status"
                    " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id"
                    " WHERE (o.status NOT IN (?, ?)"
                    " AND (o.order_delivery_date IS NULL OR o.order_delivery_date = '' OR o.order_delivery_date <= ?)){}"
                    " ORDER BY (o.order_delivery_date IS NULL OR o.order_delivery_date = ''),"
                    " o.order_delivery_date, o.order_number, o.instruction_number, o.branch_number",
                    SHOWN_CUSTOMER_NAME, completed),
        params);
}

}  // namespace quorvel
