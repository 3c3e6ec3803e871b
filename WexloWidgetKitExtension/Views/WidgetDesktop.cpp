#include "WexloWidgetKitExtension/Views/WidgetDesktop.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QQuickView>

namespace WexloWidgetKitExtension {

namespace {

constexpr int kMargin = 24;

} // namespace

WidgetDesktop::WidgetDesktop(Perform perform) : perform_(std::move(perform)) {}

WidgetDesktop::~WidgetDesktop() = default;

void WidgetDesktop::post(const std::string& instanceId, WidgetRootView rootView) {
    platform::dispatch::postToMain(weak_from_this(), [instanceId, rootView = std::move(rootView)](WidgetDesktop& desktop) {
        desktop.show(instanceId, rootView);
    });
}

void WidgetDesktop::show(const std::string& instanceId, const WidgetRootView& rootView) {
    auto& view = views_[instanceId];
    const bool isNew = !view;
    if (isNew) {
        view = std::make_unique<WidgetView>([this, instanceId](std::shared_ptr<platform::intents::AppIntent> intent) {
            if (perform_) perform_(instanceId, std::move(intent));
        });
        view->window().setFlag(Qt::WindowStaysOnBottomHint);
    }
    view->show(rootView);
    if (isNew) {
        QQuickView& window = view->window();
        window.setPosition(kMargin, kMargin + nextTop_);
        nextTop_ += window.height() + kMargin;
        window.show();
    }
}

WidgetView* WidgetDesktop::view(const std::string& instanceId) const {
    const auto found = views_.find(instanceId);
    return found == views_.end() ? nullptr : found->second.get();
}

} // namespace WexloWidgetKitExtension
