#pragma once

// The button around each Batteries row: a headset's row opens the helper's
// status window for it; every other row, or a row without a view model, is
// inert.

#include "WexUI/DeviceList/DeviceListViewModel.hpp"
#include "platform/intents/AppIntent.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexloWidgetKitExtension {

struct DeviceListViewModelAppIntentButtonFactory {
    std::function<std::shared_ptr<platform::intents::AppIntent>(const WexUI::DeviceListViewModel&)> intent;

    // The intent the row's button runs; none for an inert button.
    std::shared_ptr<platform::intents::AppIntent> buttonIntent(const std::optional<WexUI::DeviceListViewModel>& row) const;

    // Headset rows run ShowStatusWindowAppIntent with the device's id.
    static DeviceListViewModelAppIntentButtonFactory statusWindow();
};

} // namespace WexloWidgetKitExtension
