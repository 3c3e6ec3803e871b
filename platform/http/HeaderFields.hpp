#pragma once

// The header fields of a request or a response, in the order they were
// written. Names keep their spelling; lookups ignore ASCII case, as HTTP
// field names do ("ETag", "Etag" and "etag" are one field).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

class HeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    HeaderFields() = default;
    HeaderFields(std::initializer_list<Field> fields);

    // The value of the first field named `name`, in any case.
    std::optional<std::string> value(std::string_view name) const;
    // Replaces every field named `name` with one field holding `value`.
    void set(std::string name, std::string value);
    // Adds a field after the others, keeping any of the same name.
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    friend bool operator==(const HeaderFields&, const HeaderFields&) = default;

private:
    std::vector<Field> fields_;
};

// Whether two field names are the same name (ASCII case ignored).
bool sameFieldName(std::string_view a, std::string_view b);

} // namespace platform::http
