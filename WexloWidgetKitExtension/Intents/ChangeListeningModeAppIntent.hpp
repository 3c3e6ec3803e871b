#pragma once

// What a listening-mode button of the headset widget runs: asks the helper,
// through the shared service provider, to switch the headset it shows now
// (no device is sent) to the mode. The provider leaves the helper's answer
// in the widget's inbox for the next timeline.

#include "WexloWidgetKitExtension/Enums/ListeningModeAppEnum.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexUI/Widgets/WidgetButtonAction.hpp"
#include "platform/intents/AppIntent.hpp"

#include <string_view>

namespace WexloWidgetKitExtension {

struct ChangeListeningModeAppIntent : platform::intents::AppIntent, WexUI::WidgetButtonAction, AppIntentsServiceConsumer {
    static constexpr std::string_view title = "Change Listening Mode";
    static constexpr bool isDiscoverable = false;

    platform::intents::IntentParameter<ListeningModeAppEnum> mode{"Listening Mode"};

    ChangeListeningModeAppIntent() = default;
    explicit ChangeListeningModeAppIntent(ListeningModeAppEnum listeningMode) { mode.value = listeningMode; }

    // One log line, then the provider's call; on failure an error line and
    // the provider's error, rethrown. Throws std::invalid_argument when no
    // mode is set (nothing is sent).
    void perform() override;
};

} // namespace WexloWidgetKitExtension
