// The wallpaper preview of one device, asked of the mobile-device service.

#include "mobile-device-client/Controller/MobileDevicesController.hpp"

#include "mobile-device-client/Device/MobileDevicePresentation.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMDClient {

WexBase::Data MobileDevicesController::wallpaperPreviewImagePNGData(
    const MobileDevice::Stub& stub, std::optional<MobileDevice::ConnectionType> connectionType,
    MobileDevice::Wallpaper wallpaper, double widthPixels) {
    const auto connection = static_cast<std::uint64_t>(imdConnectionType(connectionType.value_or(stub.connectionType)));
    const std::uint64_t name = wallpaper == MobileDevice::Wallpaper::homeScreen ? 1 : 0;
    const auto reply = awaitServiceReply(client_.value(), [&](MobileDeviceServiceClient& client, auto done) {
        client.getWallpaperPreviewImageForDeviceWithUDID(stub.id, connection, name, widthPixels, std::move(done));
    });
    const auto response = unwrapIMDResponse(WexBase::Value(reply)).responseOrThrow();
    return read<WexBase::Data>(response, WexIMD::kIMDWallpaperImage);
}

} // namespace WexIMDClient
