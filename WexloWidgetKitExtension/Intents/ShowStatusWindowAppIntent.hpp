#pragma once

// Asks the helper to show one device's status window. The identifier is not
// checked here; the helper decides what it names.

#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "platform/intents/AppIntent.hpp"

#include <string>

namespace WexloWidgetKitExtension {

struct ShowStatusWindowAppIntent : platform::intents::AppIntent, AppIntentsServiceConsumer {
    static constexpr std::string_view title = "Show Status Window";

    // Spelled as the stored configurations name it.
    platform::intents::IntentParameter<std::string> deviceIdenfifier{"Device Identifier"};

    ShowStatusWindowAppIntent() = default;
    explicit ShowStatusWindowAppIntent(std::string deviceIdentifier) { deviceIdenfifier.value = std::move(deviceIdentifier); }

    // Throws the provider's error after logging it.
    void perform() override;
};

} // namespace WexloWidgetKitExtension
