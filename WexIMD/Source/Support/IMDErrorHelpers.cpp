#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <optional>

namespace WexIMD {

namespace {

using MessageTable = std::map<std::int64_t, const char*>;

constexpr const char* kSuccessMessage = "Success (this shouldn’t be an error, please report this).";

const MessageTable& deviceMessages() {
    static const MessageTable table{
        {0, kSuccessMessage},
        {-1, "Invalid argument."},
        {-2, "Unknown device error from libimobiledevice."},
        {-3, "The device is not available."},
        {-4, "Not enough data."},
        {-5, "Connection refused."},
        {-6, "Connection failed (SSL error)."},
        {-7, "Device connection timeout."},
    };
    return table;
}

const MessageTable& lockdownMessages() {
    static const MessageTable table{
        {0, kSuccessMessage},
        {-1, "Invalid argument."},
        {-2, "Invalid configuration."},
        {-3, "The data was not in the expected format (plist error)."},
        {-4, "Pairing failed."},
        {-5, "Connection failed (SSL error)."},
        {-6, "Dictionary error."},
        {-7, "Lockdown receive timeout."},
        {-8, "Failed to connect to the device. This can occur if the app doesn’t have local network "
             "access. Make sure this computer's firewall lets this app reach the local network."},
        {-9, "Invalid session."},
        {-10, "Invalid response."},
        {-11, "Missing key."},
        {-12, "Missing value."},
        {-13, "Get prohibited."},
        {-14, "Set prohibited."},
        {-15, "Remove prohibited."},
        {-16, "Immutable value."},
        {-17, "The device is locked."},
        {-18, "The user has denied pairing."},
        {-19, "Waiting for pairing dialog response."},
        {-20, "Missing host ID."},
        {-21, "Invalid host ID."},
        {-22, "The session is already active."},
        {-23, "The session is inactive."},
        {-24, "Missing session ID."},
        {-25, "Invalid session ID."},
        {-26, "The service is missing."},
        {-27, "The service is invalid."},
        {-28, "Service limit."},
        {-29, "Missing pairing record."},
        {-30, "Pairing record failed."},
        {-31, "Invalid pairing record."},
        {-32, "Invalid activation record."},
        {-33, "Missing activation record."},
        {-34, "Service prohibited."},
        {-35, "The device is locked (LOCKDOWN_E_ESCROW_LOCKED)."},
        {-36, "Pairing requires the device to be plugged in with a cable."},
        {-37, "The device is blocked by Find My."},
        {-38, "The device’s managed configuration is blocking the connection."},
        {-39, "Managed configuration challenge required."},
        {-256, "Unknown lockdownd error from libimobiledevice."},
    };
    return table;
}

const MessageTable& companionProxyMessages() {
    static const MessageTable table{
        {0, kSuccessMessage},
        {-1, "Invalid argument."},
        {-2, "The data was not in the expected format (plist error)."},
        {-3, "Connection failed (mux error)."},
        {-4, "Connection failed (SSL error)."},
        {-5, "Not enough data."},
        {-6, "Companion connection timeout."},
        {-7, "Operation already in progress."},
        {-100, "No companion devices were found."},
        {-101, "Unsupported companion device key."},
        {-102, "Timeout waiting for companion device reply."},
        {-256, "Unknown companion proxy error from libimobiledevice."},
    };
    return table;
}

const MessageTable& sbservicesMessages() {
    static const MessageTable table{
        {0, kSuccessMessage},
        {-1, "Invalid argument."},
        {-2, "The data was not in the expected format (plist error)."},
        {-3, "Connection failed."},
        {-256, "Unknown sbservices error from libimobiledevice."},
    };
    return table;
}

const char* lookUp(const MessageTable& table, std::int64_t code, const char* otherwise) {
    const auto found = table.find(code);
    return found == table.end() ? otherwise : found->second;
}

std::optional<std::string>& pendingErrorDetail() {
    static std::optional<std::string> detail;
    return detail;
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

int IMDDebugLevel() {
    return 0;
}

const std::string& IMDErrorDomainForAPI(const char* api) {
    if (api == nullptr) {
        return kWexIMDErrorDomain;
    }
    if (startsWith(api, "lockdownd_")) {
        return kIMDLockdownErrorDomain;
    }
    if (startsWith(api, "idevice_")) {
        return kIMDDeviceErrorDomain;
    }
    if (startsWith(api, "companion_proxy_")) {
        return kIMDCompanionProxyErrorDomain;
    }
    if (startsWith(api, "sbservices_")) {
        return kIMDSBServicesErrorDomain;
    }
    return kWexIMDErrorDomain;
}

IMDValue::Dictionary IMDMapError(const std::string& domain, std::int64_t code) {
    const char* message = nullptr;
    if (domain == kIMDDeviceErrorDomain) {
        message = lookUp(deviceMessages(), code, "Unknown device error.");
    } else if (domain == kIMDLockdownErrorDomain) {
        message = lookUp(lockdownMessages(), code, "Unknown lockdownd error.");
    } else if (domain == kIMDCompanionProxyErrorDomain) {
        message = lookUp(companionProxyMessages(), code, "Unknown companion proxy error.");
    } else if (domain == kIMDSBServicesErrorDomain) {
        message = lookUp(sbservicesMessages(), code, "Unknown sbservices error.");
    } else {
        if (IMDDebugLevel() <= 0) {
            IMD_ERROR_DIAGNOSTIC("No mapper for error domain {}", domain);
        }
        message = "Unknown error (not mapped).";
    }
    return {{kIMDFailureReasonKey, IMDValue(message)}};
}

bool IMDLockdownErrorIsUnpairedDeviceError(std::int32_t code) {
    switch (code) {
    case -17: // password protected: the device is locked
    case -18: // the user denied pairing
    case -19: // pairing dialog response pending
    case -29: // missing pair record
    case -31: // invalid pair record
    case -35: // escrow locked
    case -37: // Find My protected
    case -38: // managed configuration protected
    case -39: // managed configuration challenge required
        return true;
    default:
        return false;
    }
}

void IMDSetErrorDetail(std::string detail) {
    pendingErrorDetail() = std::move(detail);
}

void IMDClearErrorDetail() {
    pendingErrorDetail().reset();
}

IMDError IMDErrorCreate(const char* api, std::int32_t code) {
    const std::string& domain = IMDErrorDomainForAPI(api);
    IMDValue::Dictionary userInfo = IMDMapError(domain, code);
    auto& detail = pendingErrorDetail();
    if (detail && !detail->empty()) {
        userInfo[kIMDErrorDetailKey] = IMDValue(*detail);
    }
    userInfo[kIMDDebugDescriptionKey] =
        IMDValue(fmt::format("API: {} | CODE: {}", api != nullptr ? api : "(null)", code));
    detail.reset();
    return IMDError(domain, code, std::move(userInfo));
}

IMDError IMDErrorCreateWithMessage(const std::string& message, std::int32_t code) {
    return IMDError(kWexIMDErrorDomain, code, {{kIMDFailureReasonKey, IMDValue(message)}});
}

IMDError IMDErrorCreateWithInfo(std::int32_t code, IMDValue::Dictionary userInfo) {
    return IMDError(kWexIMDErrorDomain, code, std::move(userInfo));
}

} // namespace WexIMD
