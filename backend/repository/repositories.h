// The container of every repository, each built over the shared manager.
#pragma once

#include "repository/archive_repository.h"
#include "repository/calendar_repository.h"
#include "repository/customer_price_repository.h"
#include "repository/dashboard_repository.h"
#include "repository/database.h"
#include "repository/export_repository.h"
#include "repository/inventory_repository.h"
#include "repository/invoice_repository.h"
#include "repository/master_repository.h"
#include "repository/operation_log_repository.h"
#include "repository/order_repository.h"
#include "repository/partner_repository.h"
#include "repository/product_repository.h"
#include "repository/quotation_repository.h"
#include "repository/receivable_repository.h"
#include "repository/report_repository.h"
#include "repository/search_repository.h"
#include "repository/settings_repository.h"
#include "repository/summary_repository.h"

namespace quorvel {

// One object through which callers reach all the repositories, so that they work on the same
// manager. ReportRepository keeps a reference to that manager, which must therefore outlive this
// object; the reference also means that the container cannot be assigned to.
struct Repositories {
    // Members are initialised in the order they are declared below, whatever the order of this
    // list. Customers and suppliers are the same class, set up by two different factory functions.
    explicit Repositories(DatabaseManager& db)
        : order(db), product(db), customer(PartnerRepository::customers(db)),
          supplier(PartnerRepository::suppliers(db)), master(db), settings(db),
          operation_log(db), customer_price(db), report(db), quotation(db), invoice(db), exports(db),
          inventory(db, product.search_index()), summary(db), dashboard(db), calendar(db),
          search(db, product.search_index()), archive(db), receivable(db) {}

    // `product` must stay declared before `inventory` and `search`: both are built with what
    // product.search_index() returns, and that call needs a constructed product repository.
    OrderRepository order;
    ProductRepository product;
    PartnerRepository customer;
    PartnerRepository supplier;
    MasterRepository master;
    SettingsRepository settings;
    OperationLogRepository operation_log;
    CustomerPriceRepository customer_price;
    ReportRepository report;
    QuotationRepository quotation;
    InvoiceRepository invoice;
    ExportRepository exports;
    InventoryRepository inventory;
    SummaryRepository summary;
    DashboardRepository dashboard;
    CalendarRepository calendar;
    SearchRepository search;
    ArchiveRepository archive;
    ReceivableRepository receivable;
};

}  // namespace quorvel
