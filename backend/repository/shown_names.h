// The snapshot rule in SQL, shared by every query that shows the names of
// orders and lines: the save-time copy when it is non-empty text, otherwise
// the current master value. Queries alias orders "o", order_details "d",
// customers "c", and join the line masters with LINE_JOINS.
#pragma once

namespace quorvel::shown_names {

inline constexpr const char* SHOWN_CUSTOMER_NAME =
    "CASE WHEN typeof(o.customer_name_snapshot) = 'text' AND o.customer_name_snapshot <> ''"
    " THEN o.customer_name_snapshot ELSE COALESCE(c.customer_name, '') END";
inline constexpr const char* SHOWN_CUSTOMER_CODE =
    "CASE WHEN typeof(o.customer_code_snapshot) = 'text' AND o.customer_code_snapshot <> ''"
    " THEN o.customer_code_snapshot ELSE COALESCE(CAST(c.customer_code AS TEXT), '') END";
inline constexpr const char* SHOWN_LINE_NAMES =
    "CASE WHEN typeof(d.product_code_snapshot) = 'text' AND d.product_code_snapshot <> ''"
    " THEN d.product_code_snapshot ELSE p.product_code END AS product_code,"
    " CASE WHEN typeof(d.product_name_snapshot) = 'text' AND d.product_name_snapshot <> ''"
    " THEN d.product_name_snapshot ELSE p.product_name END AS product_name,"
    " CASE WHEN typeof(d.manufacturer_name_snapshot) = 'text' AND d.manufacturer_name_snapshot <> ''"
    " THEN d.manufacturer_name_snapshot ELSE COALESCE(m.manufacturer_name, '') END AS manufacturer_name,"
    " CASE WHEN typeof(d.supplier_name_snapshot) = 'text' AND d.supplier_name_snapshot <> ''"
    " THEN d.supplier_name_snapshot ELSE COALESCE(s.supplier_name, '') END AS supplier_name";
inline constexpr const char* LINE_JOINS =
    " LEFT JOIN products p ON p.id = d.product_id"
    " LEFT JOIN manufacturers m ON m.id = p.manufacturer_id"
    " LEFT JOIN suppliers s ON s.id = d.supplier_id";

}  // namespace quorvel::shown_names
