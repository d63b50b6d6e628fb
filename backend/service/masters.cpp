// The master data's rules and units of work, and their operation-log entries.
#include "service/masters.h"

#include "service/operation_log.h"

#include "repository/repositories.h"
#include "service/failures.h"
#include "utils/log.h"

#include <fmt/format.h>

#include <unordered_map>

#include <map>

namespace quorvel::service::masters {
namespace {

using json = nlohmann::ordered_json;

// The log entry's wording of each master; the product supplier rows have no
// label of their own and are named by their key.
const std::map<std::string, std::string> LABELS = {
    {"manufacturers", "メーカー"},       {"customers", "得意先"},   {"suppliers", "仕入先"},
    {"delivery_destinations", "納品先"}, {"sales_destinations", "売上先"}, {"products", "商品"},
};
// Covers more keys than LABELS: product_suppliers has a target type but no label. A master that is
// logged needs its row here, while a missing label merely shows the key.
const std::map<std::string, LogTarget> TARGET_TYPES = {
    {"manufacturers", LogTarget::manufacturer},
    {"customers", LogTarget::customer},
    {"suppliers", LogTarget::supplier},
    {"delivery_destinations", LogTarget::delivery_destination},
    {"sales_destinations", LogTarget::sales_destination},
    {"products", LogTarget::product},
    {"product_suppliers", LogTarget::product_suppliers},
};

// A key missing from a table is used unchanged.
const std::string& lookup(const std::map<std::string, std::string>& table, const std::string& key) {
    auto it = table.find(key);
    // The answer is a reference to either the table's entry or the caller's own key, so the key
    // must outlive its use.
    return it == table.end() ? key : it->second;
}

// Writes the operation-log entry of a master change. REQUIRES: the change
// has been committed. The log swallows its own failures, so the change
// stands whatever happens here. REQUIRES: `master_key` is a key of TARGET_TYPES.
void log_change(AppContext& app, LogAction action, const std::string& master_key, const std::string& identifier,
                const std::string& name = "") {
    // Deletions and supplier row changes pass no name, so the identifier stands in. Removing
    // customer 12 gives a text that begins 得意先「12」を, and a supplier row of product A-1 gives
    // product_suppliers「A-1」を.
    const std::string summary = fmt::format("{}「{}」を{}", lookup(LABELS, master_key),
                                            name.empty() ? identifier : name, shown(action));
    // at() throws out_of_range for an unknown key before record() is entered, so record's own
    // catch cannot absorb it. The caller's unit must also be closed by now: record_all lets
    // UnitOfWorkRequired through when this thread still has a transaction open.
    operation_log::record(app, action, TARGET_TYPES.at(master_key), summary, identifier);
}

// Runs the deletion `work`. A row still referred to is a Conflict the user
// can act on (a warning, not an error, in the log); any other failure is the
// deletion's OperationFailed.
template <typename F>
void delete_unless_referenced(const std::string& label, const std::string& code, F&& work) {
    // The inner try sits inside as_operation so that a foreign key failure has already become a
    // Conflict when it leaves the work. Placed outside, it would meet the wrapper's
    // OperationFailed and no longer see the DatabaseError.
    as_operation(label + "削除", "削除に失敗しました", [&] {
        try {
            work();
        } catch (const DatabaseError& e) {
            // Rethrows the same exception object, so as_operation still sees the original cause.
            if (!e.is_foreign_key_violation()) throw;
            // The code and the database's text are logged here because the Conflict below carries
            // neither, only the label.
            log::warning("{}削除FK制約: code={}, {}", label, code, e.what());
            throw Conflict(fmt::format("この{}は商品や受注で使用されているため削除できません。"
                                       "先に関連する商品・受注を削除または変更してから再度お試しください。",
                                       label));
        }
    });
}

// ---- The five code-and-name masters ----

struct KindInfo {
    // Equal to `table` in all five rows, yet used apart: this one looks up LABELS and
    // TARGET_TYPES, while `table` goes to the repository. A renamed table changes only the latter.
    std::string key;  // of the log tables
    std::string table, code_column, name_column;
};

// The reference points into a function-local static, so callers may keep it for the whole unit of
// work and after it. The language makes its first construction safe among threads.
const KindInfo& info(Kind kind) {
    static const std::map<Kind, KindInfo> kinds = {
        {Kind::manufacturers, {"manufacturers", "manufacturers", "manufacturer_code", "manufacturer_name"}},
        {Kind::customers, {"customers", "customers", "customer_code", "customer_name"}},
        {Kind::suppliers, {"suppliers", "suppliers", "supplier_code", "supplier_name"}},
        {Kind::delivery_destinations,
         {"delivery_destinations", "delivery_destinations", "delivery_code", "delivery_name"}},
        {Kind::sales_destinations, {"sales_destinations", "sales_destinations", "sales_code", "sales_name"}},
    };
    // A Kind added to the enum without a row above throws out_of_range here, before its caller has
    // opened a unit.
    return kinds.at(kind);
}

// The partner repository of a kind with contact fields, else null.
PartnerRepository* partner_of(Repositories& repos, Kind kind) {
    // The pointer refers to a member of `repos` and is not owned. Null is the normal answer for
    // the other three kinds and sends the callers to the generic master repository with the names
    // from KindInfo.
    if (kind == Kind::customers) return &repos.customer;
    if (kind == Kind::suppliers) return &repos.supplier;
    return nullptr;
}

// Replaces null alone; every other value passes through with its own type, so a number would stay
// a number.
json text_or_empty(const json& v) { return v.is_null() ? json("") : v; }

// Rows of `code_column` and `name_column` as {id, code, name}.
std::vector<Record> as_choices(const std::vector<Record>& rows, const std::string& code_column,
                               const std::string& name_column) {
    std::vector<Record> out;
    out.reserve(rows.size());
    // value() with a null default lets a row that lacks a column still give a complete record,
    // with null in that place, instead of failing the whole list.
    for (const auto& r : rows)
        out.push_back({{"id", r.value("id", json())}, {"code", r.value(code_column, json())},
                       {"name", r.value(name_column, json())}});
    return out;
}

// Shared by three places that look up a product, so an unknown code is answered in the same words
// wherever it is found.
constexpr const char* PRODUCT_NOT_FOUND = "商品が見つかりません";
constexpr const char* SUPPLIER_ROW_NOT_FOUND = "商品仕入先が見つかりません";

// Inside a unit of work the NotFound leaves through the unit and ends it as a failure.
// write_supplier_row therefore does its own lookup and reports the absence by value.
long long product_id_or_404(Repositories& repos, const std::string& product_code) {
    auto id = repos.product.get_id_by_code(product_code);
    if (!id) throw NotFound(PRODUCT_NOT_FOUND);
    return *id;
}

// What a write of one supplier row found: the path's product and its row.
enum class RowWrite { done, no_product, no_row };

// Runs `write(tx, product_id)` on a supplier row of the product
// `product_code`, which answers whether the product had the row; then, when
// the row is the default, makes its supplier the product's default. All in
// one unit with the product's lookup, so the product cannot go between the
// lookup and the write. A row is reached only through its own product: one
// of another product is as absent as one that never was. An unknown code or
// row ends the unit as one that did nothing and is answered after it (a
// user's wrong address is not a rolled-back failure in the log). A supplier
// the product already has is a Conflict the user can act on.
template <typename F>
void write_supplier_row(AppContext& app, const std::string& product_code, bool make_default,
                        long long supplier_id, F&& write) {
    // Declared outside the try so that the result outlives the transaction and can be answered
    // once the unit has closed.
    RowWrite outcome = RowWrite::done;
    try {
        outcome = app.db().transaction([&](Tx& tx) {
            auto& products = app.repos().product;
            const auto product_id = products.get_id_by_code(product_code);
            if (!product_id) return RowWrite::no_product;
            // Leaving here skips the default as well. Otherwise a row id of another product would
            // change nothing in the rows but still give this product a new default supplier.
            if (!write(tx, *product_id)) return RowWrite::no_row;
            // Uses the same transaction as the row, so if setting the default fails, the row's
            // change is taken back with it.
            if (make_default) products.set_default_supplier(tx, *product_id, supplier_id);
            return RowWrite::done;
        });
    } catch (const DatabaseError& e) {
        // Only a duplicate is the user's to solve. Any other database failure goes on to the
        // caller's as_operation, which gives it that operation's text.
        if (!e.is_unique_violation()) throw;
        throw Conflict(fmt::format("商品「{}」には既にこの仕入先が登録されています", product_code));
    }
    // Both throws leave the calling function before its log_change, so a missing product or row
    // writes no operation-log entry.
    if (outcome == RowWrite::no_product) throw NotFound(PRODUCT_NOT_FOUND);
    if (outcome == RowWrite::no_row) throw NotFound(SUPPLIER_ROW_NOT_FOUND);
}

}  // namespace

// Safe to hold as a reference: it points into LABELS, or failing that into the static table of
// info().
const std::string& label(Kind kind) { return lookup(LABELS, info(kind).key); }

// Must name the same kinds as partner_of, which decides where the contact fields are really read
// and stored.
bool has_contact(Kind kind) { return kind == Kind::customers || kind == Kind::suppliers; }

std::vector<Record> list(AppContext& app, Kind kind, const std::optional<std::string>& keyword) {
    const KindInfo& k = info(kind);
    auto& repos = app.repos();
    // An absent keyword and an empty one mean the same: the full list rather than a search for "".
    const bool search = keyword && !keyword->empty();
    std::vector<Record> out;
    if (PartnerRepository* partners = partner_of(repos, kind)) {
        const auto rows = search ? partners->search(*keyword) : partners->get_all_with_details();
        // The terms are read once and found by customer code, instead of by one query for each
        // customer. They are looked up for customers alone; for suppliers the map stays empty and
        // unused.
        std::unordered_map<long long, Record> terms;
        if (kind == Kind::customers)
            for (auto& t : repos.receivable.all_terms()) terms.emplace(t["customer_code"].get<long long>(), t);
        out.reserve(rows.size());
        for (const auto& r : rows) {
            // Indexing a const record requires the key to exist, unlike value() in as_choices. The
            // repository's search and its full read must therefore both deliver the code, name and
            // contact columns.
            Record row = {{"code", r[k.code_column]},
                          {"name", r[k.name_column]},
                          {"address", text_or_empty(r["address"])},
                          {"phone", text_or_empty(r["phone"])},
                          {"postal_code", text_or_empty(r["postal_code"])}};
            // A customer without stored terms still gets the four fields, each null, so all
            // customer records have the same shape. Supplier records do not have these fields at
            // all.
            if (kind == Kind::customers) {
                const auto t = terms.find(r[k.code_column].get<long long>());
                for (const char* f : {"closing_day", "payment_month_offset", "payment_day", "invoice_form"})
                    row[f] = t == terms.end() ? Value() : t->second[f];
            }
            out.push_back(std::move(row));
        }
        return out;
    }
    // Kinds without contact fields arrive here. The generic repository knows no master by itself,
    // so the table and column names come from the fixed KindInfo and never from input.
    const auto rows = search ? repos.master.search(k.table, k.code_column, k.name_column, *keyword)
                             : repos.master.get_all(k.table, k.code_column, k.name_column);
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({{"code", r[k.code_column]}, {"name", r[k.name_column]}});
    return out;
}

void create(AppContext& app, Kind kind, const MasterInput& in) {
    const KindInfo& k = info(kind);
    // A taken code is reported as false rather than thrown from inside, so the unit ends normally
    // with nothing written, and as_operation has no failure to handle.
    const bool created = as_operation(label(kind) + "登録", "登録に失敗しました", [&] {
        auto& repos = app.repos();
        return app.db().unit_of_work([&](Tx& tx) {
            if (PartnerRepository* partners = partner_of(repos, kind)) {
                if (partners->exists(in.code)) return false;
                partners->create(tx, in.code, in.name, in.address, in.phone, in.postal_code);
                // Runs after the insert and in its unit, so a customer is never stored without the
                // terms sent along. The branch also serves suppliers, so callers must leave
                // `terms` empty for them.
                if (in.terms) repos.receivable.set_terms(tx, in.code, *in.terms);
            } else {
                if (repos.master.exists(k.table, k.code_column, in.code)) return false;
                repos.master.create(tx, k.table, k.code_column, k.name_column, in.code, in.name);
            }
            return true;
        });
    });
    // For example, a second customer with code 12 is answered 得意先コード「12」は既に登録されています. The throw
    // comes before log_change, so the refused create leaves no entry.
    if (!created) throw Conflict(fmt::format("{}コード「{}」は既に登録されています", label(kind), in.code));
    log_change(app, LogAction::create, k.key, std::to_string(in.code), in.name);
}

void update(AppContext& app, Kind kind, long long original_code, const MasterInput& in) {
    const KindInfo& k = info(kind);
    as_operation(label(kind) + "更新", "更新に失敗しました", [&] {
        auto& repos = app.repos();
        app.db().unit_of_work([&](Tx& tx) {
            if (PartnerRepository* partners = partner_of(repos, kind)) {
                // Two codes are passed because the code itself may change: the row is found by
                // `original_code` and then holds `in.code`.
                partners->update(tx, original_code, in.code, in.name, in.address, in.phone, in.postal_code);
                // Must follow the update, since the terms are set under the new code. When
                // customer 10 becomes 15, they are written for 15, which exists only once the line
                // above has run.
                if (in.terms) repos.receivable.set_terms(tx, in.code, *in.terms);
            } else
                repos.master.update(tx, k.table, k.code_column, k.name_column, original_code, in.code, in.name);
        });
    });
    // Names the code as it is after the change; the original code does not appear in the entry.
    log_change(app, LogAction::update, k.key, std::to_string(in.code), in.name);
}

void remove(AppContext& app, Kind kind, long long code) {
    const KindInfo& k = info(kind);
    delete_unless_referenced(label(kind), std::to_string(code), [&] {
        auto& repos = app.repos();
        app.db().unit_of_work([&](Tx& tx) {
            if (PartnerRepository* partners = partner_of(repos, kind))
                partners->remove(tx, code);
            else
                repos.master.remove(tx, k.table, k.code_column, code);
        });
    });
    // The row's name was not read before the deletion, so the entry names it by code. An unknown
    // code reaches this line too, because remove() reports no count.
    log_change(app, LogAction::delete_, k.key, std::to_string(code));
}

std::vector<Record> choices(AppContext& app, Choices list) {
    auto& repos = app.repos();
    // There is no default case, so a compiler that checks enum switches can point out a list added
    // to Choices but not handled here.
    switch (list) {
        case Choices::manufacturers:
            return as_choices(repos.master.get_all_manufacturers(), "manufacturer_code", "manufacturer_name");
        case Choices::suppliers:
            return as_choices(repos.supplier.get_all(), "supplier_code", "supplier_name");
        case Choices::sales_destinations:
            return as_choices(repos.master.get_all_sales_destinations(), "sales_code", "sales_name");
        case Choices::delivery_destinations:
            return as_choices(repos.master.get_all_delivery_destinations(), "delivery_code", "delivery_name");
    }
    // Reached only by a value outside the enumerators, which gets an empty list.
    return {};
}

std::vector<Record> all_customers(AppContext& app) { return app.repos().customer.get_all(); }

std::vector<Record> all_suppliers(AppContext& app) { return app.repos().supplier.get_all(); }

// ---- Products and their suppliers ----

ProductPage list_products(AppContext& app, const std::string& keyword, std::optional<long long> manufacturer_id,
                          long long limit, long long offset) {
    // The filters, limit and offset are passed on as given; no bounds are applied here, so the
    // caller chooses the page size.
    return app.repos().product.list_products(keyword, manufacturer_id, limit, offset);
}

void create_product(AppContext& app, const ProductData& d) {
    const bool created = as_operation("商品登録", "登録に失敗しました", [&] {
        auto& products = app.repos().product;
        return app.db().unit_of_work([&](Tx& tx) {
            // The check shares the unit with the insert, and a taken code leaves with false, as in
            // create().
            if (products.get_id_by_code(d.product_code)) return false;
            products.create(tx, d);
            return true;
        });
    });
    if (!created) throw Conflict(fmt::format("商品コード「{}」は既に登録されています", d.product_code));
    log_change(app, LogAction::create, "products", d.product_code, d.product_name);
}

void update_product(AppContext& app, const std::string& product_code, const ProductData& d) {
    as_operation("商品更新", "更新に失敗しました", [&] {
        auto& repos = app.repos();
        // The lookup by the current code gives an id and the update goes by that id, so
        // `d.product_code` may differ from `product_code` and rename the product. An unknown code
        // throws inside the unit, before anything is written.
        app.db().unit_of_work([&](Tx& tx) { repos.product.update_by_id(tx, product_id_or_404(repos, product_code), d); });
    });
    // Uses the code from `d`, so after a rename the entry points to the product under its new
    // code.
    log_change(app, LogAction::update, "products", d.product_code, d.product_name);
}

void remove_product(AppContext& app, const std::string& product_code) {
    delete_unless_referenced("商品", product_code, [&] {
        auto& products = app.repos().product;
        // One transaction covers the product and its supplier rows. If an order still refers to
        // the product, the foreign key failure restores the supplier rows too, and the wrapper
        // turns it into a Conflict.
        app.db().transaction([&](Tx& tx) { products.remove(tx, product_code); });
    });
    log_change(app, LogAction::delete_, "products", product_code);
}

Record product_detail(AppContext& app, const std::string& product_code) {
    return as_operation("商品詳細取得", "取得に失敗しました", [&] {
        auto& products = app.repos().product;
        auto record = products.get_product_detail(product_code);
        // Checked before the suppliers are read, because that query needs the id from the detail
        // record.
        if (!record) throw NotFound(PRODUCT_NOT_FOUND);
        (*record)["suppliers"] = products.get_suppliers_for_product((*record)["id"].get<long long>());
        return *record;
    });
}

std::vector<Record> product_suppliers(AppContext& app, const std::string& product_code) {
    return as_operation("商品仕入先取得", "取得に失敗しました", [&] {
        auto& repos = app.repos();
        // Resolving the code first separates an unknown product, which is NotFound, from a product
        // that merely has no suppliers.
        return repos.product.get_suppliers_for_product(product_id_or_404(repos, product_code));
    });
}

void add_product_supplier(AppContext& app, const std::string& product_code, const ProductSupplierData& d) {
    as_operation("商品仕入先追加", "追加に失敗しました", [&] {
        write_supplier_row(app, product_code, d.is_default, d.supplier_id, [&](Tx& tx, long long product_id) {
            app.repos().product.add_product_supplier(tx, product_id, d);
            // An insert either succeeds or throws, so there is no missing row to report and the
            // row-not-found answer cannot arise from an addition.
            return true;
        });
    });
    log_change(app, LogAction::create, "product_suppliers", product_code);
}

void update_product_supplier(AppContext& app, const std::string& product_code, long long ps_id,
                             const ProductSupplierData& d) {
    as_operation("商品仕入先更新", "更新に失敗しました", [&] {
        write_supplier_row(app, product_code, d.is_default, d.supplier_id, [&](Tx& tx, long long product_id) {
            // The count is 0 when `ps_id` does not exist or belongs to another product, as both
            // ids are given. That becomes NotFound, and the default supplier stays untouched.
            return app.repos().product.update_product_supplier(tx, product_id, ps_id, d) > 0;
        });
    });
    log_change(app, LogAction::update, "product_suppliers", product_code);
}

void remove_product_supplier(AppContext& app, const std::string& product_code, long long ps_id) {
    as_operation("商品仕入先削除", "削除に失敗しました", [&] {
        // A deletion makes no supplier the default, so the supplier id is a mere placeholder: with
        // `false` before it, the 0 is not read.
        write_supplier_row(app, product_code, false, 0, [&](Tx& tx, long long product_id) {
            return app.repos().product.delete_product_supplier(tx, product_id, ps_id) > 0;
        });
    });
    log_change(app, LogAction::delete_, "product_suppliers", product_code);
}

// ---- Customer-specific prices ----

std::vector<Record> prices_by_product(AppContext& app, long long product_id) {
    return app.repos().customer_price.get_prices_by_product(product_id);
}

std::vector<Record> prices_by_customer(AppContext& app, long long customer_id) {
    return app.repos().customer_price.get_prices_by_customer(customer_id);
}

void set_customer_price(AppContext& app, long long customer_id, long long product_id, double unit_price) {
    as_operation("得意先別単価登録", "登録に失敗しました", [&] {
        auto& prices = app.repos().customer_price;
        // The upsert covers a first price and a changed one in a single call, so no lookup is
        // needed beforehand.
        app.db().unit_of_work([&](Tx& tx) { prices.upsert(tx, customer_id, product_id, unit_price); });
    });
    // Logged under the product, by id and not by code, with the customer placed in the name.
    // Customer 7 and product 42 give the target id "42" and a summary beginning
    // 商品「得意先別単価設定(得意先ID:7)」を. The action is create even when an existing price was replaced.
    log_change(app, LogAction::create, "products", std::to_string(product_id),
               fmt::format("得意先別単価設定(得意先ID:{})", customer_id));
}

void remove_customer_price(AppContext& app, long long customer_price_id) {
    as_operation("得意先別単価削除", "削除に失敗しました", [&] {
        auto& prices = app.repos().customer_price;
        // Does not go through delete_unless_referenced, so any database failure here, a foreign
        // key one included, is answered as a failed operation and not as a Conflict.
        app.db().unit_of_work([&](Tx& tx) { prices.remove(tx, customer_price_id); });
    });
}

}  // namespace quorvel::service::masters
