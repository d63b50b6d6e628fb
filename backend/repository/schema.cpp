// Table and index definitions.
#include "repository/schema.h"

namespace quorvel::schema {

void create_all_tables(DatabaseManager& db) {
    db.execute(R"(CREATE TABLE IF NOT EXISTS schema_version (
        id INTEGER PRIMARY KEY, version INTEGER NOT NULL,
        updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP))");
    db.execute(R"(CREATE TABLE IF NOT EXISTS users (
        id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL,
        pin_hash TEXT NOT NULL DEFAULT '', role TEXT NOT NULL DEFAULT 'user', is_active BOOLEAN DEFAULT 1,
        must_change_pin BOOLEAN DEFAULT 0, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP))");
    db.execute(R"(CREATE TABLE IF NOT EXISTS company_settings (
        id INTEGER PRIMARY KEY, company_name TEXT, postal_code TEXT, address TEXT, phone TEXT, fax TEXT))");
}

void create_all_indexes(DatabaseManager&) {}

}  // namespace quorvel::schema
