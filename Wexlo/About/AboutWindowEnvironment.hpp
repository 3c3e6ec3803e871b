#pragma once

// What the about window reads from outside, handed to the manager by the
// application's runtime: the host's looks and accessibility, the defaults
// switch, the links, the live picture's provider, the clock of the reveal
// and the haptics. `fromHost` reads the host capabilities it is given.
//
//   ModernAboutBoxManager manager(AboutWindowEnvironment::fromHost(capabilities, documentation, workspace));

#include "Wexlo/About/AboutWindowLinks.hpp"
#include "Wexlo/About/AboutWindowNodeProvider.hpp"
#include "Wexlo/About/HapticFeedbackPerformer.hpp"

#include "platform/dispatch/Clock.hpp"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

namespace WexCore {
class WCHostCapabilities;
}

namespace Wexlo {

struct AboutWindowEnvironment {
    // Glass looks: the 280-point glass icon; else WexUI's 128-point icon.
    bool supportsLiquidGlass = true;
    // Read each time the card's content is built.
    std::function<bool()> reduceMotion = [] { return false; };
    std::function<bool()> reducedTransparency = [] { return false; };
    // The standard defaults' WUIShowAboutWindowNodeAnimationOnly.
    std::function<bool()> nodeAnimationOnly = [] { return false; };
    // The whole primary screen, none when there is no screen.
    std::function<std::optional<QRect>()> primaryScreenGeometry;
    std::shared_ptr<const AboutWindowLinks> links;
    // The icon's look-ups (TellkitUI's AppIconView).
    std::shared_ptr<platform::workspace::Workspace> workspace;
    // Made once per window.
    std::function<std::shared_ptr<AboutWindowNodeProvider>()> makeNodeProvider;
    platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    HapticFeedbackPerformer* haptics = &HapticFeedbackPerformer::none();
    // The length of the reveal's fades; 0 shows each state at once.
    int animationMilliseconds = 350;
    bool darkScheme = false;

    // The given host capabilities, the standard defaults, the primary
    // screen, the BLE node provider.
    static AboutWindowEnvironment fromHost(std::shared_ptr<WexCore::WCHostCapabilities> capabilities,
                                           std::shared_ptr<const DocumentationManager> documentation,
                                           std::shared_ptr<platform::workspace::Workspace> workspace);
};

} // namespace Wexlo
