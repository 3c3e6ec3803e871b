// ScreenPreviewAgent: the lock-screen preview service. A client spawns one
// process as its own instance (XPCServiceInstances); the process shows the
// preview windows on every screen and hides them on request, and ends with
// status 0 when its client leaves, when the bus is lost, 0.12 s after the
// client's invalidation request, or on SIGTERM or SIGINT; with status 1
// 0.1 s after a failed dismissal. Started without an instance assignment it
// logs why and exits 1.

// First: it names a parameter "signals", which Qt's headers make a macro.
#include "platform/posix/ExitRequest.hpp"

#include "services/screen-preview/ScreenPreviewAgentRuntime.hpp"

#include "WexUI/Qt/ApplicationSetup.hpp"
#include "WexUI/WexUILog.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/ui/UiApplication.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QTime>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace {

#ifdef WEXLO_SCREEN_PREVIEW_TEST_HOOKS
// Test trees only, for the tests of the real process: the screens' display
// IDs from a DRM tree of the test's own (WEXLO_TEST_DRM_ROOT), a fixed time
// (WEXLO_TEST_LOCK_SCREEN_TIME, "H:mm") and a picture of each shown window
// written as <screen name>.png to WEXLO_TEST_WINDOW_PICTURES. Products never read them.
void applyTestHooks(ScreenPreview::QtLockScreenFramework::Options& options) {
    if (const char* root = std::getenv("WEXLO_TEST_DRM_ROOT")) options.displays = platform::display::DrmDisplays(root);
    if (const char* text = std::getenv("WEXLO_TEST_LOCK_SCREEN_TIME")) {
        const QTime time = QTime::fromString(QString::fromUtf8(text), QStringLiteral("H:mm"));
        options.clock = [time] { return time; };
    }
    if (const char* folder = std::getenv("WEXLO_TEST_WINDOW_PICTURES")) {
        options.windowsShown = [folder = std::filesystem::path(folder)](const auto& windows) {
            for (auto* window : windows) {
                // Named after the window's screen, letters, digits and dashes kept.
                std::string name;
                for (const char c : window->screen()->name().toStdString()) {
                    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') name += c;
                }
                const auto partial = folder / (name + ".partial.png");
                window->grab().toImage().save(QString::fromStdString(partial.string()), "PNG");
                std::filesystem::rename(partial, folder / (name + ".png"));
            }
        };
    }
}
#endif

} // namespace

int main(int argc, char** argv) {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports",
                                              "ScreenPreviewAgent");

    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitSignals({SIGTERM, SIGINT});

    platform::ui::UiApplication application(argc, argv);
    WexUI::prepareApplication(application);
    // Hiding the preview closes every window; the service serves on.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    const auto logger = WexUI::WexUILog::screenPreviewAgent().prefixed("ServiceDelegate");
    const auto assignment = platform::xpc::XPCServiceInstances::assignment();
    if (!assignment) {
        logger.errorLog("Not started as a client's instance, exiting");
        application.exit(1);
        return 1;
    }

    ScreenPreview::QtLockScreenFramework::Options framework;
#ifdef WEXLO_SCREEN_PREVIEW_TEST_HOOKS
    applyTestHooks(framework);
#endif

    // Every end runs on the main queue, outside the handler that asked for
    // it: the runtime stops, then the loop ends (the exit hooks flush the log)
    // and main returns.
    ScreenPreview::ScreenPreviewAgentRuntime* running = nullptr;
    const auto exit = [&](int status) {
        platform::dispatch::postToMain([&, status] {
            if (running) running->stop();
            application.exit(status);
        });
    };
    ScreenPreview::ScreenPreviewAgentRuntime runtime(*assignment, {.exit = exit, .framework = std::move(framework)});
    running = &runtime;
    exitSignals.watch([&](int) { exit(0); });
    try {
        runtime.start();
    } catch (const std::exception& error) {
        logger.errorLog(std::string("Cannot serve: ") + error.what());
        runtime.stop();
        application.exit(1);
    }
    const int status = application.exec();
    // Should the loop end otherwise (the desktop's session manager quit the
    // application), end as on SIGTERM. No end is asked for once the
    // runtime has stopped; the signal watcher outlives it.
    runtime.stop();
    application.exit(status);
    return status;
}
