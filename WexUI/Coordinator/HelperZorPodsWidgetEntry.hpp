#pragma once

// The helper's answer to the headset widget: which live headset it shows
// and how.
//
// - The headset: the live headset on the current audio output route (its
//   address equals the route's, both non-empty), else the nearest headset
//   (nearestHeadset()); none when neither exists.
// - The entry: dated now, that headset, its artwork bundle (the source may
//   start a background download and answer none meanwhile), not a
//   placeholder, interactive exactly when the classic client knows the
//   headset (its listening-mode buttons act through it).

#include "WexUI/DeviceActions/ZorPodsWidgetEntryV2.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexUI {

struct HelperZorPodsWidgetSources {
    // The current output route's address; none when none (or unknown).
    std::function<std::optional<WexBase::Data>()> outputRouteAddress{};
    // The artwork bundle of the model in the colour, downloaded in the
    // background when missing; none without a source.
    std::function<std::shared_ptr<WexCore::ModernDeviceBundle>(const std::string& model, std::int64_t colorCode)>
        deviceBundle{};
};

std::optional<WexFoundation::Device> widgetHeadset(const std::vector<WexFoundation::Device>& live,
                                                   const std::optional<WexBase::Data>& outputRouteAddress);

std::optional<ZorPodsWidgetEntryV2> helperZorPodsWidgetEntry(const std::vector<WexFoundation::Device>& live,
                                                             const HelperZorPodsWidgetSources& sources,
                                                             const std::function<bool(const WexFoundation::Device&)>& isClassicDevice,
                                                             WexBase::Date now);

} // namespace WexUI
