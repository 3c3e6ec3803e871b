/*
 * Owns the settings window and forwards requests to it through a guarded pointer, so a call made
 * after Qt has destroyed the window does nothing or yields null. Tab selection arrives as a direct
 * call or as an action with a QVariant sender, and both end in selectTab().
 */
#include "Wexlo/App/PreferencesWindowPresenter.hpp"

#include "Wexlo/Settings/PreferencesTabViewController.hpp"
// Complete before the window controller, which keeps a guarded pointer to it.
#include "Wexlo/Settings/UpdateAvailableTitlebarAccessoryController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"

namespace Wexlo {

PreferencesWindowPresenter::PreferencesWindowPresenter(PreferencesWindowController* controller) : window_(controller) {
    if (window_) window_->setProperty("tabController", QVariant::fromValue<QObject*>(this));
}

// If Qt destroyed the window earlier, the pointer is already null and the delete does nothing.
PreferencesWindowPresenter::~PreferencesWindowPresenter() { delete window_.data(); }

PreferencesWindowController* PreferencesWindowPresenter::controller() const {
    // The constructor stores nothing but a PreferencesWindowController here, so the unchecked
    // downcast holds.
    return static_cast<PreferencesWindowController*>(window_.data());
}

QWidget* PreferencesWindowPresenter::window() { return window_.data(); }

void PreferencesWindowPresenter::showWindow() {
    if (auto* controller = this->controller()) controller->showWindow(nullptr);
}

void PreferencesWindowPresenter::selectTab(const std::string& identifier) {
    auto* controller = this->controller();
    if (controller && controller->tabController()) {
        controller->tabController()->selectWexloPreferencesTab(QString::fromStdString(identifier));
    }
}

void PreferencesWindowPresenter::openInAppHelpDocument(const std::string& identifier) {
    if (auto* controller = this->controller()) controller->openInAppHelpDocument(identifier);
}

void PreferencesWindowPresenter::showStatsWindow(const WexFoundation::DeviceDescription& device) {
    if (auto* controller = this->controller()) controller->showStatsWindow(device, nullptr);
}

void PreferencesWindowPresenter::selectWexloPreferencesTab(const QVariant& sender) {
    // The exact type is tested because a number would convert to text: 3 is ignored, "audio" is
    // passed on.
    if (sender.typeId() == QMetaType::QString) selectTab(sender.toString().toStdString());
}

} // namespace Wexlo
