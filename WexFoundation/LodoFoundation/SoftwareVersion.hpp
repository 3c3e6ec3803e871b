#pragma once

// A release number major.minor.patch, compared component by component (never
// as text, so 1.10.0 is greater than 1.9.9).
//
// Parsing (fromString) trims white space and line breaks, splits at every
// ".", and needs the first piece to be a decimal integer (optional sign, digits
// only, within 64 bits); a second or third piece that is not one reads as 0,
// a missing one as 0, and pieces after the third are ignored. So "1.x.3" is
// 1.0.3 and "x.1" does not parse.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Coding/ProvidesEmptyPlaceholder.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LodoFoundation {

struct SoftwareVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // 0.0.0, also the placeholder when a stored version is missing.
    static const SoftwareVersion empty;

    static std::optional<SoftwareVersion> fromString(std::string_view text);
    // A version written in the source; a text that does not parse stops the
    // process (literals are never input).
    static SoftwareVersion literal(std::string_view text);
    // The major component of another version, minor and patch 0.
    static SoftwareVersion majorVersionFrom(const SoftwareVersion& other) { return {other.major, 0, 0}; }

    // The version of the running build (its short version), 0.0.0 when that
    // does not parse. Worked out once per process.
    static const SoftwareVersion& currentApp();
    // The platform level that this build implements (the build's platform
    // version), or WEXLO_OS_VERSION when it is set and parses. Version gates
    // compare against it; the kernel version is never used. Worked out once.
    static const SoftwareVersion& currentOS();
    // currentOS() for a given override text (the environment's value, if any).
    static SoftwareVersion operatingSystemVersion(const char* overrideText);

    // "%d.%d.%d".
    std::string description() const;
    // Trailing zero components dropped: 1.2.0 is "1.2", 0.0.0 is "0".
    std::string shortDescription() const;

    // Coded as one text, the description (1.2.3). Decoding a text that does
    // not parse fails as data corrupted, with an empty coding path and the
    // text "Invalid software version string: "<text>".".
    void encode(WexFoundation::Coding::Encoder& encoder) const;
    static SoftwareVersion decode(WexFoundation::Coding::Decoder& decoder);

    friend auto operator<=>(const SoftwareVersion&, const SoftwareVersion&) = default;
    friend bool operator==(const SoftwareVersion&, const SoftwareVersion&) = default;

    // A decimal integer as the first component must be: an optional "+" or
    // "-", then digits and nothing else, within the signed 64-bit range.
    static std::optional<std::int64_t> parseInteger(std::string_view text);
};

} // namespace LodoFoundation

// 0.0.0 stands in for a missing version in defaulted fields.
template <>
struct WexFoundation::ProvidesEmptyPlaceholder<LodoFoundation::SoftwareVersion> {
    static LodoFoundation::SoftwareVersion emptyPlaceholder() { return LodoFoundation::SoftwareVersion::empty; }
};

template <>
struct std::hash<LodoFoundation::SoftwareVersion> {
    std::size_t operator()(const LodoFoundation::SoftwareVersion& version) const noexcept;
};
