/*
 * Converts a device record into the snapshot that travels to another computer and a received
 * snapshot back into a device record. On the sending side make() picks the travelling kind,
 * adjusts a copy of the record and turns each battery's fraction into whole percent. On the
 * receiving side decode() checks text and address sizes, then makeRemoteDevice() clamps battery
 * levels and ties the device to its sender. Batteries are coded through a field table, while the
 * snapshot itself writes and reads its keys by hand, so a new field has to be added in several
 * places here.
 */
#include "WexCore/HostSwap/HostSwapDeviceRepresentation.hpp"

#include "WexCore/HostSwap/HostSwapPeerLimits.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

// This specialisation has to be declared before the battery's encode() and decode(), which are the
// first code to need it. A member left out of the table would still count in the defaulted
// equality but would not travel.
template <>
struct WexFoundation::Coding::RecordFields<WexCore::HostSwapDeviceRepresentation::BatteryRepresentation> {
    using R = WexCore::HostSwapDeviceRepresentation::BatteryRepresentation;
    static constexpr auto table = fields(field("position", &R::position), field("level", &R::level), field("chargeState", &R::chargeState),
                                         field("specialPowerState", &R::specialPowerState), field("hostStatistics", &R::hostStatistics));
};
#include "WexFoundation/Records/Hasher.hpp"

#include <algorithm>
#include <cmath>

namespace WexCore {

using WexFoundation::Device;
using WexFoundation::DeviceKind;
using Battery = WexFoundation::Battery;
using BatteryRepresentation = HostSwapDeviceRepresentation::BatteryRepresentation;

std::int64_t BatteryRepresentation::percent(double fraction) {
    // Cut toward zero, not rounded, as peers expect: 0.29 × 100 is
    // 28.999... and travels as 28. Out-of-range and NaN levels would make
    // the cast undefined, so they are clamped first.
    const double scaled = fraction * 100.0;
    // NaN fails both range comparisons, so it needs a test of its own. The infinities are caught
    // by the comparisons and give 0 or 100.
    if (std::isnan(scaled) || scaled <= 0) return 0;
    if (scaled >= 100) return 100;
    // Only values strictly between 0 and 100 get here, so the result always fits. A fraction of
    // 0.005 scales to 0.5 and travels as 0.
    return static_cast<std::int64_t>(scaled);
}

BatteryRepresentation BatteryRepresentation::make(const Battery& battery) {
    // The values are matched to the members by position, so their order must follow the
    // declaration in the struct.
    return {battery.position(), percent(battery.level()), battery.chargeState, battery.specialPowerState, battery.hostStatistics};
}

void BatteryRepresentation::encode(WexFoundation::Coding::KeyedEncoder& encoder) const { WexFoundation::Coding::encodeFields(encoder, *this); }

BatteryRepresentation BatteryRepresentation::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<BatteryRepresentation>(decoder);
}

std::optional<HostSwapDeviceRepresentation::Kind> HostSwapDeviceRepresentation::kindOf(DeviceKind kind) {
    // There is no default case, which lets a compiler warn when a new DeviceKind is not handled
    // here.
    switch (kind) {
    case DeviceKind::mobile: return Kind::mobile;
    case DeviceKind::accessory: return Kind::accessory;
    case DeviceKind::host:
    case DeviceKind::mac: return Kind::mac;
    case DeviceKind::headset: break;
    }
    return std::nullopt;
}

std::optional<HostSwapDeviceRepresentation> HostSwapDeviceRepresentation::make(const Device& device, const std::string& hostDeviceID,
                                                                               const std::string& hostDisplayName) {
    const auto kind = kindOf(device.kind);
    if (!kind) return std::nullopt;
    // The name and link changes below are made on a copy, so the caller's record keeps its own
    // values.
    Device copy = device;
    if (device.kind == DeviceKind::host) {
        // Because the name is always set here, the fallback to the marketing name below can only
        // apply to the other kinds.
        copy.name = hostDisplayName;
    } else {
        copy.counterpartId = hostDeviceID;
    }
    // The form has no absent value for these fields, so fallbacks fill them: a missing product id
    // travels as -1 and a missing name as the marketing name. A host record without a counterpart
    // gets hostDeviceID. The batteries start empty and are added below.
    HostSwapDeviceRepresentation representation{
        .id = copy.id,
        .counterpartID = copy.counterpartId.value_or(hostDeviceID),
        .address = copy.address,
        .kind = *kind,
        .brand = copy.brand,
        .marketingName = copy.marketingName,
        .model = copy.model,
        .productID = copy.productId.value_or(-1),
        .colorCode = copy.colorCode,
        .name = copy.name.value_or(copy.marketingName),
        .hostSpecificID = copy.hostSpecificID,
    };
    for (const auto& battery : copy.batteries) representation.batteries.push_back(BatteryRepresentation::make(battery));
    return representation;
}

Device HostSwapDeviceRepresentation::makeRemoteDevice(const std::string& hostDeviceID, const WexBase::Data& hostDeviceAddress,
                                                      WexBase::Date now) const {
    // The table is indexed by the raw value of Kind, so its order must match the enum: 0 mobile, 1
    // accessory, 2 mac. A sender's own host record travels as mac and therefore arrives as mac,
    // never as this computer's host.
    static constexpr DeviceKind kinds[] = {DeviceKind::mobile, DeviceKind::accessory, DeviceKind::mac};
    // The link is set to hostDeviceID whatever counterpartID the snapshot carries, and the update
    // time is the receiver's now, since the snapshot has no time of its own.
    Device device{
        .source = WexFoundation::DeviceSource::nearbyHost(hostDeviceID),
        .kind = kinds[static_cast<int>(kind)],
        .id = id,
        .counterpartId = hostDeviceID,
        .productId = productID,
        .brand = brand,
        .marketingName = marketingName,
        .updatedAt = {now},
        .name = name,
        .model = model,
        .colorCode = colorCode,
        .needsSetup = false,
        .isPaired = true,
        .address = address,
    };
    // Whole percent becomes a fraction again: 57 gives 0.57, while a received 130 gives 1.0 and -5
    // gives 0.
    for (const auto& battery : batteries) {
        // A peer's level outside 0 ... 100 is clamped like our own.
        const double fraction = static_cast<double>(std::clamp<std::int64_t>(battery.level, 0, 100)) / 100.0;
        device.batteries.emplace_back(battery.position, fraction, battery.chargeState, battery.specialPowerState, battery.hostStatistics);
        // The estimate inside hostStatistics is no time remaining of its own here.
        device.batteries.back().timeRemaining = std::nullopt;
    }
    // This is the address of the sending computer, not the device's own, which was copied from the
    // snapshot above.
    if (hostDeviceAddress.size() >= 6) device.lastHostAddressLSB = WexFoundation::WCBluetoothAddress(hostDeviceAddress).lsb();
    device.hostSpecificID = hostSpecificID;
    return device;
}

// These key strings are shared with decode() and with the peers, so renaming one on a single side
// makes the message unreadable.
void HostSwapDeviceRepresentation::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("counterpartID", counterpartID);
    encoder.encode("address", address);
    encoder.encode("kind", kind);
    encoder.encode("brand", brand);
    encoder.encode("marketingName", marketingName);
    encoder.encode("model", model);
    encoder.encode("productID", productID);
    encoder.encode("colorCode", colorCode);
    encoder.encode("name", name);
    encoder.encode("batteries", batteries);
    encoder.encode("hostSpecificID", hostSpecificID);
}

HostSwapDeviceRepresentation HostSwapDeviceRepresentation::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    HostSwapDeviceRepresentation representation;
    representation.id = decodePeerText(decoder, "id");
    representation.counterpartID = decodePeerText(decoder, "counterpartID");
    representation.address = decoder.decode<WexBase::Data>("address");
    // The address is binary and does not pass through the text helper, so the same byte limit is
    // applied by hand. An address of exactly the limit is accepted.
    if (representation.address.size() > kHostSwapMaxPeerTextBytes) decoder.throwDataCorrupted("address", "Address too long.");
    representation.kind = decoder.decode<Kind>("kind");
    representation.brand = decodePeerText(decoder, "brand");
    representation.marketingName = decodePeerText(decoder, "marketingName");
    representation.model = decodePeerText(decoder, "model");
    representation.productID = decoder.decode<std::int64_t>("productID");
    representation.colorCode = decoder.decode<std::int64_t>("colorCode");
    representation.name = decodePeerText(decoder, "name");
    // Levels are kept as received, even outside 0 to 100; makeRemoteDevice() does the clamping.
    representation.batteries = decoder.decode<std::vector<BatteryRepresentation>>("batteries");
    representation.hostSpecificID = decodePeerTextIfPresent(decoder, "hostSpecificID");
    return representation;
}

} // namespace WexCore

std::size_t std::hash<WexCore::HostSwapDeviceRepresentation::BatteryRepresentation>::operator()(
    const WexCore::HostSwapDeviceRepresentation::BatteryRepresentation& battery) const noexcept {
    return WexFoundation::Coding::hashFields(battery);
}

// The hash covers the same members as the defaulted equality, so equal snapshots hash alike. A
// member that equality ignored must not be added here.
std::size_t std::hash<WexCore::HostSwapDeviceRepresentation>::operator()(const WexCore::HostSwapDeviceRepresentation& r) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(r.id, r.counterpartID, r.address, r.kind, r.brand, r.marketingName, r.model, r.productID, r.colorCode, r.name,
                   r.batteries, r.hostSpecificID);
    return hasher.finalize();
}
