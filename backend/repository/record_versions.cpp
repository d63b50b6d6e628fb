// Reads of the edited records' stored rows, for their versions.
#include "repository/record_versions.h"

namespace quorvel {

namespace {
// The two queries that read one kind of record; each takes the record's id as its single
// parameter.
struct Tables {
    const char* record;
    const char* lines;
};

// The invoice case leaves the switch and shares the return below it, so each path out of the
// function returns a pair of queries.
Tables tables_of(EditedRecord kind) {
    switch (kind) {
        case EditedRecord::order:
            return {"SELECT * FROM orders WHERE id = ?", "SELECT * FROM order_details WHERE order_id = ? ORDER BY id"};
        case EditedRecord::quotation:
            return {"SELECT * FROM quotations WHERE id = ?",
                    "SELECT * FROM quotation_details WHERE quotation_id = ? ORDER BY id"};
        case EditedRecord::payment:
            return {"SELECT * FROM payments WHERE id = ?",
                    "SELECT * FROM payment_allocations WHERE payment_id = ? ORDER BY id"};
        case EditedRecord::invoice:
            break;
    }
    return {"SELECT * FROM invoices WHERE id = ?", "SELECT * FROM invoice_details WHERE invoice_id = ? ORDER BY id"};
}
}  // namespace

// The result is one array with the record first and its lines after it, so an order with two lines
// gives three elements. The fixed line order keeps equal contents equal as text. Because the
// queries select every column, a column added to a table enters the text without a change here.
std::optional<std::string> stored_content(DatabaseManager& db, EditedRecord kind, long long id) {
    const Tables t = tables_of(kind);
    // One hold for both reads, so the lines belong to the row read.
    const auto lock = db.hold();
    const std::optional<Row> record = db.fetchone(t.record, {id});
    if (!record) return std::nullopt;
    Value all = Value::array();
    all.push_back(*record);
    for (Row& line : db.fetchall(t.lines, {id})) all.push_back(std::move(line));
    return all.dump();
}

}  // namespace quorvel
