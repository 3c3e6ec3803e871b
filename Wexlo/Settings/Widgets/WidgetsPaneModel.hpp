#pragma once
// The Widgets pane's actions, without Qt: list the desktop's widgets, show
// the chosen widget's configuration and reset the widgets through the
// helper's widget-manager client.
//
// GUARANTEES
// - Each action returns at once; the client is fetched (a bus round trip) and
//   asked on the `background` queue, never on the caller's thread.
// - loadWidgets() hands `done` (on `background`) the widgets the host shows
//   with their titles; none when there is no client or the host does not answer.
// - With a client, showWidgetConfiguration(id) asks the host to open that
//   widget's configuration (without an id: setConfigurationUIVisible(true));
//   a host that cannot open it delivers configurationFailureDescription().
//   resetWidgets() calls resetWidgets(); its outcome is not reported.
// - Without a client, failures() delivers communicationFailureDescription()
//   once per action, on the `background` queue.
//
//   WidgetsPaneModel model({.background = queue, .fetchClient = fetch});
//   auto token = model.failures().sink([](const std::string& text) { post(alert, text); });
//   model.resetWidgets();
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexUI {
class WidgetManagerClient;
struct DesktopWidget;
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

    // A widget as the chooser lists it: its id and title.
    using Choice = std::pair<std::string, std::string>;

    explicit WidgetsPaneModel(Environment environment) : environment_(std::move(environment)) {}

    void loadWidgets(std::function<void(std::vector<Choice>)> done);
    void showWidgetConfiguration(std::optional<std::string> instanceId = std::nullopt);
    void resetWidgets();

    // The text of each action that found no client.
    WexFoundation::Publisher<std::string> failures() const { return failures_.publisher(); }
    // "Failed to communicate with Desktop Widgets service".
    static const char* communicationFailureDescription();
    // "The desktop widgets cannot show this widget's configuration."
    static const char* configurationFailureDescription();
    // The chooser's title of a widget: its kind's name and its size ("Batteries (small)").
    static std::string title(const WexUI::DesktopWidget& widget);

private:
    void perform(std::function<void(WexUI::WidgetManagerClient&)> action);

    const Environment environment_;
    const WexFoundation::Subject<std::string> failures_;
};

} // namespace Wexlo
