#pragma once

// The settings application's application object: the process's
// UiApplication (the Qt application and the main queue on its loop), with
// the standard about action sent to the application delegate.
//
//   WXPreferencesApplication application(argc, argv);
//   application.setDelegate(&delegate);
//   return application.exec();

#include "platform/ui/UiApplication.hpp"

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace Wexlo {

class SettingsAppDelegate;

class WXPreferencesApplication : public QObject {
    Q_OBJECT

public:
    // argc and argv must outlive the object.
    WXPreferencesApplication(int& argc, char** argv);
    ~WXPreferencesApplication() override;

    platform::ui::UiApplication& application() { return application_; }
    int exec() { return application_.exec(); }

    SettingsAppDelegate* delegate() const;
    void setDelegate(SettingsAppDelegate* delegate);

    // The application menu's About entry: the about window, through the delegate.
    Q_INVOKABLE void orderFrontStandardAboutPanel(const QVariant& sender);

private:
    platform::ui::UiApplication application_;
    QPointer<SettingsAppDelegate> delegate_;
};

} // namespace Wexlo
