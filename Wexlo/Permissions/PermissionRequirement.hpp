#pragma once

// Whether onboarding may go on without a permission: `optional` (with an
// optional text saying what is lost when it is denied; no permission of
// this application has one) or `required`.

#include <optional>
#include <string>
#include <variant>

namespace Wexlo {

class PermissionRequirement {
public:
    struct Optional {
        std::optional<std::string> localizedDenialConsequence{};
        friend bool operator==(const Optional&, const Optional&) = default;
    };
    struct Required {
        friend bool operator==(const Required&, const Required&) = default;
    };

    static PermissionRequirement optional(std::optional<std::string> denialConsequence = std::nullopt) {
        return PermissionRequirement(Optional{std::move(denialConsequence)});
    }
    static PermissionRequirement required() { return PermissionRequirement(Required{}); }

    bool isRequired() const { return std::holds_alternative<Required>(value_); }
    const std::variant<Optional, Required>& value() const { return value_; }

    friend bool operator==(const PermissionRequirement&, const PermissionRequirement&) = default;

private:
    explicit PermissionRequirement(std::variant<Optional, Required> value) : value_(std::move(value)) {}
    std::variant<Optional, Required> value_;
};

} // namespace Wexlo
