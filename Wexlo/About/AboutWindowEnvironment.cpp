/*
 * Fills the about window's environment from the running host. Some values are read once here,
 * while the motion, transparency, picture-only and screen entries are callbacks that read the
 * current state whenever they are called.
 */
#include "Wexlo/About/AboutWindowEnvironment.hpp"

#include "Wexlo/About/BLEAboutWindowNodeProvider.hpp"

#include "WexCore/Host/WCHostCapabilities.hpp"

#include "platform/defaults/Defaults.hpp"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace Wexlo {

AboutWindowEnvironment AboutWindowEnvironment::fromHost(std::shared_ptr<WexCore::WCHostCapabilities> capabilities,
                                                        std::shared_ptr<const DocumentationManager> documentation,
                                                        std::shared_ptr<platform::workspace::Workspace> workspace) {
    AboutWindowEnvironment environment;
    // A snapshot, so capabilities must not be null; the two callbacks below each hold a shared
    // pointer that keeps the object alive.
    environment.supportsLiquidGlass = capabilities->supportsLiquidGlass();
    environment.reduceMotion = [capabilities] { return capabilities->shouldReduceMotion(); };
    environment.reducedTransparency = [capabilities] { return capabilities->shouldUseReducedTransparency(); };
    environment.nodeAnimationOnly = [] {
        // An unset default counts as off.
        return platform::defaults::Defaults::standard().boolForKey("WUIShowAboutWindowNodeAnimationOnly").value_or(false);
    };
    environment.primaryScreenGeometry = []() -> std::optional<QRect> {
        if (auto* screen = QGuiApplication::primaryScreen()) return screen->geometry();
        return std::nullopt;
    };
    // The workspace is copied here because the next line moves it away; swapping the two would
    // hand over an empty pointer.
    environment.links = std::make_shared<AboutWindowLinks>(std::move(documentation), workspace);
    environment.workspace = std::move(workspace);
    environment.makeNodeProvider = [] { return BLEAboutWindowNodeProvider::make(); };
    // The desktop's scheme, as the application's palette shows it.
    environment.darkScheme = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return environment;
}

} // namespace Wexlo
