/*
 * Joins the process's Qt application to a settings delegate that it does not own, which supplies
 * the quit policy and answers the About action.
 */
#include "Wexlo/App/WXPreferencesApplication.hpp"

#include "Wexlo/App/SettingsAppDelegate.hpp"

#include <QGuiApplication>

namespace Wexlo {

WXPreferencesApplication::WXPreferencesApplication(int& argc, char** argv) : application_(argc, argv) {}

WXPreferencesApplication::~WXPreferencesApplication() = default;

SettingsAppDelegate* WXPreferencesApplication::delegate() const { return delegate_.data(); }

void WXPreferencesApplication::setDelegate(SettingsAppDelegate* delegate) {
    delegate_ = delegate;
    QGuiApplication::setQuitOnLastWindowClosed(SettingsAppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

void WXPreferencesApplication::orderFrontStandardAboutPanel(const QVariant& sender) {
    // The QPointer turns null once the delegate is destroyed, so a late About request does
    // nothing.
    if (delegate_) delegate_->showAboutWindow(sender);
}

} // namespace Wexlo
