// Queries of the quick search.
//
// A pattern with a leading wildcard can use no index to filter, so each query
// walks the index of its sort order instead and stops at the limit: a common
// text ends the walk early, and no sort of the matches is needed. A customer
// name is matched once per query against the customers, as a set of ids,
// rather than once per order, quotation or invoice walked.
#include "repository/search_repository.h"

namespace quorvel {
namespace {

// A kind of record that belongs to a customer and is listed newest first.
// Every member is a fixed identifier or expression of this file.
struct DatedKind {
    const char* table;
    const char* columns;        // of `t`, the table's alias
    const char* matched_texts;  // the conditions on t's own texts, joined by OR
    const char* date_column;
};

std::string dated_query(const DatedKind& k) {
    return std::string("SELECT ") + k.columns + ", COALESCE(c.customer_name, '') AS customer_name FROM " + k.table +
           " t LEFT JOIN customers c ON c.id = t.customer_id WHERE " + k.matched_texts +
           " OR t.customer_id IN (SELECT id FROM customers WHERE customer_name LIKE ?1)"
           " ORDER BY t." + k.date_column + " DESC, t.id DESC LIMIT ?2";
}

const std::string ORDERS = dated_query(
    {"orders",
     "t.id, t.order_number, t.branch_number, COALESCE(t.instruction_number, '') AS instruction_number, t.order_date,"
     " t.status",
     "t.order_number LIKE ?1 OR t.instruction_number LIKE ?1", "order_date"});
const std::string QUOTATIONS = dated_query(
    {"quotations", "t.id, t.quotation_number, t.quotation_date, COALESCE(t.subject, '') AS subject, t.status",
     "t.quotation_number LIKE ?1 OR t.subject LIKE ?1", "quotation_date"});
const std::string INVOICES = dated_query({"invoices",
                                          "t.id, t.invoice_number, t.invoice_date, t.status, t.total_amount",
                                          "t.invoice_number LIKE ?1", "invoice_date"});

}  // namespace

std::vector<Record> SearchRepository::orders(const std::string& pattern, long long limit) {
    return db_.fetchall_dict(ORDERS, {pattern, limit});
}

std::vector<Record> SearchRepository::customers(const std::string& pattern, long long limit) {
    return db_.fetchall_dict(
        "SELECT id, customer_code, customer_name FROM customers"
        " WHERE customer_name LIKE ?1 OR CAST(customer_code AS TEXT) LIKE ?1"
        " ORDER BY customer_name, id LIMIT ?2",
        {pattern, limit});
}

std::vector<Record> SearchRepository::products(const std::string& pattern, long long limit) {
    return db_.fetchall_dict(
        "SELECT p.id, p.product_code, p.product_name, COALESCE(m.manufacturer_name, '') AS manufacturer_name"
        " FROM products p LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
        " WHERE p.product_code LIKE ?1 OR p.product_name LIKE ?1"
        " ORDER BY p.product_name, p.id LIMIT ?2",
        {pattern, limit});
}

std::vector<Record> SearchRepository::quotations(const std::string& pattern, long long limit) {
    return db_.fetchall_dict(QUOTATIONS, {pattern, limit});
}

std::vector<Record> SearchRepository::invoices(const std::string& pattern, long long limit) {
    return db_.fetchall_dict(INVOICES, {pattern, limit});
}

}  // namespace quorvel
