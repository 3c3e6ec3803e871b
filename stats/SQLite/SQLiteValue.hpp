#pragma once

// One value bound to one statement parameter: a 64-bit integer, a double,
// UTF-8 text, a blob or NULL. Text and blobs are bound with their exact byte
// count and copied by SQLite, so they need not outlive the call.
//
//   connection.run("UPDATE device SET name = ? WHERE device_key = ?", {name, key});

#include "WexBase/Data.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace WexStats {

class SQLiteValue {
public:
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    using Storage = std::variant<std::int64_t, double, std::string, WexBase::Data, Null>;

    SQLiteValue(std::nullptr_t) : storage_(Null{}) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    SQLiteValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
    SQLiteValue(double value) : storage_(value) {}
    SQLiteValue(std::string text) : storage_(std::move(text)) {}
    SQLiteValue(std::string_view text) : storage_(std::string(text)) {}
    SQLiteValue(const char* text) : storage_(std::string(text)) {}
    SQLiteValue(WexBase::Data bytes) : storage_(std::move(bytes)) {}

    const Storage& storage() const { return storage_; }
    friend bool operator==(const SQLiteValue&, const SQLiteValue&) = default;

private:
    Storage storage_;
};

} // namespace WexStats
