#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDDeviceID_Private.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

namespace WexIMD {

int IMDBatteryServerMain(int argc, char** argv) {
    return IMDBatteryServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv));
}

int IMDBatteryServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args) {
    runtime.initialize();
    auto finish = [&runtime](int status) {
        runtime.stopTimeoutClock();
        return status;
    };
    if (args.size() < 2) {
        return finish(runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Device UDID must be provided.", 1)));
    }

    std::unique_ptr<IMDDevice> device;
    IMDStatus status = runtime.access().newDevice(args[1], kIMDLookupUSBMux | kIMDLookupNetwork, device);
    if (status != 0) {
        runtime.serializeErrorResponse(IMDErrorCreate("idevice_new_with_options", status));
        return finish(status);
    }
    std::unique_ptr<IMDLockdownClient> lockdown;
    status = device->hasPairRecord() ? device->newLockdownClient(true, runtime.name(), lockdown)
                                     : kIMDLockdownMissingPairRecord;
    if (status != 0) {
        runtime.serializeErrorResponse(IMDErrorCreate("lockdownd_client_new", status));
        return finish(status);
    }

    IMDError readError;
    auto battery = IMDReadLockdownDomainDictionary(*lockdown, kIMDLockdownDomainBattery, &readError);
    if (!battery) {
        // The reply carries the error; the run itself did its work.
        runtime.serializeErrorResponse(readError);
        return finish(0);
    }
    return finish(runtime.serializeDeviceResponse(std::move(*battery), IMDDeviceIDCreate(*device, lockdown.get())));
}

} // namespace WexIMD
