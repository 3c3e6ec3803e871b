#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Server/IMDDeviceID_Private.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace WexIMD {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The lockdown keys a device answers before it is paired.
const std::vector<std::string>& unpairedDeviceReadableKeys() {
    static const std::vector<std::string> keys{
        "BasebandCertId", "BasebandSerialNumber", "BasebandVersion", "BoardId", "BuildVersion",
        "CPUArchitecture", "ChipID", "DeviceClass", "DeviceColor", "DeviceName", "DieID",
        "HardwareModel", "HasSiDP", "HumanReadableProductVersionString", "PartitionType",
        "ProductName", "ProductType", "ProductVersion", "ProductionSOC", "ProtocolVersion",
        "SupportedDeviceFamilies", "TelephonyCapability", "UniqueChipID", "UniqueDeviceID",
        "UntrustedHostBUID", "WiFiAddress",
    };
    return keys;
}

IMDError wirelessValueWarning(const char* key) {
    return IMDErrorCreateWithMessage(fmt::format("{} wireless domain key had missing or invalid value", key), -1);
}

} // namespace

IMDDevicePairingState IMDDevicePairingStateFromLockdownErrorCode(std::int32_t code) {
    switch (code) {
    case -17:
    case -35:
    case -37:
        return IMDDevicePairingState::locked;
    case -18:
        return IMDDevicePairingState::denied;
    case -19:
        return IMDDevicePairingState::waitingForResponse;
    default:
        return IMDDevicePairingState::invalid;
    }
}

const std::vector<std::string>& IMDDeviceInfoKeys() {
    static const std::vector<std::string> keys{
        kIMDDeviceInfoDeviceName,     kIMDDeviceInfoDeviceClass,     kIMDDeviceInfoHardwareModel,
        kIMDDeviceInfoProductType,    kIMDDeviceInfoDeviceColor,     kIMDDeviceInfoWiFiAddress,
        kIMDDeviceInfoBluetoothAddress, kIMDDeviceInfoSerialNumber,  kIMDDeviceInfoHardwarePlatform,
        kIMDDeviceInfoProductName,    kIMDDeviceInfoProductVersion,  kIMDDeviceInfoBuildVersion,
        kIMDDeviceInfoReleaseType,
    };
    return keys;
}

const std::vector<std::string>& IMDUnpairedDeviceInfoKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> readable;
        for (const auto& key : IMDDeviceInfoKeys()) {
            if (contains(unpairedDeviceReadableKeys(), key)) {
                readable.push_back(key);
            }
        }
        return readable;
    }();
    return keys;
}

const std::vector<std::string>& IMDIgnoreReadFailureInfoKeys() {
    // "WiFiAddress" is not among them: the device readers require it, so a
    // failed read is reported for a reader to tell why it is missing.
    static const std::vector<std::string> keys{
        kIMDDeviceInfoHardwarePlatform, kIMDDeviceInfoProductName, kIMDDeviceInfoProductVersion,
        kIMDDeviceInfoBuildVersion,     kIMDDeviceInfoReleaseType,
    };
    return keys;
}

int IMDDeviceInfoServerMain(int argc, char** argv) {
    return IMDDeviceInfoServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv));
}

int IMDDeviceInfoServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args) {
    runtime.initialize();
    if (IMDReplyIfUDIDMissing(runtime, args)) {
        return runtime.finish(1);
    }
    const std::string& udid = args[1];
    const bool includeCompanions = contains(args, kIMDDeviceInfoServerIncludeCompanionIdentifiersFlag);
    const int options = IMDParseDeviceOptionsFromArguments(args);
    IMDValue::Dictionary response;

    std::unique_ptr<IMDDevice> device;
    IMDStatus status = runtime.access().newDevice(udid, options, device);
    if (status == kIMDDeviceNotFound && (options & kIMDLookupUSBMux) == 0) {
        IMDSetErrorDetail("Lookup over network failed, fallback to USB attempted.");
        const IMDError warning = IMDErrorCreate("idevice_new_with_options", kIMDDeviceNotFound);
        IMDAppendErrorToWarningsArray(&response, &warning);
        status = runtime.access().newDevice(udid, options | kIMDLookupUSBMux, device);
    }
    if (status != 0) {
        return runtime.finish(IMDReplyLibraryFailure(runtime, "idevice_new_with_options", status));
    }

    // A device without a pair record is unpaired: it is read without a
    // handshake, which would otherwise start pairing by itself.
    std::unique_ptr<IMDLockdownClient> lockdown;
    const IMDStatus handshake = IMDOpenPairedLockdownClient(runtime, *device, lockdown);
    bool paired = false;
    IMDDevicePairingState pairingState = IMDDevicePairingState::invalid;
    if (IMDLockdownErrorIsUnpairedDeviceError(handshake)) {
        const IMDError warning = IMDErrorCreate("lockdownd_client_new", handshake);
        IMDAppendErrorToWarningsArray(&response, &warning);
        lockdown.reset();
        const IMDStatus plain = device->newLockdownClient(false, runtime.name(), lockdown);
        if (plain != 0) {
            return runtime.finish(IMDReplyLibraryFailure(runtime, "lockdownd_client_new", plain));
        }
        pairingState = IMDDevicePairingStateFromLockdownErrorCode(handshake);
    } else if (handshake == 0) {
        paired = true;
        pairingState = IMDDevicePairingState::paired;
    } else {
        return runtime.finish(IMDReplyLibraryFailure(runtime, "lockdownd_client_new", handshake));
    }

    for (const auto& key : paired ? IMDDeviceInfoKeys() : IMDUnpairedDeviceInfoKeys()) {
        std::optional<std::string> value;
        const IMDStatus read = IMDReadLockdownString(*lockdown, nullptr, key.c_str(), value);
        if (read != 0 && !contains(IMDIgnoreReadFailureInfoKeys(), key)) {
            IMDSetErrorDetail(key);
            const IMDError warning = IMDErrorCreate("lockdownd_get_value", read);
            IMDAppendErrorToWarningsArray(&response, &warning);
        }
        if (read == 0 && value) {
            response[key] = IMDValue(*value);
        }
    }

    bool wifiConnectionsEnabled = false;
    if (paired) {
        IMDError batteryError;
        if (auto battery = IMDReadLockdownDomainDictionary(*lockdown, kIMDLockdownDomainBattery, &batteryError)) {
            response[kIMDDeviceInfoBattery] = std::move(*battery);
        } else {
            response[kIMDDeviceInfoBatteryError] = IMDValue(IMDCreateErrorResponseDictionary(batteryError));
        }

        IMDError wirelessError;
        const auto wireless = IMDReadLockdownDomainDictionary(*lockdown, kIMDLockdownDomainWireless, &wirelessError);
        if (!wireless) {
            IMDAppendErrorToWarningsArray(&response, &wirelessError);
        }
        const IMDValue* enable = wireless ? IMDValueFind(*wireless, kIMDDeviceInfoEnableWiFiConnections) : nullptr;
        if (enable != nullptr && enable->boolValue().has_value()) {
            wifiConnectionsEnabled = *enable->boolValue();
        } else if (enable != nullptr && enable->integerValue().has_value()) {
            wifiConnectionsEnabled = *enable->integerValue() != 0;
        } else if (enable != nullptr && enable->doubleValue().has_value()) {
            wifiConnectionsEnabled = *enable->doubleValue() != 0;
        } else {
            const IMDError warning = wirelessValueWarning(kIMDDeviceInfoEnableWiFiConnections);
            IMDAppendErrorToWarningsArray(&response, &warning);
        }
        const IMDValue* buddy = wireless ? IMDValueFind(*wireless, kIMDDeviceInfoWirelessBuddyID) : nullptr;
        std::optional<std::string> buddyID;
        if (buddy != nullptr && buddy->stringValue() != nullptr) {
            buddyID = *buddy->stringValue();
        } else {
            const IMDError warning = wirelessValueWarning(kIMDDeviceInfoWirelessBuddyID);
            IMDAppendErrorToWarningsArray(&response, &warning);
        }

        if (includeCompanions) {
            const auto companions = _IMDFetchCompanionDeviceIdentifiers(*device, runtime.name());
            if (companions.status != 0) {
                const IMDError warning = IMDErrorCreate("_IMDFetchCompanionDeviceIdentifiers", companions.status);
                IMDAppendErrorToWarningsArray(&response, &warning);
            }
            for (const auto& invalid : companions.invalidEntries) {
                IMDAppendErrorToWarningsArray(&response, &invalid);
            }
            IMDValue::Array identifiers(companions.identifiers.begin(), companions.identifiers.end());
            response[kIMDDeviceInfoCompanionDeviceIdentifiers] = IMDValue(std::move(identifiers));
        }
        if (buddyID) {
            response[kIMDDeviceInfoWirelessBuddyID] = IMDValue(*buddyID);
        }
    }
    response[kIMDDeviceInfoEnableWiFiConnections] = IMDValue(wifiConnectionsEnabled);
    response[kIMDDeviceInfoPairingState] = IMDValue(static_cast<std::uint32_t>(pairingState));

    const auto deviceID = IMDDeviceIDCreate(*device, lockdown.get());
    return runtime.finish(runtime.serializeDeviceResponse(IMDValue(std::move(response)), deviceID));
}

} // namespace WexIMD
