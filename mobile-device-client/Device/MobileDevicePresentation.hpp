#pragma once

// How mobile devices and their connections are shown, and the codes with
// which a connection type and a wallpaper kind are handed to the servers.
// The record's own presentation (systemImage, shortBatteryDescription,
// connectionStateDescription, supportsWallpaperService, description) is on
// MobileDevice. Pure reads; any thread.

#include "mobile-device-client/Device/MobileDeviceEnums.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexIMD/Source/Server/IMDWallpaperServer.hpp"

#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_set>

namespace WexIMDClient {

// The servers' connection argument: 1 through the USB multiplexer only, 2
// over the network only, any other value either way.
using IMDDeviceConnectionType = std::int32_t;

// Plug, satellite antenna, link, small blue diamond.
std::string_view emoji(MobileDeviceConnectionType type);
// "cable.connector", "wifi", "link", "phone.fill".
std::string_view systemImage(MobileDeviceConnectionType type);
// 1, 2, 99, and 2 for bluetoothLE (as network).
IMDDeviceConnectionType imdConnectionType(MobileDeviceConnectionType type);
// USB and network.
const std::set<MobileDeviceConnectionType>& connectionTypesThatSupportWallpaperService();
bool supportsWallpaperService(MobileDeviceConnectionType type);

WexIMD::IMDWallpaperName imdWallpaper(MobileDeviceWallpaper wallpaper);

// "iphone", "ipad", "appletv", "applewatch", "homepod.mini", "vision.pro",
// "widget.small"; "smartphone" for any other class.
std::string_view systemImage(const WexFoundation::MobileDeviceClass& deviceClass);
// iPhone, iPad and iPod.
const std::unordered_set<WexFoundation::MobileDeviceClass>& classesThatSupportWallpaperService();
bool supportsWallpaperService(const WexFoundation::MobileDeviceClass& deviceClass);

} // namespace WexIMDClient
