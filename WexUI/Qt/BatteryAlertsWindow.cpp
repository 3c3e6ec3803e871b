/*
 * Edits one device's alert rules in a window and saves them off the Qt thread. The controls write
 * straight into editor_; Done hands a copy of it to a worker task, whose outcome returns to the Qt
 * thread as a queued call that closes the window or shows the error. Done and closing both report
 * through finish(), and only its first call reaches the callback, so a successful Done must call
 * it before close(). The presenter keeps a guarded pointer per device id, which turns null when a
 * closed window is deleted.
 */
#include "WexUI/Qt/BatteryAlertsWindow.hpp"

#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <optional>

namespace WexUI {

namespace {

using Kind = BatteryAlertsEditor::Kind;
using Strings = WexFoundation::LocalizedStrings;

// These words become part of the object names, so changing them breaks lookups by name.
const char* kindName(Kind kind) { return kind == Kind::lowBattery ? "low" : "charged"; }

std::string ruleTitle(const BatteryAlertsEditor::Rule& rule) {
    const auto format = rule.kind == Kind::lowBattery ? Strings::loc_BatteryAlertLowBatteryDescriptionFormat()
                                                      : Strings::loc_BatteryAlertChargedBatteryDescriptionFormat();
    return WexFoundation::FormatString::format(format, BatteryAlertsEditor::partTitle(rule.position));
}

QLabel* plainLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    return label;
}

} // namespace

// Kind and position together tell the rules' controls apart: a low-battery rule gives "low."
// followed by the position's description.
std::string BatteryAlertsWindow::objectSuffix(Kind kind, BatteryAlertsEditor::Position position) {
    return std::string(kindName(kind)) + "." + std::string(WexFoundation::description(position));
}

BatteryAlertsWindow::BatteryAlertsWindow(BatteryAlertsEditor editor, QWidget* parent)
    : QWidget(parent, Qt::Window), editor_(std::move(editor)) {
    setObjectName("batteryAlertsWindow");
    // Closing deletes the window, so it has to be created with new, and pointers kept to it must
    // be guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    // The menu item's text may carry an ellipsis, which a window title should not show.
    setWindowTitle(QString::fromStdString(Strings::loc_BatteryAlertsMenuItem()).remove(QChar(0x2026)));
    auto* layout = new QVBoxLayout(this);

    // The name comes from the device registry: never markup.
    auto* name = plainLabel(WexFoundation::FormatString::format(Strings::loc_BatteryAlertSetupDeviceTitleFormat(),
                                                                editor_.deviceName()),
                            this);
    name->setObjectName("batteryAlertsDeviceName");
    name->setWordWrap(true);
    QFont title = name->font();
    title.setBold(true);
    name->setFont(title);
    layout->addWidget(name);

    for (const auto kind : {Kind::lowBattery, Kind::charged}) {
        bool any = false;
        for (const auto& rule : editor_.rules()) any = any || rule.kind == kind;
        // A kind without rules gets neither a group nor a style chooser.
        if (!any) continue;
        auto* group = new QGroupBox(QString::fromStdString(kind == Kind::lowBattery ? Strings::loc_BatteryAlertSetupLowPlatterTitle()
                                                                                   : Strings::loc_BatteryAlertSetupChargedPlatterTitle()),
                                    this);
        auto* grid = new QGridLayout(group);
        int row = 0;
        for (const auto& rule : editor_.rules()) {
            if (rule.kind != kind) continue;
            const auto suffix = QString::fromStdString(objectSuffix(rule.kind, rule.position));
            auto* enabled = new QCheckBox(QString::fromStdString(ruleTitle(rule)), group);
            enabled->setObjectName("batteryAlertRule." + suffix);
            enabled->setChecked(rule.isEnabled);
            auto* level = new QSpinBox(group);
            level->setObjectName("batteryAlertLevel." + suffix);
            // The range comes before the value: a spin box starts with a maximum of 99 and would
            // cut 100 down to 99.
            level->setRange(1, 100);
            level->setSuffix(" %");
            level->setValue(rule.percent);
            level->setEnabled(rule.isEnabled);
            // Kind and position are captured by value because the loop's reference is gone by the
            // time a signal arrives. Connecting after the initial values are set keeps the filling
            // of the controls from writing to the editor.
            connect(enabled, &QCheckBox::toggled, this, [this, level, kind = rule.kind, position = rule.position](bool on) {
                editor_.setEnabled(kind, position, on);
                level->setEnabled(on);
            });
            connect(level, &QSpinBox::valueChanged, this, [this, kind = rule.kind, position = rule.position](int percent) {
                editor_.setPercent(kind, position, percent);
            });
            grid->addWidget(enabled, row, 0);
            grid->addWidget(level, row, 1);
            ++row;
        }
        auto* style = new QComboBox(group);
        style->setObjectName(QString("batteryAlertStyle.") + kindName(kind));
        for (const auto offered : BatteryAlertsEditor::offeredStyles()) {
            style->addItem(QString::fromStdString(BatteryAlertsEditor::styleTitle(offered)), static_cast<int>(offered));
        }
        // The entries carry the style's integer value as data. A style that is not offered gives
        // -1 and shows the first entry; the editor keeps its own style, since the signal is
        // connected only afterwards.
        const int current = style->findData(static_cast<int>(editor_.style(kind)));
        style->setCurrentIndex(current < 0 ? 0 : current);
        connect(style, &QComboBox::currentIndexChanged, this, [this, style, kind](int index) {
            // The index is -1 when the box has no current entry, and there is no style to read
            // then.
            if (index < 0) return;
            editor_.setStyle(kind, static_cast<BatteryAlertsEditor::Style>(style->itemData(index).toInt()));
        });
        // row has moved past the last rule here: with rules in rows 0 and 1 the chooser lands in
        // row 2.
        grid->addWidget(plainLabel(Strings::loc_BatteryAlertSetupStylePickerTitle(), group), row, 0);
        grid->addWidget(style, row, 1);
        layout->addWidget(group);
    }

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QString::fromStdString(Strings::loc_CancelButtonTitle()), QDialogButtonBox::RejectRole);
    cancel->setObjectName("batteryAlertsCancel");
    auto* done = buttons->addButton(QString::fromStdString(Strings::loc_DoneButtonTitle()), QDialogButtonBox::AcceptRole);
    done->setObjectName("batteryAlertsDone");
    done->setDefault(true);
    auto* error = plainLabel("", this);
    error->setObjectName("batteryAlertsError");
    error->setWordWrap(true);
    error->hide();
    // close() reaches closeEvent(), which reports false.
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    // The storage writes its file under a lock: never on the Qt thread.
    connect(done, &QPushButton::clicked, this, [this, buttons, error] {
        // With nothing to write, Done still counts as saved and skips the worker.
        if (!editor_.hasChanges()) {
            finish(true);
            close();
            return;
        }
        // This stops a second save or a Cancel while the worker runs; only a failure enables the
        // buttons again. The title bar can still close the window, hence the guarded pointer
        // below.
        buttons->setEnabled(false);
        // The worker saves its own copy, so editor_ stays with the Qt thread. The window and its
        // widgets are only carried through here and must not be touched before the queued call.
        WexFoundation::Task<>::start([editor = editor_, window = QPointer(this), buttons, error]() mutable {
            std::optional<std::string> failure;
            try {
                editor.save();
            } catch (const std::exception& reason) {
                // The text is copied because the exception is gone once the handler ends.
                failure = reason.what();
            }
            // The application object is the context rather than the window, which may have been
            // deleted by now; the call runs on the application's thread.
            QMetaObject::invokeMethod(
                qApp,
                [window, buttons, error, failure] {
                    // buttons and error are the window's children, so they are gone with it and
                    // must not be used past this check.
                    if (!window) return;
                    if (failure) {
                        error->setText(QString::fromStdString(*failure));
                        error->show();
                        buttons->setEnabled(true);
                        return;
                    }
                    // This has to precede close(), whose closeEvent() would otherwise report false
                    // first.
                    window->finish(true);
                    window->close();
                },
                Qt::QueuedConnection);
        });
    });
    layout->addWidget(error);
    layout->addWidget(buttons);
    setMinimumWidth(340);
}

void BatteryAlertsWindow::finish(bool saved) {
    // The flag is set before the callback runs, so a callback that closes the window does not get
    // called a second time.
    if (finishedOnce_) return;
    finishedOnce_ = true;
    if (finished_) finished_(saved);
}

void BatteryAlertsWindow::closeEvent(QCloseEvent* event) {
    // After a successful Done this call has no effect.
    finish(false);
    QWidget::closeEvent(event);
}

BatteryAlertsWindowPresenter::~BatteryAlertsWindowPresenter() {
    for (auto& [id, window] : windows_) {
        if (window) window->deleteLater();
    }
}

bool BatteryAlertsWindowPresenter::show(BatteryAlertsEditor editor) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // The id is read before the editor is moved from. A first showing creates a null entry, and
    // the null entry left by a closed window is reused.
    auto& window = windows_[editor.deviceID()];
    // If the device's window is already open, the editor passed in is dropped and the edits in
    // progress stay.
    if (!window) window = new BatteryAlertsWindow(std::move(editor));
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

BatteryAlertsWindow* BatteryAlertsWindowPresenter::window(const std::string& deviceID) const {
    const auto found = windows_.find(deviceID);
    // An entry whose window has been closed and deleted also gives null.
    return found == windows_.end() ? nullptr : found->second.data();
}

} // namespace WexUI
