#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"

#include "WexBase/Hex.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/LodoFoundation/Require.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <limits>
#include <string_view>
#include <vector>

namespace WexFoundation {

namespace {

using Transport = AudioDeviceDescriptor::Transport;

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isTrimmedSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmedSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Splits at every separator; runs of separators give empty parts.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// An optional sign, then one or more hexadecimal digits and nothing else,
// within [minimum, maximum].
std::optional<std::int64_t> parseHex(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude; one above INT64_MAX is allowed for INT64_MIN.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        const int digitValue = WexBase::hexDigitValue(c);
        if (digitValue < 0) return std::nullopt;
        const auto digit = static_cast<unsigned>(digitValue);
        if (magnitude > (limit - digit) / 16) return std::nullopt;
        magnitude = magnitude * 16 + digit;
    }
    std::int64_t value = 0;
    if (negative) {
        value = magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude == limit) return std::nullopt;
        value = static_cast<std::int64_t>(magnitude);
    }
    if (value < minimum || value > maximum) return std::nullopt;
    return value;
}

struct VendorAndProduct {
    std::uint16_t vendorID;
    std::int64_t productID;
};

// USB model UIDs end in ":<vendor>:<product>"; Bluetooth ones start with
// "<product> <vendor>". Both numbers hexadecimal; never half a pair.
std::optional<VendorAndProduct> deriveVendorAndProduct(std::string_view modelUID, Transport transport) {
    if (!supportsVendorAndProductDerivation(transport)) return std::nullopt;
    const auto text = trimmed(modelUID);
    const bool usb = transport == Transport::USB;
    const auto parts = split(text, usb ? std::string_view(":") : std::string_view(" \t"));
    if (parts.size() < 2) return std::nullopt;
    const auto vendorText = usb ? parts[parts.size() - 2] : parts[1];
    const auto productText = usb ? parts.back() : parts[0];
    const auto vendor = parseHex(vendorText, 0, 0xFFFF);
    const auto product =
        parseHex(productText, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    if (!vendor || !product) return std::nullopt;
    return VendorAndProduct{static_cast<std::uint16_t>(*vendor), *product};
}

} // namespace

bool isBluetooth(Transport transport) { return transport == Transport::bluetooth || transport == Transport::bluetoothLE; }

bool supportsVendorAndProductDerivation(Transport transport) {
    return transport == Transport::USB || isBluetooth(transport);
}

AudioDeviceDescriptor::AudioDeviceDescriptor(std::string coreAudioUID, std::string modelUID,
                                             std::optional<WCBluetoothAddress> address, Scope scope,
                                             Transport transport, std::string name, Date createdAt, Date updatedAt)
    : coreAudioUID_(std::move(coreAudioUID)), modelUID_(std::move(modelUID)), address_(std::move(address)),
      scope_(scope), transport_(transport), name_(std::move(name)), createdAt_(createdAt), updatedAt_(updatedAt) {
    const auto suffix = idSuffix(scope_);
    const bool hasSuffix = coreAudioUID_.size() >= suffix.size() &&
                           coreAudioUID_.compare(coreAudioUID_.size() - suffix.size(), suffix.size(), suffix) == 0;
    id_ = hasSuffix ? coreAudioUID_ : coreAudioUID_ + suffix;
    if (const auto pair = deriveVendorAndProduct(modelUID_, transport_)) {
        vendorID_ = pair->vendorID;
        productID_ = pair->productID;
    }
}

bool AudioDeviceDescriptor::update(const AudioDeviceDescriptor& other, Date now) {
    LodoFoundation::require(other.id_ == id_,
                            LodoFoundation::TextError("Attempting to update with different UID. Ours: " +
                                                      coreAudioUID_ + " | Theirs: " + other.coreAudioUID_));
    AudioDeviceDescriptor updated = other;
    updated.createdAt_ = createdAt_;
    updated.updatedAt_ = updatedAt_;
    if (updated == *this) return false;
    updated.updatedAt_ = now;
    *this = std::move(updated);
    return true;
}

template <>
struct Coding::RecordFields<AudioDeviceDescriptor> {
    using R = AudioDeviceDescriptor;
    static constexpr auto table = fields(
        field("id", &R::id_),
        field("coreAudioUID", &R::coreAudioUID_),
        field("modelUID", &R::modelUID_),
        field("address", &R::address_),
        field("scope", &R::scope_),
        field("transport", &R::transport_),
        field("name", &R::name_),
        field("vendorID", &R::vendorID_),
        field("productID", &R::productID_),
        field("createdAt", &R::createdAt_),
        field("updatedAt", &R::updatedAt_));
    // Filled as stored: id is taken as it is, not formed from the UID and scope.
    static AudioDeviceDescriptor blank() { return {}; }
};

void AudioDeviceDescriptor::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

AudioDeviceDescriptor AudioDeviceDescriptor::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<AudioDeviceDescriptor>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::AudioDeviceDescriptor>::operator()(
    const WexFoundation::AudioDeviceDescriptor& descriptor) const noexcept {
    return WexFoundation::Coding::hashFields(descriptor);
}
