// Whether every sales summary and the dashboard tell one story, month by
// month, over the bench data: for each month with deliveries, the sales,
// purchase and profit of the monthly, customer, supplier and yearly
// summaries, and of the dashboard for the months it shows, against the same
// sums taken straight from the tables (lines by delivery month, cancelled
// orders left out, the stored purchase amount). A person runs it; any
// difference of a yen or more is listed and fails the run.
//
//   quorvel_summaries_agree --server build/quorvel --data DIR [--pin 1234]
// DIR holds quorvel.db (the generator's output); the tool works on a copy.
#include "support/db_file.h"
#include "support/server_process.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using quorvel::bench::DbFile;
using quorvel::bench::ServerProcess;

namespace {

struct Figures {
    double sales = 0, purchase = 0;
    double profit() const { return sales - purchase; }
};

json get(httplib::Client& c, const std::string& path) {
    auto r = c.Get(path);
    if (!r || r->status != 200)
        throw std::runtime_error(fmt::format("GET {}: {}", path, r ? std::to_string(r->status) : "no answer"));
    return json::parse(r->body);
}

double num(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

int failures = 0;

// The summaries answer unrounded sums; they agree when they name the same yen.
void same_yen(const std::string& month, const std::string& what, double got, double expected) {
    if (std::llround(got) == std::llround(expected)) return;
    ++failures;
    std::cout << fmt::format("{}  {}: {:.2f}, tables say {:.2f}\n", month, what, got, expected);
}

// The dashboard shows whole yen, cut towards zero.
void same_whole_yen(const std::string& month, const std::string& what, const json& got, double expected) {
    if (got.is_number() && got.get<long long>() == static_cast<long long>(std::trunc(expected))) return;
    ++failures;
    std::cout << fmt::format("{}  {}: {}, tables say {:.0f}\n", month, what, got.dump(), std::trunc(expected));
}

}  // namespace

int main(int argc, char** argv) {
    fs::path server, data;
    std::string pin = "1234";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--server") server = argv[i + 1];
        else if (a == "--data") data = argv[i + 1];
        else if (a == "--pin") pin = argv[i + 1];
        else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    if (server.empty() || data.empty()) {
        std::cerr << "usage: quorvel_summaries_agree --server BIN --data DIR [--pin PIN]\n";
        return 2;
    }
    try {
        const fs::path work = fs::temp_directory_path() / fmt::format("quorvel-agree-{}", ::getpid());
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy_file(data / "quorvel.db", work / "quorvel.db");

        // Every month with deliveries, straight from the tables.
        std::map<std::string, Figures> expected;
        {
            DbFile db(work / "quorvel.db", true);
            for (const auto& r : db.rows(
                     "SELECT substr(d.delivery_date, 1, 7), COALESCE(SUM(d.amount), 0),"
                     " COALESCE(SUM(d.purchase_amount), 0) FROM order_details d JOIN orders o ON o.id = d.order_id"
                     " WHERE o.status IS NOT 'キャンセル' AND date(d.delivery_date) IS NOT NULL"
                     " GROUP BY 1 ORDER BY 1"))
                expected[r[0]] = {std::stod(r[1]), std::stod(r[2])};
        }

        ServerProcess proc(server, work, pin);
        proc.start(work / "server.log");
        httplib::Client c("127.0.0.1", proc.port());
        c.set_keep_alive(true);
        c.set_read_timeout(600, 0);
        c.set_default_headers({{"X-Session-Token", quorvel::bench::login(proc.port(), 1, pin)}});

        std::map<int, json> years;
        for (const auto& [month, want] : expected) {
            const int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(5, 2));
            const std::string q = fmt::format("year={}&month={}", y, m);
            const auto monthly = get(c, "/api/summary/monthly?" + q)["summary"];
            const auto customers = get(c, "/api/summary/customer-monthly?" + q)["summary"];
            const auto suppliers = get(c, "/api/summary/supplier-monthly?" + q)["summary"];
            if (!years.count(y)) years[y] = get(c, fmt::format("/api/summary/yearly?year={}", y));
            const auto& item = years[y]["items"][m - 1];
            for (const auto& [name, s] : {std::pair{"月次", monthly}, {"得意先別", customers}, {"仕入先別", suppliers}}) {
                same_yen(month, fmt::format("{} 売上", name), num(s["total_sales"]), want.sales);
                same_yen(month, fmt::format("{} 仕入", name), num(s["total_purchase"]), want.purchase);
                same_yen(month, fmt::format("{} 粗利", name), num(s["total_profit"]), want.profit());
            }
            same_yen(month, "年次 売上", num(item["total_sales"]), want.sales);
            same_yen(month, "年次 仕入", num(item["total_purchase"]), want.purchase);
            same_yen(month, "年次 粗利", num(item["profit"]), want.profit());
        }

        // The dashboard shows the months up to today; those in the bench data must agree too.
        int dashboard_months = 0;
        for (const auto& t : get(c, "/api/dashboard/monthly-trend")) {
            const auto month = t["month"].get<std::string>();
            const auto it = expected.find(month);
            const Figures want = it == expected.end() ? Figures{} : it->second;
            same_whole_yen(month, "ダッシュボード 確定売上", t["confirmed_sales"], want.sales);
            same_whole_yen(month, "ダッシュボード 確定粗利", t["confirmed_profit"], want.profit());
            ++dashboard_months;
        }
        proc.stop();
        fs::remove_all(work);
        std::cout << fmt::format("{} months of deliveries, {} of them also on the dashboard: {}\n", expected.size(),
                                 dashboard_months, failures == 0 ? "every figure agrees" :
                                                                   fmt::format("{} differences", failures));
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
