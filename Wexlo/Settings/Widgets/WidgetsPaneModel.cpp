/*
 * Runs each widget request as a task on the background queue, fetching the client anew every time.
 * Loading answers through the caller's callback, while the two actions report only trouble, as
 * text sent through failures_. Tasks hold copies of what they use rather than the model itself.
 * Callbacks run on the background queue, so a receiver that updates the screen must switch queues
 * first.
 */
#include "Wexlo/Settings/Widgets/WidgetsPaneModel.hpp"

#include "WexUI/Shell/WidgetManagerClient.hpp"

#include <map>

namespace Wexlo {

const char* WidgetsPaneModel::communicationFailureDescription() {
    return "Failed to communicate with Desktop Widgets service";
}

const char* WidgetsPaneModel::configurationFailureDescription() {
    return "The desktop widgets cannot show this widget's configuration.";
}

std::string WidgetsPaneModel::title(const WexUI::DesktopWidget& widget) {
    static const std::map<std::string, std::string> kinds{
        {"BatteriesWidget", "Batteries"}, {"NowPlayingWidget", "Now Playing"}, {"ZorPodsWidget", "Headset"}};
    static const std::map<std::string, std::string> families{{"systemSmall", "small"},
                                                             {"systemMedium", "medium"},
                                                             {"systemLarge", "large"},
                                                             {"systemExtraLarge", "extra large"},
                                                             {"systemExtraLargePortrait", "extra large, portrait"}};
    const auto kind = kinds.find(widget.kind);
    const auto family = families.find(widget.family);
    // Kind "BatteriesWidget" with family "systemSmall" gives "Batteries (small)". A name missing
    // from its map is shown as it came, so an unfamiliar widget still gets a title.
    return (kind != kinds.end() ? kind->second : widget.kind) + " (" +
           (family != families.end() ? family->second : widget.family) + ")";
}

void WidgetsPaneModel::loadWidgets(std::function<void(std::vector<Choice>)> done) {
    environment_.background.async([fetch = environment_.fetchClient, done = std::move(done)] {
        const auto client = fetch ? fetch() : nullptr;
        // No fetcher, no client and no answer from the client all end as an empty list, so the
        // caller cannot tell them from a desktop without widgets.
        const auto widgets = client ? client->desktopWidgets() : std::nullopt;
        std::vector<Choice> choices;
        if (widgets) {
            for (const auto& widget : *widgets) choices.emplace_back(widget.id, title(widget));
        }
        // Called once on every path, with no check for an empty function, so callers must pass a
        // real one.
        done(std::move(choices));
    });
}

void WidgetsPaneModel::showWidgetConfiguration(std::optional<std::string> instanceId) {
    perform([failures = failures_, instanceId = std::move(instanceId)](WexUI::WidgetManagerClient& client) {
        // Without an id the request gives no result to check, so nothing is reported. With one, a
        // false answer sends the configuration failure text.
        if (!instanceId) {
            client.setConfigurationUIVisible(true);
        } else if (!client.showConfiguration(*instanceId)) {
            failures.send(configurationFailureDescription());
        }
    });
}

void WidgetsPaneModel::resetWidgets() {
    perform([](WexUI::WidgetManagerClient& client) { client.resetWidgets(); });
}

void WidgetsPaneModel::perform(std::function<void(WexUI::WidgetManagerClient&)> action) {
    environment_.background.async([fetch = environment_.fetchClient, failures = failures_, action = std::move(action)] {
        const auto client = fetch ? fetch() : nullptr;
        if (client) {
            action(*client);
            return;
        }
        // Reached only without a client, so this text and the one an action may send itself never
        // come from the same press.
        failures.send(communicationFailureDescription());
    });
}

} // namespace Wexlo
