#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

namespace WexIMD {

std::vector<std::string> IMDArgumentsFromArgv(int argc, char** argv) {
    std::vector<std::string> args;
    for (int index = 0; index < argc && argv != nullptr && argv[index] != nullptr; ++index) {
        args.emplace_back(argv[index]);
    }
    return args;
}

int IMDDeviceListServerMain(int argc, char** argv) {
    return IMDDeviceListServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv));
}

int IMDDeviceListServerRun(IMDServerRuntime& runtime, const std::vector<std::string>&) {
    runtime.initialize();

    std::vector<IMDDeviceListEntry> entries;
    const IMDStatus listStatus = runtime.access().getDeviceList(entries);
    int status = 0;
    if (listStatus == kIMDMultiplexerUnavailable) {
        // Without usbmuxd (its normal state until a phone is attached) there
        // are no devices: that is an answer, not a failure.
        IMDWriteDiagnostic("WARN: usbmuxd is not reachable; no devices attached\n");
        status = runtime.serializeResponse(IMDValue(IMDValue::Dictionary{{kIMDDevicesKey, IMDValue(IMDValue::Array{})}}));
    } else if (listStatus != 0) {
        status = IMDReplyLibraryFailure(runtime, "idevice_get_device_list_extended", listStatus);
    } else {
        IMDValue::Array items;
        for (const auto& entry : entries) {
            if (!entry.udid) {
                IMDWriteDiagnostic("WARN: No UDID for device\n");
                continue;
            }
            items.emplace_back(IMDValue::Dictionary{
                {kIMDDeviceListItemUDID, IMDValue(*entry.udid)},
                {kIMDDeviceListItemConnection, IMDValue(entry.connection)},
            });
        }
        status = runtime.serializeResponse(IMDValue(IMDValue::Dictionary{{kIMDDevicesKey, IMDValue(std::move(items))}}));
    }
    return runtime.finish(status);
}

} // namespace WexIMD
