#include "platform/ui/UiApplication.hpp"
#include "platform/ui/EventLoopQueue.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

namespace platform::ui {

namespace {

UiApplication* currentApplication = nullptr;

// Lets Qt fall back to the offscreen platform when no display answers; an
// explicit choice is kept. True when the variable was set here.
bool choosePlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
    QByteArray platforms;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) platforms += "wayland;";
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) platforms += "xcb;";
    platforms += "offscreen";
    qputenv("QT_QPA_PLATFORM", platforms);
    return true;
}

// Qt's own messages are log lines like the program's: warnings to the
// journal (and the terminal only on request), criticals as errors.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    using platform::log::Level;
    const Level level = type == QtDebugMsg      ? Level::debug
                        : type == QtInfoMsg     ? Level::info
                        : type == QtWarningMsg  ? Level::defaultLevel
                        : type == QtCriticalMsg ? Level::error
                                                : Level::fault;
    const platform::log::Logger logger("org.qt-project.Qt", context.category ? context.category : "default");
    logger.log(level, std::string_view(message.toStdString()));
}

// Qt Quick draws with OpenGL unless told otherwise; where no OpenGL context
// can be made (no GLX or EGL, QT_XCB_GL_INTEGRATION=none) its windows would
// draw nothing and a widget window holding Qt Quick content would crash on
// its first flush. There it draws with the software renderer. A renderer
// chosen by the program or the user's environment is kept.
void chooseQuickRenderer() {
    if (!QQuickWindow::sceneGraphBackend().isEmpty() || QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) return;
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) return;
    QOpenGLContext probe;
    // Qt's own warning of the failure gives way to the one line below.
    const QtMessageHandler handler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const bool created = probe.create();
    qInstallMessageHandler(handler);
    if (created) return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("UI"), "UiApplication");
    logger.notice("No OpenGL context can be made: Qt Quick draws with its software renderer");
}

} // namespace

struct UiApplication::Impl {
    std::unique_ptr<QApplication> application;
    QtMessageHandler previousMessageHandler = nullptr;
    std::shared_ptr<platform::dispatch::DispatchQueue> previousMainQueue;
    WexBase::UnfairLock hooksLock;
    std::vector<std::function<void()>> exitHooks WEX_GUARDED_BY(hooksLock);
    // Main thread: the status exit() asked for; every later exec() returns it.
    std::optional<int> exitStatus;
    // The platform list was chosen here, not by QT_QPA_PLATFORM.
    bool platformChosenHere = false;
};

UiApplication::UiApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    const bool platformChosenHere = choosePlatform();
    impl_->platformChosenHere = platformChosenHere;
    impl_->previousMessageHandler = qInstallMessageHandler(logQtMessage);
    impl_->application = std::make_unique<QApplication>(argc, argv);
    // Programs started from here choose their own platform.
    if (platformChosenHere) qunsetenv("QT_QPA_PLATFORM");
    chooseQuickRenderer();

    impl_->previousMainQueue = platform::dispatch::mainQueueInstance().replace(makeEventLoopQueue("main"));
    currentApplication = this;
}

UiApplication::~UiApplication() {
    currentApplication = nullptr;
    // Work posted to the loop's queue that the loop never ran is dropped
    // with it; items that hold the queue itself would otherwise keep it.
    if (const auto eventLoopQueue = platform::dispatch::mainQueueInstance().replace(std::move(impl_->previousMainQueue)))
        eventLoopQueue->stop();
    impl_->application.reset();
    qInstallMessageHandler(impl_->previousMessageHandler);
}

UiApplication* UiApplication::current() { return currentApplication; }

bool UiApplication::hasDisplay() const {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool UiApplication::foundNoDisplay() const { return impl_->platformChosenHere && !hasDisplay(); }

int UiApplication::exec() {
    if (impl_->exitStatus) return *impl_->exitStatus;
    return QApplication::exec();
}

void UiApplication::addExitHook(std::function<void()> hook) {
    WexBase::UnfairLockGuard guard(impl_->hooksLock);
    impl_->exitHooks.push_back(std::move(hook));
}

void UiApplication::exit(int status) {
    std::vector<std::function<void()>> hooks;
    {
        WexBase::UnfairLockGuard guard(impl_->hooksLock);
        hooks = impl_->exitHooks;
    }
    for (const auto& hook : hooks) {
        // A failing hook must not keep the process from ending.
        try {
            if (hook) hook();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "UiApplication: exit hook failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "UiApplication: exit hook failed\n");
        }
    }
    std::fflush(nullptr);
    impl_->exitStatus = status;
    QCoreApplication::exit(status);
}

} // namespace platform::ui
