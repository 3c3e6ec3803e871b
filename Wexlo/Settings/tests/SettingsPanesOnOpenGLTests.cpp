// The settings window's switch panes on a display with OpenGL (Xvfb's GLX,
// Mesa's software rasteriser), as a desktop draws them: a pane is made apart
// and then put into the window's stack, where its Qt Quick view rebuilds its
// scene; each pane must keep its switches and buttons.
#include "SettingsTestEnvironment.hpp"

#include "Wexlo/Settings/PreferencesTabView.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/Qt/SettingsToggleScreen.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/XvfbDisplay.hpp"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>

using namespace std::chrono_literals;
using WexloSettingsTesting::SettingsTestEnvironment;

namespace {

// The key of a screen's first switch, or of its first button.
QString firstKey(const WexUI::SettingsToggleScreen& screen) {
    if (!screen.rowValues().empty()) return QString::fromStdString(screen.rowValues().front().key);
    const auto actions = screen.actions();
    return actions.isEmpty() ? QString() : actions.front().toMap().value(QStringLiteral("key")).toString();
}

// The child half, on the display it is given.
TEST(SettingsPanesOnOpenGL, ChildSwitchPanesKeepTheirControlsInTheWindow) {
    if (std::getenv("WEXLO_SETTINGS_TEST_ON_OPENGL") == nullptr) GTEST_SKIP() << "runs as a child only";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    SettingsTestEnvironment test;
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    window->showWindow(nullptr);
    test.advance(500ms);
    for (const char* tab : {"general", "proximity", "nowplaying", "audio", "widgets"}) {
        window->tabController()->selectWexloPreferencesTab(QString::fromLatin1(tab));
        test.advance(500ms);
        QWidget* page = window->tabController()->tabView()->currentWidget();
        ASSERT_NE(page, nullptr) << tab;
        const auto screens = page->findChildren<WexUI::SettingsToggleScreen*>();
        ASSERT_EQ(screens.size(), 1) << tab;
        auto* screen = screens.front();
        ASSERT_TRUE(WexTesting::waitFor([&] { return screen->quickWindow()->isSceneGraphInitialized(); }, 20s)) << tab;
        EXPECT_EQ(screen->quickWindow()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL) << tab;
        const QString key = firstKey(*screen);
        ASSERT_FALSE(key.isEmpty()) << tab;
        EXPECT_NE(WexTesting::find<QQuickItem>(screen->rootObject(), key), nullptr) << tab << ": no " << key.toStdString();
    }
}

TEST(SettingsPanesOnOpenGL, SwitchPanesKeepTheirControlsInTheWindow) {
    if (std::getenv("WEXLO_SETTINGS_TEST_ON_OPENGL") != nullptr) GTEST_SKIP();
    if (!WexTesting::XvfbDisplay::available()) GTEST_SKIP() << "no Xvfb on this machine";
    const WexTesting::XvfbDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb printed no display";
    WexTesting::TemporaryFolder runtime;
    WexTesting::ScopedEnvironment environment;
    display.prepareChild(environment, runtime.path().string());
    environment.set("WEXLO_SETTINGS_TEST_ON_OPENGL", "1");
    environment.set("QT_XCB_GL_INTEGRATION", std::nullopt);
    const auto child = WexTesting::runTestInChild("SettingsPanesOnOpenGL.ChildSwitchPanesKeepTheirControlsInTheWindow", 120s);
    ASSERT_TRUE(child.status.has_value()) << child.output;
    EXPECT_TRUE(WIFEXITED(*child.status) && WEXITSTATUS(*child.status) == 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

} // namespace
