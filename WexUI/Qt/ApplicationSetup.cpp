/*
 * Applies process-wide settings once to the application object and per-engine settings to each QML
 * engine, so the application object must exist before the first and an engine before the second.
 */
#include "WexUI/Qt/ApplicationSetup.hpp"

#include "WexUI/Qt/ApplicationIcon.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/ui/QmlModule.hpp"
#include "platform/ui/UiApplication.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace WexUI {

void prepareApplication(platform::ui::UiApplication& application) {
    application.addExitHook([] { WexFoundation::DiskLog::flush(); });
    QGuiApplication::setWindowIcon(applicationIcon());
    // The installed desktop entry's name: desktops match windows to it.
    QGuiApplication::setDesktopFileName(QString::fromStdString(WexBase::BuildIdentity::identifier("Wexlo")));
}

void prepareEngine(QQmlEngine& engine) {
    platform::ui::addUiModule(engine);
    const auto major = LodoFoundation::SoftwareVersion::currentOS().major;
    // Clamping in 64 bits before the cast prevents wrapping: 14 stays 14, -1 becomes 0, and a
    // value beyond int's range becomes its maximum.
    platform::ui::setThemeOSMajorVersion(
        engine, static_cast<int>(std::clamp<std::int64_t>(major, 0, std::numeric_limits<int>::max())));
}

} // namespace WexUI
