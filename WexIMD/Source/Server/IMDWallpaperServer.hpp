#pragma once

// The wallpaper server's own small client of the device's springboard
// service: interface orientation and wallpaper preview images.

#include "WexIMD/Source/Server/IMDDeviceAccess.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexIMD {

enum class IMDWallpaperName : int { lockScreen = 0, homeScreen = 1 };

// Wallpaper client statuses.
enum : std::int32_t {
    WALLPAPER_E_SUCCESS = 0,
    WALLPAPER_E_INVALID_ARG = -1,
    WALLPAPER_E_PLIST_ERROR = -2,
    WALLPAPER_E_CONN_FAILED = -3,
    WALLPAPER_E_SSL_ERROR = -4,
    WALLPAPER_E_NOT_ENOUGH_DATA = -5,
    WALLPAPER_E_RECEIVE_TIMEOUT = -6,
    WALLPAPER_E_UNKNOWN_ERROR = -256,
};

// A property-list service status as a wallpaper client status.
std::int32_t IMDWallpaperStatusFromPropertyListStatus(std::int32_t status);

// "lockscreen" for the lock screen, "homescreen" for any other value.
const char* wallpaper_name_to_string(IMDWallpaperName name);

class IMDWallpaperClient {
public:
    // Starts the device's springboard service (label: the server's name).
    static std::int32_t startService(IMDDevice& device, const std::string& label,
                                     std::unique_ptr<IMDWallpaperClient>& clientOut);

    explicit IMDWallpaperClient(std::unique_ptr<IMDPropertyListService> service);

    std::int32_t send(const IMDValue& message);
    // One property list within the time; -3 for any failure.
    std::int32_t receive(IMDValue& messageOut, unsigned timeoutMilliseconds = 10'000);

    // The orientation stays 0 when the answer has none.
    std::int32_t getInterfaceOrientation(std::uint64_t& orientationOut);
    // The PNG bytes stay empty when the answer has none. "widthPixels" is sent
    // only for a width greater than 0.
    std::int32_t getWallpaperPreviewImagePNGData(IMDWallpaperName name, WexBase::Data& pngOut,
                                                 double widthPixels);

private:
    std::unique_ptr<IMDPropertyListService> service_;
};

// The wallpaper name argument: 0 with fewer than 4 arguments, else the third
// argument's number (nullopt for a number that names no wallpaper).
std::optional<IMDWallpaperName> IMDParseWallpaperNameFromArguments(const std::vector<std::string>& args);
// The width argument: 0 with fewer than 5 arguments, for text that is no
// number, and for a number that is not finite.
double IMDParseWallpaperWidthPixelsFromArguments(const std::vector<std::string>& args);

} // namespace WexIMD
