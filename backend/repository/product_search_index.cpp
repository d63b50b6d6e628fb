#include "repository/product_search_index.h"

#include "repository/search_patterns.h"
#include "utils/text_utils.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

std::optional<std::string> text_or_null(const Value& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    return v.dump();  // a number stored in a text column, as LIKE reads it
}

std::shared_ptr<ProductSearchIndex::Snapshot> build(DatabaseManager& db) {
    auto s = std::make_shared<ProductSearchIndex::Snapshot>();
    const auto rows = db.fetchall("SELECT id, manufacturer_id, product_code, product_name FROM products"
                                  " ORDER BY product_code");
    s->products.reserve(rows.size());
    s->code_at.reserve(rows.size());
    s->name_at.reserve(rows.size());
    for (const auto& r : rows) {
        ProductSearchIndex::Product p;
        p.id = r[0].get<long long>();
        if (r[1].is_number_integer()) p.manufacturer_id = r[1].get<long long>();
        p.code = text_or_null(r[2]).value_or(std::string());
        p.name = text_or_null(r[3]);
        s->code_at.push_back(static_cast<std::uint32_t>(s->folded.size()));
        s->folded += text_utils::search_fold(p.code);
        s->folded += '\0';
        s->name_at.push_back(static_cast<std::uint32_t>(s->folded.size()));
        if (p.name) s->folded += text_utils::search_fold(*p.name);
        s->folded += '\0';
        s->products.push_back(std::move(p));
    }
    s->folded.shrink_to_fit();
    return s;
}

}  // namespace

std::string_view ProductSearchIndex::Snapshot::folded_code(std::size_t i) const {
    return std::string_view(folded).substr(code_at[i], name_at[i] - code_at[i] - 1);
}

std::string_view ProductSearchIndex::Snapshot::folded_name(std::size_t i) const {
    const std::size_t end = i + 1 < code_at.size() ? code_at[i + 1] : folded.size();
    return std::string_view(folded).substr(name_at[i], end - name_at[i] - 1);
}

std::size_t ProductSearchIndex::Snapshot::memory_bytes() const {
    std::size_t n = sizeof(*this) + folded.capacity() + (code_at.capacity() + name_at.capacity()) * sizeof(std::uint32_t) +
                    products.capacity() * sizeof(Product);
    for (const auto& p : products) {
        // Short texts live inside the string object itself.
        if (p.code.capacity() > 15) n += p.code.capacity() + 1;
        if (p.name && p.name->capacity() > 15) n += p.name->capacity() + 1;
    }
    return n;
}

std::shared_ptr<const ProductSearchIndex::Snapshot> ProductSearchIndex::current(DatabaseManager& db) {
    std::lock_guard guard(mutex_);
    if (db.in_transaction()) return nullptr;
    const std::uint64_t epoch = db.connection_epoch();
    if (epoch != epoch_) {
        counted_.reset();
        snapshot_.reset();
        epoch_ = epoch;
    }
    if (!counted_) counted_ = db.table_exists("change_counts");
    if (!*counted_) return nullptr;
    auto row = db.fetchone("SELECT changes FROM change_counts WHERE table_name = 'products'");
    if (!row || !(*row)[0].is_number_integer()) return nullptr;
    const long long changes = (*row)[0].get<long long>();
    if (!snapshot_ || changes != changes_) {
        snapshot_ = build(db);
        changes_ = changes;
    }
    return snapshot_;
}

std::vector<std::size_t> ProductSearchIndex::matches(const Snapshot& s, const std::string& keyword) {
    std::vector<std::size_t> out;
    const std::string folded = text_utils::search_fold(keyword);
    const bool fold_only = folded_test_suffices(keyword);
    if (fold_only && folded.find_first_of(std::string_view("%\0", 2)) == std::string::npos && !folded.empty()) {
        // A plain text: find it in the one buffer, and go on from the next
        // product once a product has matched.
        const char* base = s.folded.data();
        std::size_t pos = 0;
        while (pos < s.folded.size()) {
            const void* hit = memmem(base + pos, s.folded.size() - pos, folded.data(), folded.size());
            if (!hit) break;
            const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - base);
            const auto next = std::upper_bound(s.code_at.begin(), s.code_at.end(), at);
            out.push_back(static_cast<std::size_t>(next - s.code_at.begin()) - 1);
            if (next == s.code_at.end()) break;
            pos = *next;
        }
        return out;
    }
    const std::string folded_pattern = "%" + folded + "%";
    std::string half, full;
    if (!fold_only) {
        auto forms = text_utils::search_variants(keyword);
        half = "%" + forms.first + "%";
        full = "%" + forms.second + "%";
    }
    for (std::size_t i = 0; i < s.products.size(); ++i) {
        const auto& p = s.products[i];
        bool hit = text_utils::like_match(folded_pattern, s.folded_code(i)) ||
                   (p.name && text_utils::like_match(folded_pattern, s.folded_name(i)));
        if (!hit && !fold_only)
            hit = text_utils::like_match(half, p.code) || text_utils::like_match(full, p.code) ||
                  (p.name && (text_utils::like_match(half, *p.name) || text_utils::like_match(full, *p.name)));
        if (hit) out.push_back(i);
    }
    return out;
}

}  // namespace quorvel
