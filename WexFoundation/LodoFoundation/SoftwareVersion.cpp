#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "wexlo/BuildSettings.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace LodoFoundation {

const SoftwareVersion SoftwareVersion::empty{0, 0, 0};

std::optional<std::int64_t> SoftwareVersion::parseInteger(std::string_view text) {
    const bool signed_ = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = signed_ ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars takes a "-" but not a "+".
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<SoftwareVersion> SoftwareVersion::fromString(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);

    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        components.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    const auto major = parseInteger(components[0]);
    if (!major) return std::nullopt;
    const auto component = [&](std::size_t index) {
        return index < components.size() ? parseInteger(components[index]).value_or(0) : 0;
    };
    return SoftwareVersion{*major, component(1), component(2)};
}

SoftwareVersion SoftwareVersion::literal(std::string_view text) {
    if (const auto version = fromString(text)) return *version;
    std::fprintf(stderr, "Invalid software version literal \"%.*s\"\n", static_cast<int>(text.size()), text.data());
    std::abort();
}

const SoftwareVersion& SoftwareVersion::currentApp() {
    static const SoftwareVersion version =
        fromString(WexFoundation::BuildIdentity::shortVersion()).value_or(empty);
    return version;
}

SoftwareVersion SoftwareVersion::operatingSystemVersion(const char* overrideText) {
    if (overrideText) {
        if (const auto version = fromString(overrideText)) return *version;
    }
    return fromString(wexlo::build::platformVersion).value_or(empty);
}

const SoftwareVersion& SoftwareVersion::currentOS() {
    static const SoftwareVersion version = operatingSystemVersion(std::getenv("WEXLO_OS_VERSION"));
    return version;
}

std::string SoftwareVersion::description() const { return fmt::format("{}.{}.{}", major, minor, patch); }

std::string SoftwareVersion::shortDescription() const {
    if (patch != 0) return description();
    if (minor != 0) return fmt::format("{}.{}", major, minor);
    return fmt::format("{}", major);
}

void SoftwareVersion::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encodeString(description()); }

SoftwareVersion SoftwareVersion::decode(WexFoundation::Coding::Decoder& decoder) {
    const auto text = decoder.decodeString();
    if (const auto version = fromString(text)) return *version;
    throw WexFoundation::Coding::DecodingError(WexFoundation::Coding::DecodingError::Kind::dataCorrupted, {},
                                               "Invalid software version string: \"" + text + "\".");
}

} // namespace LodoFoundation

std::size_t std::hash<LodoFoundation::SoftwareVersion>::operator()(
    const LodoFoundation::SoftwareVersion& version) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(version.major);
    for (const auto part : {version.minor, version.patch}) {
        seed ^= std::hash<std::int64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
