#include "WexIMD/Source/Server/IMDWallpaperServer.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace WexIMD {

std::int32_t IMDWallpaperStatusFromPropertyListStatus(std::int32_t status) {
    switch (status) {
    case 0:
    case -1:
    case -2:
    case -3:
    case -4:
        return status;
    case -5: // the property-list service's receive time-out
        return WALLPAPER_E_RECEIVE_TIMEOUT;
    case -6: // the property-list service's not-enough-data
        return WALLPAPER_E_NOT_ENOUGH_DATA;
    default:
        return WALLPAPER_E_UNKNOWN_ERROR;
    }
}

const char* wallpaper_name_to_string(IMDWallpaperName name) {
    return name == IMDWallpaperName::lockScreen ? kWallpaperNameLockScreen : kWallpaperNameHomeScreen;
}

std::int32_t IMDWallpaperClient::startService(IMDDevice& device, const std::string& label,
                                              std::unique_ptr<IMDWallpaperClient>& clientOut) {
    std::unique_ptr<IMDPropertyListService> service;
    const std::int32_t status = IMDWallpaperStatusFromPropertyListStatus(device.startSpringboardServices(label, service));
    if (status == WALLPAPER_E_SUCCESS && service) {
        clientOut = std::make_unique<IMDWallpaperClient>(std::move(service));
    }
    return status;
}

IMDWallpaperClient::IMDWallpaperClient(std::unique_ptr<IMDPropertyListService> service)
    : service_(std::move(service)) {}

std::int32_t IMDWallpaperClient::send(const IMDValue& message) {
    return IMDWallpaperStatusFromPropertyListStatus(service_->sendBinary(message));
}

std::int32_t IMDWallpaperClient::receive(IMDValue& messageOut, unsigned timeoutMilliseconds) {
    IMDValue message;
    if (service_->receive(message, timeoutMilliseconds) != 0 || message.isNull()) {
        return WALLPAPER_E_CONN_FAILED;
    }
    messageOut = std::move(message);
    return WALLPAPER_E_SUCCESS;
}

std::int32_t IMDWallpaperClient::getInterfaceOrientation(std::uint64_t& orientationOut) {
    const std::int32_t sent = send(IMDValue(IMDValue::Dictionary{{"command", IMDValue("getInterfaceOrientation")}}));
    if (sent != WALLPAPER_E_SUCCESS) {
        return sent;
    }
    IMDValue answer;
    if (receive(answer) != WALLPAPER_E_SUCCESS) {
        return WALLPAPER_E_CONN_FAILED;
    }
    if (const IMDValue* orientation = IMDValueFind(answer, "interfaceOrientation");
        orientation != nullptr && orientation->integerValue().has_value()) {
        orientationOut = static_cast<std::uint64_t>(*orientation->integerValue());
    }
    return WALLPAPER_E_SUCCESS;
}

std::int32_t IMDWallpaperClient::getWallpaperPreviewImagePNGData(IMDWallpaperName name, WexBase::Data& pngOut,
                                                                 double widthPixels) {
    IMDValue::Dictionary request{
        {"command", IMDValue("getWallpaperPreviewImage")},
        {"wallpaperName", IMDValue(wallpaper_name_to_string(name))},
    };
    if (widthPixels > 0) {
        request["widthPixels"] = IMDValue(widthPixels);
    }
    const std::int32_t sent = send(IMDValue(std::move(request)));
    if (sent != WALLPAPER_E_SUCCESS) {
        return sent;
    }
    IMDValue answer;
    if (receive(answer) != WALLPAPER_E_SUCCESS) {
        return WALLPAPER_E_CONN_FAILED;
    }
    if (const IMDValue* png = IMDValueFind(answer, "pngData"); png != nullptr && png->dataValue() != nullptr) {
        pngOut = *png->dataValue();
    }
    return WALLPAPER_E_SUCCESS;
}

std::optional<IMDWallpaperName> IMDParseWallpaperNameFromArguments(const std::vector<std::string>& args) {
    if (args.size() < 4) {
        return IMDWallpaperName::lockScreen;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(args[3].c_str(), &end, 10);
    if (errno == 0 && end != args[3].c_str() && (value == 0 || value == 1)) {
        return static_cast<IMDWallpaperName>(value);
    }
    return std::nullopt;
}

double IMDParseWallpaperWidthPixelsFromArguments(const std::vector<std::string>& args) {
    if (args.size() < 5) {
        return 0;
    }
    char* end = nullptr;
    const double value = std::strtod(args[4].c_str(), &end);
    if (end == args[4].c_str() || !std::isfinite(value)) {
        return 0;
    }
    return value;
}

int IMDWallpaperServerMain(int argc, char** argv) {
    return IMDWallpaperServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv));
}

int IMDWallpaperServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args) {
    runtime.initialize();
    if (IMDReplyIfUDIDMissing(runtime, args)) {
        return runtime.finish(1);
    }
    const int options = IMDParseDeviceOptionsFromArguments(args);
    const auto name = IMDParseWallpaperNameFromArguments(args);
    if (!name) {
        // A caller's error: no reply at all.
        IMDWriteDiagnostic("Invalid wallpaper name index specified in arguments!\n");
        return runtime.finish(1);
    }
    const double width = IMDParseWallpaperWidthPixelsFromArguments(args);

    std::unique_ptr<IMDDevice> device;
    if (const IMDStatus status = IMDServerOpenDevice(runtime, args[1], options, device)) {
        return runtime.finish(status);
    }
    if (const IMDStatus status = IMDReplyIfNotPaired(runtime, *device)) {
        return runtime.finish(status);
    }
    std::unique_ptr<IMDWallpaperClient> client;
    if (const std::int32_t status = IMDWallpaperClient::startService(*device, runtime.name(), client)) {
        return runtime.finish(IMDReplyLibraryFailure(runtime, "wallpaper_client_start_service", status));
    }
    std::uint64_t orientation = 0;
    if (const std::int32_t status = client->getInterfaceOrientation(orientation)) {
        return runtime.finish(IMDReplyLibraryFailure(runtime, "wallpaper_client_get_interface_orientation", status));
    }
    WexBase::Data png;
    if (const std::int32_t status = client->getWallpaperPreviewImagePNGData(*name, png, width)) {
        return runtime.finish(
            IMDReplyLibraryFailure(runtime, "wallpaper_client_get_wallpaper_preview_image_png_data", status));
    }
    if (png.empty()) {
        runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Service returned no wallpaper data.", -1));
        return runtime.finish(0);
    }
    return runtime.finish(runtime.serializeResponse(IMDValue(IMDValue::Dictionary{
        {kIMDWallpaperInterfaceOrientation, IMDValue(static_cast<std::int64_t>(orientation))},
        {kIMDWallpaperImage, IMDValue(std::move(png))},
    })));
}

} // namespace WexIMD
