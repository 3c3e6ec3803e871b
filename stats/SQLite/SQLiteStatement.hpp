#pragma once

// A prepared statement, shared through its connection's cache and finalised
// when the last reference goes. Use: bind(), step() until false (reading the
// columns after each true), then reset(). A statement stays in use until it
// is reset; nobody may prepare the same SQL text again while stepping it.

#include "stats/SQLite/SQLiteValue.hpp"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

struct sqlite3_stmt;

namespace WexStats {

class SQLiteStatement {
public:
    SQLiteStatement(std::string sql, sqlite3_stmt* handle);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    const std::string& sql() const { return sql_; }
    sqlite3_stmt* handle() const { return handle_; }

    // Value i goes to parameter i + 1. The first failure throws SQLiteError
    // (earlier values stay bound); more values than parameters fail with 25.
    void bind(std::span<const SQLiteValue> values);
    void bind(std::initializer_list<SQLiteValue> values) { bind(std::span(values.begin(), values.size())); }

    // One step: true when a row is ready, false when done; throws otherwise.
    bool step();

    // Back to the start, bindings cleared.
    void reset();

    // Resets the statement however the scope ends.
    class ResetOnExit {
    public:
        explicit ResetOnExit(SQLiteStatement& statement) : statement_(statement) {}
        ~ResetOnExit() { statement_.reset(); }
        ResetOnExit(const ResetOnExit&) = delete;
        ResetOnExit& operator=(const ResetOnExit&) = delete;

    private:
        SQLiteStatement& statement_;
    };

    // Column readers for the current row.
    bool columnIsNull(int index) const;
    std::int64_t columnInt64(int index) const;
    // The text of the column (empty for NULL), with its exact byte count.
    std::string columnText(int index) const;

private:
    [[noreturn]] void fail(int code) const;

    const std::string sql_;
    sqlite3_stmt* const handle_;
};

} // namespace WexStats
