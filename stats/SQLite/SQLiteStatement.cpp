#include "stats/SQLite/SQLiteStatement.hpp"

#include "stats/SQLite/SQLiteError.hpp"

#include <sqlite3.h>

namespace WexStats {

namespace {

// A non-null pointer for empty text and blobs: SQLite binds a null pointer as NULL.
constexpr char kEmpty[1] = {};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

SQLiteStatement::SQLiteStatement(std::string sql, sqlite3_stmt* handle) : sql_(std::move(sql)), handle_(handle) {}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(handle_); }

void SQLiteStatement::fail(int code) const {
    const char* message = sqlite3_errmsg(sqlite3_db_handle(handle_));
    throw SQLiteError(code, message ? message : "Unknown error", sql_);
}

void SQLiteStatement::bind(std::span<const SQLiteValue> values) {
    int parameter = 0;
    for (const SQLiteValue& value : values) {
        ++parameter;
        const int result = std::visit(
            Overloaded{
                [&](std::int64_t number) { return sqlite3_bind_int64(handle_, parameter, number); },
                [&](double number) { return sqlite3_bind_double(handle_, parameter, number); },
                [&](const std::string& text) {
                    // The exact byte count: a NUL inside the text is stored, not an end.
                    return sqlite3_bind_text64(handle_, parameter, text.empty() ? kEmpty : text.data(), text.size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8);
                },
                [&](const WexBase::Data& bytes) {
                    const void* data = bytes.empty() ? static_cast<const void*>(kEmpty) : bytes.data();
                    return sqlite3_bind_blob64(handle_, parameter, data, bytes.size(), SQLITE_TRANSIENT);
                },
                [&](SQLiteValue::Null) { return sqlite3_bind_null(handle_, parameter); },
            },
            value.storage());
        if (result != SQLITE_OK) fail(result);
    }
}

bool SQLiteStatement::step() {
    const int result = sqlite3_step(handle_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail(result);
}

void SQLiteStatement::reset() {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

bool SQLiteStatement::columnIsNull(int index) const { return sqlite3_column_type(handle_, index) == SQLITE_NULL; }

std::int64_t SQLiteStatement::columnInt64(int index) const { return sqlite3_column_int64(handle_, index); }

std::string SQLiteStatement::columnText(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, index)));
}

} // namespace WexStats
