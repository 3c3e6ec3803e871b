/*
 * Joins a WidgetHost and a WidgetDesktop that call each other. The desktop is made first because
 * the host's options need it; its callbacks reach the host through host_, which is set only when
 * the host is built at the end. Entries flow from host to desktop through entryLoaded, while
 * presses and choices flow back. The caller's other options pass through, but its desktop and
 * entryLoaded settings are replaced.
 */
#include "WexloWidgetKitExtension/Views/WidgetDesktopHost.hpp"

#include "WexloWidgetKitExtension/Views/WidgetDesktop.hpp"

namespace WexloWidgetKitExtension {

WidgetDesktopHost::WidgetDesktopHost(WidgetHost::Options options) {
    // The desktop's callbacks run on the main thread, where host_ is set
    // and reset; a press before the host serves does nothing.
    desktop_ = std::make_shared<WidgetDesktop>(
        [this](const std::string& id, auto intent) {
            if (host_) host_->perform(id, std::move(intent));
        },
        [this](const std::string& id, auto intentValues) {
            if (host_) host_->configure(id, std::move(intentValues));
        },
        WidgetDesktop::Entities{.suggest =
                                    [this](const std::string& id, auto done) {
                                        if (host_) host_->suggestEntities(id, std::move(done));
                                    },
                                .configure =
                                    [this](const std::string& id, const std::string& parameter, auto entityIds) {
                                        if (host_) host_->configureEntities(id, parameter, std::move(entityIds));
                                    }});
    // The host's queues hold the desktop weakly: a post after it is gone does nothing.
    options.desktop = {
        .showConfiguration = [weak = std::weak_ptr<WidgetDesktop>(desktop_)](const WidgetInstance& instance) {
            const auto shown = weak.lock();
            // True says that the widget can be configured and its dialog has been queued, not that
            // it is open yet.
            return shown && shown->postConfiguration(instance);
        },
        .setShown = [weak = std::weak_ptr<WidgetDesktop>(desktop_)](bool shown) {
            const auto widgets = weak.lock();
            if (widgets) widgets->postShown(shown);
            // postShown() sets the state before it returns, so there is no wait for the main
            // queue; the answer is false once the desktop is gone.
            return widgets && widgets->isShown();
        },
        .isShown = [weak = std::weak_ptr<WidgetDesktop>(desktop_)] {
            const auto widgets = weak.lock();
            return widgets && widgets->isShown();
        }};
    options.entryLoaded = [weak = std::weak_ptr<WidgetDesktop>(desktop_)](const WidgetInstance& instance,
                                                                           const WidgetRootView& rootView) {
        if (const auto desktop = weak.lock()) desktop->post(instance, rootView);
    };
    host_ = std::make_unique<WidgetHost>(std::move(options));
}

WidgetDesktopHost::~WidgetDesktopHost() {
    // The host goes while the desktop is still held, and reset() clears host_ before it destroys
    // the host, so a callback during that time finds null.
    host_.reset();
}

} // namespace WexloWidgetKitExtension
