/*
 * Decides which devices a widget lists by testing which alternative value_ holds; when neither
 * kinds nor hand-picked devices are held, the every-device case is what remains. Hand-picked
 * devices lose their duplicates as the predicate is built, so equality can compare them without
 * regard to order while the description still follows the order given.
 */
#include "WexUI/Widgets/BatteriesWidgetDevicesPredicate.hpp"

#include "WexFoundation/Records/EnumTable.hpp"

#include <algorithm>

namespace WexUI {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

bool operator==(const BatteriesWidgetDevicesPredicate::SpecificDevices& a,
                const BatteriesWidgetDevicesPredicate::SpecificDevices& b) {
    // The size test must come first: this form of is_permutation reads as many elements from b as
    // a has, so a shorter b would be read past its end.
    return a.devices.size() == b.devices.size() && std::is_permutation(a.devices.begin(), a.devices.end(), b.devices.begin());
}

BatteriesWidgetDevicesPredicate BatteriesWidgetDevicesPredicate::specificDevices(const std::vector<BatteriesWidgetDevice>& devices) {
    SpecificDevices specific;
    for (const auto& device : devices) {
        if (std::find(specific.devices.begin(), specific.devices.end(), device) == specific.devices.end()) {
            specific.devices.push_back(device);
        }
    }
    return BatteriesWidgetDevicesPredicate(std::move(specific));
}

bool BatteriesWidgetDevicesPredicate::includes(const WexFoundation::Device& device) const {
    if (const auto* kinds = std::get_if<DeviceKinds>(&value_)) return kinds->kinds.contains(device.kind);
    if (const auto* specific = std::get_if<SpecificDevices>(&value_)) {
        // With no devices chosen any_of is false, so an empty choice includes nothing, unlike the
        // every-device case.
        return std::any_of(specific->devices.begin(), specific->devices.end(), [&](const BatteriesWidgetDevice& chosen) {
            return chosen.id() == device.id || chosen.identifiers().contains(device.id);
        });
    }
    return true;
}

std::string BatteriesWidgetDevicesPredicate::localizedDescription() const {
    std::vector<std::string> names;
    if (const auto* kinds = std::get_if<DeviceKinds>(&value_)) {
        for (const auto kind : kinds->kinds) names.emplace_back(WexFoundation::caseName(kind));
    } else if (const auto* specific = std::get_if<SpecificDevices>(&value_)) {
        for (const auto& device : specific->devices) names.push_back(device.name());
    } else {
        return "All Devices";
    }
    return joined(names);
}

} // namespace WexUI
