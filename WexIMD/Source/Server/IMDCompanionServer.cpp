#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace WexIMD {

namespace {

const std::vector<std::string>& batteryKeys() {
    static const std::vector<std::string> keys{kIMDBatteryCurrentCapacity, kIMDBatteryIsCharging,
                                               kIMDExternalConnected, kIMDFullyCharged};
    return keys;
}

struct PropertyRead {
    IMDStatus status = 0;
    IMDError error; // when status is not 0
    std::optional<IMDValue> value;
    const char* propertyStatus = kIMDCompanionPropertyStatusMissing;
};

// Reads one registry property of one companion over a companion-proxy
// connection of its own.
PropertyRead readCompanionProperty(IMDServerRuntime& runtime, IMDDevice& device, const std::string& companion,
                                   const std::string& key, bool optional) {
    PropertyRead read;
    std::unique_ptr<IMDCompanionProxyClient> proxy;
    read.status = device.startCompanionProxy(runtime.name(), proxy);
    if (read.status != 0) {
        read.error = IMDErrorCreate("companion_proxy_client_start_service", read.status);
        return read;
    }
    IMDValue answer;
    read.status = proxy->getValueFromRegistry(companion, key, answer);
    if (optional && read.status == kIMDCompanionUnsupportedKey) {
        read.status = 0;
        read.propertyStatus = kIMDCompanionPropertyStatusUnsupported;
        return read;
    }
    if (read.status != 0) {
        read.error = IMDErrorCreate("companion_proxy_get_value_from_registry", read.status);
        return read;
    }
    if (answer.dictionaryValue() == nullptr) {
        read.status = 1;
        read.error = IMDErrorCreateWithMessage("Expected companion registry response to be a dictionary.", 1);
        return read;
    }
    const IMDValue* value = IMDValueFind(answer, key);
    if (value == nullptr && !optional) {
        read.status = 1;
        read.error = IMDErrorCreateWithMessage(
            fmt::format("Companion registry response did not contain required property {}.", key), 1);
        return read;
    }
    if (value != nullptr) {
        read.value = *value;
        read.propertyStatus = kIMDCompanionPropertyStatusPresent;
    }
    return read;
}

} // namespace

const std::vector<std::string>& IMDCompanionKeys() {
    static const std::vector<std::string> keys = [] {
        const std::vector<std::string> excluded{kIMDDeviceInfoHardwarePlatform, kIMDDeviceInfoReleaseType};
        std::vector<std::string> list;
        for (const auto& key : IMDDeviceInfoKeys()) {
            if (std::find(excluded.begin(), excluded.end(), key) == excluded.end()) {
                list.push_back(key);
            }
        }
        list.insert(list.end(), batteryKeys().begin(), batteryKeys().end());
        return list;
    }();
    return keys;
}

const std::vector<std::string>& IMDOptionalCompanionKeys() {
    static const std::vector<std::string> keys{kIMDBatteryIsCharging, kIMDExternalConnected, kIMDFullyCharged};
    return keys;
}

int IMDCompanionServerMain(int argc, char** argv) {
    return IMDCompanionServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv), false);
}

int IMDCompanionBatteryServerMain(int argc, char** argv) {
    return IMDCompanionServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv), true);
}

int IMDCompanionServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args, bool batteryOnly) {
    runtime.initialize();
    if (IMDReplyIfUDIDMissing(runtime, args)) {
        return runtime.finish(1);
    }
    std::vector<std::string> identifiers;
    if (args.size() >= 4) {
        identifiers.assign(args.begin() + 3, args.end());
    }

    std::unique_ptr<IMDDevice> device;
    if (const IMDStatus status = IMDServerOpenDevice(runtime, args[1], IMDParseDeviceOptionsFromArguments(args), device)) {
        return runtime.finish(status);
    }
    if (const IMDStatus status = IMDReplyIfNotPaired(runtime, *device)) {
        return runtime.finish(status);
    }

    IMDValue::Dictionary response;
    if (identifiers.empty()) {
        auto registry = _IMDFetchCompanionDeviceIdentifiers(*device, runtime.name());
        if (registry.status != 0) {
            // A registry that cannot be read is no empty list of companions.
            return runtime.finish(IMDReplyLibraryFailure(runtime, registry.failedStep, registry.status));
        }
        for (const auto& invalid : registry.invalidEntries) {
            IMDAppendErrorToWarningsArray(&response, &invalid);
        }
        identifiers = std::move(registry.identifiers);
    }

    const auto& keys = batteryOnly ? batteryKeys() : IMDCompanionKeys();
    const auto& optionalKeys = IMDOptionalCompanionKeys();
    IMDValue::Array items;
    std::optional<PropertyRead> firstFailure;
    for (const auto& identifier : identifiers) {
        IMDValue::Dictionary values;
        IMDValue::Dictionary statuses;
        std::optional<PropertyRead> failure;
        for (const auto& key : keys) {
            IMDSetErrorDetail(key);
            auto read = readCompanionProperty(runtime, *device, identifier, key,
                                              std::find(optionalKeys.begin(), optionalKeys.end(), key) != optionalKeys.end());
            if (read.status != 0) {
                failure = std::move(read);
                break;
            }
            if (read.value) {
                values[key] = std::move(*read.value);
            }
            statuses[key] = IMDValue(read.propertyStatus);
        }
        IMDClearErrorDetail();
        if (failure) {
            // One companion that cannot be read does not fail the others: it
            // is left out and its error becomes a warning.
            IMDAppendErrorToWarningsArray(&response, &failure->error);
            if (!firstFailure) {
                firstFailure = std::move(failure);
            }
            continue;
        }

        IMDValue::Dictionary battery;
        for (const auto& key : batteryKeys()) {
            if (const auto* found = values.find(key)) {
                battery[key] = *found;
            }
        }
        if (batteryOnly) {
            for (const auto& key : batteryKeys()) {
                values.remove(key);
            }
        } else {
            values[kIMDDeviceInfoPairingState] = IMDValue(static_cast<std::uint32_t>(IMDDevicePairingState::paired));
        }
        values[kIMDDeviceListItemUDID] = IMDValue(identifier);
        values[kIMDCompanionPropertyStatuses] = IMDValue(std::move(statuses));
        values[kIMDDeviceInfoBattery] = IMDValue(std::move(battery));
        items.emplace_back(std::move(values));
    }

    if (items.empty() && firstFailure) {
        runtime.serializeErrorResponse(firstFailure->error);
        return runtime.finish(firstFailure->status);
    }
    response[kIMDDevicesKey] = IMDValue(std::move(items));
    return runtime.finish(runtime.serializeResponse(IMDValue(std::move(response))));
}

} // namespace WexIMD
