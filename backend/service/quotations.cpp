// The quotation rules over the quotation repository.
#include "service/quotations.h"

#include "domain/errors.h"
#include "repository/repositories.h"
#include "service/archive.h"
#include "service/failures.h"
#include "service/numbered_documents.h"
#include "service/operation_log.h"
#include "service/versions.h"

#include <cmath>

namespace quorvel::service::quotations {
namespace {

using json = nlohmann::ordered_json;

const std::string NOT_FOUND = "見積書が見つかりません";

// The number depends on what is stored under the date's prefix: for 2026-06-04 the prefix is
// "20260604-", and the greatest sequence found under it decides the next one. Nothing is written
// here, so two calls with no insert between them give the same number.
std::string allocate_number(QuotationRepository& repo, const std::string& date_text) {
    const std::string prefix = compact_date(numbering_date(date_text)) + "-";
    return next_sequence_number(prefix, repo.get_max_quotation_sequence(prefix));
}

// The stored quotation's number once `change` has run in one unit with the
// check that it exists.
template <typename Change>
std::string change_quotation(AppContext& app, long long quotation_id, Change&& change) {
    auto& repo = app.repos().quotation;
    return change_stored(
        app.db(), NOT_FOUND, "quotation_number", [&] { return repo.get_quotation_by_id(quotation_id); }, change);
}

// Null, or a value of any other type, reads as empty text, so callers need not test a column
// before using it.
std::string text_or_empty(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
// Only a JSON number counts; digits held as text give 0, as null does.
double number_or_zero(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// A whole amount as an integer when it fits, so it reads as order entry's.
json whole_amount(double v) {
    // In the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    const double r = std::nearbyint(v);
    // The limit lies just below 2^53 (about 9.007e15), under which a double holds whole numbers
    // exactly, so the cast neither overflows nor changes the amount.
    if (std::isfinite(r) && std::fabs(r) < 9.0e15) return static_cast<long long>(r);
    // A larger finite amount stays a double. NaN and infinity have no JSON form, so they become 0.
    return std::isfinite(r) ? json(r) : json(0);
}

}  // namespace

Record list_quotations(AppContext& app, const QuotationFilters& filters, long long page, long long per_page) {
    return as_operation("見積一覧取得", "見積一覧の取得に失敗しました", [&] {
        return page_answer(app.repos().quotation.load_quotation_list(filters, per_page, offset_of(page, per_page)),
                           page, per_page);
    });
}

Record quotation_detail(AppContext& app, long long quotation_id) {
    return as_operation("見積詳細取得", "見積詳細の取得に失敗しました", [&] {
        auto& repo = app.repos().quotation;
        // Held until the lambda returns, so the header, lines, version and orders are read with no
        // write from another thread between them.
        const auto lock = app.db().hold();
        auto detail = header_and_lines(
            app.db(), NOT_FOUND, [&] { return repo.get_quotation_by_id(quotation_id); },
            [&] { return repo.get_details_by_quotation_id(quotation_id); },
            [&] { return versions::current(app, EditedRecord::quotation, quotation_id).value_or(""); });
        detail["orders"] = repo.get_orders_of_quotation(quotation_id);
        return detail;
    });
}

std::string next_quotation_number(AppContext& app, const std::string& date_text) {
    return as_operation("見積番号採番", "見積番号の採番に失敗しました",
                        [&] { return allocate_number(app.repos().quotation, date_text); });
}

Created create_quotation(AppContext& app, const QuotationInput& in) {
    auto& repo = app.repos().quotation;
    // Totalled before the unit begins, so amounts that cannot be totalled end the call before a
    // number is allocated or a row written.
    const auto totals = checked_totals(in.details, in.tax_rate);
    const auto [id, number] = as_operation("見積書登録", "見積書の登録に失敗しました", [&] {
        // The callbacks supply, in turn, a fresh number, the test for one already used and the
        // insert. The number settled on comes back with the new id, as the caller may have given
        // none.
        return create_numbered(
            app.db(), in.quotation_number, "見積番号が重複しています: ",
            [&] { return allocate_number(repo, in.quotation_date); },
            [&](const std::string& n) { return repo.get_quotation_by_number(n).has_value(); },
            [&](Tx& tx, const std::string& n) {
                // The header goes in first because the lines are stored under the id it returns.
                const long long new_id = repo.insert_quotation(tx, n, in, totals);
                insert_lines(repo, tx, new_id, in.details);
                return new_id;
            });
    });
    operation_log::record(app, LogAction::create, LogTarget::quotation, "見積書を登録: " + number, number);
    return {id, number};
}

void update_quotation(AppContext& app, long long quotation_id, const QuotationInput& in, const std::optional<std::string>& version) {
    auto& repo = app.repos().quotation;
    const auto totals = checked_totals(in.details, in.tax_rate);
    const std::string number = as_operation("見積書更新", "見積書の更新に失敗しました", [&] {
        return change_quotation(app, quotation_id, [&](Tx& tx) {
            // Must come before the archive and the writes: once the header is rewritten, the
            // caller's version could no longer be compared with the one that was edited.
            versions::require_unchanged(app, EditedRecord::quotation, quotation_id, version);
            // Runs while the earlier header and lines are still stored; after the next calls there
            // would be only the new ones to keep.
            archive::keep_revision(app, tx, ArchiveKind::quotation, quotation_id, RevisionEvent::changed);
            repo.update_quotation(tx, quotation_id, in, totals);
            // Lines are not matched one to one: all go and those of `in` are inserted, so a line
            // left out of `in.details` is thereby removed.
            repo.delete_details_by_quotation_id(tx, quotation_id);
            insert_lines(repo, tx, quotation_id, in.details);
        });
    });
    // The number is the stored one that change_quotation returns, not `in.quotation_number`, which
    // an update does not apply.
    operation_log::record(app, LogAction::update, LogTarget::quotation, "見積書を更新: " + number, number);
}

void delete_quotation(AppContext& app, long long quotation_id) {
    auto& repo = app.repos().quotation;
    const std::string number = as_operation("見積書削除", "見積書の削除に失敗しました", [&] {
        return change_quotation(app, quotation_id, [&](Tx& tx) {
            // The revision has to be kept first, while there is still a quotation to keep.
            archive::keep_revision(app, tx, ArchiveKind::quotation, quotation_id, RevisionEvent::deleted);
            repo.delete_quotation(tx, quotation_id);
        });
    });
    operation_log::record(app, LogAction::delete_, LogTarget::quotation, "見積書を削除: " + number, number);
}

Record transfer_view(AppContext& app, long long quotation_id) {
    return as_operation("見積書転記データ取得", "見積書の転記データ取得に失敗しました", [&]() -> Record {
        auto& repo = app.repos().quotation;
        auto lock = app.db().hold();
        auto header = repo.get_quotation_by_id(quotation_id);
        if (!header) throw NotFound(NOT_FOUND);
        // A quotation may carry no customer id; then no lookup is made and the answer has an empty
        // customer_code.
        const auto& customer = (*header)["customer_id"];
        auto code = customer.is_number() ? repo.get_customer_code(customer.get<long long>()) : std::nullopt;
        json details = json::array();
        for (auto& l : repo.get_transfer_lines(quotation_id)) {
            std::string maker = text_or_empty(l["manufacturer_name"]);
            // The maker written on the quotation line wins; the product's own maker only fills a
            // blank.
            if (maker.empty()) maker = text_or_empty(l["product_maker"]);
            const double quantity = number_or_zero(l["quantity"]);
            const double unit_price = number_or_zero(l["unit_price"]);
            const double purchase_price = number_or_zero(l["purchase_price"]);
            // The order quantity starts out equal to the quoted one. Both keep the stored JSON
            // number as it is, while the doubles above serve the amounts: 3 pieces at 1200, bought
            // at 800.5, give sales of 3600 and a purchase of 2401.5, rounded to 2402.
            details.push_back({{"product_code", text_or_empty(l["product_code"])},
                               {"product_name", text_or_empty(l["product_name"])},
                               {"manufacturer_name", maker},
                               {"supplier_name", text_or_empty(l["supplier_name"])},
                               {"quantity", l["quantity"].is_number() ? l["quantity"] : json(0)},
                               {"order_quantity", l["quantity"].is_number() ? l["quantity"] : json(0)},
                               {"unit_price", l["unit_price"].is_number() ? l["unit_price"] : json(0)},
                               {"purchase_price", purchase_price},
                               {"unit", text_or_empty(l["unit"])},
                               {"sales_amount", whole_amount(quantity * unit_price)},
                               {"purchase_amount", whole_amount(quantity * purchase_price)}});
        }
        return {{"customer_code", code ? *code : json("")},
                {"subject", text_or_empty((*header)["subject"])},
                {"quotation_number", stored_number(*header, "quotation_number")},
                {"details", details}};
    });
}

}  // namespace quorvel::service::quotations
