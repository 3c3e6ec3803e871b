#pragma once

// How the helper answered a headset connection request: connected,
// cancelled, or not connected with the reason to show.
//
// Keyed form: a one-key case record, {"success": {}}, {"cancelled": {}} or
// {"failure": {"reason": text}}.

#include "WexFoundation/Coding/Forward.hpp"

#include <string>
#include <variant>

namespace WexUI {

class ConnectionResponse {
public:
    struct Success {
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    struct Failure {
        std::string reason;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    using Case = std::variant<Success, Cancelled, Failure>;

    static ConnectionResponse success() { return ConnectionResponse(Success{}); }
    static ConnectionResponse cancelled() { return ConnectionResponse(Cancelled{}); }
    static ConnectionResponse failure(std::string reason) { return ConnectionResponse(Failure{std::move(reason)}); }

    const Case& value() const { return value_; }
    // "success", "cancelled" or "failure: <reason>".
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static ConnectionResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const ConnectionResponse&, const ConnectionResponse&) = default;

private:
    explicit ConnectionResponse(Case value) : value_(std::move(value)) {}
    Case value_;
};

} // namespace WexUI
