#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDDeviceID_Private.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"

namespace WexIMD {

int IMDBatteryServerMain(int argc, char** argv) {
    return IMDBatteryServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv));
}

int IMDBatteryServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args) {
    runtime.initialize();
    if (IMDReplyIfUDIDMissing(runtime, args)) {
        return runtime.finish(1);
    }
    std::unique_ptr<IMDDevice> device;
    if (const IMDStatus status = IMDServerOpenDevice(runtime, args[1], kIMDLookupUSBMux | kIMDLookupNetwork, device)) {
        return runtime.finish(status);
    }
    std::unique_ptr<IMDLockdownClient> lockdown;
    if (const IMDStatus status = IMDOpenPairedLockdownClient(runtime, *device, lockdown)) {
        return runtime.finish(IMDReplyLibraryFailure(runtime, "lockdownd_client_new", status));
    }

    IMDError readError;
    auto battery = IMDReadLockdownDomainDictionary(*lockdown, kIMDLockdownDomainBattery, &readError);
    if (!battery) {
        // The reply carries the error; the run itself did its work.
        runtime.serializeErrorResponse(readError);
        return runtime.finish(0);
    }
    return runtime.finish(runtime.serializeDeviceResponse(std::move(*battery), IMDDeviceIDCreate(*device, lockdown.get())));
}

} // namespace WexIMD
