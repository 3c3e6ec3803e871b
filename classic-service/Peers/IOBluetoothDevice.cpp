/*
 * Looks up one classic device by address and turns the copy it holds into the service's record of
 * that device. wexlo_deviceWithAddressData() copies a match out of the backend's list; from then
 * on name, class, battery and connection state are read from that copy and do not follow later
 * changes. wexlo_classicDeviceData() joins the copy with the inferred category and an identifier
 * from the preferences manager. Cancelling and unpairing go to the shared backend by object path,
 * so they need a non-null backend, which the lookup checks and the constructor does not.
 */
#include "classic-service/Peers/IOBluetoothDevice.hpp"

#include "classic-service/Peers/AddressConversions.hpp"
#include "classic-service/Peers/ClassicAccessoryCategoryRules.hpp"
#include "classic-service/Peers/ClassicPeerRecords.hpp"
#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"

#include "platform/log/Logger.hpp"
#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"

#include <algorithm>
#include <cctype>

namespace ClassicPeerAgent {

namespace {

using platform::bluetooth::BluezDevice;

// Log text for a peer: the shortened address, or an ellipsis when there is none, so callers can
// log before they have checked the address.
std::string logAddress(const BluezDevice& peer) { return peer.address ? peer.address->shortened() : "…"; }

} // namespace

const platform::log::Logger& wexlo_classicDataLog() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid for callers.
    static const platform::log::Logger log(WexClassic::subsystemName(), "IOBluetoothDevice+ClassicData");
    return log;
}

IOBluetoothDevice::IOBluetoothDevice(std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend,
                                     BluezDevice peer)
    : backend_(std::move(backend)), peer_(std::move(peer)) {}

std::optional<IOBluetoothDevice> IOBluetoothDevice::wexlo_deviceWithAddressData(
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend, const WexBase::Data& address) {
    const auto wanted = exactBluetoothAddress(address);
    // A null backend gives the same answer as a malformed address. Past this point `wanted` holds
    // a value, so a peer without an address can't match it in the loop.
    if (!wanted || !backend) return std::nullopt;
    for (auto& peer : backend->peers()) {
        if (peer.address == wanted) return IOBluetoothDevice(std::move(backend), std::move(peer));
    }
    return std::nullopt;
}

std::string IOBluetoothDevice::addressString() const {
    if (!peer_.address) return "";
    auto text = peer_.address->string();
    std::replace(text.begin(), text.end(), ':', '-');
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF. With the colons already replaced, text that begins "1A:2B" comes out beginning
    // "1a-2b".
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::string> IOBluetoothDevice::wexlo_inferredAccessoryCategory() const {
    if (!peer_.deviceClass) return std::nullopt;
    // Nothing on BlueZ tells whether the headset protocol is supported.
    return categoryForClassOfDevice(*peer_.deviceClass, false);
}

std::int32_t IOBluetoothDevice::safeGetListeningModeConfigs() const { return 0; }

std::uint8_t IOBluetoothDevice::safeGetListeningMode() const { return 0; }

std::uint8_t IOBluetoothDevice::safeSetListeningModeToMode(std::uint8_t) const { return 0; }

std::optional<WexClassic::BluetoothClassicDeviceData> IOBluetoothDevice::wexlo_classicDeviceData(
    WCBluetoothPreferencesManager& preferences) const {
    const auto& log = wexlo_classicDataLog();
    const auto name = peerName(peer_);
    // Past this check both the name and the address are set, which the address dereference further
    // down relies on.
    if (!name || !peer_.address) {
        log.notice("Device with address " + logAddress(peer_) + " has no name and will be ignored.");
        return std::nullopt;
    }
    const auto category = wexlo_inferredAccessoryCategory();
    if (category && peer_.deviceClass) {
        // The log splits the class of device into its standard fields: bits 8 to 12 are the major
        // class, bits 2 to 7 the minor. For 0x240404, shifting by 8 and masking with 0x1F gives
        // major 4; shifting by 2 and masking with 0x3F gives minor 1.
        log.debug("Inferred category " + *category + " for <redacted> (major: " +
                  std::to_string((*peer_.deviceClass >> 8) & 0x1F) +
                  ", minor: " + std::to_string((*peer_.deviceClass >> 2) & 0x3F) + ")");
    }
    // Percent becomes a fraction, so 85 gives 0.85. A missing battery reading gives 0.0, and the
    // record counts as reporting a battery only while connected with a level above zero.
    const double level = peer_.batteryPercentage ? *peer_.batteryPercentage / 100.0 : 0.0;
    const bool connected = isConnected();
    // The dash form is fine as a key here, since the manager converts it to its own form before
    // searching. A miss makes it list the backend's peers again.
    auto identifier = preferences.identifierForPeripheralWithAddress(addressString());
    if (!identifier) {
        log.error("WARN: Couldn't find identifier for device with address " + logAddress(peer_) +
                  ", using address as fallback");
        // The record needs some identifier. This text can't be empty, as a device without an
        // address has already returned.
        identifier = addressString();
    }
    // An empty category compares unequal to the raw value, so a device without a class skips the
    // dump.
    if (connected && category == WexFoundation::rawValue(WexFoundation::ClassicAccessoryCategory::headphone)) {
        // The headset states have no source here; the dump says what was read.
        log.debug("##########################################");
        log.debug("### Headset state for <redacted>:");
        for (const char* line : {"streamingState", "primaryBud", "micMode", "inEarDetect"}) {
            log.debug(std::string("### ") + line + ": 0");
        }
        log.debug("### primaryInEarState, secondaryInEarState: unknown");
        log.debug("##########################################");
    }
    const auto identity = peerIdentity(peer_);
    const auto& bytes = peer_.address->bytes();
    // A connected device is recorded as paired even if its own paired flag is false. The
    // connection state is one of two values here, 2 for connected and 0 otherwise.
    return WexClassic::BluetoothClassicDeviceData::withDerivedFields({
        .identifier = *identifier,
        .name = name,
        .address = WexBase::Data(bytes.begin(), bytes.end()),
        .vendorID = identity.vendorID,
        .vendorIDSource = identity.vendorIDSource,
        .productID = identity.productID,
        .isPaired = connected || peer_.paired,
        .isReportingBatteryPercent = connected && level > 0,
        .batteryLevelMain = level,
        .connectionState = connected ? 2 : 0,
        .listeningMode = safeGetListeningMode(),
        .listeningModeConfigs = static_cast<std::uint8_t>(safeGetListeningModeConfigs()),
        .transportType = "Bluetooth",
        .category = category,
        // Where the buds are travels on the accessory channel, which is not
        // opened: unknown, never the in-ear code 0.
        .primaryInEarState = WexClassic::BluetoothClassicDeviceData::placementUnknown,
        .secondaryInEarState = WexClassic::BluetoothClassicDeviceData::placementUnknown,
    });
}

std::string_view caseName(ConnectionCancel result) {
    // Without a default label, compilers that check enum switches can point out a case added
    // later. The return after the switch answers for a value outside the enumerators.
    switch (result) {
    case ConnectionCancel::sent: return "sent";
    case ConnectionCancel::alreadyConnected: return "alreadyConnected";
    case ConnectionCancel::notFound: return "notFound";
    }
    return "notFound";
}

ConnectionCancel IOBluetoothDevice::cancelPendingConnection() const {
    const auto& log = wexlo_classicDataLog();
    // This is the state copied at lookup, so fetch the device again before calling if it may have
    // connected since.
    if (isConnected()) {
        log.error("Can't cancel pending connection because the device is already connected");
        return ConnectionCancel::alreadyConnected;
    }
    log.debug("Requesting HCIConnectionCancel for " + logAddress(peer_));
    return backend_->disconnect(peer_.path) ? ConnectionCancel::sent : ConnectionCancel::notFound;
}

bool IOBluetoothDevice::wexlo_safeUnpair() const { return backend_->remove(peer_.path); }

bool IOBluetoothDevice::wexlo_safeForceUnpair() const { return backend_->remove(peer_.path); }

} // namespace ClassicPeerAgent
