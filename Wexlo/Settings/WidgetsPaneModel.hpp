#pragma once
// The Widgets pane's actions, without Qt: show the widget configuration and
// reset the widgets through the helper's widget-manager client.
//
// GUARANTEES
// - Each action returns at once; the client is fetched (a bus round trip) and
//   asked on the `background` queue, never on the caller's thread.
// - With a client, showWidgetConfiguration() calls setConfigurationUIVisible(true)
//   and resetWidgets() calls resetWidgets(); their outcome is not reported.
// - Without one, failures() delivers communicationFailureDescription() once
//   per action, on the `background` queue.
//
//   WidgetsPaneModel model({.background = queue, .fetchClient = fetch});
//   auto token = model.failures().sink([](const std::string& text) { post(alert, text); });
//   model.resetWidgets();
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <string>

namespace WexUI {
class WidgetManagerClient;
}

namespace Wexlo {

class WidgetsPaneModel {
public:
    struct Environment {
        // Where the client is fetched and asked.
        platform::dispatch::DispatchQueue background;
        // The helper-relayed client, none when the helper cannot give one; blocks.
        std::function<std::shared_ptr<WexUI::WidgetManagerClient>()> fetchClient;
    };

    explicit WidgetsPaneModel(Environment environment) : environment_(std::move(environment)) {}

    void showWidgetConfiguration();
    void resetWidgets();

    // The text of each action that found no client.
    WexFoundation::Publisher<std::string> failures() const { return failures_.publisher(); }
    // "Failed to communicate with Desktop Widgets service".
    static const char* communicationFailureDescription();

private:
    void perform(std::function<void(WexUI::WidgetManagerClient&)> action);

    const Environment environment_;
    const WexFoundation::Subject<std::string> failures_;
};

} // namespace Wexlo
