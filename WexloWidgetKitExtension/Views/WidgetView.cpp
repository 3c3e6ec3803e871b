/*
 * Draws one widget entry in a Qt Quick window and turns the presses its QML signals into intents
 * for the owner. Each typed show() keeps its entry, clears the other two and passes a QML address
 * and a property map to load(), which updates the root item in place or loads a new one and
 * connects its signals. The slots read the kept entry back to find what a press stands for, so
 * once an entry is shown exactly one of the three optionals is set. render() needs an exposed
 * window and runs a nested event loop to get one.
 */
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"

#include "WexloWidgetKitExtension/Intents/ChangeListeningModeAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/NowPlayingButtonIntents.hpp"
#include "WexloWidgetKitExtension/Views/WidgetFamilySize.hpp"
#include "WexloWidgetKitExtension/Views/WidgetViewProperties.hpp"
#include "WexUI/Qt/WidgetViews.hpp"
#include "WexUI/WexUILog.hpp"
#include "platform/ui/QmlSignal.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QWindow>

#include <mutex>

// A static library's resources are linked only when something refers to
// them; outside the namespace, as Q_INIT_RESOURCE needs.
static void initWidgetRootViewResources() { Q_INIT_RESOURCE(widget_views); }

namespace WexloWidgetKitExtension {

void WidgetView::initResources() {
    static std::once_flag once;
    std::call_once(once, initWidgetRootViewResources);
}

WidgetView::WidgetView(IntentHandler onIntent, std::function<void()> onConfigure)
    : onIntent_(std::move(onIntent)), onConfigure_(std::move(onConfigure)) {
    // Comes first because show() loads its QML from qrc addresses, which resolve only once the
    // resources are registered.
    initResources();
    window_ = std::make_unique<QQuickView>();
    window_->setFlags(Qt::FramelessWindowHint | Qt::Tool);
    window_->setColor(Qt::transparent);
    // A fresh root takes the window's size by itself, so load() sizes the window before it sets
    // the source.
    window_->setResizeMode(QQuickView::SizeRootObjectToView);
    WexUI::addWidgetViews(*window_->engine());
}

WidgetView::~WidgetView() = default;

QQuickView& WidgetView::window() { return *window_; }

QQuickItem* WidgetView::rootItem() const { return window_->rootObject(); }

void WidgetView::show(const BatteriesWidgetKitRootView& view) {
    // Kept before load() runs, since load() looks at the three optionals to choose which signals
    // to connect.
    batteries_ = view;
    nowPlaying_.reset();
    zorPods_.reset();
    load(QUrl("qrc:/WexloWidgets/BatteriesWidgetKitRootView.qml"), viewProperties(view), view.family);
}

void WidgetView::show(const NowPlayingWidgetKitRootView& view) {
    nowPlaying_ = view;
    batteries_.reset();
    zorPods_.reset();
    load(QUrl("qrc:/WexloWidgets/NowPlayingWidgetKitRootView.qml"), viewProperties(view), view.family);
}

void WidgetView::show(const ZorPodsWidgetKitRootView& view) {
    zorPods_ = view;
    batteries_.reset();
    nowPlaying_.reset();
    load(QUrl("qrc:/WexloWidgets/ZorPodsWidgetKitRootView.qml"), viewProperties(view), view.family);
}

void WidgetView::show(const WidgetRootView& view) {
    // The visitor calls the typed overload for the alternative held, so every path ends in the
    // same load().
    std::visit([this](const auto& rootView) { show(rootView); }, view);
}

void WidgetView::load(const QUrl& source, const QVariantMap& properties, WidgetFamily family) {
    const QSize size = widgetFamilySize(family);
    window_->resize(size);
    // A root that failed to load is null, so the same address is tried again with the next entry.
    // With a live root the properties are overwritten and the method returns early, which keeps
    // the first load's signal connections from being made twice.
    if (source_ == source && rootItem()) {
        // The window's resize reaches the root item only with its event: size it now.
        rootItem()->setSize(size);
        for (auto it = properties.begin(); it != properties.end(); ++it) rootItem()->setProperty(it.key().toUtf8(), it.value());
        return;
    }
    source_ = source;
    // Initial properties take effect while the root is being created, so they have to be set
    // before setSource().
    window_->setInitialProperties(properties);
    window_->setSource(source);
    QQuickItem* root = rootItem();
    if (!root) {
        for (const auto& error : window_->errors()) WexUI::WexUILog::modernWidget().errorLog("Widget view failed: " + error.toString().toStdString());
        return;
    }
    // Each root view has the one signal its buttons send; a root that lacks one
    // throws here rather than leaving its buttons dead.
    if (batteries_) platform::ui::connectQmlSignal(*root, "rowActivated(QString)", *this, "rowActivated(QString)");
    if (nowPlaying_) platform::ui::connectQmlSignal(*root, "command(QString)", *this, "command(QString)");
    if (zorPods_) platform::ui::connectQmlSignal(*root, "listeningModeChosen(int)", *this, "listeningModeChosen(int)");
    if (nowPlaying_) {
        platform::ui::connectQmlSignal(*root, "launcherAction(QString,int)", *this, "launcherAction(QString,int)");
    }
    platform::ui::connectQmlSignal(*root, "configurationRequested()", *this, "configurationRequested()");
}

namespace {

// Ends a loop once its window is exposed.
class ExposureWatch final : public QObject {
public:
    ExposureWatch(QWindow* window, QEventLoop* loop) : window_(window), loop_(loop) { window_->installEventFilter(this); }
    ~ExposureWatch() override { window_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window handles the event first; isExposed() then says so.
        if (watched == window_ && event->type() == QEvent::Expose) {
            // A filter sees an event before its target does, hence the queued call. The loop is
            // the call's context, so a call still pending when the loop is destroyed is dropped.
            QMetaObject::invokeMethod(loop_, [window = window_, loop = loop_] {
                if (window->isExposed()) loop->quit();
            }, Qt::QueuedConnection);
        }
        // The event has to go on to the window, or it would never become exposed.
        return false;
    }

private:
    QWindow* window_;
    QEventLoop* loop_;
};

} // namespace

QImage WidgetView::render() {
    window_->show();
    if (!window_->isExposed()) {
        // The loop runs every other event meanwhile; it ends on the exposure
        // or after 5 s.
        QEventLoop loop;
        const ExposureWatch watch(window_.get(), &loop);
        // With the loop as context the timer dies with it, so an early exposure leaves no late
        // quit behind.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (!window_->isExposed()) loop.exec();
    }
    if (!window_->isExposed()) return {};
    return window_->grabWindow();
}

void WidgetView::configurationRequested() {
    if (onConfigure_) onConfigure_();
}

// The signal carries only a device id, which several rows can share, such as one row for each part
// of a headset. The first match ends the search, even when its button gives no intent; ungrouped
// rows are searched before the groups.
void WidgetView::rowActivated(const QString& identifier) {
    if (!batteries_ || !onIntent_) return;
    const auto& data = batteries_->entry.widgetData;
    const auto factory = BatteriesWidgetKitRootView::buttonFactory();
    const auto pressed = [&](const std::vector<WexUI::DeviceListViewModel>& rows) -> bool {
        for (const auto& row : rows) {
            if (QString::fromStdString(row.device().id) != identifier) continue;
            if (auto intent = factory.buttonIntent(row)) onIntent_(std::move(intent));
            return true;
        }
        return false;
    };
    if (pressed(data.devices)) return;
    for (const auto& group : data.deviceGroups) {
        if (pressed(group.devices)) return;
    }
}

void WidgetView::command(const QString& name) {
    if (!nowPlaying_ || !onIntent_) return;
    const auto actions = nowPlaying_->nowPlayingActions();
    // The interval comes from the entry on display, so a skip matches the number of seconds that
    // viewProperties() gave the button. A name other than the three below does nothing.
    const std::int64_t interval = nowPlaying_->skipIntervalSeconds();
    if (name == "skipBackward") onIntent_(actions->commandIntent(actions->skipBackCommand(interval)));
    else if (name == "togglePlayPause") onIntent_(actions->commandIntent(WexNowPlaying::NowPlayingCommand::togglePlayPause()));
    else if (name == "skipForward") onIntent_(actions->commandIntent(actions->skipForwardCommand(interval)));
}

void WidgetView::listeningModeChosen(int mode) {
    // The view's own check: a tap that reached a placeholder or an inert entry does nothing.
    if (!zorPods_ || !onIntent_ || !zorPods_->allowsHitTesting()) return;
    // The number comes from QML, so one that names no listening mode is dropped here.
    const auto chosen = ListeningModeAppEnumInfo::fromRawValue(mode);
    if (!chosen) return;
    auto action = ZorPodsWidgetKitRootView::actionProvider().listeningModeAction(listeningMode(*chosen));
    if (auto intent = std::dynamic_pointer_cast<platform::intents::AppIntent>(action)) onIntent_(std::move(intent));
}

// The entry drawn names what a launcher click plays or opens; a position
// outside its lists hands nothing.
void WidgetView::launcherAction(const QString& name, int index) {
    if (!nowPlaying_ || !onIntent_ || index < 0) return;
    const auto& state = nowPlaying_->entry.launcherState;
    if (!state) return;
    // The index is not negative here, so the cast cannot wrap. With two recent items positions 0
    // and 1 pass and 2 is refused.
    const auto position = static_cast<std::size_t>(index);
    if (name == "playItem" && position < state->recentlyPlayedContent.size()) {
        onIntent_(std::make_shared<PlayContentItemAppIntent>(state->recentlyPlayedContent[position]));
    } else if (name == "launchApp" && position < state->suggestedApps.size()) {
        onIntent_(std::make_shared<NowPlayingAppLaunchAppIntent>(state->suggestedApps[position]));
    }
}

} // namespace WexloWidgetKitExtension
