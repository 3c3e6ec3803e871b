#include "stats/SQLite/SQLiteError.hpp"

#include <sqlite3.h>

namespace WexStats {

namespace {

std::string describe(std::int32_t code, const std::string& message, const std::optional<std::string>& sql) {
    std::string text = "SQLite error " + std::to_string(code) + ": " + message;
    if (sql) text += " (in \"" + *sql + "\")";
    return text;
}

} // namespace

SQLiteError::SQLiteError(std::int32_t code, std::string message, std::optional<std::string> sql)
    : Error(describe(code, message, sql)), code_(code), message_(std::move(message)), sql_(std::move(sql)) {}

bool SQLiteError::isCorruption() const {
    const std::int32_t primary = code_ & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool SQLiteError::isBusy() const {
    const std::int32_t primary = code_ & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

} // namespace WexStats
