// The domain's closed sets of words: order, invoice and quotation statuses and
// the operation log's actions and target types, each an enum with the text
// it is stored and sent as. Code speaks in the enums; SQL receives the texts
// as bound parameters and the screens read them from the server, so a word
// is spelt in this file alone.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// One word of a set: its value, the text stored and sent, and what a screen
// shows for it (a status's colour; an action's or target's Japanese name).
template <class E>
struct Term {
    E value;
    std::string_view text;
    std::string_view shown;
};

// Order statuses, in the order an order moves through them. Entry sets
// `received`; printing moves an order forward; nothing sets `arrived` or
// `cancelled`, which only stored data and imports carry.
enum class OrderStatus { received, ordered, arrived, shipped, completed, cancelled };
inline constexpr std::array<Term<OrderStatus>, 6> ORDER_STATUSES{{
    {OrderStatus::received, "受注", "#5294E2"},
    {OrderStatus::ordered, "発注済", "#F5A623"},
    {OrderStatus::arrived, "入荷済", "#9B59B6"},
    {OrderStatus::shipped, "出荷済", "#27AE60"},
    {OrderStatus::completed, "完了", "#95A5A6"},
    {OrderStatus::cancelled, "キャンセル", "#E74C3C"},
}};

// Invoice statuses. Only `cancelled` changes behaviour: a cancelled
// invoice's lines bill nothing, so its order lines show as unbilled again.
enum class InvoiceStatus { unissued, issued, paid, cancelled };
inline constexpr std::array<Term<InvoiceStatus>, 4> INVOICE_STATUSES{{
    {InvoiceStatus::unissued, "未発行", "未発行"},
    {InvoiceStatus::issued, "発行済み", "発行済み"},
    {InvoiceStatus::paid, "入金済み", "入金済み"},
    {InvoiceStatus::cancelled, "取消", "取消"},
}};

// The statuses a quotation is offered. A quotation's status changes nothing
// in the system and users type their own words too, so these are the
// suggestions of the entry screen, the default, and the word an order taken
// from the quotation sets, not a closed set a save checks.
enum class QuotationStatus { drafted, submitted, ordered, lost };
inline constexpr std::array<Term<QuotationStatus>, 4> QUOTATION_STATUSES{{
    {QuotationStatus::drafted, "作成済み", "作成済み"},
    {QuotationStatus::submitted, "提出済み", "提出済み"},
    {QuotationStatus::ordered, "受注済み", "受注済み"},
    {QuotationStatus::lost, "失注", "失注"},
}};

// What an operation-log entry records was done.
enum class LogAction { login, logout, create, update, delete_, print, status_change, adjust, backup, export_, import_ };
inline constexpr std::array<Term<LogAction>, 11> LOG_ACTIONS{{
    {LogAction::login, "login", "ログイン"},
    {LogAction::logout, "logout", "ログアウト"},
    {LogAction::create, "create", "登録"},
    {LogAction::update, "update", "更新"},
    {LogAction::delete_, "delete", "削除"},
    {LogAction::print, "print", "印刷"},
    {LogAction::status_change, "status_change", "ステータス変更"},
    {LogAction::adjust, "adjust", "在庫調整"},
    {LogAction::backup, "backup", "バックアップ"},
    {LogAction::export_, "export", "エクスポート"},
    {LogAction::import_, "import", "インポート"},
}};

// The kind of thing an operation-log entry is about.
enum class LogTarget {
    order,
    order_detail,
    customer,
    supplier,
    manufacturer,
    product,
    product_suppliers,
    delivery_destination,
    sales_destination,
    company_settings,
    inventory,
    report,
    backup,
    system,
    quotation,
    invoice,
    user,
    payment,
};
inline constexpr std::array<Term<LogTarget>, 18> LOG_TARGETS{{
    {LogTarget::order, "order", "受注"},
    {LogTarget::order_detail, "order_detail", "受注明細"},
    {LogTarget::customer, "customer", "得意先"},
    {LogTarget::supplier, "supplier", "仕入先"},
    {LogTarget::manufacturer, "manufacturer", "メーカー"},
    {LogTarget::product, "product", "商品"},
    {LogTarget::product_suppliers, "product_suppliers", "商品仕入先"},
    {LogTarget::delivery_destination, "delivery_destination", "納品先"},
    {LogTarget::sales_destination, "sales_destination", "売上先"},
    {LogTarget::company_settings, "company_settings", "会社情報"},
    {LogTarget::inventory, "inventory", "在庫"},
    {LogTarget::report, "report", "帳票"},
    {LogTarget::backup, "backup", "バックアップ"},
    {LogTarget::system, "system", "システム"},
    {LogTarget::quotation, "quotation", "見積"},
    {LogTarget::invoice, "invoice", "請求"},
    {LogTarget::user, "user", "ユーザー"},
    {LogTarget::payment, "payment", "入金"},
}};

// How a customer paid. A bank fee the customer deducted counts as received
// whatever the method.
enum class PaymentMethod { transfer, cash, bill, offset, other };
inline constexpr std::array<Term<PaymentMethod>, 5> PAYMENT_METHODS{{
    {PaymentMethod::transfer, "振込", "振込"},
    {PaymentMethod::cash, "現金", "現金"},
    {PaymentMethod::bill, "手形", "手形"},
    {PaymentMethod::offset, "相殺", "相殺"},
    {PaymentMethod::other, "その他", "その他"},
}};

// What the allocations of an invoice's payments make of it. Derived on every
// read and never stored: the invoice's own status is the user's word.
enum class PaymentState { unpaid, partial, paid };
inline constexpr std::array<Term<PaymentState>, 3> PAYMENT_STATES{{
    {PaymentState::unpaid, "未入金", "未入金"},
    {PaymentState::partial, "一部入金", "一部入金"},
    {PaymentState::paid, "入金済", "入金済"},
}};

// The cover a customer's invoices print: the amounts of the invoice alone,
// or the balance brought forward from the previous invoice and the payments
// since.
enum class InvoiceForm { standard, carried_forward };
inline constexpr std::array<Term<InvoiceForm>, 2> INVOICE_FORMS{{
    {InvoiceForm::standard, "通常", "通常請求書"},
    {InvoiceForm::carried_forward, "繰越", "繰越請求書"},
}};

// The two kinds of entry of a customer's ledger.
enum class LedgerEntryKind { invoice, payment };
inline constexpr std::array<Term<LedgerEntryKind>, 2> LEDGER_ENTRY_KINDS{{
    {LedgerEntryKind::invoice, "請求", "請求"},
    {LedgerEntryKind::payment, "入金", "入金"},
}};

// The kinds of issued document the archive keeps, each with the title it
// bears on paper.
enum class ArchiveKind { purchase_order, shipping_notice, delivery_note, purchase_ledger, quotation, invoice };
inline constexpr std::array<Term<ArchiveKind>, 6> ARCHIVE_KINDS{{
    {ArchiveKind::purchase_order, "purchase_order", "注文書"},
    {ArchiveKind::shipping_notice, "shipping_notice", "出荷案内書"},
    {ArchiveKind::delivery_note, "delivery_note", "納品書"},
    {ArchiveKind::purchase_ledger, "purchase_ledger", "仕入帳"},
    {ArchiveKind::quotation, "quotation", "見積書"},
    {ArchiveKind::invoice, "invoice", "請求書"},
}};

// What happened to a printed quotation or invoice when its earlier state
// was kept: it was changed, or it was deleted.
enum class RevisionEvent { changed, deleted };
inline constexpr std::array<Term<RevisionEvent>, 2> REVISION_EVENTS{{
    {RevisionEvent::changed, "changed", "変更"},
    {RevisionEvent::deleted, "deleted", "削除"},
}};

// The table of each set, found by its enum type.
constexpr const auto& terms_of(OrderStatus) { return ORDER_STATUSES; }
constexpr const auto& terms_of(InvoiceStatus) { return INVOICE_STATUSES; }
constexpr const auto& terms_of(QuotationStatus) { return QUOTATION_STATUSES; }
constexpr const auto& terms_of(LogAction) { return LOG_ACTIONS; }
constexpr const auto& terms_of(LogTarget) { return LOG_TARGETS; }
constexpr const auto& terms_of(ArchiveKind) { return ARCHIVE_KINDS; }
constexpr const auto& terms_of(RevisionEvent) { return REVISION_EVENTS; }
constexpr const auto& terms_of(PaymentMethod) { return PAYMENT_METHODS; }
constexpr const auto& terms_of(PaymentState) { return PAYMENT_STATES; }
constexpr const auto& terms_of(InvoiceForm) { return INVOICE_FORMS; }
constexpr const auto& terms_of(LedgerEntryKind) { return LEDGER_ENTRY_KINDS; }

template <class E>
concept VocabularyWord = requires(E e) { terms_of(e); };

// Each table lists its enumerators once, in declaration order, so that every
// word has its text and the tables read in the order the screens show.
template <class Terms>
constexpr bool in_declaration_order(const Terms& terms) {
    for (std::size_t i = 0; i < terms.size(); ++i)
        if (static_cast<std::size_t>(terms[i].value) != i) return false;
    return true;
}
static_assert(in_declaration_order(ORDER_STATUSES));
static_assert(in_declaration_order(INVOICE_STATUSES));
static_assert(in_declaration_order(QUOTATION_STATUSES));
static_assert(in_declaration_order(LOG_ACTIONS));
static_assert(in_declaration_order(LOG_TARGETS));
static_assert(in_declaration_order(ARCHIVE_KINDS));
static_assert(in_declaration_order(REVISION_EVENTS));
static_assert(in_declaration_order(PAYMENT_METHODS));
static_assert(in_declaration_order(PAYMENT_STATES));
static_assert(in_declaration_order(INVOICE_FORMS));
static_assert(in_declaration_order(LEDGER_ENTRY_KINDS));
static_assert(static_cast<std::size_t>(LogTarget::payment) + 1 == LOG_TARGETS.size());
static_assert(static_cast<std::size_t>(LogAction::import_) + 1 == LOG_ACTIONS.size());

// The stored text of a word. Every enumerator has its row, so the text is
// never empty.
template <VocabularyWord E>
constexpr std::string_view text(E value) {
    for (const auto& t : terms_of(value))
        if (t.value == value) return t.text;
    return {};
}

// What a screen shows for a word.
template <VocabularyWord E>
constexpr std::string_view shown(E value) {
    for (const auto& t : terms_of(value))
        if (t.value == value) return t.shown;
    return {};
}

// The text as SQL parameters and JSON take it.
template <VocabularyWord E>
std::string text_value(E value) {
    return std::string(text(value));
}

// The word whose text is exactly `s`; nullopt for any other text.
template <VocabularyWord E>
constexpr std::optional<E> word_of(std::string_view s) {
    for (const auto& t : terms_of(E{}))
        if (t.text == s) return t.value;
    return std::nullopt;
}

// Every text of a set, in the table's order.
template <VocabularyWord E>
std::vector<std::string_view> texts_of() {
    std::vector<std::string_view> out;
    for (const auto& t : terms_of(E{})) out.push_back(t.text);
    return out;
}

}  // namespace quorvel
