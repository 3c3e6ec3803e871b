/*
 * Turns one catalogue entry into an asset record and back. Decoding reads the keys through
 * tolerant helpers, refuses an unfit product type or base address, and joins base and relative
 * path into the single url. Encoding splits that url again at its last slash, so a relative path
 * of several components comes back with all but the last moved into the base.
 */
#include "WexCore/DeviceAssets/SharingDeviceAsset.hpp"

#include "WexBase/PercentEncoding.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Network/URLComponents.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "WexBase/Value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace WexCore {

using WexFoundation::Coding::DecodingError;
using WexFoundation::Coding::KeyedDecoder;
using WexFoundation::Coding::KeyedEncoder;

namespace {

// A decimal integer with an optional single sign and at least one digit,
// nothing else, within 64 bits.
std::optional<std::int64_t> catalogueDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches empty text and a lone sign. A second sign, as in "+-5", fails in the digit loop.
    if (text.empty()) return std::nullopt;
    // Up to 2^63, the magnitude of the lowest value.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the product cannot overflow. With magnitude
        // 922337203685477580, the digit 8 passes and gives exactly 2^63, while for 9 the bound
        // drops to 922337203685477579 and the text is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negated while unsigned, where wrapping is defined: 2^63 maps to itself and converts to the
    // lowest 64-bit value. The positive 2^63 has no signed counterpart and is refused next.
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    if (magnitude == limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// An integer, or text holding a decimal integer; absent when the key is.
std::optional<std::int64_t> catalogueIntegerOrText(const KeyedDecoder& decoder, std::string_view key) {
    try {
        // An absent key returns here as no value; only a value of another type goes on to be read
        // as text.
        return decoder.decodeIfPresent<std::int64_t>(key);
    } catch (const DecodingError&) {
    }
    const auto text = decoder.decodeIfPresent<std::string>(key); // neither integer nor text: the type error
    if (!text) return std::nullopt;
    // Text that is present but empty is no number, so it fails the entry instead of counting as
    // absent.
    if (const auto value = catalogueDecimal(*text)) return value;
    decoder.throwDataCorrupted(key, "Expected to decode a String that can be converted to Int");
}

// A boolean, or text that reads true exactly when it is "YES" in any letter case.
bool catalogueFlag(const KeyedDecoder& decoder, std::string_view key) {
    try {
        if (const auto value = decoder.decodeIfPresent<bool>(key)) return *value;
    } catch (const DecodingError&) {
    }
    // Reached for an absent key, which gives false, and for a value that is not a boolean. Texts
    // such as "true" or "1" read as false; a value that is not text either throws from this read.
    const auto text = decoder.decodeIfPresent<std::string>(key);
    if (!text) return false;
    std::string upper = *text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper == "YES";
}

bool isAllowedAssetScheme(const WexFoundation::URLComponents& url) {
    // Scheme and authority are dereferenced unchecked, so the caller must have made sure that both
    // are present.
    std::string scheme = *url.scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    // Plain http only for a server on this computer (tests).
    const std::string& authority = *url.authority;
    // The colon limits the prefix match to a port; without it, longer host names beginning with
    // the same characters would pass.
    return authority == "127.0.0.1" || authority.starts_with("127.0.0.1:");
}

} // namespace

bool isSafeAssetModel(const std::string& model) {
    // The dot names consist of allowed characters and need their own test. A slash is not in the
    // set below, so a model stays a single path component.
    if (model.empty() || model == "." || model == "..") return false;
    return std::all_of(model.begin(), model.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ',' || c == '.' || c == '_' || c == '+' ||
               c == '-';
    });
}

std::string SharingDeviceAsset::id() const { return fmt::format("{}-{}-{}", model, color, compatibilityVersion); }

std::string SharingDeviceAsset::debugDescription() const {
    return fmt::format("{} (color={}, version={}, variantName={})", model, color, compatibilityVersion,
                       variantName.value_or(""));
}

SharingDeviceAsset SharingDeviceAsset::decode(KeyedDecoder& decoder) {
    SharingDeviceAsset asset;
    asset.compatibilityVersion = decoder.decode<std::int64_t>("_CompatibilityVersion");
    asset.model = decoder.decode<std::string>("ProductType");
    if (!isSafeAssetModel(asset.model)) decoder.throwDataCorrupted("ProductType", "Invalid product type");
    asset.variantName = decoder.decodeIfPresent<std::string>("VariantName");
    asset.isLegacy = catalogueFlag(decoder, "H264");
    asset.isForEngagement = catalogueFlag(decoder, "ForEngagement");
    asset.shouldPrefetch = catalogueFlag(decoder, "__RequiredByOS");
    // Here a missing colour becomes 0, whereas the next two stay empty, which keeps absent
    // distinct from 0.
    asset.color = catalogueIntegerOrText(decoder, "CL").value_or(0);
    asset.coverGlassColor = catalogueIntegerOrText(decoder, "CLCG");
    asset.housingColor = catalogueIntegerOrText(decoder, "CLHS");
    const auto baseText = decoder.decode<std::string>("__BaseURL");
    const auto relativePath = decoder.decode<std::string>("__RelativePath");

    auto base = WexFoundation::URLComponents::parse(baseText);
    // Must come before the scheme test, which relies on both parts being there.
    if (!base || !base->scheme || !base->authority || base->authority->empty()) {
        decoder.throwDataCorrupted("__BaseURL", "Invalid URL");
    }
    // Unsigned catalogues name their own servers: only https ones are followed.
    if (!isAllowedAssetScheme(*base)) decoder.throwDataCorrupted("__BaseURL", "Unsupported URL scheme");
    // The join gets exactly one slash: a base path "/assets" and a relative path "//a/b.zip" give
    // "/assets/a/b.zip".
    std::string_view relative = relativePath;
    while (relative.starts_with('/'))
        relative.remove_prefix(1);
    if (!base->percentEncodedPath.ends_with('/')) base->percentEncodedPath += '/';
    // The base path is already in encoded form, so the relative part is encoded before it is
    // appended.
    base->percentEncodedPath += WexBase::percentEncoded(relative, WexBase::PercentEncoding::path);
    // Done last, so the scheme test above has judged the address as the catalogue gave it.
    asset.url = WexFoundation::AssetServer::replacingProductionAssetServerWithStagingIfNeeded(base->string());
    return asset;
}

void SharingDeviceAsset::encode(KeyedEncoder& encoder) const {
    const auto optionalOrNull = [](const auto& value) { return value ? WexBase::Value(*value) : WexBase::Value(); };
    // Stands when the url does not parse: the whole text goes out as the base, with an empty
    // relative path.
    std::string baseURL = url;
    std::string lastComponent;
    if (auto parsed = WexFoundation::URLComponents::parse(url)) {
        std::string& path = parsed->percentEncodedPath;
        // Trailing slashes would make the last component empty; the size test keeps a bare "/".
        while (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            // Decoded because decode encodes the relative path again; otherwise "%20" would come
            // back as "%2520".
            lastComponent = WexFoundation::percentDecoded(std::string_view(path).substr(slash + 1));
            // The slash stays with the base: "/a/b/X.zip" splits into "/a/b/" and "X.zip".
            path.erase(slash + 1);
        }
        baseURL = parsed->string();
    }
    encoder.encode("ProductType", model);
    encoder.encode("CL", color);
    encoder.encode("CLCG", optionalOrNull(coverGlassColor));
    encoder.encode("CLHS", optionalOrNull(housingColor));
    encoder.encode("ForEngagement", isForEngagement);
    encoder.encode("H264", isLegacy);
    encoder.encode("VariantName", optionalOrNull(variantName));
    encoder.encode("__BaseURL", baseURL);
    encoder.encode("__RelativePath", lastComponent);
    encoder.encode("_CompatibilityVersion", compatibilityVersion);
    encoder.encode("__RequiredByOS", shouldPrefetch);
}

} // namespace WexCore

std::size_t
std::hash<WexCore::SharingDeviceAsset>::operator()(const WexCore::SharingDeviceAsset& asset) const noexcept {
    WexFoundation::Hasher hasher;
    // These are the fields the defaulted equality compares, so equal assets hash alike. A field
    // left out of equality must stay out of here too.
    hasher.combine(asset.compatibilityVersion, asset.model, asset.color, asset.coverGlassColor, asset.housingColor,
                   asset.isLegacy, asset.isForEngagement, asset.shouldPrefetch, asset.variantName, asset.url);
    return hasher.finalize();
}
