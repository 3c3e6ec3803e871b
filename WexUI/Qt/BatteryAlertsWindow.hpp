#pragma once

// The battery-alert window of one device, over its BatteryAlertsEditor: the
// device's name (plain text), one row per rule (a switch titled
// "<part> Low" or "<part> Charged" and its level in percent), a style
// chooser per kind of alert, and Cancel and Done. Done saves (on a worker:
// the storage writes its file) and closes once saved, or shows why it could
// not ("batteryAlertsError", plain text) and stays; Cancel and the window's
// close button close without saving.
//
// Objects by name: "batteryAlertsDeviceName" (QLabel), per rule
// "batteryAlertRule.<low|charged>.<position>" (QCheckBox) and
// "batteryAlertLevel.<low|charged>.<position>" (QSpinBox), for each kind the
// device has "batteryAlertStyle.<low|charged>" (QComboBox), and
// "batteryAlertsCancel", "batteryAlertsDone" (QPushButton).
//
// BatteryAlertsWindowPresenter keeps one window per device: showing a
// device's window again raises the one already open. Call it on the Qt
// thread; a process without a widget application object shows nothing.
//
//   BatteryAlertsWindowPresenter windows;
//   windows.show(std::move(editor));

#include "WexUI/Alerts/BatteryAlertsEditor.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

namespace WexUI {

class BatteryAlertsWindow : public QWidget {
public:
    explicit BatteryAlertsWindow(BatteryAlertsEditor editor, QWidget* parent = nullptr);

    const BatteryAlertsEditor& editor() const { return editor_; }
    // Runs once, after Done has saved (with true) or the window closed without saving.
    void setFinished(std::function<void(bool saved)> finished) { finished_ = std::move(finished); }

    static std::string objectSuffix(BatteryAlertsEditor::Kind kind, BatteryAlertsEditor::Position position);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(bool saved);

    BatteryAlertsEditor editor_;
    std::function<void(bool)> finished_;
    bool finishedOnce_ = false;
};

class BatteryAlertsWindowPresenter {
public:
    BatteryAlertsWindowPresenter() = default;
    ~BatteryAlertsWindowPresenter();
    BatteryAlertsWindowPresenter(const BatteryAlertsWindowPresenter&) = delete;
    BatteryAlertsWindowPresenter& operator=(const BatteryAlertsWindowPresenter&) = delete;

    // False when no window can be shown (no widget application object).
    bool show(BatteryAlertsEditor editor);
    // The device's open window, none when it has none.
    BatteryAlertsWindow* window(const std::string& deviceID) const;

private:
    std::map<std::string, QPointer<BatteryAlertsWindow>> windows_;
};

} // namespace WexUI
