#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDDeviceID_Private.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <map>
#include <set>

namespace WexIMD {

namespace {

// The lockdown values that may be written: a device's Wi-Fi connection switch
// and its wireless buddy identifier. Nothing else can be written.
const std::map<std::string, std::set<std::string>>& deviceConfigAllowList() {
    static const std::map<std::string, std::set<std::string>> allowList{
        {kIMDLockdownDomainWireless, {kIMDDeviceInfoEnableWiFiConnections, kIMDDeviceInfoWirelessBuddyID}},
    };
    return allowList;
}

} // namespace

int IMDCheckDeviceConfigAllowListed(IMDServerRuntime& runtime, const char* domain, const char* key) {
    if (domain == nullptr || key == nullptr) {
        runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Domain and/or key is nil.", 1));
        return 1;
    }
    const auto allowed = deviceConfigAllowList().find(domain);
    if (allowed == deviceConfigAllowList().end()) {
        runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Specified domain is not allow-listed.", 1));
        return 1;
    }
    if (allowed->second.count(key) == 0) {
        runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Specified key is not allow-listed.", 1));
        return 1;
    }
    return 0;
}

int IMDConfigServerMain(int argc, char** argv) {
    return IMDConfigServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv));
}

int IMDConfigServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args) {
    runtime.initialize();
    if (args.size() < 5) {
        return runtime.finish(runtime.serializeErrorResponse(
            IMDErrorCreateWithMessage("Device UDID, lockdown domain, key, and value must be provided.", 1)));
    }
    const std::string& udid = args[1];
    const std::string& domain = args[2];
    const std::string& key = args[3];
    const std::string& text = args[4];
    if (IMDCheckDeviceConfigAllowListed(runtime, domain.c_str(), key.c_str()) != 0) {
        return runtime.finish(1);
    }

    IMDValue value(text);
    if (key == kIMDDeviceInfoEnableWiFiConnections) {
        // Only the first character counts.
        if (!text.empty() && text[0] == '0') {
            value = IMDValue(false);
        } else if (!text.empty() && text[0] == '1') {
            value = IMDValue(true);
        } else {
            runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Invalid value: must be either 0 or 1.", 1));
            return runtime.finish(0);
        }
    }

    std::unique_ptr<IMDDevice> device;
    if (const IMDStatus status = IMDServerOpenDevice(runtime, udid, kIMDLookupUSBMux, device)) {
        return runtime.finish(status);
    }
    std::unique_ptr<IMDLockdownClient> lockdown;
    if (const IMDStatus status = IMDOpenPairedLockdownClient(runtime, *device, lockdown)) {
        return runtime.finish(IMDReplyLibraryFailure(runtime, "lockdownd_client_new", status));
    }
    if (const IMDStatus status = lockdown->setValue(domain.c_str(), key.c_str(), value)) {
        return runtime.finish(IMDReplyLibraryFailure(runtime, "lockdownd_set_value", status));
    }
    return runtime.finish(runtime.serializeDeviceResponse(IMDValue(IMDValue::Dictionary{}),
                                                  IMDDeviceIDCreate(*device, lockdown.get())));
}

} // namespace WexIMD
