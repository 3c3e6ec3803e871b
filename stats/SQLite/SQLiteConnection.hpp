#pragma once

// One SQLite database connection with its cache of prepared statements,
// keyed by the exact SQL text and never evicted. Synchronous; every failure
// throws SQLiteError with SQLite's own code and text. No locks: the owner
// uses a connection from one queue at a time.
//
// Releasing the connection finalises the cached statements nobody else holds
// and then closes the handle (sqlite3_close_v2).
//
// Transactions are plain statements; withTransaction() spells the rule: BEGIN
// (IMMEDIATE by default); on an error of the work or of COMMIT, ROLLBACK with
// its own error ignored and the first error rethrown; a failed BEGIN is
// rethrown without a rollback.
//
//   withTransaction(connection, [&] { connection.run("INSERT ...", {a, b}); });

#include "stats/SQLite/SQLiteStatement.hpp"
#include "stats/SQLite/SQLiteValue.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace WexStats {

class SQLiteConnection {
public:
    // Opens read-write, creating the file, in full-mutex mode, with the busy
    // timeout in milliseconds. Throws SQLiteError (without SQL) on failure.
    SQLiteConnection(std::string path, std::int32_t busyTimeoutMilliseconds);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    const std::string& path() const { return path_; }
    sqlite3* handle() const { return handle_; }

    // One or more statements separated by semicolons; never cached.
    void execute(const std::string& sql);

    // The cached statement of exactly this text, reset and without bindings;
    // the same object for every caller. Text without a statement (empty,
    // only a comment) throws with code 0.
    std::shared_ptr<SQLiteStatement> prepare(std::string_view sql);

    // Prepares, binds and steps to the end without reading rows; the
    // statement is reset whatever happens.
    void run(std::string_view sql, std::span<const SQLiteValue> values);
    void run(std::string_view sql, std::initializer_list<SQLiteValue> values = {}) {
        run(sql, std::span(values.begin(), values.size()));
    }

    // Column 0 of the first row as an integer (SQLite's conversion applies);
    // absent without a row or for NULL.
    std::optional<std::int64_t> queryInt64(std::string_view sql, std::span<const SQLiteValue> values);
    std::optional<std::int64_t> queryInt64(std::string_view sql, std::initializer_list<SQLiteValue> values = {}) {
        return queryInt64(sql, std::span(values.begin(), values.size()));
    }

    // "PRAGMA user_version = <version>"; an error is discarded.
    void setUserVersion(std::int32_t version) noexcept;

    // "PRAGMA quick_check" answers the single line "ok"; a failure with a
    // corruption code answers false. Any other failure (busy, locked, out of
    // memory) says nothing about the file and is thrown.
    [[nodiscard]] bool quickCheck();

    // A passive checkpoint of the write-ahead log: copies what it can without
    // waiting for readers or writers. Answers SQLite's result code.
    int checkpointPassive() noexcept;

    std::int64_t lastInsertRowID() const;
    std::int64_t changes() const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    const std::string path_;
    sqlite3* handle_ = nullptr;
    std::unordered_map<std::string, std::shared_ptr<SQLiteStatement>, TextHash, std::equal_to<>> statementCache_;
};

// Runs work between `begin` and "COMMIT" under the transaction rule above.
void withTransaction(SQLiteConnection& connection, const std::function<void()>& work,
                     const std::string& begin = "BEGIN IMMEDIATE");

} // namespace WexStats
