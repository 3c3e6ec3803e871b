/*
 * Builds this computer's peer record, and codes, decodes and hashes such records. The colour code
 * is the one field with two keyed forms, an integer and a text, so writing and reading have to
 * agree on which of them counts. Texts are checked for length when they are read, not when they
 * are written.
 */
#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"

#include "WexCore/HostSwap/HostSwapPeerLimits.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Version/AppVersion.hpp"

#include <charconv>

namespace WexCore {

namespace {

// The integer a whole text spells: optional sign, digits, in range.
std::optional<std::int64_t> wholeInteger(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Catches both an empty text and a lone sign such as "-".
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        // Also refuses a second sign: "+-5" would otherwise reach the parser as "-5" and pass as a
        // number.
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with its minus sign so that the 64-bit minimum fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Out of range counts as no integer: 9223372036854775808 is one too many and gives none.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

} // namespace

HostSwapPairingPeer HostSwapPairingPeer::currentHostPeer(const std::string& id, std::string displayName) {
    return currentHostPeer(id, std::move(displayName), Sources{});
}

HostSwapPairingPeer HostSwapPairingPeer::currentHostPeer(const std::string& id, std::string displayName, Sources sources) {
    // An empty function stands for the default, and calling an empty std::function would throw, so
    // both are filled in before use.
    if (!sources.buildNumber) sources.buildNumber = [] { return WexFoundation::appBuildNumber(); };
    if (!sources.model) sources.model = [] { return WexFoundation::ProcessInfo::deviceModel().value_or(""); };
    HostSwapPairingPeer peer;
    peer.buildNumber = sources.buildNumber();
    peer.id = id;
    peer.name = std::move(displayName);
    peer.model = sources.model();
    return peer;
}

void HostSwapPairingPeer::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("b", buildNumber);
    encoder.encode("i", id);
    encoder.encode("n", name);
    encoder.encode("m", model);
    if (colorCode) {
        // The code "+7" goes out as 7 under "c" and unchanged under "cs", while "blue" goes out
        // under "cs" only.
        if (const auto number = wholeInteger(*colorCode)) encoder.encode("c", *number);
        encoder.encode("cs", *colorCode);
    }
}

HostSwapPairingPeer HostSwapPairingPeer::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    HostSwapPairingPeer peer;
    peer.buildNumber = decoder.decode<std::int64_t>("b");
    peer.id = decodePeerText(decoder, "i");
    peer.name = decodePeerText(decoder, "n");
    peer.model = decodePeerText(decoder, "m");
    // Both keys are read so that a value of the wrong type fails either way.
    const auto text = decodePeerTextIfPresent(decoder, "cs");
    const auto number = decoder.decodeIfPresent<std::int64_t>("c");
    if (text) {
        // The text wins because the integer loses the spelling: "007" arrives with 7 under "c".
        peer.colorCode = text;
    } else if (number) {
        peer.colorCode = std::to_string(*number);
    }
    return peer;
}

} // namespace WexCore

std::size_t std::hash<WexCore::HostSwapPairingPeer>::operator()(const WexCore::HostSwapPairingPeer& peer) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(peer.buildNumber, peer.id, peer.name, peer.model, peer.colorCode);
    return hasher.finalize();
}
