#include "platform/ui/EventLoopQueue.hpp"
#include "platform/ui/UiApplication.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"
#include "testing/ui/XvfbDisplay.hpp"

#include <QApplication>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace platform::ui {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::mainQueue;
using platform::dispatch::postToMain;

bool onMainThread() { return QThread::currentThread() == qApp->thread(); }

void postEvent(std::function<void()> action) {
    QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
}

// Main-queue items keep their place among the application's posted
// events: an event posted before an item runs before it, one posted after
// runs after it; items run on the main thread as the queue's current work.
TEST(EventLoopMainQueue, ItemsKeepTheirPlaceAmongPostedEvents) {
    std::vector<std::string> order;
    bool onMain = false;
    postEvent([&] { order.push_back("event before"); });
    postToMain([&] {
        order.push_back("item");
        onMain = onMainThread() && mainQueue().isCurrent();
    });
    postEvent([&] { order.push_back("event after"); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"event before", "item", "event after"}));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(mainQueue().isCurrent());
}

// A modal alert run by an item keeps the main queue going: an item posted
// while the alert is open runs inside its loop.
TEST(EventLoopMainQueue, ItemsRunInsideAModalAlert) {
    bool ranWhileOpen = false;
    bool closed = false;
    postToMain([&] {
        QMessageBox alert(QMessageBox::Warning, "", "Quit?", QMessageBox::Ok);
        postToMain([&] {
            ranWhileOpen = alert.isVisible() && mainQueue().isCurrent();
            alert.accept();
        });
        alert.exec();
        closed = true;
    });
    ASSERT_TRUE(WexTesting::waitFor([&] { return closed; }));
    EXPECT_TRUE(ranWhileOpen);
}

// Delayed items run when the queue's clock reaches them, not before.
TEST(EventLoopMainQueue, AsyncAfterFollowsTheQueuesClock) {
    platform::dispatch::ManualClock clock;
    auto scope = platform::dispatch::mainQueueInstance().install(makeEventLoopQueue("main", &clock));
    bool ran = false;
    mainQueue().asyncAfter(5s, [&] { ran = onMainThread(); });
    clock.advance(4s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    clock.advance(1s);
    EXPECT_TRUE(WexTesting::waitFor([&] { return ran; }));
}

// A worker waits for the loop to run its work; the main thread outside the
// queue's items runs what is queued and then its work, in order; a wait
// from an item of the queue is refused.
TEST(EventLoopMainQueue, SyncWaitsFromWorkersAndIsRefusedFromItsOwnItems) {
    auto fromWorker = std::async(std::launch::async, [] {
        return platform::dispatch::waitOnMain([] { return onMainThread() && mainQueue().isCurrent(); });
    });
    ASSERT_TRUE(WexTesting::waitFor([&] { return fromWorker.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(fromWorker.get());

    std::vector<int> order;
    postToMain([&] { order.push_back(1); });
    mainQueue().sync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    bool refused = false;
    postToMain([&] {
        try {
            mainQueue().sync([] {});
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    EXPECT_TRUE(WexTesting::waitFor([&] { return refused; }));
}

// The child half: the application chose the platform itself, with display
// variables that name displays nobody serves.
// Qt's own messages are log lines of the system log, not bare lines on
// standard error: a warning is a notice, a critical an error, under Qt's
// subsystem and the message's category.
TEST(UiApplication, QtMessagesGoToTheSystemLog) {
    ASSERT_NE(UiApplication::current(), nullptr);
    std::vector<std::string> seen;
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        seen.push_back(std::string(entry.subsystem) + "/" + std::string(entry.category) + "/" +
                       std::to_string(static_cast<int>(entry.level)) + "/" + std::string(entry.message));
    });
    const QLoggingCategory category("wexlo.test");
    qCWarning(category) << "careful";
    qCCritical(category) << "broken";
    platform::log::setSinkForTesting(nullptr);
    const auto line = [](platform::log::Level level, const char* message) {
        return "org.qt-project.Qt/wexlo.test/" + std::to_string(static_cast<int>(level)) + "/" + message;
    };
    EXPECT_EQ(seen, (std::vector<std::string>{line(platform::log::Level::defaultLevel, "careful"),
                                              line(platform::log::Level::error, "broken")}));
}

TEST(UiApplication, ChildFallsBackToOffscreen) {
    if (std::getenv("WEXLO_UI_TEST_CHOOSES_PLATFORM") == nullptr) GTEST_SKIP() << "runs as a child only";
    ASSERT_NE(UiApplication::current(), nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(UiApplication::current()->hasDisplay());
    // What it set to choose is not passed on to the programs it starts.
    EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);
}

// A display that cannot be reached (or none) gives the offscreen platform
// and hasDisplay() false.
TEST(UiApplication, WithoutAReachableDisplayRunsOffscreen) {
    if (std::getenv("WEXLO_UI_TEST_CHOOSES_PLATFORM") != nullptr) GTEST_SKIP();
    EXPECT_FALSE(UiApplication::current()->hasDisplay());
    WexTesting::TemporaryFolder runtime;
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_UI_TEST_CHOOSES_PLATFORM", "1");
    environment.set("QT_QPA_PLATFORM", std::nullopt);
    environment.set("DISPLAY", ":97");
    environment.set("WAYLAND_DISPLAY", "wexlo-test-no-such-display");
    environment.set("XDG_RUNTIME_DIR", runtime.path().string());
    const auto child = WexTesting::runTestInChild("UiApplication.ChildFallsBackToOffscreen", 60s);
    ASSERT_TRUE(child.status.has_value());
    EXPECT_TRUE(WIFEXITED(*child.status) && WEXITSTATUS(*child.status) == 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// The child half: on the display it is given, a widget window holding Qt
// Quick content, as the settings window does, draws that content with the
// renderer WEXLO_UI_TEST_EXPECTS_RENDERER names ("software" or "opengl"), as
// the X server's copy of the window shows.
TEST(UiApplication, ChildDrawsQuickContentInAWidgetWindow) {
    const char* expected = std::getenv("WEXLO_UI_TEST_EXPECTS_RENDERER");
    if (expected == nullptr) GTEST_SKIP() << "runs as a child only";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const bool software = std::string(expected) == "software";

    QMainWindow window;
    // Made without a parent and then put into the window, as a pane is.
    auto* view = new QQuickWidget;
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nRectangle { color: \"#ff0000\" }", QUrl());
    view->setContent(QUrl(), &component, component.create());
    ASSERT_NE(view->rootObject(), nullptr) << component.errorString().toStdString();
    window.setCentralWidget(view);
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(WexTesting::waitFor([&] {
        const QImage picture = window.screen()->grabWindow(window.winId()).toImage();
        return !picture.isNull() && picture.pixelColor(picture.width() / 2, picture.height() / 2) == QColor(255, 0, 0);
    }, 20s)) << "the content never reached the screen";
    EXPECT_EQ(view->quickWindow()->rendererInterface()->graphicsApi(),
              software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL);
}

// On a display with OpenGL (Xvfb's GLX, Mesa's software rasteriser) Qt
// Quick draws with OpenGL; where no OpenGL context can be made it draws with
// its software renderer, and a widget window holding Qt Quick content draws
// it instead of crashing on its first flush.
TEST(UiApplication, QtQuickDrawsWithOpenGLWhereItCanAndWithSoftwareElsewhere) {
    if (std::getenv("WEXLO_UI_TEST_EXPECTS_RENDERER") != nullptr) GTEST_SKIP();
    if (!WexTesting::XvfbDisplay::available()) GTEST_SKIP() << "no Xvfb on this machine";
    const WexTesting::XvfbDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb printed no display";
    const struct {
        const char* integration;
        const char* renderer;
    } cases[] = {{nullptr, "opengl"}, {"none", "software"}};
    for (const auto& c : cases) {
        WexTesting::TemporaryFolder runtime;
        WexTesting::ScopedEnvironment environment;
        display.prepareChild(environment, runtime.path().string());
        environment.set("WEXLO_UI_TEST_EXPECTS_RENDERER", c.renderer);
        environment.set("QT_XCB_GL_INTEGRATION", c.integration ? std::optional<std::string>(c.integration) : std::nullopt);
        const auto child = WexTesting::runTestInChild("UiApplication.ChildDrawsQuickContentInAWidgetWindow", 60s);
        ASSERT_TRUE(child.status.has_value()) << c.renderer;
        EXPECT_TRUE(WIFEXITED(*child.status) && WEXITSTATUS(*child.status) == 0) << c.renderer << "\n" << child.output;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << c.renderer << "\n" << child.output;
    }
}

// The child half: adds two hooks, the first failing, and asks for 90 from
// inside the running loop; the loop ends with it, and a later exec() too.
TEST(UiApplication, ChildExitsAfterItsHooks) {
    const char* record = std::getenv("WEXLO_EXIT_HOOK_RECORD");
    if (record == nullptr) GTEST_SKIP() << "runs as a child only";
    auto& application = *UiApplication::current();
    application.addExitHook([] { throw std::runtime_error("hook failed"); });
    application.addExitHook([path = std::string(record)] { std::ofstream(path) << "flushed"; });
    platform::dispatch::postToMain([&application] { application.exit(90); });
    const int status = application.exec();
    std::ofstream(record, std::ios::app) << " " << status << " " << application.exec();
}

// exit() runs every hook, also after one that fails, then ends the event
// loop with the status given; the program returns from main.
TEST(UiApplication, ExitRunsTheHooksThenEndsTheLoopWithTheStatus) {
    if (std::getenv("WEXLO_EXIT_HOOK_RECORD") != nullptr) GTEST_SKIP();
    WexTesting::TemporaryFolder folder;
    const auto record = folder.path() / "record";
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_EXIT_HOOK_RECORD", record.string());
    const auto child = WexTesting::runTestInChild("UiApplication.ChildExitsAfterItsHooks", 60s);
    ASSERT_TRUE(child.status.has_value());
    ASSERT_TRUE(WIFEXITED(*child.status)) << child.output;
    EXPECT_EQ(WEXITSTATUS(*child.status), 0) << child.output;
    std::ifstream in(record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "flushed 90 90");
}

} // namespace
} // namespace platform::ui
