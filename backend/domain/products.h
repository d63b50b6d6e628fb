// The values of the product master: a product and one of its suppliers as
// a form sends them, and a page of the product list.
#pragma once

#include "domain/record.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The values a product form sends. `order_lot` and `lead_time` may be
// explicitly null, and are stored so.
struct ProductData {
    std::string product_code;
    std::string product_name;
    std::optional<long long> manufacturer_id;
    std::string product_category;  // stored on create only
    double unit_price = 0;
    double purchase_price = 0;
    std::optional<long long> default_supplier_id;
    std::optional<long long> order_lot = 1;
    std::optional<long long> lead_time = 0;
};

// One supplier row of a product.
struct ProductSupplierData {
    long long supplier_id = 0;
    double purchase_price = 0;
    double unit_price = 0;
    long long lead_time = 0;
    long long order_lot = 1;
    bool is_default = false;
};

// One page of the product master list and the number of all matches.
struct ProductPage {
    long long total = 0;
    std::vector<Record> items;
};

}  // namespace quorvel
