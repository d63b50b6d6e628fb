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

constexpr const char* CUSTOMERS_NAMED = "(SELECT id FROM customers WHERE customer_name LIKE ?1)";

}  // namespace

std::vector<Record> SearchRepository::orders(const std::string& pattern, long long limit) {
    return db_.fetchall_dict(
        std::string("SELECT o.id, o.order_number, o.branch_number, COALESCE(o.instruction_number, '')"
                    " AS instruction_number, o.order_date, o.status, COALESCE(c.customer_name, '') AS customer_name"
                    " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id"
                    " WHERE o.order_number LIKE ?1 OR o.instruction_number LIKE ?1 OR o.customer_id IN ") +
            CUSTOMERS_NAMED + " ORDER BY o.order_date DESC, o.id DESC LIMIT ?2",
        {pattern, limit});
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
    return db_.fetchall_dict(
        std::string("SELECT q.id, q.quotation_number, q.quotation_date, COALESCE(q.subject, '') AS subject,"
                    " q.status, COALESCE(c.customer_name, '') AS customer_name"
                    " FROM quotations q LEFT JOIN customers c ON c.id = q.customer_id"
                    " WHERE q.quotation_number LIKE ?1 OR q.subject LIKE ?1 OR q.customer_id IN ") +
            CUSTOMERS_NAMED + " ORDER BY q.quotation_date DESC, q.id DESC LIMIT ?2",
        {pattern, limit});
}

std::vector<Record> SearchRepository::invoices(const std::string& pattern, long long limit) {
    return db_.fetchall_dict(
        std::string("SELECT i.id, i.invoice_number, i.invoice_date, i.status, i.total_amount,"
                    " COALESCE(c.customer_name, '') AS customer_name"
                    " FROM invoices i LEFT JOIN customers c ON c.id = i.customer_id"
                    " WHERE i.invoice_number LIKE ?1 OR i.customer_id IN ") +
            CUSTOMERS_NAMED + " ORDER BY i.invoice_date DESC, i.id DESC LIMIT ?2",
        {pattern, limit});
}

}  // namespace quorvel
