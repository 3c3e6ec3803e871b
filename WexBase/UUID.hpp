#pragma once

// A 128-bit universally unique identifier; its text form is upper-case
// 8-4-4-4-12 hexadecimal.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace WexBase {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A random (version 4) identifier.
    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Accepts either case; anything but the 36-character form gives nullopt.
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;
    friend bool operator==(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

} // namespace WexBase

template <>
struct std::hash<WexBase::UUID> {
    std::size_t operator()(const WexBase::UUID& uuid) const noexcept;
};
