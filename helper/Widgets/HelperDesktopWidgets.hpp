#pragma once

// The desktop widgets as the helper's action, tray entry and scripting see
// them: toggling hides every widget when they show and shows them when they
// are hidden (or starts the widget host when it does not run, which shows
// them); isShown() is the host's own answer.
//
// GUARANTEES
// - toggle() and isShown() block for the host's answer (a bounded bus round
//   trip), so they run off the main queue or where a short wait is allowed.
// - toggle() without a host that answers calls `restart` (which starts the
//   host when it has not run yet or has ended and says whether it runs); a host that
//   runs then shows every widget.
// - isShown() is false while no host answers.
//
//   HelperDesktopWidgets widgets({.restart = [&] { return child.ensureRunning(); }});
//   (void)widgets.toggle();

#include "WexUI/Shell/WidgetManagerClient.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexloHelper {

class HelperDesktopWidgets {
public:
    struct Options {
        // Starts the host when it does not run; whether it runs afterwards.
        std::function<bool()> restart = [] { return false; };
        // The host's client; default: the widget host on the session bus.
        std::shared_ptr<WexUI::WidgetManagerClient> client{};
    };

    explicit HelperDesktopWidgets(Options options);

    // Whether the widgets show after the toggle; none when no host runs.
    std::optional<bool> toggle();
    bool isShown();

private:
    Options options_;
};

} // namespace WexloHelper
