#include "helper/Widgets/HelperDesktopWidgets.hpp"

#include <chrono>

namespace WexloHelper {

HelperDesktopWidgets::HelperDesktopWidgets(Options options) : options_(std::move(options)) {
    // A short bound: the host answers from its own queue at once when it runs.
    if (!options_.client) {
        options_.client = std::make_shared<WexUI::WidgetManagerClient>(
            WexUI::WidgetManagerClient::Options{.timeout = std::chrono::seconds(2)});
    }
}

std::optional<bool> HelperDesktopWidgets::toggle() {
    if (const auto shown = options_.client->areWidgetsShown()) return options_.client->setWidgetsShown(!*shown);
    // No host answers: started again, it shows every widget.
    if (!options_.restart()) return std::nullopt;
    return true;
}

bool HelperDesktopWidgets::isShown() { return options_.client->areWidgetsShown().value_or(false); }

} // namespace WexloHelper
