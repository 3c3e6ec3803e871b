#include "platform/http/HeaderFields.hpp"

#include <algorithm>

namespace platform::http {

namespace {
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool sameFieldName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

HeaderFields::HeaderFields(std::initializer_list<Field> fields) : fields_(fields) {}

std::optional<std::string> HeaderFields::value(std::string_view name) const {
    for (const auto& [fieldName, fieldValue] : fields_) {
        if (sameFieldName(fieldName, name)) return fieldValue;
    }
    return std::nullopt;
}

void HeaderFields::set(std::string name, std::string value) {
    remove(name);
    add(std::move(name), std::move(value));
}

void HeaderFields::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void HeaderFields::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& field) { return sameFieldName(field.first, name); });
}

} // namespace platform::http
