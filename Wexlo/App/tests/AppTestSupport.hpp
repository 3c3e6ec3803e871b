#pragma once

// Stand-ins the settings application's tests share: a URL opener and an
// alert presenter that record, a driver of the file panels, and draining
// the main queue (the Qt loop of the UI test kit).

#include "Wexlo/App/UrlOpener.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QQuickItem>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace AppTesting {

class RecordingUrlOpener final : public Wexlo::UrlOpener {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// Records each alert and answers it with the first button (or with
// `response`, abortResponse: as a user who closes it).
class RecordingAlerts final : public platform::ui::AlertPresenter {
public:
    void present(platform::ui::Alert alert, Reply reply) override {
        shown.push_back(std::move(alert));
        reply(response);
    }
    void dismissAll() override {}
    std::vector<platform::ui::Alert> shown;
    int response = platform::ui::firstButtonResponse;
};

// Chooses the file in each modal file panel shown while it lives, as a user
// would; a panel that is not ready for it yet is asked again on the next tick.
class PanelDriver {
public:
    explicit PanelDriver(std::filesystem::path choice) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [choice = std::move(choice)] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
                // Typed into the name field, as a user types a path: the
                // panel's view of the folder may not have loaded yet.
                const auto path = QString::fromStdString(choice.string());
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(path);
                } else {
                    dialog->selectFile(path);
                }
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// Runs what the main queue holds now, and what that posted.
inline void drainMain() {
    for (int turn = 0; turn < 3; ++turn) platform::dispatch::mainQueue().sync([] {});
}

// Clicks the Devices pane's "Add device" in `window` and returns the
// enrollment's screen once it shows its first step; null when the button,
// the window or the step does not come.
inline Wexlo::DeviceEnrollmentScreen* openEnrollment(QWidget* window) {
    QPushButton* add = nullptr;
    if (!WexTesting::waitFor([&] { return (add = WexTesting::find<QPushButton>(window, "addDeviceButton")) != nullptr; })) return nullptr;
    WexTesting::click(add);
    Wexlo::DeviceSettingsController2026* devices = nullptr;
    for (QObject* up = add; up && !devices; up = up->parent()) devices = dynamic_cast<Wexlo::DeviceSettingsController2026*>(up);
    if (!devices) return nullptr;
    Wexlo::DeviceEnrollmentWindow* enrollment = nullptr;
    if (!WexTesting::waitFor(
            [&] { return (enrollment = dynamic_cast<Wexlo::DeviceEnrollmentWindow*>(devices->enrollmentWindow())) != nullptr; })) {
        return nullptr;
    }
    auto* screen = static_cast<Wexlo::DeviceEnrollmentScreen*>(enrollment->content());
    return WexTesting::waitFor([&] { return screen->stepKind() == "intro"; }) ? screen : nullptr;
}

// The Mac step's message, or what is missing.
inline std::string macStepMessage(Wexlo::DeviceEnrollmentScreen* screen) {
    return screen->macStepModel() ? screen->macStepModel()->property("message").toString().toStdString() : "no model";
}

// Chooses this computer's row (a Mac) on the enrollment's first step and
// waits until its step says that no local network service answers.
inline bool pairThisComputerSaysNoLocalNetwork(Wexlo::DeviceEnrollmentScreen* screen,
                                               std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    QQuickItem* macRow = nullptr;
    if (!WexTesting::waitFor([&] { return (macRow = WexTesting::find<QQuickItem>(screen->rootObject(), "typeRow2")) != nullptr; })) {
        return false;
    }
    WexTesting::click(macRow);
    if (!WexTesting::waitFor([&] { return screen->stepKind() == "mac"; })) return false;
    const auto unavailable = QString::fromStdString(Wexlo::WexloStrings::loc_DeviceEnrollmentMacLocalNetworkUnavailableMessage());
    return WexTesting::waitFor(
        [&] { return screen->macStepModel() && screen->macStepModel()->property("message").toString().contains(unavailable); }, bound);
}

} // namespace AppTesting
