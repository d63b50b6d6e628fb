/*
 * Turns the products table into one in-memory snapshot and answers keyword searches and id lookups
 * from it. `current` checks the connection and the change counter, then hands out the cached
 * snapshot or has `build` read the table again. `matches` and `ranked` work on a snapshot alone,
 * without the database or the mutex: a keyword free of wildcards goes to `scan` over the joined
 * buffers, any other is tested product by product with LIKE patterns. Positions follow product
 * code order because `build` reads the rows that way, and both searches rely on that instead of
 * sorting their results by code.
 */
#include "repository/product_search_index.h"

#include "repository/search_patterns.h"
#include "utils/text_utils.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

// Keeps a null distinct from an empty text, which matters for names: a null name is skipped in the
// LIKE tests of `matches`.
std::optional<std::string> text_or_null(const Value& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    return v.dump();  // a number stored in a text column, as LIKE reads it
}

// Product i has its entry at index i of `products`, `code_at`, `name_at` and `stored_code_at`
// alike, so every row must append to all of them. Codes "AB-1" and "C2" give `codes` "ab-1\0c2\0"
// with `stored_code_at` 0 and 5.
std::shared_ptr<ProductSearchIndex::Snapshot> build(DatabaseManager& db) {
    auto s = std::make_shared<ProductSearchIndex::Snapshot>();
    const auto rows = db.fetchall("SELECT id, manufacturer_id, product_code, product_name FROM products"
                                  " ORDER BY product_code, id");
    s->products.reserve(rows.size());
    s->code_at.reserve(rows.size());
    s->name_at.reserve(rows.size());
    for (const auto& r : rows) {
        ProductSearchIndex::Product p;
        p.id = r[0].get<long long>();
        if (r[1].is_number_integer()) p.manufacturer_id = r[1].get<long long>();
        // A null code becomes an empty text, so the product keeps its place in the buffers and can
        // still be found by name.
        p.code = text_or_null(r[2]).value_or(std::string());
        p.name = text_or_null(r[3]);
        s->stored_code_at.push_back(static_cast<std::uint32_t>(s->codes.size()));
        // Only A to Z are lowered, byte by byte, which leaves the bytes of multi-byte UTF-8
        // characters untouched.
        for (char ch : p.code) s->codes += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
        s->codes += '\0';
        s->code_at.push_back(static_cast<std::uint32_t>(s->folded.size()));
        text_utils::append_search_fold(s->folded, p.code);
        s->folded += '\0';
        // Recorded even for a null name, whose folded text is then empty; `folded_code` takes the
        // end of the code from this offset.
        s->name_at.push_back(static_cast<std::uint32_t>(s->folded.size()));
        if (p.name) text_utils::append_search_fold(s->folded, *p.name);
        s->folded += '\0';
        s->products.push_back(std::move(p));
    }
    s->by_id.reserve(s->products.size());
    for (std::size_t i = 0; i < s->products.size(); ++i)
        s->by_id.emplace_back(s->products[i].id, static_cast<std::uint32_t>(i));
    // Sorted by id for the binary search in `position_of` and so that front and back give the
    // lowest and highest id below.
    std::sort(s->by_id.begin(), s->by_id.end());
    // Ids handed out in turn are dense: a table by id finds a position in
    // one read where the binary search takes a cache miss per step.
    if (!s->by_id.empty() && s->by_id.front().first >= 0 &&
        s->by_id.back().first < static_cast<long long>(4 * s->by_id.size() + 1024)) {
        // With 100 products the table is built when the highest id is below 1424 (4 * 100 + 1024).
        // Gaps between ids keep NO_POSITION.
        s->at_id.assign(static_cast<std::size_t>(s->by_id.back().first) + 1, ProductSearchIndex::Snapshot::NO_POSITION);
        for (const auto& [id, at] : s->by_id) s->at_id[static_cast<std::size_t>(id)] = at;
    }
    s->folded.shrink_to_fit();
    s->codes.shrink_to_fit();
    // Counted once the buffers are complete; `scan` uses these only to choose which byte to look
    // for, so they affect its speed and not its result.
    for (unsigned char ch : s->folded) ++s->folded_bytes[ch];
    for (unsigned char ch : s->codes) ++s->code_bytes[ch];
    return s;
}

// A text with no wildcard and no NUL: a plain substring test.
bool is_plain(std::string_view text) {
    // The length 3 is spelled out so that the NUL belongs to the searched set; without it the view
    // would end before it. An empty text is refused too, since `scan` reads text[key] and needs at
    // least one byte.
    return !text.empty() && text.find_first_of(std::string_view("%_\0", 3)) == std::string_view::npos;
}

// Finds `text` in `buffer`, whose records start at `starts`, and calls
// found(record, at_its_start) once per record that holds it, in order,
// until found answers false. Kana in UTF-8 share most of their bytes, which
// slows a general substring search; looking for the text's rarest byte in
// the buffer (by `counts`) and comparing around each one is far quicker.
template <typename Found>
void scan(const std::string& buffer, const std::vector<std::uint32_t>& starts,
          const std::array<std::uint32_t, 256>& counts, std::string_view text, Found&& found) {
    // Index of the rarest byte within the text; on equal counts the earliest one stays.
    std::size_t key = 0;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (counts[static_cast<unsigned char>(text[i])] < counts[static_cast<unsigned char>(text[key])]) key = i;
    const char* base = buffer.data();
    const std::size_t size = buffer.size();
    std::size_t pos = 0, record = 0;
    while (pos + text.size() <= size) {
        // The length works out to size - pos - text.size() + 1, the number of places where the
        // text could still begin. With size 10, pos 0, a text of 3 and key 1, bytes 1 to 8 are
        // probed, so a hit begins at 7 at the latest and the comparison below stays inside the
        // buffer.
        const void* probe = std::memchr(base + pos + key, text[key], size - pos - key - (text.size() - key - 1));
        if (!probe) return;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(probe) - base) - key;
        if (std::memcmp(base + at, text.data(), text.size()) != 0) {
            // Moves on by one byte only, as a real occurrence may overlap the failed one.
            pos = at + 1;
            continue;
        }
        while (record + 1 < starts.size() && starts[record + 1] <= at) ++record;
        // Occurrences are met from left to right, so the first one in a record is at its start
        // whenever the record begins with the text.
        if (!found(record, starts[record] == at)) return;
        if (record + 1 == starts.size()) return;
        // Skipping to the next record is what limits each record to one call, however often it
        // holds the text.
        pos = starts[++record];
    }
}

}  // namespace

std::string_view ProductSearchIndex::Snapshot::folded_code(std::size_t i) const {
    // The final 1 removes the NUL that closes the code.
    return std::string_view(folded).substr(code_at[i], name_at[i] - code_at[i] - 1);
}

std::string_view ProductSearchIndex::Snapshot::folded_name(std::size_t i) const {
    // A name ends where the next product's code begins; the last one ends with the buffer.
    const std::size_t end = i + 1 < code_at.size() ? code_at[i + 1] : folded.size();
    return std::string_view(folded).substr(name_at[i], end - name_at[i] - 1);
}

std::optional<std::size_t> ProductSearchIndex::Snapshot::position_of(long long id) const {
    if (!at_id.empty()) {
        if (id < 0 || id >= static_cast<long long>(at_id.size()) || at_id[static_cast<std::size_t>(id)] == NO_POSITION)
            return std::nullopt;
        return at_id[static_cast<std::size_t>(id)];
    }
    // Position 0 is the smallest possible second value, so the search lands on the first pair with
    // this id.
    const auto it = std::lower_bound(by_id.begin(), by_id.end(), std::pair<long long, std::uint32_t>{id, 0});
    if (it == by_id.end() || it->first != id) return std::nullopt;
    return it->second;
}

std::size_t ProductSearchIndex::Snapshot::memory_bytes() const {
    std::size_t n = sizeof(*this) + folded.capacity() + codes.capacity() +
                    by_id.capacity() * sizeof(by_id[0]) + at_id.capacity() * sizeof(std::uint32_t) +
                    (code_at.capacity() + name_at.capacity() + stored_code_at.capacity()) * sizeof(std::uint32_t) +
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
    // Tested before anything cached is touched, so a unit of work leaves the snapshot in place for
    // later calls.
    if (db.in_unit()) return nullptr;
    const std::uint64_t epoch = db.connection_epoch();
    // Another file's counter may happen to show the same number, so the count alone could not tell
    // that the snapshot is outdated.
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
        // The count is read before the rows and stored only after `build` succeeds. A failed build
        // is therefore tried again on the next call, and a change falling between the two reads
        // makes the next count differ. Callers still holding the previous snapshot keep it alive
        // through their own pointer.
        snapshot_ = build(db);
        changes_ = changes;
    }
    return snapshot_;
}

std::vector<std::size_t> ProductSearchIndex::matches(const Snapshot& s, const std::string& keyword) {
    std::vector<std::size_t> out;
    const std::string folded = text_utils::search_fold(keyword);
    const bool fold_only = folded_test_suffices(keyword);
    if (fold_only && is_plain(folded)) {
        // Records start at `code_at`, so code and name form one record and a product matching in
        // both is reported once.
        scan(s.folded, s.code_at, s.folded_bytes, folded, [&](std::size_t i, bool) {
            out.push_back(i);
            return true;
        });
        return out;
    }
    // An empty keyword is not plain and gives "%%", which matches every product.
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
        // The stored texts are tested in both width forms only when the folded test missed and
        // does not suffice for this keyword.
        if (!hit && !fold_only)
            hit = text_utils::like_match(half, p.code) || text_utils::like_match(full, p.code) ||
                  (p.name && (text_utils::like_match(half, *p.name) || text_utils::like_match(full, *p.name)));
        if (hit) out.push_back(i);
    }
    return out;
}

}  // namespace quorvel

namespace quorvel {

std::vector<std::size_t> ProductSearchIndex::ranked(const Snapshot& s, const std::string& keyword, std::size_t cap) {
    std::vector<std::size_t> out;
    if (cap == 0) return out;
    const std::string half = text_utils::search_variants(keyword).first;
    const std::string folded = text_utils::search_fold(keyword);
    // Both forms must be plain, because `half` is scanned in the codes and `folded` in the folded
    // texts.
    if (!(folded_test_suffices(keyword) && is_plain(folded) && is_plain(half))) {
        // Wildcards: test every match's code as the database would.
        const std::string starts = half + "%", contains = "%" + half + "%";
        std::vector<std::size_t> groups[3];
        for (std::size_t i : matches(s, keyword)) {
            const std::string& code = s.products[i].code;
            const int grp = text_utils::like_match(starts, code) ? 0 : text_utils::like_match(contains, code) ? 1 : 2;
            // Each group needs at most `cap` entries. With a cap of 3 and groups of 1, 1 and 4
            // products, three are kept of the last and one of them is returned.
            if (groups[grp].size() < cap) groups[grp].push_back(i);
            if (groups[0].size() >= cap) break;  // nothing later can come before these
        }
        for (const auto& g : groups)
            for (std::size_t i : g)
                if (out.size() < cap) out.push_back(i);
        return out;
    }
    // The first two groups come from the codes alone; a code that holds the
    // half-width form folds to a text that holds the keyword's fold, so they
    // are matches too. Only when they are too few is the rest read, and only
    // as far as needed.
    std::string lower = half;
    // `codes` was lowered the same way, so the byte comparison in `scan` ignores ASCII case as
    // LIKE does.
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    std::vector<std::size_t> first, second;
    scan(s.codes, s.stored_code_at, s.code_bytes, lower, [&](std::size_t i, bool at_start) {
        (at_start ? first : second).push_back(i);
        // Only codes starting with the form can end the scan: one found later still ranks ahead of
        // everything in `second`.
        return first.size() < cap;
    });
    for (const auto* g : {&first, &second})
        for (std::size_t i : *g)
            if (out.size() < cap) out.push_back(i);
    if (out.size() >= cap) return out;
    std::vector<std::size_t> ranked_ahead = first;
    ranked_ahead.insert(ranked_ahead.end(), second.begin(), second.end());
    // `first` and `second` are each ascending but interleave, and the binary search below needs
    // one sorted list.
    std::sort(ranked_ahead.begin(), ranked_ahead.end());
    scan(s.folded, s.code_at, s.folded_bytes, folded, [&](std::size_t i, bool) {
        // Products already placed by their code turn up again here and must not be listed twice.
        if (!std::binary_search(ranked_ahead.begin(), ranked_ahead.end(), i)) out.push_back(i);
        return out.size() < cap;
    });
    return out;
}

}  // namespace quorvel
