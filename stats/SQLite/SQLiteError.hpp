#pragma once

// The one error of the SQLite layer: SQLite's result code exactly as returned
// (possibly an extended code: callers that classify look at its low byte),
// SQLite's text for it ("Unknown error" when it gives none), and the SQL
// text that failed when there was one.
//
// errorDescription(): SQLite error 5: database is locked (in "BEGIN IMMEDIATE")
// and without SQL:    SQLite error 5: database is locked

#include "WexBase/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexStats {

class SQLiteError : public WexBase::Error {
public:
    SQLiteError(std::int32_t code, std::string message, std::optional<std::string> sql = std::nullopt);

    std::int32_t code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& sql() const { return sql_; }

    // The primary result code (the low byte) is 11 (corrupt) or 26 (not a database).
    bool isCorruption() const;
    // The primary result code is 5 (busy) or 6 (locked): another connection
    // held the lock for longer than the busy timeout.
    bool isBusy() const;

private:
    std::int32_t code_;
    std::string message_;
    std::optional<std::string> sql_;
};

} // namespace WexStats
