#pragma once

// A device's enclosure colour as it reports it: a number (the int form) or a
// hexadecimal text (the hex form). The forms never compare equal, whatever
// the text. Keyed form: {"int": {"_0": n}} or {"hex": {"_0": "..."}}, exactly
// one of the two keys ("Invalid number of keys found, expected one.").

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace WexIMDClient {

class MobileDeviceColorCode {
public:
    static MobileDeviceColorCode intForm(std::int64_t value) { return MobileDeviceColorCode(value); }
    static MobileDeviceColorCode hexForm(std::string text) { return MobileDeviceColorCode(std::move(text)); }

    bool isHex() const { return std::holds_alternative<std::string>(value_); }
    // The int form's number; 0 for the hex form.
    std::int64_t intValue() const;
    // The hex form's text, or the int form's number in decimal.
    std::string description() const;
    std::string value() const { return description(); }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static MobileDeviceColorCode decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const MobileDeviceColorCode&, const MobileDeviceColorCode&) = default;

private:
    friend struct std::hash<MobileDeviceColorCode>;
    explicit MobileDeviceColorCode(std::variant<std::int64_t, std::string> value) : value_(std::move(value)) {}

    std::variant<std::int64_t, std::string> value_;
};

} // namespace WexIMDClient

template <>
struct std::hash<WexIMDClient::MobileDeviceColorCode> {
    // The form number (0 int, 1 hex), then the payload.
    std::size_t operator()(const WexIMDClient::MobileDeviceColorCode& code) const noexcept;
};
