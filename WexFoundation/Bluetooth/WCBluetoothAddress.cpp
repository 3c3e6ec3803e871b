/*
 * Converts Bluetooth addresses between text and six bytes, and builds an address value that
 * carries its bytes, two text forms and its last three bytes side by side. Text is split into
 * pieces, each piece is parsed as one byte, and anything but six good pieces is refused. The
 * constructor from text never reports that refusal; it falls back to six 0xFF bytes. Coding and
 * hashing go through one table of the four members, and decoding takes them as stored instead of
 * deriving them again.
 */
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include "WexBase/Hex.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

#include <array>
#include <random>
#include <vector>

namespace WexFoundation {

namespace {

// One piece as an unsigned 8-bit number in base 16: an optional "+", then one
// or more hexadecimal digits with a value of at most 255 (leading zeros
// allowed); a "-" only in front of digits whose value is zero.
std::optional<std::uint8_t> parseHexByte(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // Reached by an empty piece, as between two adjacent separators, and by a sign with no digits
    // after it.
    if (piece.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : piece) {
        const int digitValue = WexBase::hexDigitValue(c);
        if (digitValue < 0) return std::nullopt;
        const auto digit = static_cast<unsigned>(digitValue);
        value = value * 16 + digit;
        // Tested after each digit, so value never passes 255 * 16 + 15 = 4095 and cannot overflow
        // however long the piece is. For "1f" it goes 1, then 1 * 16 + 15 = 31.
        if (value > 255) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Looks for a colon, then a dash, then a dot, and splits at the first kind found anywhere in the
// text. Other separators stay inside the pieces and make them fail to parse. The pieces are views
// into text and must not outlive it.
std::vector<std::string_view> splitPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    char separator = 0;
    for (const char candidate : {':', '-', '.'}) {
        if (text.find(candidate) != std::string_view::npos) {
            separator = candidate;
            break;
        }
    }
    if (separator == 0) {
        // Without a separator the text is cut into pairs, so twelve digits give six pieces. An odd
        // length leaves one character in the last piece, and empty text gives no pieces.
        for (std::size_t start = 0; start < text.size(); start += 2) pieces.push_back(text.substr(start, 2));
        return pieces;
    }
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        // A separator at the end still yields an empty last piece, so "1:2:3:4:5:6:" counts as
        // seven pieces and is refused by the caller.
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

} // namespace

// Never released: decoding on another thread (a settings watcher) may still
// read these while the process exits.
const Data& bluetoothAddrUnknown() {
    static const Data* const unknown = new Data(6, 0xFF);
    return *unknown;
}

// Takes bytes 3 to 5, so 00:11:22:33:44:55 gives 33 44 55. Fewer than six bytes give three 0xFF,
// the same result as for the unknown address.
Data bluetoothAddressLSB(const Data& bytes) {
    if (bytes.size() < 6) return Data(3, 0xFF);
    return Data(bytes.begin() + 3, bytes.begin() + 6);
}

std::optional<std::string> formattedMACAddress(const Data& bytes, std::string_view separator) {
    if (bytes.size() != 6) return std::nullopt;
    std::string text;
    // Two digits for each of the six bytes and five separators between them.
    text.reserve(12 + 5 * separator.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += separator;
        WexBase::appendHexByte(text, bytes[i]);
    }
    return text;
}

std::optional<Data> macAddressData(std::string_view text) {
    const auto pieces = splitPieces(text);
    if (pieces.size() != 6) return std::nullopt;
    Data bytes;
    bytes.reserve(6);
    for (const auto piece : pieces) {
        const auto byte = parseHexByte(piece);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

// The bytes are kept whatever their number. If there are not six, both text forms become empty.
WCBluetoothAddress::WCBluetoothAddress(const Data& bytes)
    : dataRepresentation_(bytes), ioBluetoothRepresentation_(formattedMACAddress(bytes, "-").value_or("")),
      stringRepresentation_(formattedMACAddress(bytes, ":").value_or("")), lsb_(bluetoothAddressLSB(bytes)) {}

WCBluetoothAddress::WCBluetoothAddress(std::string_view string) : WCBluetoothAddress(parsing(string)) {}

// Text that cannot be parsed gives the same address as "ff:ff:ff:ff:ff:ff". A caller who must tell
// the two apart has to ask isValidMACAddress first.
WCBluetoothAddress WCBluetoothAddress::parsing(std::string_view string) {
    const auto bytes = macAddressData(string);
    return WCBluetoothAddress(bytes ? *bytes : bluetoothAddrUnknown());
}

// Only missing text gives no address. Text that is present but unreadable gives the unknown
// address.
std::optional<WCBluetoothAddress> WCBluetoothAddress::fromOptionalString(const std::optional<std::string>& string) {
    if (!string) return std::nullopt;
    return WCBluetoothAddress(std::string_view(*string));
}

const WCBluetoothAddress& WCBluetoothAddress::invalid() {
    // Allocated and never released for the same reason as the unknown bytes above.
    static const WCBluetoothAddress* const address = new WCBluetoothAddress(std::string_view("ff:ff:ff:ff:ff:ff"));
    return *address;
}

WCBluetoothAddress WCBluetoothAddress::random() {
    // One device per thread, so concurrent calls do not share it and need no lock.
    thread_local std::random_device device;
    Data bytes(6);
    for (auto& byte : bytes) {
        const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
        byte = static_cast<std::uint8_t>(value & 0xFF);
    }
    return WCBluetoothAddress(bytes);
}

// Judges the form only: the text of the unknown address passes too.
bool WCBluetoothAddress::isValidMACAddress(std::string_view string) {
    return macAddressData(string).has_value();
}

// Has to stand before the coding and hashing functions below, because a specialization must be
// declared before the first use that would instantiate the general template.
template <>
struct Coding::RecordFields<WCBluetoothAddress> {
    using R = WCBluetoothAddress;
    // The names are the keys in stored records, so changing one would stop existing records from
    // being read.
    static constexpr auto table = fields(
        field("dataRepresentation", &R::dataRepresentation_),
        field("ioBluetoothRepresentation", &R::ioBluetoothRepresentation_),
        field("stringRepresentation", &R::stringRepresentation_),
        field("lsb", &R::lsb_));
    // Filled as stored, unchecked (stored records rely on it).
    static WCBluetoothAddress blank() { return WCBluetoothAddress(Data{}, {}, {}, Data{}); }
};

void WCBluetoothAddress::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

WCBluetoothAddress WCBluetoothAddress::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<WCBluetoothAddress>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::WCBluetoothAddress>::operator()(
    const WexFoundation::WCBluetoothAddress& address) const noexcept {
    return WexFoundation::Coding::hashFields(address);
}
