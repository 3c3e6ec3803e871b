#pragma once
// A small window with a device's usage summary and battery health, as the
// statistics client answers them (the caller's loader turns the answers
// into text).
//
// GUARANTEES
// - The loader (blocking bus calls) runs on `background`; its text is shown
//   on the main queue, as plain text.
// - willClose runs once, when the window closes.
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace WexUI {

class DeviceStatsWindowController : public QWidget {
    Q_OBJECT
public:
    using SummaryLoader = std::function<std::string(const std::string& deviceID)>;

    DeviceStatsWindowController(WexFoundation::DeviceDescription device, SummaryLoader loadSummary,
                                platform::dispatch::DispatchQueue background, platform::dispatch::DispatchQueue main,
                                QWidget* parent = nullptr);

    void showWindow(QObject* sender);
    void setWillClose(std::function<void()> willClose) { willClose_ = std::move(willClose); }
    QLabel* summaryLabel() const { return summary_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();

    WexFoundation::DeviceDescription device_;
    SummaryLoader loadSummary_;
    platform::dispatch::DispatchQueue background_;
    platform::dispatch::DispatchQueue main_;
    std::function<void()> willClose_;
    QLabel* summary_ = nullptr;
    bool loaded_ = false;
};

} // namespace WexUI
