/*
 * Picks the tap intent for a device row: buttonIntent filters the row, then hands it to the stored
 * `intent` function, which statusWindow() fills in.
 */
#include "WexloWidgetKitExtension/Actions/DeviceListViewModelAppIntentButtonFactory.hpp"

#include "WexloWidgetKitExtension/Intents/ShowStatusWindowAppIntent.hpp"

namespace WexloWidgetKitExtension {

std::shared_ptr<platform::intents::AppIntent> DeviceListViewModelAppIntentButtonFactory::buttonIntent(
    const std::optional<WexUI::DeviceListViewModel>& row) const {
    // The row is checked before `intent` is called, so an empty `intent` throws
    // std::bad_function_call only for a headset row.
    if (!row || row->device().kind != WexFoundation::DeviceKind::headset) return nullptr;
    return intent(*row);
}

DeviceListViewModelAppIntentButtonFactory DeviceListViewModelAppIntentButtonFactory::statusWindow() {
    return {[](const WexUI::DeviceListViewModel& row) -> std::shared_ptr<platform::intents::AppIntent> {
        return std::make_shared<ShowStatusWindowAppIntent>(row.device().id);
    }};
}

} // namespace WexloWidgetKitExtension
