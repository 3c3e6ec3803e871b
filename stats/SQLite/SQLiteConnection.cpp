#include "stats/SQLite/SQLiteConnection.hpp"

#include "stats/SQLite/SQLiteError.hpp"

#include <sqlite3.h>

#include <vector>

namespace WexStats {

namespace {

std::string errorMessage(sqlite3* handle) {
    const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
    return message ? message : "Unknown error";
}

using ResetOnExit = SQLiteStatement::ResetOnExit;

} // namespace

SQLiteConnection::SQLiteConnection(std::string path, std::int32_t busyTimeoutMilliseconds) : path_(std::move(path)) {
    sqlite3* handle = nullptr;
    const int result =
        sqlite3_open_v2(path_.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK || handle == nullptr) {
        const std::string message = handle ? errorMessage(handle) : "Unknown error";
        sqlite3_close_v2(handle);
        throw SQLiteError(result, message);
    }
    handle_ = handle;
    sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
}

SQLiteConnection::~SQLiteConnection() {
    statementCache_.clear();
    sqlite3_close_v2(handle_);
}

void SQLiteConnection::execute(const std::string& sql) {
    char* error = nullptr;
    const int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (result == SQLITE_OK) return;
    std::string message = error ? error : "Unknown error";
    sqlite3_free(error);
    throw SQLiteError(result, std::move(message), sql);
}

std::shared_ptr<SQLiteStatement> SQLiteConnection::prepare(std::string_view sql) {
    if (const auto cached = statementCache_.find(sql); cached != statementCache_.end()) {
        cached->second->reset();
        return cached->second;
    }
    sqlite3_stmt* handle = nullptr;
    const int result = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (result != SQLITE_OK || handle == nullptr) {
        sqlite3_finalize(handle);
        throw SQLiteError(result, errorMessage(handle_), std::string(sql));
    }
    auto statement = std::make_shared<SQLiteStatement>(std::string(sql), handle);
    statementCache_.emplace(std::string(sql), statement);
    return statement;
}

void SQLiteConnection::run(std::string_view sql, std::span<const SQLiteValue> values) {
    const auto statement = prepare(sql);
    const ResetOnExit resetting(*statement);
    statement->bind(values);
    while (statement->step()) {
    }
}

std::optional<std::int64_t> SQLiteConnection::queryInt64(std::string_view sql, std::span<const SQLiteValue> values) {
    const auto statement = prepare(sql);
    const ResetOnExit resetting(*statement);
    statement->bind(values);
    if (!statement->step() || statement->columnIsNull(0)) return std::nullopt;
    return statement->columnInt64(0);
}

void SQLiteConnection::setUserVersion(std::int32_t version) noexcept {
    try {
        execute("PRAGMA user_version = " + std::to_string(version));
    } catch (...) {
        // The caller's contract: a failed version write is not reported.
    }
}

int SQLiteConnection::checkpointPassive() noexcept {
    return sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool SQLiteConnection::quickCheck() {
    try {
        const auto statement = prepare("PRAGMA quick_check");
        const ResetOnExit resetting(*statement);
        std::vector<std::string> lines;
        while (statement->step()) lines.push_back(statement->columnText(0));
        return lines.size() == 1 && lines.front() == "ok";
    } catch (const SQLiteError& error) {
        if (error.isCorruption()) return false;
        throw;
    }
}

std::int64_t SQLiteConnection::lastInsertRowID() const { return sqlite3_last_insert_rowid(handle_); }

std::int64_t SQLiteConnection::changes() const { return sqlite3_changes64(handle_); }

void withTransaction(SQLiteConnection& connection, const std::function<void()>& work, const std::string& begin) {
    connection.execute(begin);
    try {
        work();
        connection.execute("COMMIT");
    } catch (...) {
        try {
            connection.execute("ROLLBACK");
        } catch (...) {
            // The first error is the one that counts.
        }
        throw;
    }
}

} // namespace WexStats
