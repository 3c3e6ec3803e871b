#pragma once

// One widget drawn in its own Qt Quick window at its family's fixed size:
// the root view's QML with the values of the entry it is given. A row's or
// a command's or a listening mode's button hands the intent it runs to the
// owner (the host
// performs it, then reloads the widget); inert buttons hand nothing.
//
// Main thread only, as every Qt window.
//
//   WidgetView view([&](auto intent) { runAndReload(intent); });
//   view.show(BatteriesWidgetKitRootView{entry, WidgetFamily::systemMedium});
//   view.window().show();
//   QImage picture = view.render();

#include "WexloWidgetKitExtension/RootViews/BatteriesWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/NowPlayingWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/WidgetRootView.hpp"
#include "platform/intents/AppIntent.hpp"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;
class QQuickView;

namespace WexloWidgetKitExtension {

class WidgetView : public QObject {
    Q_OBJECT
public:
    using IntentHandler = std::function<void(std::shared_ptr<platform::intents::AppIntent>)>;

    // onConfigure: a right click on the widget asks for its configuration.
    explicit WidgetView(IntentHandler onIntent, std::function<void()> onConfigure = {});
    ~WidgetView() override;

    // Draws the entry; a later entry of the same widget replaces it in place.
    void show(const BatteriesWidgetKitRootView& view);
    void show(const NowPlayingWidgetKitRootView& view);
    void show(const ZorPodsWidgetKitRootView& view);
    void show(const WidgetRootView& view);

    // The window (frameless, transparent outside the widget's rounded shape).
    QQuickView& window();
    // The root view's item; nullptr before the first entry or when its QML failed.
    QQuickItem* rootItem() const;

    // The widget as a picture of its size: the window is shown (offscreen
    // where there is no display) until it is exposed, then rendered. A null
    // image when it never is.
    QImage render();

    // Registers the compiled-in QML of the widgets' windows; once per process.
    static void initResources();

private slots:
    void rowActivated(const QString& identifier);
    void command(const QString& name);
    void listeningModeChosen(int mode);
    void launcherAction(const QString& name, int index);
    void configurationRequested();

private:
    void load(const QUrl& source, const QVariantMap& properties, WidgetFamily family);

    IntentHandler onIntent_;
    std::function<void()> onConfigure_;
    std::unique_ptr<QQuickView> window_;
    QUrl source_;
    std::optional<BatteriesWidgetKitRootView> batteries_;
    std::optional<NowPlayingWidgetKitRootView> nowPlaying_;
    std::optional<ZorPodsWidgetKitRootView> zorPods_;
};

} // namespace WexloWidgetKitExtension
