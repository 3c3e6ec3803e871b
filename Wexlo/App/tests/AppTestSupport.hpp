#pragma once

// Stand-ins the settings application's tests share: a URL opener and an
// alert presenter that record, a driver of the file panels, and draining
// the main queue (the Qt loop of the UI test kit).

#include "Wexlo/App/UrlOpener.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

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

// Records each alert and answers it with the first button.
class RecordingAlerts final : public platform::ui::AlertPresenter {
public:
    void present(platform::ui::Alert alert, Reply reply) override {
        shown.push_back(std::move(alert));
        reply(platform::ui::firstButtonResponse);
    }
    void dismissAll() override {}
    std::vector<platform::ui::Alert> shown;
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

} // namespace AppTesting
