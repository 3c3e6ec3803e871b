/*
 * Turns sysfs folders into BrightnessDevice values and converts between raw brightness and a 0 to
 * 1 level. The public queries go through readAll(), which filters folder names, has readDevice()
 * parse the files and sorts the result. Nothing is cached: a query walks its root folder again, so
 * a returned device is a snapshot that may be out of date by the time it is used.
 */
#include "platform/display/BrightnessDevices.hpp"

#include "platform/display/detail/SysfsNumber.hpp"
#include "platform/posix/TextFile.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace platform::display {

namespace {

using platform::posix::readFirstLine;

// A missing file arrives as an empty optional, which equals none of the literals, so it ends as no
// type, like an unknown word.
std::optional<BacklightType> parseType(const std::optional<std::string>& text) {
    if (text == "firmware") return BacklightType::firmware;
    if (text == "platform") return BacklightType::platform;
    if (text == "raw") return BacklightType::raw;
    return std::nullopt;
}

// A device whose brightness or maximum cannot be read is left out.
std::optional<BrightnessDevice> readDevice(const std::filesystem::path& folder, const std::string& subsystem) {
    const auto brightness = detail::parseUInt32(readFirstLine(folder / "brightness"));
    const auto maximum = detail::parseUInt32(readFirstLine(folder / "max_brightness"));
    if (!brightness || !maximum) return std::nullopt;
    BrightnessDevice device;
    device.subsystem = subsystem;
    device.name = folder.filename().string();
    if (subsystem == "backlight") device.type = parseType(readFirstLine(folder / "type"));
    device.brightness = *brightness;
    device.maxBrightness = *maximum;
    return device;
}

std::vector<BrightnessDevice> readAll(const std::filesystem::path& root, const std::string& subsystem,
                                      bool (*accept)(const std::string&)) {
    std::vector<BrightnessDevice> devices;
    std::error_code error;
    // With the error_code overload a root that does not exist gives an empty range, so a machine
    // without such devices yields an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (!accept(entry.path().filename().string())) continue;
        if (auto device = readDevice(entry.path(), subsystem)) devices.push_back(std::move(*device));
    }
    // Directory order is unspecified; the sort makes "first" repeatable, which screenBacklight()
    // and keyboardBacklight() rely on.
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return devices;
}

bool anyName(const std::string&) { return true; }

bool isKeyboardLight(const std::string& name) { return isKeyboardLightName(name); }

} // namespace

bool isKeyboardLightName(std::string_view name) {
    constexpr std::string_view suffix = "::kbd_backlight";
    // The strict comparison refuses a bare suffix without a device before it.
    // "tpacpi::kbd_backlight" has 21 characters and the suffix 15, so the part from index 6 is
    // compared.
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

std::optional<float> BrightnessDevice::level() const {
    if (maxBrightness == 0) return std::nullopt;
    return static_cast<float>(static_cast<double>(brightness) / maxBrightness);
}

std::optional<std::uint32_t> BrightnessDevice::rawBrightness(float level) const {
    // NaN must be refused before the clamp, which would pass it through to lround().
    if (!std::isfinite(level) || maxBrightness == 0) return std::nullopt;
    const double clamped = std::clamp(static_cast<double>(level), 0.0, 1.0);
    // Rounds to the nearest step, halves upwards: level 0.5 with a maximum of 255 is 127.5 and
    // gives 128.
    return static_cast<std::uint32_t>(std::lround(clamped * maxBrightness));
}

std::vector<BrightnessDevice> BrightnessDevices::backlights() const {
    return readAll(backlightRoot_, "backlight", anyName);
}

std::optional<BrightnessDevice> BrightnessDevices::screenBacklight() const {
    const auto all = backlights();
    // The type is the outer loop, so a firmware device wins over a raw one whatever their names. A
    // device without a type matches no round.
    for (const auto type : {BacklightType::firmware, BacklightType::platform, BacklightType::raw}) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& device) { return device.type == type; });
        if (found != all.end()) return *found;
    }
    return std::nullopt;
}

std::optional<BrightnessDevice> BrightnessDevices::keyboardBacklight() const {
    auto all = readAll(ledsRoot_, "leds", isKeyboardLight);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

} // namespace platform::display
