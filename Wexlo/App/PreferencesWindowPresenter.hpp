#pragma once

// The settings window (PreferencesWindowController) as the application
// needs it, and its tab controller in the responder chain: the window's
// property "tabController" names this object, which answers
// selectWexloPreferencesTab: by selecting that tab.
//
//   PreferencesWindowPresenter settings(PreferencesWindowController::instantiate(environment));
//   settings.showWindow();

#include "Wexlo/App/SettingsWindowPresenting.hpp"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace Wexlo {

class PreferencesWindowController;

class PreferencesWindowPresenter final : public QObject, public SettingsWindowPresenting {
    Q_OBJECT

public:
    // Takes the window.
    explicit PreferencesWindowPresenter(PreferencesWindowController* controller);
    ~PreferencesWindowPresenter() override;

    // None once the window is gone.
    PreferencesWindowController* controller() const;

    QWidget* window() override;
    void showWindow() override;
    void selectTab(const std::string& identifier) override;
    void openInAppHelpDocument(const std::string& identifier) override;
    void showStatsWindow(const WexFoundation::DeviceDescription& device) override;

    // The sender is the tab's identifier.
    Q_INVOKABLE void selectWexloPreferencesTab(const QVariant& sender);

private:
    // The controller is its window; the pointer clears when it goes.
    QPointer<QWidget> window_;
};

} // namespace Wexlo
