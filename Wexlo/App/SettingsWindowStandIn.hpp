#pragma once

// A plain settings window that stands in for the real one: it names the
// selected tab, the help document asked for and the device whose statistics
// were asked for, and answers selectWexloPreferencesTab: as the window's tab
// controller (its property "tabController"). Texts are shown as plain text.
//
// GUARANTEES
// - The window (objectName "settingsWindow") is made in the constructor;
//   its labels are "selectedTab", "helpDocument" and "statsDevice".
// - showWindow() shows and raises the window, then runs windowShown.
// - selectTab() takes only the settings tab identifiers; anything else is
//   logged and changes nothing.
//
//   SettingsWindowStandIn settings({.windowShown = [&] { delegate.ensureHelperRegisteredIfEnabled(); }});
//   settings.showWindow();

#include "Wexlo/App/SettingsWindowPresenting.hpp"

#include <QObject>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <string_view>

class QLabel;

namespace Wexlo {

class SettingsWindowStandIn final : public QObject, public SettingsWindowPresenting {
    Q_OBJECT

public:
    struct Options {
        std::function<void()> windowShown = [] {};
    };

    // In display order.
    static const std::array<std::string_view, 8>& tabIdentifiers();

    explicit SettingsWindowStandIn(Options options);
    ~SettingsWindowStandIn() override;

    QWidget* window() override;
    void showWindow() override;
    void selectTab(const std::string& identifier) override;
    void openInAppHelpDocument(const std::string& identifier) override;
    void showStatsWindow(const WexFoundation::DeviceDescription& device) override;

    // The responder of selectWexloPreferencesTab: (the sender is the identifier).
    Q_INVOKABLE void selectWexloPreferencesTab(const QVariant& sender);

private:
    Options options_;
    std::unique_ptr<QWidget> window_;
    QLabel* selectedTab_ = nullptr;
    QLabel* helpDocument_ = nullptr;
    QLabel* statsDevice_ = nullptr;
};

} // namespace Wexlo
