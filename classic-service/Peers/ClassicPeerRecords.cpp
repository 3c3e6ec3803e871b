/*
 * Turns a BlueZ device into the service's peer record. The small helpers each derive one part
 * (identity, name, identifier, category), and the two builders at the end combine them. The
 * classic builder stops without an address and reports the pairing state before it builds the
 * record; the LE builder always yields a record, with placeholder identity numbers.
 */
#include "classic-service/Peers/ClassicPeerRecords.hpp"
#include "classic-service/Peers/TrimmedText.hpp"

#include "classic-service/Peers/ClassicAccessoryCategoryRules.hpp"

#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/LodoFoundation/UTF8.hpp"

#include <span>

namespace ClassicPeerAgent {

namespace {

using platform::bluetooth::BluezDevice;
using WexClassic::BluetoothClassicDeviceData;

constexpr std::size_t kMaximumNameBytes = 248;

} // namespace

PeerIdentity peerIdentity(const BluezDevice& peer) {
    if (!peer.modalias) return {};
    // The parser that accepts the text decides the source number, which tells a reader how to
    // interpret the vendor number.
    if (const auto bluetooth = platform::bluetooth::parseModalias(*peer.modalias)) {
        return {bluetooth->vendorId, 1, bluetooth->productId};
    }
    if (const auto usb = platform::bluetooth::parseUSBModalias(*peer.modalias)) return {usb->vendorId, 2, usb->productId};
    return {};
}

const platform::log::Logger& wexlo_classicPeerLog() {
    static const platform::log::Logger log(WexClassic::subsystemName(), "BluetoothClassicDeviceData+ClassicPeer");
    return log;
}

std::optional<std::string> peerName(const BluezDevice& peer) {
    std::optional<std::string> chosen;
    if (peer.address) chosen = platform::bluetooth::meaningfulAlias(peer.alias, *peer.address);
    if (!chosen && peer.address) chosen = platform::bluetooth::meaningfulAlias(peer.name, *peer.address);
    // When neither text passed, or there is no address to compare with, the raw alias is used,
    // then the name. A peer whose alias only repeats its address and that has no better name
    // therefore still shows that alias.
    if (!chosen) chosen = peer.alias ? peer.alias : peer.name;
    if (!chosen) return std::nullopt;
    auto name = trimmedText(*chosen);
    if (name.size() > kMaximumNameBytes) {
        // Continuation bytes (10xxxxxx) are stepped over backwards so that no character is split.
        // With a two-byte character at offsets 247 and 248, the cut moves from 248 to 247 and
        // drops it whole.
        std::size_t cut = kMaximumNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        // The cut can leave a space at the end, hence the second trim.
        name = trimmedText(name.substr(0, cut));
    }
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> acceptableName(std::string_view name) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    if (!LodoFoundation::isValidUTF8(bytes)) return std::nullopt;
    const auto result = trimmedText(name);
    // Unlike peerName, an overlong name is refused, not shortened. The limit applies after
    // trimming, and a name of only whitespace comes back as an empty string, not as none.
    if (result.size() > kMaximumNameBytes) return std::nullopt;
    return std::string(result);
}

std::optional<std::string> peerIdentifier(const BluezDevice& peer) {
    if (!peer.address) return std::nullopt;
    return platform::bluetooth::le::peripheralIdentifier(*peer.address, peer.addressType).uuidString();
}

std::optional<std::string> inferredAccessoryCategoryForPeer(const BluezDevice& peer) {
    if (peer.icon) {
        // An unrecognised icon does not end the search: "input-tablet" with class 0x2580 still
        // becomes a mouse through the class of device.
        if (auto category = categoryForIcon(*peer.icon)) return category;
    }
    if (peer.deviceClass) {
        // Nothing on BlueZ tells whether the headset protocol is supported.
        if (auto category = categoryForClassOfDevice(*peer.deviceClass, false)) return category;
    }
    if (const auto name = peerName(peer)) return categoryForName(*name);
    return std::nullopt;
}

std::optional<BluetoothClassicDeviceData> dataWithClassicPeer(const BluezDevice& peer,
                                                              ClassicPairingStateDiagnostics& diagnostics) {
    const auto identifier = peerIdentifier(peer);
    // The identifier is missing exactly when the address is, so this check also covers the
    // dereference of the address further down.
    if (!identifier) {
        wexlo_classicPeerLog().fault("No address for peer <redacted>");
        return std::nullopt;
    }
    const auto identity = peerIdentity(peer);
    // A reported 80 becomes 0.8. A missing battery and an empty one both read as 0.0, and neither
    // counts as reporting.
    const double level = peer.batteryPercentage ? *peer.batteryPercentage / 100.0 : 0.0;
    const std::int64_t connectionState = peer.connected ? 2 : 0;
    // A connected peer counts as paired even if BlueZ says otherwise; diagnostics then receives
    // pairing state 0 together with paired true.
    const bool isPaired = peer.paired || connectionState != 0;
    diagnostics.recordPairingState(peer.paired ? 1 : 0, connectionState, isPaired, *identifier);

    const auto& bytes = peer.address->bytes();
    return BluetoothClassicDeviceData::withDerivedFields({
        .identifier = *identifier,
        .name = peerName(peer),
        .address = WexBase::Data(bytes.begin(), bytes.end()),
        .vendorID = identity.vendorID,
        .vendorIDSource = identity.vendorIDSource,
        .productID = identity.productID,
        .isPaired = isPaired,
        .isReportingBatteryPercent = connectionState == 2 && level > 0,
        .batteryLevelMain = level,
        .connectionState = connectionState,
        .transportType = "Bluetooth",
        .category = inferredAccessoryCategoryForPeer(peer),
        // BlueZ does not say where the buds are: unknown, never the in-ear code 0.
        .primaryInEarState = BluetoothClassicDeviceData::placementUnknown,
        .secondaryInEarState = BluetoothClassicDeviceData::placementUnknown,
        .primaryBud = 2,
    });
}

// The address comes from the caller, so the record has one even when the peripheral does not, in
// which case the identifier is empty. The category rests on the appearance alone, with no fallback
// to icon or name.
BluetoothClassicDeviceData dataWithLEPeer(const BluezDevice& peripheral, const WexBase::Data& address) {
    std::optional<std::string> category;
    if (peripheral.appearance) category = categoryForAppearance(*peripheral.appearance);
    return BluetoothClassicDeviceData::withDerivedFields({
        .identifier = peerIdentifier(peripheral).value_or(""),
        .name = peerName(peripheral),
        .address = address,
        .vendorID = 0xFFF7,
        .vendorIDSource = 0xF7,
        .productID = -9,
        .isPaired = true,
        .connectionState = 2,
        .transportType = "Bluetooth",
        .category = category,
        .primaryInEarState = BluetoothClassicDeviceData::placementUnknown,
        .secondaryInEarState = BluetoothClassicDeviceData::placementUnknown,
    });
}

} // namespace ClassicPeerAgent
