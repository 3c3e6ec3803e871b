#pragma once

// The state of one permission, in six cases (their order is their position,
// which hashing combines first):
//   undetermined  not decided yet, or a platform state not told apart
//   restricted    blocked by system policy; the user cannot change it
//   authorized    granted
//   denied        refused by the user
//   failure       reading or asking failed (equal by the error's domain and code)
//   custom        the permission cannot tell; a message and whether to offer
//                 the settings button

#include "Wexlo/Permissions/PermissionError.hpp"

#include <cstddef>
#include <string>
#include <variant>

namespace Wexlo {

class PermissionStatus {
public:
    struct Undetermined {
        friend bool operator==(const Undetermined&, const Undetermined&) = default;
    };
    struct Restricted {
        friend bool operator==(const Restricted&, const Restricted&) = default;
    };
    struct Authorized {
        friend bool operator==(const Authorized&, const Authorized&) = default;
    };
    struct Denied {
        friend bool operator==(const Denied&, const Denied&) = default;
    };
    struct Failure {
        PermissionError error{};
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    struct Custom {
        std::string message{};
        bool showSystemSettingsButton = false;
        friend bool operator==(const Custom&, const Custom&) = default;
    };
    using Case = std::variant<Undetermined, Restricted, Authorized, Denied, Failure, Custom>;

    PermissionStatus() = default;
    PermissionStatus(Case value) : value_(std::move(value)) {}

    static PermissionStatus undetermined() { return Case(Undetermined{}); }
    static PermissionStatus restricted() { return Case(Restricted{}); }
    static PermissionStatus authorized() { return Case(Authorized{}); }
    static PermissionStatus denied() { return Case(Denied{}); }
    static PermissionStatus failure(PermissionError error) { return Case(Failure{std::move(error)}); }
    static PermissionStatus custom(std::string message, bool showSystemSettingsButton) {
        return Case(Custom{std::move(message), showSystemSettingsButton});
    }

    const Case& value() const { return value_; }
    // The case's position, 0 (undetermined) to 5 (custom).
    std::size_t position() const { return value_.index(); }
    template <class C>
    bool is() const {
        return std::holds_alternative<C>(value_);
    }
    bool isUndetermined() const { return is<Undetermined>(); }
    bool isAuthorized() const { return is<Authorized>(); }
    const Failure* asFailure() const { return std::get_if<Failure>(&value_); }
    const Custom* asCustom() const { return std::get_if<Custom>(&value_); }

    // "undetermined", "restricted", "authorized", "denied", "failure", "custom".
    std::string caseName() const;

    friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;

private:
    Case value_{};
};

} // namespace Wexlo

template <>
struct std::hash<Wexlo::PermissionStatus> {
    std::size_t operator()(const Wexlo::PermissionStatus& status) const noexcept;
};
