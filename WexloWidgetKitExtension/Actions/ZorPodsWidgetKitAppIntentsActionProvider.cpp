/*
 * Turns a listening mode into a button action by mapping it to its app enum and wrapping that in a
 * new intent per call.
 */
#include "WexloWidgetKitExtension/Actions/ZorPodsWidgetKitAppIntentsActionProvider.hpp"

#include "WexloWidgetKitExtension/Intents/ChangeListeningModeAppIntent.hpp"

namespace WexloWidgetKitExtension {

std::shared_ptr<WexUI::WidgetButtonAction> ZorPodsWidgetKitAppIntentsActionProvider::listeningModeAction(
    WexFoundation::ListeningMode mode) const {
    return std::make_shared<ChangeListeningModeAppIntent>(listeningModeAppEnum(mode));
}

} // namespace WexloWidgetKitExtension
