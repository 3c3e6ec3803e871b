// Shows the onboarding window at the intro, with the application's
// animations, on the xcb platform (a test runs it under Xvfb, where no
// window manager runs), then unmaps its X window from another connection as
// a window manager does, and maps it again. Prints what it saw and exits 0
// when, unmapped, the sweep stopped and no frame was drawn for 3 s, and,
// mapped again, the sweep started over; 1 otherwise, 2 without an X display.

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Onboarding/AppOnboardingScreen.hpp"
#include "Wexlo/Onboarding/AppOnboardingWindow.hpp"
#include "Wexlo/Onboarding/tests/OnboardingFlowFixture.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include "platform/ui/UiApplication.hpp"

#include "testing/ui/EventLoopWait.hpp"
#include "testing/ui/X11Mapping.hpp"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool waitFor(const std::function<bool()>& done, int boundMilliseconds) {
    return WexTesting::spinEventLoopUntil(done, std::chrono::milliseconds(boundMilliseconds));
}

QObject* find(QObject* root, const char* name) {
    if (!root) return nullptr;
    return root->objectName() == name ? root : root->findChild<QObject*>(name);
}

} // namespace

int main(int argc, char** argv) {
    platform::ui::UiApplication application(argc, argv);
    if (QGuiApplication::platformName() != "xcb") {
        std::printf("not on an X display (%s)\n", qPrintable(QGuiApplication::platformName()));
        return 2;
    }
    OnboardingTesting::OnboardingStandIns standIns;
    const auto flow = standIns.makeFlow();
    const auto documentation = std::make_shared<const Wexlo::DocumentationManager>(
        WexFoundation::Bundle::make("OnboardingUnmapCheck", "/nonexistent/locale", standIns.folder.path()));
    Wexlo::AppOnboardingWindow window(flow, [&](const std::shared_ptr<Wexlo::AppOnboardingFlow>& shown) {
        return new Wexlo::AppOnboardingScreen({.steps = {.flow = shown},
                                               .documentation = documentation,
                                               .sendTelemetry = [](const WexFoundation::TrustedTelemetrySignal&) {},
                                               .presentFeedbackForm = [](std::optional<int>) {}});
    });
    window.show();
    auto& screen = *static_cast<Wexlo::AppOnboardingScreen*>(window.content());
    QObject* hero = nullptr;
    if (!waitFor([&] { return (hero = find(screen.rootObject(), "heroLabel")) != nullptr; }, 30000)) {
        std::printf("the intro never showed\n");
        return 1;
    }
    const auto sweeping = [&] { return hero->property("sweepRunning").toBool(); };
    if (!waitFor(sweeping, 30000)) {
        std::printf("the sweep never started\n");
        return 1;
    }

    int frames = 0;
    QObject::connect(screen.quickWindow(), &QQuickWindow::afterRendering, &screen, [&] { ++frames; }, Qt::DirectConnection);
    if (!WexTesting::setMappedAsWindowManager(window.winId(), false)) {
        std::printf("cannot unmap the window\n");
        return 2;
    }
    if (!waitFor([&] { return !window.windowHandle()->isExposed(); }, 10000)) {
        std::printf("the window stayed exposed once unmapped\n");
        return 1;
    }
    // Counted from the moment the window is no longer exposed: what runs
    // then (the end of the reveal, the sweep) must not draw.
    frames = 0;
    waitFor([] { return false; }, 3000);
    const bool stopped = !sweeping();
    std::printf("unmapped: %d frames in 3 s, sweep %s, window %s\n", frames, stopped ? "stopped" : "running",
                window.isVisible() ? "visible to Qt" : "hidden");
    bool good = frames == 0 && stopped && window.isVisible();

    WexTesting::setMappedAsWindowManager(window.winId(), true);
    const bool again = waitFor([&] { return window.windowHandle()->isExposed(); }, 10000) && waitFor(sweeping, 10000);
    std::printf("mapped again: sweep %s\n", again ? "started over" : "did not start");
    good = good && again;
    return good ? 0 : 1;
}
