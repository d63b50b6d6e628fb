// The products' codes and names kept in memory in their folded search form,
// so that a keyword search reads one buffer instead of folding every row of
// the table on each keystroke.
#pragma once

#include "repository/database.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

class ProductSearchIndex {
public:
    struct Product {
        long long id = 0;
        std::optional<long long> manufacturer_id;
        std::string code;
        std::optional<std::string> name;  // null when the stored name is null
    };

    // One state of the products, by product code (and id, should codes tie).
    struct Snapshot {
        std::vector<Product> products;
        // Per product the folded code, a NUL, the folded name, a NUL; a
        // keyword never holds a NUL here, so no match spans two texts.
        std::string folded;
        std::vector<std::uint32_t> code_at;  // offset of each product's folded code
        std::vector<std::uint32_t> name_at;  // offset of each product's folded name
        // Per product the stored code with ASCII letters in lower case and a
        // NUL: where LIKE finds the half-width form in a code.
        std::string codes;
        std::vector<std::uint32_t> stored_code_at;
        // How often each byte value occurs in `folded` and in `codes`: a
        // search looks for the keyword's rarest byte first.
        std::array<std::uint32_t, 256> folded_bytes{}, code_bytes{};
        // Per product its id and its position in `products`, by id: the
        // lists that count stock rows find their products through it.
        std::vector<std::pair<long long, std::uint32_t>> by_id;
        // The same as a table indexed by id (NO_POSITION where no product
        // has it), when the ids are dense enough; else empty.
        static constexpr std::uint32_t NO_POSITION = UINT32_MAX;
        std::vector<std::uint32_t> at_id;

        std::string_view folded_code(std::size_t i) const;
        std::string_view folded_name(std::size_t i) const;
        // The position in `products` of the product with this id, if any.
        std::optional<std::size_t> position_of(long long id) const;
        // Bytes held, the strings' contents included.
        std::size_t memory_bytes() const;
    };

    // The snapshot of the products as they are now, read again after any
    // change to their codes, names or manufacturers (whoever wrote it: the
    // file's triggers count the changes) and after the connection opened
    // another file. Empty inside a unit of work, where uncommitted rows
    // would be read, and on a file without the change counter: the caller
    // then reads the table instead. REQUIRES: the caller holds db.hold().
    std::shared_ptr<const Snapshot> current(DatabaseManager& db);

    // Positions in `s.products`, in code order, of the products whose code
    // or name contains the keyword: in either width form as LIKE tests them,
    // or folded. `%` and `_` are wildcards.
    static std::vector<std::size_t> matches(const Snapshot& s, const std::string& keyword);

    // The first `cap` of those matches in the order-entry search's order:
    // codes that start with the keyword's half-width form (as LIKE tests
    // it), then codes that contain it, then the rest, each by code.
    static std::vector<std::size_t> ranked(const Snapshot& s, const std::string& keyword, std::size_t cap);

private:
    std::mutex mutex_;
    std::shared_ptr<const Snapshot> snapshot_;
    std::uint64_t epoch_ = 0;
    long long changes_ = -1;
    // Whether the file of `epoch_` has the counter (asked once per file).
    std::optional<bool> counted_;
};

}  // namespace quorvel
