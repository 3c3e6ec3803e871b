#include "WexUI/Qt/ApplicationIcon.hpp"
#include "WexUI/Qt/ApplicationSetup.hpp"
#include "WexUI/Qt/ModelAdapter.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/UiApplication.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace WexUI {
namespace {

using namespace std::chrono_literals;

// A prepared application's windows carry the product's icon, the bundled
// picture (drawn, not empty), which the about window, the onboarding intro
// and the application-icon view show as the current application's icon.
TEST(ApplicationSetup, WindowsCarryTheProductIconAndItsDesktopEntry) {
    const QIcon previous = QGuiApplication::windowIcon();
    const QString previousEntry = QGuiApplication::desktopFileName();
    prepareApplication(*platform::ui::UiApplication::current());
    const QImage shown = QGuiApplication::windowIcon().pixmap(QSize(64, 64)).toImage();
    const QString entry = QGuiApplication::desktopFileName();
    QGuiApplication::setWindowIcon(previous);
    QGuiApplication::setDesktopFileName(previousEntry);
    // The name the installation gives the settings application's desktop entry.
    EXPECT_EQ(entry, "org.wexlo.Wexlo");
    const QImage bundled = applicationIcon().pixmap(QSize(64, 64)).toImage();
    ASSERT_FALSE(bundled.isNull());
    EXPECT_EQ(shown, bundled);
    EXPECT_EQ(qAlpha(bundled.pixel(32, 32)), 255);
    EXPECT_EQ(qAlpha(bundled.pixel(0, 0)), 0);
    EXPECT_EQ(applicationIconName(), "wexlo");
    EXPECT_FALSE(themedApplicationIcon().isNull());
}

// The child half: its last line goes to the disk log just before exit(90),
// which ends its loop.
TEST(ApplicationSetup, ChildLogsAndExits) {
    if (std::getenv("WEXLO_EXIT_LOG_CHILD") == nullptr) GTEST_SKIP() << "runs as a child only";
    auto& application = *platform::ui::UiApplication::current();
    prepareApplication(application);
    const WexFoundation::DiskLog log("org.wexlo.tests", "ExitChild");
    for (int line = 0; line < 200; ++line) log.log("line " + std::to_string(line));
    log.log("last line before exit");
    platform::dispatch::postToMain([&application] { application.exit(90); });
    EXPECT_EQ(application.exec(), 90);
}

// exit(90) of a prepared application writes the disk log's queued lines
// before its loop ends.
TEST(ApplicationSetup, TheLastLogLineSurvivesExit) {
    if (std::getenv("WEXLO_EXIT_LOG_CHILD") != nullptr) GTEST_SKIP();
    WexTesting::TemporaryFolder home;
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", home.path().string());
    environment.set("WEXLO_EXIT_LOG_CHILD", "1");
    const auto child = WexTesting::runTestInChild("ApplicationSetup.ChildLogsAndExits", 60s);
    ASSERT_TRUE(child.status.has_value());
    ASSERT_TRUE(WIFEXITED(*child.status)) << child.output;
    EXPECT_EQ(WEXITSTATUS(*child.status), 0) << child.output;
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (entry.path().filename() != "ExitChild.log") continue;
        std::ifstream in(entry.path());
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("last line before exit"), std::string::npos) << text.substr(0, 200);
}

bool preparedEngineShowsGlass() {
    QQuickView view;
    prepareEngine(*view.engine());
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Wexlo.Ui\nItem { property bool glass: Theme.liquidGlass }", QUrl());
    const std::unique_ptr<QObject> item(component.create());
    EXPECT_TRUE(item) << component.errorString().toStdString();
    return item && item->property("glass").toBool();
}

// The child half: started with WEXLO_OS_VERSION=14.0 (read once per process).
TEST(ApplicationSetup, ChildOnAnOlderPlatformGetsTheOlderLooks) {
    if (std::getenv("WEXLO_OS_VERSION") == nullptr) GTEST_SKIP() << "runs as a child only";
    EXPECT_FALSE(preparedEngineShowsGlass());
}

// A prepared engine imports Wexlo.Ui with the looks of the platform level:
// the build's own (glass), or the older ones under WEXLO_OS_VERSION=14.0.
TEST(ApplicationSetup, PreparedEnginesFollowThePlatformLevel) {
    if (std::getenv("WEXLO_OS_VERSION") != nullptr) GTEST_SKIP() << "runs with the build's own level only";
    EXPECT_TRUE(preparedEngineShowsGlass());
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_OS_VERSION", "14.0");
    const auto child = WexTesting::runTestInChild("ApplicationSetup.ChildOnAnOlderPlatformGetsTheOlderLooks", 60s);
    ASSERT_TRUE(child.status.has_value());
    EXPECT_TRUE(WIFEXITED(*child.status) && WEXITSTATUS(*child.status) == 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// Published values show as properties that follow changes made on any
// thread with the value announced, and QML bindings see them.
TEST(ModelAdapter, PropertiesFollowTheAnnouncedValues) {
    WexFoundation::Published<int> level(40);
    WexFoundation::Published<std::string> name("Headset");
    WexFoundation::Published<std::optional<double>> temperature;
    auto view = WexTesting::showScene("import QtQuick\nItem {}", {100, 30});
    ASSERT_TRUE(view);
    auto* model = new ModelAdapter(view.get());
    model->expose("level", level.publisher());
    model->expose("name", name.publisher());
    model->expose("temperature", temperature.publisher());
    EXPECT_EQ(model->value("level").toInt(), 40);
    EXPECT_EQ(model->value("name").toString(), "Headset");
    EXPECT_FALSE(model->value("temperature").isValid());

    // A QML binding over the properties hears their changes (NOTIFY).
    view->rootContext()->setContextProperty("device", model);
    QQmlExpression expression(view->rootContext(), view->rootObject(), "device.name + ' ' + device.level");
    expression.setNotifyOnValueChanged(true);
    int notifications = 0;
    QObject::connect(&expression, &QQmlExpression::valueChanged, [&] { ++notifications; });
    EXPECT_EQ(expression.evaluate().toString(), "Headset 40");

    std::thread([&] {
        level.set(85);
        name.set("Kitchen");
        temperature.set(21.5);
    }).join();
    EXPECT_TRUE(WexTesting::waitFor([&] {
        return model->value("level").toInt() == 85 && model->value("name").toString() == "Kitchen" &&
               model->value("temperature").toDouble() == 21.5;
    }));
    EXPECT_GT(notifications, 0);
    EXPECT_EQ(expression.evaluate().toString(), "Kitchen 85");
}

} // namespace
} // namespace WexUI
