// The derived state of a Device record: views of its fields that the rest of
// the system reads. Views that need the catalogue or the registry are theirs.

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/BatteryPercentage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace WexFoundation {

namespace {

// The vendor identifier under which a smart charging case that advertises on
// its own is recorded.
constexpr std::uint16_t kStandaloneSmartCaseVendorID = 0xFFF7;

// level × 100 cut toward zero (0.29 gives 28: the product lies just below 29);
// "?" when the level has no whole percentage (far out of range).
std::string percentage(const Battery& battery) {
    const auto percent = truncatedBatteryPercentage(battery.level());
    return percent ? fmt::format("{}%", *percent) : std::string("?");
}

std::string percentageEntry(const Battery& battery) {
    return fmt::format("{}: {}", singleLetterDescription(battery.position()), percentage(battery));
}

std::string joinedEntries(const std::vector<Battery>& batteries) {
    std::string text;
    for (const auto& battery : batteries) {
        if (!text.empty()) text += ' ';
        text += percentageEntry(battery);
    }
    return text;
}

bool contains(const std::set<BudState>& buds, BudState bud) { return buds.contains(bud); }

} // namespace

std::optional<Battery> Device::battery(Battery::Position position) const { return batteryAt(batteries, position); }

void Device::updateBattery(Battery::Position position, const Battery& battery) {
    Battery stored = battery;
    if (battery.position() != position) {
        stored = Battery(position, battery.level(), battery.chargeState, battery.specialPowerState,
                         battery.hostStatistics, std::nullopt, battery.unreliableState);
        stored.timeRemaining = battery.timeRemaining;
    }
    const auto slot = std::find_if(batteries.begin(), batteries.end(),
                                   [&](const Battery& candidate) { return candidate.position() == position; });
    if (slot != batteries.end()) {
        *slot = std::move(stored);
    } else {
        batteries.push_back(std::move(stored));
    }
}

bool Device::isLeftBudInEar() const { return contains(inEarState(), BudState::left); }
bool Device::isRightBudInEar() const { return contains(inEarState(), BudState::right); }
bool Device::isAnyBudInEar() const { return isLeftBudInEar() || isRightBudInEar(); }
bool Device::isLeftBudInCase() const { return contains(inCaseState(), BudState::left); }
bool Device::isRightBudInCase() const { return contains(inCaseState(), BudState::right); }
bool Device::isAnyBudInCase() const { return isLeftBudInCase() || isRightBudInCase(); }
bool Device::anyBudInChargingCase() const { return !inCaseState().empty(); }

bool Device::caseLidOpened() const { return chargingCase && !chargingCase->lidClosed; }

void Device::setCaseLidOpened(bool opened) {
    if (chargingCase) chargingCase->lidClosed = !opened;
}

bool Device::isAudioInUse() const { return audioState && *audioState != AudioState::idle; }

bool Device::isInSmartCase() const { return status && status->contains(HeadsetStatus::airplane); }

bool Device::isFromMultiHostService() const { return source.isNearbyHost() || source.isCloud(); }

bool Device::isBatterylessMacModel(const std::string& model) {
    return model.find("iMac") != std::string::npos || model.find("Macmini") != std::string::npos ||
           model.find("MacPro") != std::string::npos;
}

bool Device::isBatterylessMac() const { return isBatterylessMacModel(model); }

bool Device::hasStandaloneSmartChargingCaseShape() const {
    if (kind != DeviceKind::headset || isBLEDevice) return false;
    if (!productId || !classicVendor || classicVendor->id != kStandaloneSmartCaseVendorID) return false;
    if (model != fmt::format("{}{}-Device1,{}", thirdPartyDeviceModelPrefix, kStandaloneSmartCaseVendorID, *productId)) {
        return false;
    }
    return !batteries.empty() && std::all_of(batteries.begin(), batteries.end(), [](const Battery& battery) {
        return battery.position() == Battery::Position::chargingCase;
    });
}

std::string Device::conciseDescriptionWithBatteries(const std::string& displayName) const {
    return fmt::format("{} ({} - {}) ({})", displayName, model, id, joinedEntries(batteries));
}

std::string Device::conciseProxStateDescription() const {
    auto sorted = batteries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Battery& a, const Battery& b) { return a.position() < b.position(); });
    return fmt::format("({}) (RSSI: {}, Lid Open: {})", joinedEntries(sorted), smoothedRSSI,
                       caseLidOpened() ? "Y" : "N");
}

std::string Device::batteriesDescription() const {
    using P = Battery::Position;
    static constexpr std::array<P, 1> single{P::main};
    static constexpr std::array<P, 3> parts{P::chargingCase, P::leftBud, P::rightBud};
    const bool hasBuds = battery(P::leftBud) || battery(P::rightBud);
    const auto positions = hasBuds ? std::vector<P>(parts.begin(), parts.end()) : std::vector<P>(single.begin(), single.end());

    std::string text;
    for (const auto position : positions) {
        if (!text.empty()) text += ' ';
        const auto found = battery(position);
        const std::string level = !found                ? std::string("?")
                                  : found->level() == 0 ? std::string("0!")
                                                        : percentage(*found);
        text += fmt::format("{}: {}", singleLetterDescription(position), level);
    }
    return text;
}

} // namespace WexFoundation
