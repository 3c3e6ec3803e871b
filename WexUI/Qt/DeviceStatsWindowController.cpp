/*
 * Shows one device's name and a summary text that is fetched in the background the first time the
 * window is shown. The loader runs on the background queue and its text returns to the main queue,
 * where the label is filled if the window still exists.
 */
#include "WexUI/Qt/DeviceStatsWindowController.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <string>

namespace WexUI {


DeviceStatsWindowController::DeviceStatsWindowController(WexFoundation::DeviceDescription device,
                                                         SummaryLoader loadSummary,
                                                         platform::dispatch::DispatchQueue background,
                                                         platform::dispatch::DispatchQueue main, QWidget* parent)
    : QWidget(parent, Qt::Window),
      device_(std::move(device)),
      loadSummary_(std::move(loadSummary)),
      background_(std::move(background)),
      main_(std::move(main)) {
    setObjectName(QStringLiteral("deviceStatsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(device_.name));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("deviceStatsSummary"));
    summary_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QString::fromStdString(device_.name), this);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    layout->addWidget(summary_);
    resize(360, 240);
}

void DeviceStatsWindowController::showWindow(QObject*) {
    show();
    raise();
    // Showing the window again only raises it; the summary is not fetched a second time.
    if (!loaded_) load();
}

void DeviceStatsWindowController::load() {
    loaded_ = true;
    summary_->setText(QStringLiteral("…"));
    // Closing deletes the window, perhaps before the loader answers. The task therefore copies
    // what it needs and checks this pointer on the main queue.
    QPointer<DeviceStatsWindowController> self(this);
    background_.async([self, load = loadSummary_, id = device_.id, main = main_] {
        const std::string text = load ? load(id) : std::string();
        main.async([self, text] {
            if (self) self->summary_->setText(QString::fromStdString(text));
        });
    });
}

void DeviceStatsWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The member is emptied before the call, so a further close event finds nothing to run.
    if (auto willClose = std::exchange(willClose_, nullptr)) willClose();
}

} // namespace WexUI
