/*
 * Makes the Wexlo.About QML types known and readies an engine to use them. Type registration
 * belongs to the whole process and happens once, while the two helper modules are added to each
 * engine passed in. Call it before loading QML that imports the module.
 */
#include "Wexlo/About/AboutViews.hpp"

#include "Wexlo/About/AboutWindowAnimationClock.hpp"
#include "Wexlo/About/AboutWindowBackdrop.hpp"
#include "Wexlo/About/AboutWindowIconGeometry.hpp"
#include "Wexlo/About/AboutWindowNodeAnimator.hpp"
#include "Wexlo/About/AboutWindowSatelliteDrag.hpp"

#include "WexUI/Qt/SimpleCloseButtonOverlay.hpp"

#include "platform/ui/QmlModule.hpp"

#include <QQmlEngine>

#include <mutex>

// A static library's resources are linked only when something refers to
// them; outside the namespace, as Q_INIT_RESOURCE needs.
static void initAboutViewResources() { Q_INIT_RESOURCE(about_views); }

namespace Wexlo {

void addAboutViews(QQmlEngine& engine) {
    static std::once_flag once;
    // QML type registrations are shared by all engines, so a second window's engine must not
    // repeat them; call_once also makes concurrent first calls wait.
    std::call_once(once, [] {
        initAboutViewResources();
        qmlRegisterType<AboutWindowNodeAnimator>("Wexlo.About", 1, 0, "AboutWindowNodeAnimator");
        qmlRegisterUncreatableType<AboutWindowAnimationClock>("Wexlo.About", 1, 0, "AboutWindowAnimationClock",
                                                              "made in C++ on the platform clock");
        qmlRegisterType<AboutWindowSatelliteDrag>("Wexlo.About", 1, 0, "AboutWindowSatelliteDrag");
        qmlRegisterType<AboutWindowBackdrop>("Wexlo.About", 1, 0, "AboutWindowBackdrop");
        qmlRegisterSingletonType<AboutWindowIconGeometry>("Wexlo.About", 1, 0, "AboutWindowIconGeometry",
                                                          [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                              // The engine that asks for the singleton owns the
                                                              // returned object and deletes it.
                                                              return new AboutWindowIconGeometry;
                                                          });
    });
    // Outside the once block, since these take the engine itself.
    platform::ui::addUiModule(engine);
    WexUI::addSimpleCloseButtonOverlay(engine);
}

} // namespace Wexlo
