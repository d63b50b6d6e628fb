// The status counts' table, triggers and fill.
#include "repository/status_counts.h"

#include <array>
#include <string>

namespace quorvel::status_counts {
namespace {

// A status may be NULL when another program wrote it, and NULL is a group
// of its own, as GROUP BY makes it: rows are matched with IS, not with a key
// (a key would hold any number of NULL rows).
constexpr const char* TABLE =
    "CREATE TABLE IF NOT EXISTS order_status_counts (status TEXT, count INTEGER NOT NULL)";

// `status` (an SQL expression of the trigger's row) gains one order.
std::string counted(const std::string& status) {
    return "UPDATE order_status_counts SET count = count + 1 WHERE status IS " + status + ";"
           " INSERT INTO order_status_counts (status, count) SELECT " + status + ", 1"
           " WHERE NOT EXISTS (SELECT 1 FROM order_status_counts WHERE status IS " + status + ");";
}

// `status` loses one order; a status no order has any more is no row.
std::string uncounted(const std::string& status) {
    return "UPDATE order_status_counts SET count = count - 1 WHERE status IS " + status + ";"
           " DELETE FROM order_status_counts WHERE status IS " + status + " AND count <= 0;";
}

struct Trigger {
    const char* name;
    const char* event;
    std::string body;
};

std::array<Trigger, 3> triggers() {
    return {{
        {"trg_order_status_counts_insert", "AFTER INSERT ON orders", counted("NEW.status")},
        {"trg_order_status_counts_update", "AFTER UPDATE OF status ON orders WHEN OLD.status IS NOT NEW.status",
         uncounted("OLD.status") + " " + counted("NEW.status")},
        {"trg_order_status_counts_delete", "AFTER DELETE ON orders", uncounted("OLD.status")},
    }};
}

}  // namespace

void install(Tx& db) {
    remove(db);
    db.execute(TABLE);
    db.execute("INSERT INTO order_status_counts (status, count) SELECT status, COUNT(*) FROM orders GROUP BY status");
    for (const auto& t : triggers())
        db.execute(std::string("CREATE TRIGGER ") + t.name + " " + t.event + " BEGIN " + t.body + " END");
}

void remove(Tx& db) {
    for (const auto& t : triggers()) db.execute(std::string("DROP TRIGGER IF EXISTS ") + t.name);
    db.execute("DROP TABLE IF EXISTS order_status_counts");
}

}  // namespace quorvel::status_counts
