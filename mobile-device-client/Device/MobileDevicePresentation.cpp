#include "mobile-device-client/Device/MobileDevicePresentation.hpp"

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace WexIMDClient {

using WexFoundation::MobileDeviceClass;
using Type = MobileDeviceConnectionType;

std::string_view emoji(Type type) {
    switch (type) {
    case Type::USB: return "\U0001F50C";
    case Type::network: return "\U0001F4E1";
    case Type::companion: return "\U0001F517";
    case Type::bluetoothLE: return "\U0001F539";
    }
    return "";
}

std::string_view systemImage(Type type) {
    switch (type) {
    case Type::USB: return "cable.connector";
    case Type::network: return "wifi";
    case Type::companion: return "link";
    case Type::bluetoothLE: return "phone.fill";
    }
    return "";
}

IMDDeviceConnectionType imdConnectionType(Type type) {
    switch (type) {
    case Type::USB: return 1;
    case Type::network: return 2;
    case Type::companion: return 99;
    case Type::bluetoothLE: return 2;
    }
    return 2;
}

const std::set<Type>& connectionTypesThatSupportWallpaperService() {
    static const std::set<Type> types{Type::USB, Type::network};
    return types;
}

bool supportsWallpaperService(Type type) { return connectionTypesThatSupportWallpaperService().contains(type); }

WexIMD::IMDWallpaperName imdWallpaper(MobileDeviceWallpaper wallpaper) {
    return wallpaper == MobileDeviceWallpaper::lockScreen ? WexIMD::IMDWallpaperName::lockScreen
                                                          : WexIMD::IMDWallpaperName::homeScreen;
}

std::string_view systemImage(const MobileDeviceClass& deviceClass) {
    static const std::array<std::pair<std::string_view, std::string_view>, 7> symbols{{
        {WexFoundation::kMobileDeviceClass_iPhone, "iphone"},
        {WexFoundation::kMobileDeviceClass_iPad, "ipad"},
        {WexFoundation::kMobileDeviceClass_DovezTV, "appletv"},
        {WexFoundation::kMobileDeviceClass_Watch, "applewatch"},
        {WexFoundation::kMobileDeviceClass_AudioAccessory, "homepod.mini"},
        {WexFoundation::kMobileDeviceClass_RealityDevice, "vision.pro"},
        {WexFoundation::kMobileDeviceClass_HomeAccessory, "widget.small"},
    }};
    for (const auto& [raw, symbol] : symbols) {
        if (deviceClass.rawValue() == raw) return symbol;
    }
    return "smartphone";
}

const std::unordered_set<MobileDeviceClass>& classesThatSupportWallpaperService() {
    static const std::unordered_set<MobileDeviceClass> classes{MobileDeviceClass::iPhone(), MobileDeviceClass::iPad(),
                                                               MobileDeviceClass::iPod()};
    return classes;
}

bool supportsWallpaperService(const MobileDeviceClass& deviceClass) {
    return classesThatSupportWallpaperService().contains(deviceClass);
}

namespace {

// Industrial designs with a symbol of their own ("HomePod22", not "HomePod2").
std::optional<std::string_view> designSymbol(const std::string& design) {
    static const std::array<std::pair<std::string_view, std::string_view>, 7> symbols{{
        {"D22ish", "iphone.gen2"},
        {"J3xish", "ipad.gen2"},
        {"D7xish", "iphone.gen3"},
        {"HomePod", "homepod"},
        {"HomePod22", "homepod"},
        {"HomePodMini", "homepod.mini"},
        {"N199ish", "applewatch"},
    }};
    for (const auto& [name, symbol] : symbols) {
        if (design == name) return symbol;
    }
    return std::nullopt;
}

} // namespace

std::string MobileDevice::systemImage(WexFoundation::DeviceKnowledgeManager& knowledge) const {
    const auto design = knowledge.mobileDeviceIndustrialDesign(modelCode);
    if (design) {
        if (auto symbol = designSymbol(*design)) return std::string(*symbol);
    }
    return std::string(WexIMDClient::systemImage(deviceClass));
}

std::string MobileDevice::shortBatteryDescription() const {
    if (!battery) return "?";
    const char* sign = battery->charging || battery->pluggedIn ? "+" : "-";
    return fmt::format("{}{:.0f}%", sign, battery->level.value() * 100);
}

std::string MobileDevice::connectionStateDescription() const {
    const std::string_view typeName = WexIMDClient::description(connectionType);
    if (isConnected) return fmt::format("Connected ({})", typeName);
    if (!disconnectedAt) return fmt::format("Disconnected from {}", typeName);
    return fmt::format("Disconnected from {} on {}", typeName, WexFoundation::formattedForLog(*disconnectedAt));
}

bool MobileDevice::supportsWallpaperService() const {
    return WexIMDClient::supportsWallpaperService(connectionType) && WexIMDClient::supportsWallpaperService(deviceClass);
}

std::string MobileDevice::description() const {
    return fmt::format("{} {} <{} {} {}>", emoji(connectionType), shortID(), deviceClass.rawValue(), modelCode,
                       shortBatteryDescription());
}

} // namespace WexIMDClient
